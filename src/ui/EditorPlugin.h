#pragma once

#include "params/MidiParam.h"
#include "params/ObjectWithParamArray.h"
#include "services/CustomPlayHead.h"

#include <JuceHeader.h>
#include <functional>
#include <memory>

/** What an editor frame and its bar use of the plug-in they edit: its "Enabled" and "Live"
    switches, its name, master flag, processing load, loading and transfer state, preset
    stepping, the current preset, the favourites list and the preset index.

    The editor reaches the plug-in only through this view, which forPlugin builds for an
    internal effect (or for any other processor, with switches of its own that nothing else
    reads). The view keeps no ownership of the processor. Message thread. */
class EditorPlugin
{
public:
    explicit EditorPlugin (juce::AudioPluginInstance& processorToUse) : processor (processorToUse) {}
    virtual ~EditorPlugin() = default;

    juce::AudioPluginInstance& getProcessor() noexcept { return processor; }

    /** False once the plug-in is gone (the notification screen then stops looking at it). */
    virtual bool isAlive() { return true; }

    virtual juce::String getName() { return processor.getName(); }
    virtual MidiParam& getEnabledParam() = 0;
    virtual MidiParam& getLiveParam() = 0;
    /** True for the top-level processor only. */
    virtual bool isMaster() { return false; }

    /** The share of the real-time budget the last block used (1 = all of it). */
    virtual float getProcessingLoad() { return 0.0f; }
    virtual bool isLoading() { return false; }
    /** Whether the plug-in's server connection has an unfinished download. */
    virtual bool isDownloading() { return false; }
    virtual int getDownloadPercent() { return 0; }
    virtual bool isUploading() { return false; }

    virtual void nextPreset() {}
    virtual void prevPreset() {}
    virtual juce::String getCurrentPresetName() { return {}; }
    virtual void loadPreset (const juce::String&) {}
    /** The plug-in's favourite preset names (entries 0 to 9 are the quick-launch slots). */
    virtual juce::StringArray& getFavourites() = 0;
    /** The name a quick-launch slot shows for an empty favourites entry: the processor's
        program name. */
    virtual juce::String getProgramName (int index) { return processor.getProgramName (index); }
    /** The plug-in's change messages (a preset loaded, its settings read), when it sends any. */
    virtual juce::ChangeBroadcaster* getChangeBroadcaster() { return nullptr; }
    /** Builds the plug-in's preset index the first time it is asked for (one flag per plug-in,
        shared with the preset selector). */
    virtual void buildPresetIndexOnce() {}

    /** The transport the plug-in runs on (its rack's), or null when it has none of its own. */
    virtual CustomPlayHead* getTransport() { return nullptr; }

    /** The process-wide debug switch of the main menu's "Show Debug". */
    virtual bool isDebugShown() { return false; }
    /** Sets that switch and returns the plug-in's debug panel, if it has one (the caller owns
        it); null for every internal effect. */
    virtual juce::Component* getDebugView() { return nullptr; }

    /** The plug-in's parameters in index order, or null when it has none the system can edit
        (or is gone). */
    virtual ObjectWithParamArray* getParamArray() { return nullptr; }
    /** How many of them the plug-in has registered with the host (0 when it is gone). */
    virtual int getNumHostParameters() { return 0; }

    /** Hands a background tool (an administrator's content tool) to the plug-in, which starts
        it, owns it and stops it before the plug-in is deleted. False, leaving the tool unstarted
        (and deleting it), when the plug-in cannot own one. */
    virtual bool adoptBackgroundTool (std::unique_ptr<juce::Thread>) { return false; }

    /** True when the bar shows its on/off and live switches: not in the standalone program and
        not for an instrument. */
    bool showsSwitches();

    /** The view of a processor: an internal effect's own members, or a stand-in for any other. */
    static std::unique_ptr<EditorPlugin> forPlugin (juce::AudioPluginInstance& processor);

    /** How forPlugin builds the view of a processor that a higher layer made: the base of the
        internal effects sets it once, from a static initialiser in its own source. Unset, or
        answering null, forPlugin gives the stand-in. Message thread. */
    static std::function<std::unique_ptr<EditorPlugin> (juce::AudioPluginInstance&)>& viewMaker();

protected:
    juce::AudioPluginInstance& processor;

    JUCE_DECLARE_NON_COPYABLE (EditorPlugin)
};

/** The view of a processor the system did not build: its switches and favourites live here. */
class StandInEditorPlugin : public EditorPlugin
{
public:
    explicit StandInEditorPlugin (juce::AudioPluginInstance& p);

    MidiParam& getEnabledParam() override { return enabled; }
    MidiParam& getLiveParam() override { return live; }
    juce::StringArray& getFavourites() override { return favourites; }

    MidiParam enabled { "intPlugEnabled", { 0.0f, 1.0f, 1.0f } };
    MidiParam live { "live", { 0.0f, 1.0f, 1.0f } };
    juce::StringArray favourites;
};
