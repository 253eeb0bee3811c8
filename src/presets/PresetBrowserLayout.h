#pragma once

#include "presets/PropertiesBox.h"
#include "presets/SearchLayout.h"
#include "ui/ColorShiftingComponent.h"

#include <JuceHeader.h>

class InternalPlugin;

/** The preset browser of one effect: the search page, a details pane for the chosen row and
    the load button, which loads the chosen preset into the effect (a market preset is
    downloaded first). A market preset that has a price and is not the user's is bought with
    its buy button before it can be loaded. Message thread. */
class PresetBrowserLayout : public ColorShiftingComponent,
                            private juce::Timer
{
public:
    explicit PresetBrowserLayout (InternalPlugin* plugin);
    ~PresetBrowserLayout() override;

    /** Shows a row in the details pane and enables the load button when it can be loaded. */
    void showDetails (juce::ValueTree row);
    /** Loads the chosen preset; false when none is chosen or it cannot be loaded yet. A clip
        is handed to the effect's loadAudio once its file is here (downloaded first). */
    bool loadSelected();
    /** The local file of a clip row: its full clip when owned, else its preview. */
    static juce::File clipFileOf (const juce::ValueTree& row);
    /** Whether a row can be loaded: a local preset, or a market preset or clip that is the
        user's or free. */
    static bool canLoad (const juce::ValueTree& row);

    void resized() override;

    SearchLayout search;
    PropertiesBox details;
    juce::TextButton loadButton { "Load" };

    static constexpr int detailsWidth = 200;

private:
    void timerCallback() override;

    juce::WeakReference<InternalPlugin> plugin;
    juce::File pendingClip;
    int clipWaits = 0;
    juce::ValueTree selected;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
