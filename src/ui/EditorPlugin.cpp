#include "ui/EditorPlugin.h"

#include "framework/InternalPlugin.h"

namespace
{
/** The view of an internal effect or of the top-level processor: its own members. */
class InternalPluginView : public EditorPlugin
{
public:
    explicit InternalPluginView (InternalPlugin& p) : EditorPlugin (p), plugin (&p) {}

    bool isAlive() override { return plugin != nullptr; }
    juce::String getName() override { return plugin->getName(); }
    MidiParam& getEnabledParam() override { return plugin->enabledParam; }
    MidiParam& getLiveParam() override { return plugin->liveParam; }
    bool isMaster() override { return plugin->isMaster; }
    bool isDebugShown() override { return InternalPlugin::showDebug.load(); }

    float getProcessingLoad() override { return plugin->cpuLoad.load(); }
    bool isLoading() override { return plugin->isLoading(); }
    bool isDownloading() override { return plugin->apiAdaptor.isDownloading (juce::File()); }
    int getDownloadPercent() override { return plugin->apiAdaptor.downloadProgress.load(); }

    void nextPreset() override { plugin->nextPreset(); }
    void prevPreset() override { plugin->prevPreset(); }
    juce::String getCurrentPresetName() override { return plugin->getCurrentPresetName(); }
    void loadPreset (const juce::String& name) override { plugin->loadPreset (name); }
    juce::StringArray& getFavourites() override { return plugin->favourites; }
    void buildPresetIndexOnce() override
    {
        if (plugin == nullptr || plugin->presetsRefreshed)
            return;
        plugin->presetsRefreshed = true;
        plugin->refreshPresetsTree (true);  // scan the effect's preset folder
        plugin->refreshPresetsTree (false); // and tell the listeners
    }
    juce::ChangeBroadcaster* getChangeBroadcaster() override { return plugin.get(); }

private:
    juce::WeakReference<InternalPlugin> plugin;
};
} // namespace

bool EditorPlugin::showsSwitches()
{
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return false;
    juce::PluginDescription description;
    processor.fillInPluginDescription (description);
    return ! description.isInstrument;
}

std::unique_ptr<EditorPlugin> EditorPlugin::forPlugin (juce::AudioPluginInstance& processor)
{
    if (auto* internal = dynamic_cast<InternalPlugin*> (&processor))
        return std::make_unique<InternalPluginView> (*internal);
    return std::make_unique<StandInEditorPlugin> (processor);
}

StandInEditorPlugin::StandInEditorPlugin (juce::AudioPluginInstance& p) : EditorPlugin (p)
{
    enabled.setName ("Enabled");
    live.setName ("Live");
    enabled.updateValue (1.0f, false, 0.0);
    enabled.midiMode = 1;
    live.midiMode = 1;
}
