/*
 * Shows the children of a shared ValueTree as table rows and derives text, marks and buttons from
 * their properties, so a row's state is kept in the tree and not in the cells. A purchase runs
 * from a cell's button through buyRow to the adaptor; on success buyRow marks the row, tells
 * onRowBought and refreshes. Scroll bar, wheel and drag events lead to askForMoreWhenAtEnd, which
 * asks for further rows through onEndReached. The administrator's menu opens in cellClicked and
 * answers later into adminMenuCallback. Code that changes the tree from outside has to call
 * refresh() afterwards.
 */
#include "presets/ValueTreeTable.h"

#include "services/API_Adaptor.h"
#include "services/DownloadFiles.h"
#include "ui/Style.h"

namespace
{
// A row on this machine counts as the user's even without an "owned" mark, so it never gets a buy
// button.
bool isOwned (const juce::ValueTree& row)
{
    return (bool) row.getProperty ("owned", false) || row.getProperty ("local", false);
}

// Goes through text so that a number and a string such as "4.99" both work. A missing or
// non-numeric price gives 0, which the callers treat as free.
double priceOf (const juce::ValueTree& row)
{
    return row.getProperty ("price", 0.0).toString().getDoubleValue();
}
} // namespace

//==============================================================================
CellComponent::CellComponent (ValueTreeTable& owner) : table (owner)
{
    addAndMakeVisible (buyButton);
    buyButton.addListener (this);
    buyButton.setTooltip ("Buy");
}

// Cells are reused for other rows, so both branches set the visibility: a button hidden for a free
// row has to come back for a priced one. A price of 4.5 reads "Buy 4.50".
void CellComponent::setRow (int rowNumber)
{
    row = rowNumber;
    const auto item = table.getRow (row);
    if (isOwned (item) || priceOf (item) <= 0.0)
    {
        buyButton.setVisible (false);
        return;
    }
    buyButton.setVisible (true);
    buyButton.setButtonText ("Buy " + juce::String (priceOf (item), 2));
}

void CellComponent::buttonClicked (juce::Button*)
{
    if (table.buyRow (row))
        setRow (row);
}

void CellComponent::resized()
{
    buyButton.setBounds (getLocalBounds().reduced (2, 1));
}

//==============================================================================
ValueTreeTable::ValueTreeTable()
{
    addAndMakeVisible (table);
    table.setModel (this);
    table.setRowHeight (22);
    table.getVerticalScrollBar().addListener (this);
    // The second argument includes the nested children, so wheel and drag events over the rows
    // reach this component too.
    table.addMouseListener (this, true);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    table.getHeader().setStretchToFitActive (true);
    setColumnNames ({ "name", "pack_name", "user_name", "price", "owned" });
}

// The table is a member and still exists while this body runs, so it is detached from this object
// as listener and model before either is destroyed.
ValueTreeTable::~ValueTreeTable()
{
    table.removeMouseListener (this);
    table.getVerticalScrollBar().removeListener (this);
    table.setModel (nullptr);
}

void ValueTreeTable::setRows (juce::ValueTree newRows)
{
    rows = newRows;
    refresh();
}

// Only the first letter is raised: "pack_name" becomes "Pack name".
juce::String ValueTreeTable::columnTitle (const juce::String& key)
{
    auto title = key.replaceCharacter ('_', ' ');
    return title.substring (0, 1).toUpperCase() + title.substring (1);
}

int ValueTreeTable::titleWidth (const juce::String& name)
{
    // The title's width and the padding the look-and-feel keeps around it in a column (of
    // any width: here one wide enough).
    constexpr int anyWidth = 1000;
    // The padding is whatever the header layout leaves of the trial width. If the text area is 984
    // of 1000, the padding is 16, and a title 62.3 wide needs 78.3, rounded up to 79 so that it is
    // not cut.
    const auto title = StyleSheet::tableHeaderColumnText (name, anyWidth, 28);
    const auto padding = (float) anyWidth - title.area.getWidth();
    return (int) std::ceil (title.font.getStringWidthFloat (title.text) + padding);
}

void ValueTreeTable::setColumnNames (juce::StringArray keys)
{
    columns = keys;
    auto& header = table.getHeader();
    header.removeAllColumns();
    for (int i = 0; i < columns.size(); ++i)
    {
        // No column gets narrower than its title: a table too narrow for them all scrolls.
        const auto name = columnTitle (columns[i]);
        const bool narrow = columns[i] == "owned" || columns[i] == "price";
        const int minimum = juce::jmax (30, titleWidth (name));
        // Column ids start at 1 because JUCE does not allow 0, so the cell methods read
        // columns[columnId - 1]. The starting width is 70 or 140 unless the title needs more: a
        // "price" title of 48 gives minimum 48 and width 70, one of 85 gives 85 for both. The -1
        // sets no upper limit.
        header.addColumn (name, i + 1, juce::jmax (narrow ? 70 : 140, minimum), minimum, -1,
                          juce::TableHeaderComponent::defaultFlags);
    }
    refresh();
}

