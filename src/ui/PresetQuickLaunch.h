#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/EditorPlugin.h"

#include <JuceHeader.h>

/** The row of ten favourite-preset slots under the editor bar. A filled slot loads its preset
    on a click, or empties itself on a click on its "x"; an empty slot stores the current
    preset. The slots mirror entries 0 to 9 of the plug-in's favourites list: they read them
    when the row is built (and again whenever the plug-in reports a change, for the slots the
    user has not touched), and the row writes back only the slots the user changed. */
class PresetQuickLaunch : public ColorShiftingComponent,
                          public juce::ChangeListener
{
public:
    class PresetButton : public ColorShiftingComponent,
                         public juce::AudioProcessorListener
    {
    public:
        PresetButton (PresetQuickLaunch& row, int index);
        ~PresetButton() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

        /** True while the mouse is over the "x" that empties a filled slot. */
        bool isOverClearMark() const;

        juce::String presetName;
        /** Set once the user stored or cleared this slot. */
        bool changedByUser = false;

    private:
        PresetQuickLaunch& row;
        const int index;
        int lastMouseX = -1;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetButton)
        JUCE_DECLARE_NON_COPYABLE (PresetButton)
    };

    explicit PresetQuickLaunch (EditorPlugin& plugin);
    ~PresetQuickLaunch() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** The plug-in's change messages: its favourites may have been read meanwhile. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshFromFavourites(); }

    /** Slots the user has not changed take their favourites entry again. */
    void refreshFromFavourites();
    /** The name slot i starts with, from the plug-in's favourites list. */
    juce::String favouriteFor (int i);

    static constexpr int numSlots = 10;
    /** The number of slots a row of width w shows. */
    static int visibleSlotsFor (int width);

    EditorPlugin& plugin;
    juce::OwnedArray<PresetButton> slots;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
