/*
 * Drives the favourites row with synthetic clicks and checks what reaches the list held by a test
 * view. Each test sets up the view, builds a row on it, edits slots and in most cases lets the row
 * go out of scope, because the edits reach the list when the row is destroyed. That is why the
 * rows live in inner blocks and the list is checked after them. The last test covers the other
 * direction, where a processor change makes the slots read the list again through the message
 * loop.
 */
#include "EditorTestSupport.h"
#include "ui/PresetQuickLaunch.h"
#include "support/MessageLoop.h"

using namespace editor_test;

namespace
{
class QuickLaunchTest : public ui_test::StyleTest
{
protected:
    // Must stay above the view, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    TestProcessor processor;
    TestView view { processor };
};

TEST_F (QuickLaunchTest, SlotsPerWidth)
{
    struct Case
    {
        int width, visible, slotWidth;
        int secondX;
    };
    // The slot widths equal (width - 8) / visible, rounded down: 792 / 8 = 99, 384 / 4 = 96, 1192
    // / 10 = 119 and 391 / 4 = 97. The second slot starts where the first ends, at 4 + slotWidth.
    const Case cases[] = { { 800, 8, 99, 103 }, { 392, 4, 96, 100 }, { 1200, 10, 119, 123 }, { 399, 4, 97, 101 } };
    for (const auto& c : cases)
    {
        PresetQuickLaunch row (view);
        row.setSize (c.width, 35);
        int shown = 0;
        for (auto* slot : row.slots)
            shown += slot->isVisible() ? 1 : 0;
        EXPECT_EQ (shown, c.visible) << c.width;
        EXPECT_EQ (row.slots[0]->getBounds(), juce::Rectangle<int> (4, 4, c.slotWidth, 27)) << c.width;
        EXPECT_EQ (row.slots[1]->getX(), c.secondX) << c.width;
    }
}

TEST_F (QuickLaunchTest, ClicksLoadStoreAndClear)
{
    view.favourites = { "Warm", "", "Bright" };
    view.currentPreset = "Crunch";
    {
        PresetQuickLaunch row (view);
        row.setSize (800, 35);
        EXPECT_EQ (row.slots[0]->presetName, "Warm");
        EXPECT_EQ (row.slots[1]->presetName, "");
        // The list has three entries, so a slot past its end reads as empty.
        EXPECT_EQ (row.slots[3]->presetName, "");

        auto& warm = *row.slots[0];
        warm.mouseDown (click (warm, { 20.0f, 10.0f }));
        EXPECT_EQ (view.calls, juce::StringArray ({ "load Warm" }));

        auto& empty = *row.slots[1];
        empty.mouseDown (click (empty, { 20.0f, 10.0f }));
        EXPECT_EQ (empty.presetName, "Crunch") << "an empty slot stores the current preset";
        EXPECT_TRUE (view.calls.contains ("index"));

        auto& bright = *row.slots[2];
        // Ten pixels from the right edge lands on the x, while x = 20 in the clicks above lands on
        // the name.
        bright.mouseDown (click (bright, { (float) bright.getWidth() - 10.0f, 10.0f }));
        EXPECT_EQ (bright.presetName, "") << "the x empties the slot";
        EXPECT_FALSE (view.calls.contains ("load Bright"));

        EXPECT_EQ (view.favourites.size(), 3) << "nothing is written while the row is open";
        auto image = ui_test::render (row);
        ui_test::writePng (image, "quick-launch");
    }
    // Three entries have become ten, one for each slot, with the unused ones written as empty
    // strings.
    EXPECT_EQ (view.favourites.size(), 10);
    EXPECT_EQ (view.favourites[0], "Warm");
    EXPECT_EQ (view.favourites[1], "Crunch");
    EXPECT_EQ (view.favourites[2], "");
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ (view.favourites[i], "");
}

TEST_F (QuickLaunchTest, FavouritesReadWhileOpenAreKept)
{
    // The editor opens before the plug-in has read its settings file.
    view.currentPreset = "Lead";
    {
        PresetQuickLaunch row (view);
        row.setSize (1200, 35);

        // The settings arrive: favourites 0 to 9.
        view.favourites.clear();
        for (int i = 0; i < 10; ++i)
            view.favourites.add ("Fav " + juce::String (i));
        view.changes.sendSynchronousChangeMessage();
        EXPECT_EQ (row.slots[4]->presetName, "Fav 4") << "untouched slots follow the list";

        // The user changes one slot.
        auto& slot = *row.slots[6];
        // The first click hits the x and empties the slot, so the second finds it empty and stores
        // the current preset.
        slot.mouseDown (click (slot, { (float) slot.getWidth() - 5.0f, 10.0f }));
        slot.mouseDown (click (slot, { 20.0f, 10.0f }));
        EXPECT_EQ (slot.presetName, "Lead");

        // More changes to the list after that are not lost either.
        view.favourites.set (2, "Changed later");
    }
    EXPECT_EQ (view.favourites.size(), 10);
    EXPECT_EQ (view.favourites[0], "Fav 0");
    // The row was sent no change message for this entry, so its slot could still hold the old
    // name. The new one survives only if untouched slots are not written back.
    EXPECT_EQ (view.favourites[2], "Changed later");
    EXPECT_EQ (view.favourites[6], "Lead");
    EXPECT_EQ (view.favourites[9], "Fav 9");
}

TEST_F (QuickLaunchTest, HiddenSlotsAreWrittenBackToo)
{
    view.favourites = { "a", "b", "c", "d", "e", "f", "g", "h", "i", "j" };
    view.currentPreset = "k";
    {
        PresetQuickLaunch row (view);
        row.setSize (392, 35);
        EXPECT_FALSE (row.slots[8]->isVisible());
        // At width 392 only four slots show, so the ninth is emptied and given a size by hand
        // before it is clicked.
        auto& hidden = *row.slots[8];
        hidden.presetName = {};
        hidden.setSize (96, 27);
        hidden.mouseDown (click (hidden, { 20.0f, 10.0f }));
    }
    EXPECT_EQ (view.favourites[8], "k");
    EXPECT_EQ (view.favourites[9], "j");
}
} // namespace

namespace
{
TEST_F (QuickLaunchTest, ProcessorChangesRepaintTheSlotsLater)
{
    view.favourites = { "Warm" };
    auto row = std::make_unique<PresetQuickLaunch> (view);
    view.favourites.set (0, "Cold");
    processor.updateHostDisplay();
    EXPECT_EQ (row->slots[0]->presetName, "Warm") << "the repaint is posted, not made at once";
    testing_support::pumpMessages (30);
    EXPECT_EQ (row->slots[0]->presetName, "Cold");

    // A slot deleted before the posted call runs is not touched.
    processor.updateHostDisplay();
    // The call is still queued when the row goes; pumping the loop afterwards runs it with no row
    // left.
    row.reset();
    testing_support::pumpMessages (30);
}
} // namespace