// updateContent picks up a changed number of rows; the repaint also shows property changes that
// leave the number as it was.
void ValueTreeTable::refresh()
{
    table.updateContent();
    table.repaint();
}

juce::String ValueTreeTable::cellText (const juce::ValueTree& row, const juce::String& key)
{
    if (key == "owned")
        return isOwned (row) ? juce::String ("owned") : juce::String();
    // The fallback applies only when "pack_name" is absent; one that is present but empty is shown
    // as empty.
    if (key == "pack_name" && ! row.hasProperty ("pack_name"))
        return row.getProperty ("pack").toString();
    // The order decides the text: a local row stays blank even if it is also owned, then comes
    // "owned", and only then "free" or the price with two decimals.
    if (key == "price")
    {
        if ((bool) row.getProperty ("local", false))
            return {};
        if ((bool) row.getProperty ("owned", false))
            return "owned";
        return priceOf (row) <= 0.0 ? juce::String ("free") : juce::String (priceOf (row), 2);
    }
    return row.getProperty (juce::Identifier (key)).toString();
}

// Tests the "owned" property itself and not isOwned, so a local row without that mark still gets
// its preview link. An owned row with no full link falls back to the preview; with neither link
// the result is empty.
juce::String ValueTreeTable::itemLinkOf (const juce::ValueTree& row)
{
    const auto full = row.getProperty ("download_link").toString();
    const auto preview = row.getProperty ("preview_link").toString();
    return (bool) row.getProperty ("owned", false) && full.isNotEmpty() ? full : (preview.isNotEmpty() ? preview : full);
}

juce::File ValueTreeTable::itemFileOf (const juce::ValueTree& row)
{
    const auto link = itemLinkOf (row);
    return link.isEmpty() ? juce::File() : getLocalFileForDownload (juce::URL (link));
}

// The item's file is looked up before the purchase, because itemFileOf follows "owned": once the
// mark is set, it would name the full item and the preview could no longer be found. An invalid
// index, a missing adaptor, an item already owned or a row without an id returns false before any
// request is made.
bool ValueTreeTable::buyRow (int index)
{
    auto row = rows.getChild (index);
    if (! row.isValid() || adaptor == nullptr || isOwned (row))
        return false;

    const int id = (int) row.getProperty ("id", -1);
    if (id < 0)
        return false;

    // What is on this machine of an item not yet bought is at most its preview.
    const auto preview = itemFileOf (row);

    bool bought = false;
    // Rows of any other kind, or with none, are bought as presets.
    if (row.getProperty ("kind").toString() == "clip")
    {
        bought = adaptor->purchaseAudioClip (id);
        adaptor->setPresetPurchased (id);
        adaptor->getClipInfo (id, false, false);
    }
    else
    {
        bought = adaptor->purchase_preset (id);
    }

    // An item without a preview link resolves to its full file even before it is bought; the "_p"
    // test keeps that file from being deleted. The mark is set before onRowBought, so the callback
    // sees the row as owned.
    if (bought)
    {
        // The preview gives way to the bought item, which is fetched whole when it is wanted.
        if (preview.getFileNameWithoutExtension().endsWith ("_p"))
            preview.deleteFile();
        row.setProperty ("owned", true, nullptr);
        if (onRowBought)
            onRowBought (row);
        refresh();
    }
    return bought;
}

int ValueTreeTable::getNumRows()
{
    return rows.getNumChildren();
}

// Selection takes precedence over the striping, which tints the odd row numbers and leaves the
// even ones unpainted.
void ValueTreeTable::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    const auto base = findColour (StyleSheet::panelColourId);
    if (rowIsSelected)
        g.fillAll (findColour (StyleSheet::accentColourId).withAlpha (0.5f));
    else if (rowNumber % 2 == 1)
        g.fillAll (base.withAlpha (0.35f));
}

