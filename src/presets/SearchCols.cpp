/*
 * Lists packs in a scrolling column beside a table of results. setPacks() makes one row per named
 * pack; a row opens its pack, buys it, or takes a dropped picture for it, each through the adaptor
 * held by the SearchCols, and opening or buying does nothing without one. The pack's tree is
 * shared by reference, so a purchase marked in a row is seen by whoever else holds that tree.
 */
#include "presets/SearchCols.h"

#include "services/API_Adaptor.h"
#include "ui/Style.h"

SearchCols::PackColumn::PackItem::PackItem (PackColumn& owner, juce::ValueTree p)
    : pack (p), column (owner)
{
    openButton.setButtonText (pack.getProperty ("name").toString());
    openButton.setTooltip ("Show the pack's presets");
    openButton.onClick = [this] { viewPackItems(); };
    addAndMakeVisible (openButton);

    const auto price = pack.getProperty ("price", 0.0).toString().getDoubleValue();
    buyButton.setButtonText ("Buy " + juce::String (price, 2));
    buyButton.onClick = [this] { purchase(); };
    addChildComponent (buyButton);
    // Hidden for free and for owned packs; purchase() hides it later.
    buyButton.setVisible (price > 0.0 && ! (bool) pack.getProperty ("owned", false));
}

void SearchCols::PackColumn::PackItem::viewPackItems()
{
    auto* adaptor = column.cols.adaptor;
    const int id = (int) pack.getProperty ("id", -1);
    if (adaptor == nullptr || id < 0)
        return;

    // Told before the request goes out, so the owner knows which pack the coming reply belongs to.
    if (column.cols.onPackOpened)
        column.cols.onPackOpened (pack);

    // The presence of "producer" tells the two kinds of pack apart, here and in filesDropped().
    if (pack.hasProperty ("producer"))
        adaptor->viewPack (id, 1);
    else
        adaptor->viewPresetPack (id);
}

bool SearchCols::PackColumn::PackItem::purchase()
{
    auto* adaptor = column.cols.adaptor;
    const int id = (int) pack.getProperty ("id", -1);
    if (adaptor == nullptr || id < 0 || ! adaptor->purchasePack (id))
        return false;

    // Marked as owned only after purchasePack() has returned true. The resized() below then gives
    // the button's room to the open button: in a row 200 wide it grows from 132 to 196.
    pack.setProperty ("owned", true, nullptr);
    buyButton.setVisible (false);
    resized();
    return true;
}

bool SearchCols::PackColumn::PackItem::isInterestedInFileDrag (const juce::StringArray& files)
{
    // The callback may be unset, which counts as not being an administrator. It is asked at each
    // drag, so a change of user takes effect at once.
    const auto& admin = column.cols.isAdministrator;
    if (files.size() != 1 || ! admin || ! admin())
        return false;
    const juce::File picture (files[0]);
    return picture.existsAsFile() && (picture.hasFileExtension ("png") || picture.hasFileExtension ("jpeg"));
}

void SearchCols::PackColumn::PackItem::filesDropped (const juce::StringArray& files, int, int)
{
    auto* adaptor = column.cols.adaptor;
    const int id = (int) pack.getProperty ("id", -1);
    // The drag test is repeated at the drop, as the user's rights or the file may have changed in
    // between.
    if (adaptor != nullptr && id >= 0 && isInterestedInFileDrag (files))
        adaptor->updatePackImage (id, pack.hasProperty ("producer"), juce::File (files[0]));
}

void SearchCols::PackColumn::PackItem::resized()
{
    auto area = getLocalBounds().reduced (2);
    if (buyButton.isVisible())
        buyButton.setBounds (area.removeFromRight (64));
    openButton.setBounds (area);
}

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    if ((bool) pack.getProperty ("owned", false))
    {
        g.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.3f));
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 3.0f);
    }
}

//==============================================================================
SearchCols::PackColumn::PackColumn (SearchCols& owner) : cols (owner)
{
}

void SearchCols::PackColumn::setPacks (const juce::ValueTree& packsTree)
{
    items.clear();
    for (const auto& pack : packsTree)
        if (pack.hasProperty ("name"))
            addAndMakeVisible (items.add (new PackItem (*this, pack)));
    // Each row is 26 high, so 5 packs give 130; at least 1 keeps the column from having no height.
    // The same 26 is used in both resized() methods and must change with them.
    setSize (getWidth(), juce::jmax (1, items.size() * 26));
    // Called directly because setSize() does nothing when the size is unchanged, and new rows
    // would then have no bounds.
    resized();
}

void SearchCols::PackColumn::resized()
{
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (0, i * 26, getWidth(), 26);
}

//==============================================================================
SearchCols::SearchCols()
{
    // False leaves ownership here: packs is a member and must not be deleted by the viewport.
    packView.setViewedComponent (&packs, false);
    packView.setScrollBarsShown (true, false);
    addAndMakeVisible (packView);
    addAndMakeVisible (table);
}

void SearchCols::resized()
{
    auto area = getLocalBounds();
    packView.setBounds (area.removeFromLeft (packColumnWidth));
    // Done after the viewport has its bounds, since the visible width, which leaves out the scroll
    // bar, depends on them.
    packs.setSize (packView.getMaximumVisibleWidth(), juce::jmax (1, packs.items.size() * 26));
    table.setBounds (area.withTrimmedLeft (4));
}
