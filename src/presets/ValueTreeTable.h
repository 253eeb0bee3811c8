#pragma once

#include <JuceHeader.h>
#include <functional>

class API_Adaptor;
class ValueTreeTable;

/** The "price" cell of a result row: a buy button while the row's item is not the user's, an
    owned mark once it is. */
class CellComponent : public juce::Component,
                      public juce::Button::Listener
{
public:
    explicit CellComponent (ValueTreeTable& owner);

    /** Shows the row's price or its owned mark. */
    void setRow (int rowNumber);
    void buttonClicked (juce::Button*) override;
    void resized() override;

    juce::TextButton buyButton;

private:
    ValueTreeTable& table;
    int row = -1;
};

/** The browser's result table: one row per child of a tree, one column per property key
    (setColumnNames), the "owned" key as a mark and the "price" key as a buy button. Scrolling
    or dragging to its end asks for the next page of results. Message thread. */
class ValueTreeTable : public juce::Component,
                       public juce::TableListBoxModel,
                       public juce::ScrollBar::Listener
{
public:
    ValueTreeTable();
    ~ValueTreeTable() override;

    /** Shows the children of rows (the tree itself is shared: its changes show). */
    void setRows (juce::ValueTree rows);
    juce::ValueTree getRows() const { return rows; }
    juce::ValueTree getRow (int index) const { return rows.getChild (index); }

    /** Replaces the table's columns by the given keys (shown with their first letter in upper
        case and blanks for underscores). */
    void setColumnNames (juce::StringArray keys);
    const juce::StringArray& getColumnNames() const noexcept { return columns; }

    /** Refreshes the rows after their tree changed. */
    void refresh();

    /** Buys the row's item through the adaptor: presets with purchase_preset, clips with
        purchaseAudioClip (then telling the server and asking for the clip's record); the row
        is marked "owned" when the purchase went through, and the item's preview on this
        machine (a file whose name ends in "_p") is deleted. Returns that. */
    bool buyRow (int index);

    /** The address of a row's item file: the whole item once it is owned, else its preview
        (the whole item when there is no preview). */
    static juce::String itemLinkOf (const juce::ValueTree& row);
    /** The local file of that address (none when the row has no link). */
    static juce::File itemFileOf (const juce::ValueTree& row);

    /** The administrator's menu on a market row: delete the preset from the market, or add it
        to one of the packs. */
    enum AdminMenuIds
    {
        adminDelete = 1,
        adminFirstPack = 100
    };
    /** Carries out an entry of the administrator's menu for a row (0 does nothing). The
        server decides on every such request; the row goes once the market deleted it. */
    void adminMenuCallback (int result, int rowIndex);
    /** Whether the user is an administrator (unset: nobody is). */
    std::function<bool()> isAdministrator;
    /** The packs offered by the administrator's menu ("pack" children with "id" and "name"). */
    juce::ValueTree adminPacks;

    /** The client purchases and page requests go through; null buys nothing. */
    API_Adaptor* adaptor = nullptr;
    /** Called with the row chosen (clicked or moved to with the keys). */
    std::function<void (juce::ValueTree)> onRowSelected;
    /** Called with the row when a purchase went through. */
    std::function<void (juce::ValueTree)> onRowBought;
    /** Called when the end of the rows was reached: the next page is wanted. */
    std::function<void()> onEndReached;

    /** The text a cell shows. */
    static juce::String cellText (const juce::ValueTree& row, const juce::String& key);
    static juce::String columnTitle (const juce::String& key);
    /** The narrowest column whose header shows the whole title of a column name. */
    static int titleWidth (const juce::String& name);

    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;

    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void resized() override;

    juce::TableListBox table;

private:
    void askForMoreWhenAtEnd();

    juce::ValueTree rows { "Results" };
    juce::StringArray columns;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeTable)
};