void ValueTreeTable::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    const auto key = columns[columnId - 1];
    const auto row = rows.getChild (rowNumber);
    g.setColour (findColour (StyleSheet::textColourId));
    if (key == "owned")
    {
        // The owned mark: a tick.
        if (isOwned (row))
        {
            // In a row 22 high the tick is min(14, 12) = 12 in size and starts at y = 5, so it
            // runs from (6, 11.6) down to (10.56, 17) and up to (18, 5).
            const float s = (float) juce::jmin (height - 8, 12), x = 6.0f, y = ((float) height - s) * 0.5f;
            juce::Path tick;
            tick.startNewSubPath (x, y + s * 0.55f);
            tick.lineTo (x + s * 0.38f, y + s);
            tick.lineTo (x + s, y);
            g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        return;
    }
    g.setFont (13.0f);
    g.drawText (cellText (row, key), 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

// JUCE hands over ownership of existing: it must be either returned or deleted here, or it leaks.
// A null existing is fine for both the cast and the delete.
juce::Component* ValueTreeTable::refreshComponentForCell (int rowNumber, int columnId, bool, juce::Component* existing)
{
    // Only an item that can be bought has a button; the others show their price as text.
    const auto row = rows.getChild (rowNumber);
    if (columns[columnId - 1] != "price" || ! row.isValid() || isOwned (row) || priceOf (row) <= 0.0)
    {
        delete existing;
        return nullptr;
    }

    auto* cell = dynamic_cast<CellComponent*> (existing);
    if (cell == nullptr)
    {
        delete existing;
        cell = new CellComponent (*this);
    }
    // Needed for a reused cell as well, since it may have belonged to another row.
    cell->setRow (rowNumber);
    return cell;
}

// Opens the menu only for a popup click on a market row by an administrator; with isAdministrator
// unset nothing opens.
void ValueTreeTable::cellClicked (int rowNumber, int, const juce::MouseEvent& e)
{
    const auto row = rows.getChild (rowNumber);
    if (! e.mods.isPopupMenu() || ! row.isValid() || ! (bool) row.getProperty ("market", false)
        || ! isAdministrator || ! isAdministrator())
        return;

    juce::PopupMenu packsMenu;
    // The id carries the pack's index: the third pack gets 102, and adminMenuCallback subtracts
    // 100 to find child 2. Starting at 100 keeps these ids apart from adminDelete.
    for (int i = 0; i < adminPacks.getNumChildren(); ++i)
        packsMenu.addItem (adminFirstPack + i, adminPacks.getChild (i).getProperty ("name").toString());

    juce::PopupMenu menu;
    menu.addSectionHeader (row.getProperty ("name").toString());
    menu.addItem (adminDelete, "Delete From Market");
    menu.addSubMenu ("Add To Pack", packsMenu, packsMenu.getNumItems() > 0);
    // The menu answers later, when the table may be gone or the rows rearranged. The row itself is
    // captured and its index looked up again; a row no longer in the tree gives -1, for which
    // adminMenuCallback does nothing.
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [safe = juce::Component::SafePointer<ValueTreeTable> (this), row] (int result) {
                            if (safe != nullptr)
                                safe->adminMenuCallback (result, safe->rows.indexOf (row));
                        });
}

// Repeats the checks made when the menu opened, because the row and the user's status can change
// while it is up. A dismissed menu gives 0.
void ValueTreeTable::adminMenuCallback (int result, int rowIndex)
{
    const auto row = rows.getChild (rowIndex);
    const int id = (int) row.getProperty ("id", -1);
    if (result == 0 || id < 0 || ! (bool) row.getProperty ("market", false) || ! isAdministrator || ! isAdministrator())
        return;

    // Each request on an adaptor of its own, for this one call.
    API_Adaptor once;
    if (result == adminDelete)
    {
        const auto reply = once.deletePreset (id, row.getProperty ("name").toString());
        // A reply can arrive and still carry a refusal in "error_message"; the row then stays.
        if (! reply.failed && ! reply.tree.hasProperty ("error_message"))
        {
            rows.removeChild (row, nullptr);
            refresh();
        }
    }
    else if (const auto pack = adminPacks.getChild (result - adminFirstPack); pack.hasProperty ("id"))
    {
        once.addPresetToPack (id, (int) pack.getProperty ("id"));
    }
}

// When the selection is cleared JUCE passes -1, and the callback receives an invalid tree.
void ValueTreeTable::selectedRowsChanged (int lastRowSelected)
{
    if (onRowSelected)
        onRowSelected (rows.getChild (lastRowSelected));
}

// A hidden scroll bar means all rows fit, which counts as the end. The tolerance of 1 absorbs
// fractions: with a limit of 2200, a view ending at 2199.4 is at the end. An empty table asks for
// nothing. No earlier request is remembered, so each further event at the end calls onEndReached
// again.
void ValueTreeTable::askForMoreWhenAtEnd()
{
    auto& bar = table.getVerticalScrollBar();
    const bool atEnd = ! bar.isVisible() || bar.getCurrentRange().getEnd() >= bar.getMaximumRangeLimit() - 1.0;
    if (atEnd && rows.getNumChildren() > 0 && onEndReached)
        onEndReached();
}

void ValueTreeTable::scrollBarMoved (juce::ScrollBar*, double)
{
    askForMoreWhenAtEnd();
}

// At the end, or with all rows fitting, the bar no longer moves and scrollBarMoved stays silent,
// so downward wheel turns (negative deltaY) are handled here.
void ValueTreeTable::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY < 0.0f)
        askForMoreWhenAtEnd();
}

// A negative distance means the pointer moved up, which pulls later rows into view.
void ValueTreeTable::mouseDrag (const juce::MouseEvent& e)
{
    if (e.getDistanceFromDragStartY() < 0)
        askForMoreWhenAtEnd();
}

void ValueTreeTable::resized()
{
    table.setBounds (getLocalBounds());
}
