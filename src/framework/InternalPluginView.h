#pragma once

#include "framework/InternalPlugin.h"
#include "ui/EditorPlugin.h"

/** The view of an internal effect or of the top-level processor: its own members. install()
    makes EditorPlugin::forPlugin build it for every InternalPlugin. */
class InternalPluginView : public EditorPlugin
{
public:
    explicit InternalPluginView (InternalPlugin& p) : EditorPlugin (p), plugin (&p) {}

    bool isAlive() override { return plugin != nullptr; }
    juce::String getName() override { return plugin->getName(); }
    MidiParam& getEnabledParam() override { return plugin->enabledParam; }
    MidiParam& getLiveParam() override { return plugin->liveParam; }
    bool isMaster() override { return plugin->isMasterProcessor(); }
    bool isDebugShown() override { return InternalPlugin::showDebug.load(); }
    juce::Component* getDebugView() override { return plugin != nullptr ? plugin->getDebugView() : nullptr; }
    ObjectWithParamArray* getParamArray() override { return plugin.get(); }
    int getNumHostParameters() override { return plugin != nullptr ? plugin->getParameters().size() : 0; }
    bool adoptBackgroundTool (std::unique_ptr<juce::Thread> tool) override
    {
        if (plugin == nullptr || tool == nullptr || plugin->isShuttingDown())
            return false;
        plugin->startContentScanner (std::move (tool));
        return true;
    }

    float getProcessingLoad() override { return plugin->getCpuLoad(); }
    bool isLoading() override { return plugin->isLoading(); }
    bool isDownloading() override { return plugin->getApiAdaptor().isDownloading (juce::File()); }
    int getDownloadPercent() override { return plugin->getApiAdaptor().downloadProgress.load(); }

    void nextPreset() override { plugin->nextPreset(); }
    void prevPreset() override { plugin->prevPreset(); }
    juce::String getCurrentPresetName() override { return plugin->getCurrentPresetName(); }
    void loadPreset (const juce::String& name) override { plugin->loadPreset (name); }
    juce::StringArray& getFavourites() override { return plugin->getFavourites(); }
    /** None: the rack's program name is for hosts, and its empty slots stay empty. */
    juce::String getProgramName (int) override { return {}; }
    void buildPresetIndexOnce() override
    {
        if (plugin == nullptr || plugin->getPresetsRefreshed())
            return;
        plugin->setPresetsRefreshed (true);
        plugin->refreshPresetsTree (true);  // scan the effect's preset folder
        plugin->refreshPresetsTree (false); // and tell the listeners
    }
    juce::ChangeBroadcaster* getChangeBroadcaster() override { return plugin.get(); }
    CustomPlayHead* getTransport() override { return plugin != nullptr ? &plugin->getTransport() : nullptr; }

    /** Sets EditorPlugin::viewMaker (once; a maker set before is kept). */
    static void install();

private:
    juce::WeakReference<InternalPlugin> plugin;
};
