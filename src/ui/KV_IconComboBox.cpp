/*
 * Lets the user pick an icon from a pop-up list and shows the choice in a small well. The box owns
 * copies of the icons it is given, and a click wraps each in a CustomMenuItem with a further copy.
 * The menu answers asynchronously with an item number, which myMenuCallback() turns into an index
 * for select(); that repaints and notifies the listeners. The index is not checked when set, so
 * paint() checks it before use.
 */
#include "ui/KV_IconComboBox.h"

#include "ui/Painters.h"
#include "ui/Style.h"

KV_IconComboBox::KV_IconComboBox (juce::String name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

KV_IconComboBox::~KV_IconComboBox() = default;

void KV_IconComboBox::addIconItem (juce::DrawablePath& icon)
{
    // The array owns this copy and deletes it; the caller keeps its own icon.
    auto* copy = icons.add (new juce::DrawablePath (icon));
    auto stroke = copy->getStrokeType();
    stroke.setStrokeThickness (2.0f);
    copy->setStrokeType (stroke);
    copy->setStrokeFill (findColour (StyleSheet::tintColourId).withMultipliedBrightness (0.8f));
    copy->setFill (juce::Colours::transparentBlack);
}

void KV_IconComboBox::clearIcons()
{
    // Deletes the copies, so pointers from getIcon() become invalid. The index stays as it was,
    // and paint() then finds it out of range.
    icons.clear();
}

void KV_IconComboBox::select (int index)
{
    selectedIndex = index;
    repaint();
    // Listeners are called later from the message loop, not inside this call.
    sendChangeMessage();
}

void KV_IconComboBox::myMenuCallback (int result, KV_IconComboBox* box)
{
    if (box == nullptr || result == 0 || result - 1 == box->selectedIndex)
        return;
    box->select (result - 1);
}

void KV_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    juce::PopupMenu menu;
    for (int i = 0; i < icons.size(); ++i)
    {
        juce::PopupMenu::Item item;
        // Numbers start at 1 because 0 means dismissed; result 3 therefore selects index 2.
        item.itemID = i + 1;
        // The menu item holds this component by reference count, so nothing here deletes it. Its
        // own copy of the path lets the icon list change while the menu is open.
        item.customComponent = new CustomMenuItem (icons[i], {}, 0);
        menu.addItem (std::move (item));
    }

    auto options = juce::PopupMenu::Options()
                       .withTargetComponent (this)
                       .withMinimumWidth (getWidth())
                       .withMaximumNumColumns (1)
                       .withStandardItemHeight (juce::jlimit (12, 24, getHeight()));

    // The box may be deleted while the menu is open; the safe pointer then yields null and the
    // result is dropped.
    juce::Component::SafePointer<KV_IconComboBox> safe (this);
    menu.showMenuAsync (options, [safe] (int result) {
        if (auto* box = safe.getComponent())
            myMenuCallback (result, box);
    });
}

void KV_IconComboBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;
    refreshColors();

    const auto well = findColour (StyleSheet::displayColourId);
    g.setColour (well);
    g.fillRect (2, 2, w - 4, h - 4);

    // An index of -1, or one left over from a longer list, ends here with just the plain well,
    // without border or shine.
    if (icons.isEmpty() || w < 15 || h < 10 || ! juce::isPositiveAndBelow (selectedIndex, icons.size()))
        return;

    icons[selectedIndex]->drawWithin (g, juce::Rectangle<float> (10.0f, 6.0f, (float) juce::jmax (0, w - 20), (float) juce::jmax (0, h - 12)),
                                      juce::RectanglePlacement::stretchToFit, 1.0f);

    // Clear in the centre and well-coloured at the sides, so the ends of the icon melt into the
    // background.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, (float) (w / 2), (float) (h / 2),
                                             well, (float) w, (float) (h / 2), true));
    g.fillRect (2, 2, w - 4, h - 4);

    paintBorder (g, this);
    paintShine (g, this);
}

void KV_IconComboBox::resized()
{
    // setSize() calls resized() again, but the new height ends the recursion: 61 x 40 becomes 61 x
    // 30, and 30 is not above 61 / 2 = 30.
    if (getHeight() > getWidth() / 2)
        setSize (getWidth(), (int) (0.5 * getWidth()));
}

void KV_IconComboBox::colourChanged()
{
    const auto stroke = findColour (StyleSheet::textColourId).withMultipliedBrightness (0.8f);
    // Changes the stroke colour alone; thickness and the transparent fill stay as addIconItem()
    // set them.
    for (auto* icon : icons)
        icon->setStrokeFill (stroke);
}

//==============================================================================
CustomMenuItem::CustomMenuItem (juce::DrawablePath* source, juce::String itemText, int tick)
    : juce::PopupMenu::CustomComponent (true),
      text (itemText),
      ticked (tick != 0)
{
    jassert (source != nullptr);
    // Release builds skip the assertion, so a null source leaves an item with an empty icon.
    if (source != nullptr)
    {
        icon.setPath (source->getPath());
        icon.setFill (source->getFill());
        icon.setStrokeFill (source->getStrokeFill());
    }
    auto stroke = icon.getStrokeType();
    stroke.setStrokeThickness (1.0f);
    icon.setStrokeType (stroke);
}

void CustomMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 100;
    idealHeight = 25;
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto fg = findColour (StyleSheet::foregroundColourId);
    const juce::Rectangle<int> inner (2, 2, juce::jmax (0, w - 4), juce::jmax (0, h - 4));
    if (isMouseOver() || isItemHighlighted())
    {
        g.setColour (fg.withAlpha ((juce::uint8) 0x80));
        g.fillRect (inner);
    }
    // Painted over the highlight at half alpha, so a ticked item under the mouse shows both.
    if (ticked)
    {
        g.setColour (fg.withRotatedHue (0.15f).withAlpha ((juce::uint8) 0x80));
        g.fillRect (inner);
    }

    if (text.isNotEmpty())
    {
        // At a height of 25 the icon is a 13 pixel square ending at 19, and the label starts at
        // 25.
        const float side = (float) juce::jmax (0, h - 12);
        icon.drawWithin (g, { 6.0f, 6.0f, side, side }, juce::RectanglePlacement::centred, 1.0f);
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (text, juce::Rectangle<int> (h, 0, juce::jmax (0, w - h), h), juce::Justification::centredLeft, true);
    }
    else
    {
        // Without a label the icon is stretched across the item: 80 x 19 in one of 100 x 25.
        icon.drawWithin (g, { 10.0f, 3.0f, (float) juce::jmax (0, w - 20), (float) juce::jmax (0, h - 6) },
                         juce::RectanglePlacement::stretchToFit, 1.0f);
    }
}
