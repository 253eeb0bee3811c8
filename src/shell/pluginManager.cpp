/*
 * Shows what a plug-in slot holds and turns a click into a menu whose result loads an effect or
 * changes the sort order. A press builds the menu from the shared effects list and shows it
 * asynchronously; the choice comes back to the free function myMenuCallback as a plain item id,
 * told apart by number range. Loading goes to the referencer, whose change messages in turn make
 * the field repaint.
 */
#include "shell/pluginManager.h"

#include "ui/Style.h"

int plugSortMethod = 3;

EffectSelector::EffectSelector (PluginReferencer* slot) : referencer (slot)
{
    if (referencer != nullptr)
        referencer->addChangeListener (this);
}

EffectSelector::~EffectSelector()
{
    // The counted pointer still holds the referencer here; staying registered would let a later
    // change message reach a deleted component.
    if (referencer != nullptr)
        referencer->removeChangeListener (this);
}

void EffectSelector::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

juce::PopupMenu EffectSelector::buildMenu()
{
    juce::PopupMenu menu;
    const auto list = sharedData->getEffectsList();
    // The sort method just arranges the display: an item's id is JUCE's base plus the effect's
    // index in the list passed in, which is how myMenuCallback finds it again.
    juce::KnownPluginList::addToMenu (menu, list, (juce::KnownPluginList::SortMethod) plugSortMethod, juce::String());

    menu.addSeparator();
    // JUCE invokes the command itself when this item is picked, so myMenuCallback ignores its id.
    menu.addCommandItem (&sharedData->commandManager, MySharedData::managePluginsCommand);

    juce::PopupMenu sortBy;
    const std::pair<int, const char*> items[] = {
        { sortByAbc, "ABC" }, { sortByCategory, "Category" }, { sortByManufacturer, "Manufacturer" }, { sortByFolder, "Folder" }
    };
    // An id is 1000 plus the SortMethod value, so the starting value 3 ticks 1003, Manufacturer.
    for (auto& [id, text] : items)
        sortBy.addItem (id, text, true, id - 1000 == plugSortMethod);
    menu.addSubMenu ("Sort By", sortBy);
    return menu;
}

void EffectSelector::mouseDown (const juce::MouseEvent&)
{
    auto menu = buildMenu();
    PluginReferencer::Ptr slot = referencer;
    // The slot stays counted while the menu is open, so the raw pointer handed on is alive
    // even when the panel has gone meanwhile.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [slot] (int result) { myMenuCallback (result, slot.get()); });
}

void myMenuCallback (int result, PluginReferencer* slot)
{
    if (result == 0 || result == MySharedData::managePluginsCommand)
        return;

    if (result >= 1000 && result <= 1100)
    {
        plugSortMethod = result - 1000;
        return;
    }

    // Subtracting the base gives the list index: 843383798 gives 2. An id below the base goes
    // negative and wraps to a huge unsigned number, so the one comparison with size() refuses both
    // ends.
    const auto index = (unsigned int) (result - EffectSelector::firstEffectId);
    juce::SharedResourcePointer<MySharedData> shared;
    auto list = shared->getEffectsList();
    if (slot != nullptr && index < (unsigned int) list.size())
    {
        auto description = list.getReference ((int) index);
        slot->loadPlugin (description, true);
    }
}

std::vector<PaintedText> EffectSelector::getPaintedTexts() const
{
    const int w = getWidth(), h = getHeight();
    // Leaves a square of the field's height at the right for the arrows: at 100 x 18 the text area
    // runs from x 3 to 85 and the arrows start at 87.4.
    const juce::Rectangle<float> area (3.0f, 2.0f, (float) (w - h), (float) (h - 4));
    const auto text = displayText();
    // paint() tests the same condition to choose its drawing call; change both together, or font
    // and call no longer match.
    if (referencer == nullptr || referencer->effect == nullptr)
        return { { text, juce::Font (juce::jlimit (0.1f, 10000.0f, (float) (h - 2))), area } };
    // A long name takes a smaller font rather than a squeezed one.
    return { { text, StyleSheet::fontFitting (juce::Font (12.0f, juce::Font::italic), text, area.getWidth(), 9.0f), area } };
}

juce::String EffectSelector::displayText() const
{
    if (referencer == nullptr)
        return " - ";
    if (referencer->effect == nullptr)
        return "<load>";
    if (auto* p = referencer->effect->getPlugin())
        return p->getName();
    return "Effect";
}

void EffectSelector::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    const auto textColour = findColour (StyleSheet::textColourId);
    g.setColour (textColour);

    const auto painted = getPaintedTexts().front();
    g.setFont (painted.font);
    if (referencer == nullptr || referencer->effect == nullptr)
        g.drawText (painted.text, painted.area, juce::Justification::centredLeft, true);
    else
        g.drawFittedText (painted.text, painted.area.toNearestInt(), juce::Justification::centredLeft, 1, 1.0f);

    const float s = (float) juce::jmin (w, h), x0 = (float) w - s;
    juce::Path arrows;
    arrows.addTriangle (x0 + 0.5f * s, 0.25f * s, x0 + 0.7f * s, 0.45f * s, x0 + 0.3f * s, 0.45f * s);
    arrows.addTriangle (x0 + 0.5f * s, 0.75f * s, x0 + 0.7f * s, 0.55f * s, x0 + 0.3f * s, 0.55f * s);
    g.setColour (textColour.withMultipliedAlpha (isEnabled() ? 1.0f : 0.3f));
    g.fillPath (arrows);

    if (w >= 8 && h >= 8)
    {
        const auto widget = findColour (StyleSheet::widgetColourId);
        auto c1 = widget.withBrightness (widget.getBrightness() * 0.5f);
        auto c2 = widget.withRotatedHue ((float) w / 15000.0f);
        // Hover and focus multiply: with both, c1 is brightened by 1.2 x 1.4 = 1.68 and c2 by 1.25
        // x 1.5 = 1.875.
        if (isMouseOverOrDragging (true))
        {
            c1 = c1.withMultipliedBrightness (1.2f);
            c2 = c2.withMultipliedBrightness (1.25f);
        }
        if (hasKeyboardFocus (true))
        {
            c2 = c2.withMultipliedBrightness (1.5f);
            c1 = c1.withMultipliedBrightness (1.4f);
        }
        g.setGradientFill (juce::ColourGradient (c1, 0.0f, 0.0f, c2, (float) w, 2.0f * (float) h / 3.0f, true));
        g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f), 1.0f);
    }
}
