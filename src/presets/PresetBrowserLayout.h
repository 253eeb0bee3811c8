#pragma once

#include "presets/SearchLayout.h"
#include "ui/ColorShiftingComponent.h"

#include <JuceHeader.h>

class InternalPlugin;

/** The preset browser of one effect: the search page, a details pane for the chosen row and
    the load button, which loads the chosen preset into the effect (a market preset is
    downloaded first). A market preset that has a price and is not the user's is bought with
    its buy button before it can be loaded. Message thread. */
class PresetBrowserLayout : public ColorShiftingComponent
{
public:
    explicit PresetBrowserLayout (InternalPlugin* plugin);
    ~PresetBrowserLayout() override;

    /** Shows a row in the details pane and enables the load button when it can be loaded. */
    void showDetails (juce::ValueTree row);
    /** Loads the chosen preset; false when none is chosen or it cannot be loaded yet. */
    bool loadSelected();
    /** Whether a row can be loaded: a local preset, or a market one that is the user's or free. */
    static bool canLoad (const juce::ValueTree& row);
    /** The lines of the details pane for a row. */
    static juce::StringArray detailLines (const juce::ValueTree& row);

    void paint (juce::Graphics&) override;
    void resized() override;

    SearchLayout search;
    juce::TextButton loadButton { "Load" };

    static constexpr int detailsWidth = 200;

private:
    juce::WeakReference<InternalPlugin> plugin;
    juce::ValueTree selected;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
