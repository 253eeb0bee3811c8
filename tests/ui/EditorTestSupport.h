/*
 * Supplies the pieces an editor test needs: a plug-in that does nothing, a view of it, a native
 * editor component and makers of mouse events. A test sets the view's public fields, which the
 * overrides hand back when the editor asks, and afterwards reads the recorded requests. The
 * processor has no part in the recording; it only gives the view a plug-in to stand for.
 */
#pragma once

#include "UiTestSupport.h"
#include "support/ProcessorStubs.h"
#include "ui/EditorPlugin.h"

#include <JuceHeader.h>

namespace editor_test
{
/** The least plug-in an editor frame can be opened for. */
class TestProcessor : public testing_support::ProcessorStubs<juce::AudioPluginInstance>
{
public:
    TestProcessor() = default;
    explicit TestProcessor (const juce::String& n) : name (n) {}

    // Writes just these two fields; the rest of the description keeps what the caller had in it.
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = name;
        d.isInstrument = instrument;
    }
    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioPluginInstance::processBlock;
    // Leaves both buffers untouched. This override alone would hide the base's other overloads,
    // hence the using-declaration above.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool acceptsMidi() const override { return false; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::String name { "Test Effect" };
    bool instrument = false;
};

/** A view of the test processor whose state the test sets, recording what the editor asks. */
class TestView : public StandInEditorPlugin
{
public:
    explicit TestView (TestProcessor& p) : StandInEditorPlugin (p) {}

    bool isMaster() override { return master; }
    bool isDebugShown() override { return debug; }
    float getProcessingLoad() override { return load; }
    bool isLoading() override { return loading; }
    bool isDownloading() override { return downloading; }
    int getDownloadPercent() override { return percent; }
    bool isUploading() override { return uploading; }
    bool isAlive() override { return alive; }
    void nextPreset() override { calls.add ("next"); }
    void prevPreset() override { calls.add ("prev"); }
    juce::String getCurrentPresetName() override { return currentPreset; }
    juce::ChangeBroadcaster* getChangeBroadcaster() override { return &changes; }
    // Only records the request. currentPreset stays as it was, so a test that needs the name to
    // follow must set it.
    void loadPreset (const juce::String& n) override { calls.add ("load " + n); }
    void buildPresetIndexOnce() override
    {
        // Logs the first request alone: two calls leave a single "index" entry, until a test
        // resets indexBuilt.
        if (! indexBuilt)
            calls.add ("index");
        indexBuilt = true;
    }

    bool master = false, debug = false, loading = false, downloading = false, uploading = false, alive = true;
    bool indexBuilt = false;
    float load = 0.0f;
    int percent = 0;
    juce::String currentPreset;
    // Requests in call order: nextPreset followed by loadPreset ("A") gives "next", "load A".
    juce::StringArray calls;
    juce::ChangeBroadcaster changes;
};

/** A native editor component of a fixed design size. */
class TestNativeEditor : public juce::Component
{
public:
    TestNativeEditor (int w, int h) { setSize (w, h); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey.withAlpha (0.3f)); }
    // The setSize in the constructor already lands here, so a component made with a non-zero size
    // starts at 1; compare against an earlier count rather than 0.
    void resized() override { ++layouts; }
    int layouts = 0;
};

/** A synthetic mouse event on a component at a position, pressed at another. */
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                                    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The component is both target and originator, and the event and the press share one time. The
    // last argument marks the event as a drag whenever the two positions differ.
    return juce::MouseEvent (source, pos, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downPos, now, clicks, pos != downPos);
}

inline juce::MouseEvent click (juce::Component& c, juce::Point<float> pos,
                               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return mouseEvent (c, pos, pos, mods);
}
} // namespace editor_test
