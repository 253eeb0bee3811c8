/*
 * Shows favourite presets as a row of buttons and carries the user's edits back to the plug-in's
 * list. Each slot takes its name from favouriteFor, and changedByUser then decides who controls
 * it: until the user stores or clears the slot, change notices overwrite the name from the list,
 * and afterwards they leave it alone. Edits stay in the slots and reach the list in the row's
 * destructor, so the plug-in must outlive the row.
 */
#include "ui/PresetQuickLaunch.h"

#include "ui/Painters.h"
#include "ui/Style.h"

PresetQuickLaunch::PresetButton::PresetButton (PresetQuickLaunch& r, int i) : row (r), index (i)
{
    // The processor keeps a plain pointer to the slot, so the destructor has to take it off again.
    row.plugin.getProcessor().addListener (this);
    setRepaintsOnMouseActivity (true);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    row.plugin.getProcessor().removeListener (this);
}

bool PresetQuickLaunch::PresetButton::isOverClearMark() const
{
    // The clear strip is the last 24 pixels: in a slot 100 wide, x from 76 to 99 counts. An empty
    // slot has no strip, so its "+" never turns red.
    return presetName.isNotEmpty() && isMouseOver() && lastMouseX > getWidth() - 25;
}

void PresetQuickLaunch::PresetButton::mouseMove (const juce::MouseEvent& e)
{
    // Repaints only when the pointer crosses the strip's edge, since the mark's colour changes
    // nowhere else inside the slot.
    const bool wasOver = lastMouseX > getWidth() - 25;
    lastMouseX = e.x;
    if (wasOver != (lastMouseX > getWidth() - 25))
        repaint();
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    auto& plugin = row.plugin;
    if (presetName.isNotEmpty())
    {
        // Tests the click's own x, not lastMouseX, so it does not depend on an earlier mouseMove.
        if (e.x > getWidth() - 25)
        {
            presetName = {};
            // Marks the empty name as the user's choice; otherwise the next change notice would
            // fill the slot again.
            changedByUser = true;
        }
        else
        {
            plugin.loadPreset (presetName);
        }
    }
    else
    {
        presetName = plugin.getCurrentPresetName();
        changedByUser = true;
        plugin.buildPresetIndexOnce();
    }
    repaint();
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // Processor callbacks may come from another thread, so the update is posted to the message
    // thread. The slot may be deleted before the message runs; the weak reference is then null and
    // nothing happens.
    juce::WeakReference<PresetButton> weak (this);
    juce::MessageManager::callAsync ([weak] {
        if (auto* slot = weak.get())
        {
            if (! slot->changedByUser)
                slot->presetName = slot->row.favouriteFor (slot->index);
            slot->repaint();
        }
    });
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const bool filled = presetName.isNotEmpty();

    auto face = findColour (StyleSheet::widgetColourId);
    if (isMouseOver())
        face = face.withMultipliedBrightness (1.5f);
    if (filled)
        face = face.withMultipliedBrightness (1.2f);
    g.setColour (face);
    g.fillRoundedRectangle (juce::Rectangle<float> (2.0f, 2.0f, (float) (w - 4), (float) (h - 4)), (float) (h / 4));

    const bool current = filled && presetName == row.plugin.getCurrentPresetName();
    g.setColour (findColour (current ? StyleSheet::accentColourId : StyleSheet::textColourId));
    // The text ends at w - 29, six pixels before the mark's box at w - 23, so a long name is cut
    // short instead of running under the "x".
    g.drawText (filled ? presetName : juce::String (" - set - "), juce::Rectangle<int> (10, 4, w - 39, h - 8),
                juce::Justification::centredLeft, true);

    g.setFont (juce::Font (15.0f));
    g.setColour (isOverClearMark() ? juce::Colours::darkred : juce::Colours::lightgrey);
    g.drawText (filled ? "x" : "+", juce::Rectangle<int> (w - 23, (int) ((double) (h / 2) - 7.5), 15, 15),
                juce::Justification::centred, false);

    paintShine (g, this);
}

//==============================================================================
PresetQuickLaunch::PresetQuickLaunch (EditorPlugin& p) : plugin (p)
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto* slot = slots.add (new PresetButton (*this, i));
        slot->presetName = favouriteFor (i);
        addAndMakeVisible (slot);
    }
    if (auto* broadcaster = plugin.getChangeBroadcaster())
        broadcaster->addChangeListener (this);
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    // Stops change messages before the slots are written back and deleted.
    if (auto* broadcaster = plugin.getChangeBroadcaster())
        broadcaster->removeChangeListener (this);

    auto& favourites = plugin.getFavourites();
    for (int i = 0; i < numSlots; ++i)
    {
        auto* slot = slots[i];
        if (i < favourites.size())
        {
            // A slot the user left alone keeps whatever the list holds now, which may have been
            // read from the settings file after this editor opened.
            if (slot->changedByUser)
                favourites.set (i, slot->presetName);
        }
        else
        {
            // Appending keeps positions right because i equals the list's size here. With three
            // entries, slots 0 to 2 take the branch above and slots 3 to 9 are added in order,
            // which leaves ten.
            favourites.add (slot->changedByUser ? slot->presetName : favouriteFor (i));
        }
    }

    for (int i = slots.size(); --i >= 0;)
        slots.remove (i);
}

juce::String PresetQuickLaunch::favouriteFor (int i)
{
    auto& favourites = plugin.getFavourites();
    // Past the end of the list the slot is empty, while an empty entry within it falls back on the
    // name of program i.
    if (i >= favourites.size())
        return {};
    if (favourites[i].isNotEmpty())
        return favourites[i];
    return plugin.getProgramName (i);
}

void PresetQuickLaunch::refreshFromFavourites()
{
    for (int i = 0; i < slots.size(); ++i)
        if (! slots[i]->changedByUser)
        {
            slots[i]->presetName = favouriteFor (i);
            slots[i]->repaint();
        }
}

int PresetQuickLaunch::visibleSlotsFor (int width)
{
    // Gives 4 slots at 399, 7 at 750 and 10 from 1000 upwards.
    return width < 400 ? 4 : juce::jmin (10, width / 100);
}

void PresetQuickLaunch::resized()
{
    const int w = getWidth(), h = getHeight();
    const int n = visibleSlotsFor (w);
    const float b = (float) (w - 8) / (float) n;
    for (int i = 0; i < slots.size(); ++i)
    {
        auto* slot = slots[i];
        if (i < n)
        {
            slot->setVisible (true);
            // The position comes from i * b, not from adding up truncated widths, so rounding does
            // not build up. A row 808 wide has 8 slots of 100, from x = 4 to 804.
            slot->setBounds ((int) ((float) i * b + 4.0f), 4, (int) b, h - 8);
        }
        else
        {
            // A hidden slot keeps its name and is still written back by the destructor.
            slot->setVisible (false);
        }
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (StyleSheet::widgetColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}
