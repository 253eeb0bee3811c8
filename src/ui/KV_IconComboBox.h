#pragma once

#include "ui/ColorShiftingComponent.h"

#include <JuceHeader.h>

/** Chooses one of a list of icons: shows the chosen icon in a small well, opens a pop-up list
    of every icon on a click and broadcasts a change message when the user picks another one.
    Owners listen to it and read selectedIndex; they may also write selectedIndex themselves
    (select() does that, repaints and broadcasts). Message thread only. */
class KV_IconComboBox : public ColorShiftingComponent,
                        public juce::ChangeBroadcaster
{
public:
    explicit KV_IconComboBox (juce::String name);
    ~KV_IconComboBox() override;

    /** Appends a copy of the icon, stroked 2 pixels wide in the tint colour. No repaint. */
    void addIconItem (juce::DrawablePath& icon);
    /** Removes every icon. */
    void clearIcons();
    int getNumIcons() const noexcept { return icons.size(); }
    juce::DrawablePath* getIcon (int index) const { return icons[index]; }

    /** Sets the selection as an owner does: the index, a repaint and a change message. */
    void select (int index);

    /** The pop-up's result: 0 (dismissed) or the current item does nothing; another item
        becomes the selection, with a repaint and a change message. */
    static void myMenuCallback (int result, KV_IconComboBox* box);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void colourChanged() override;

    /** The chosen icon; -1 (none shown) until the owner sets it. */
    int selectedIndex = -1;

protected:
    juce::OwnedArray<juce::DrawablePath> icons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV_IconComboBox)
};

/** A pop-up menu item that draws an icon, with an optional label and tick. */
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    CustomMenuItem (juce::DrawablePath* icon, juce::String text, int ticked);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;

    juce::DrawablePath icon;
    juce::String text;
    bool ticked = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMenuItem)
};
