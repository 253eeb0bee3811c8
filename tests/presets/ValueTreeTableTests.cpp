// The result table's header: every column title shows whole, as the look-and-feel draws it,
// in a table too narrow for all of them (which then scrolls), in a wide one, and after the
// user drags a column narrower.
#include "presets/ValueTreeTable.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char* name;
    juce::StringArray keys;
    int width;
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class ValueTreeTableHeader : public ::testing::TestWithParam<Case>
{
protected:
    ValueTreeTableHeader() { StyleSheet::installIfMissing(); }

    /** The titles the header's columns cannot show whole, one after another. */
    static std::string cutTitles (juce::TableHeaderComponent& header)
    {
        juce::StringArray cut;
        for (int i = 0; i < header.getNumColumns (true); ++i)
        {
            const auto column = header.getColumnPosition (i);
            const auto title = StyleSheet::tableHeaderColumnText (header.getColumnName (header.getColumnIdOfIndex (i, true)),
                                                                  column.getWidth(), column.getHeight());
            if (title.font.getStringWidthFloat (title.text) > title.area.getWidth())
                cut.add (title.text);
        }
        return cut.joinIntoString (", ").toStdString();
    }
};

const Case cases[] = {
    { "ImpulseReverbColumnsInItsNarrowPage", { "name", "user_name", "pack_name" }, 122 },
    { "BrowserColumnsInANarrowTable", { "name", "pack_name", "user_name", "price", "owned" }, 150 },
    { "BrowserColumnsInAWideTable", { "name", "pack_name", "user_name", "price", "owned" }, 700 },
};

TEST_P (ValueTreeTableHeader, ShowsEveryTitleWhole)
{
    ValueTreeTable table;
    table.setColumnNames (GetParam().keys);
    table.setSize (GetParam().width, 200);
    auto& header = table.table.getHeader();
    EXPECT_EQ (header.getNumColumns (true), GetParam().keys.size());
    EXPECT_EQ (cutTitles (header), "") << "at " << GetParam().width << " px";

    // A column dragged as narrow as it goes keeps its title.
    for (int i = 0; i < header.getNumColumns (true); ++i)
        header.setColumnWidth (header.getColumnIdOfIndex (i, true), 1);
    EXPECT_EQ (cutTitles (header), "") << "dragged narrow";
}

INSTANTIATE_TEST_SUITE_P (Widths, ValueTreeTableHeader, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& info) { return std::string (info.param.name); });
} // namespace
