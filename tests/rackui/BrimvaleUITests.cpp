/*
 * Drives the rack's editor panel through its own methods and checks the result in three places:
 * the panel's counters, the visibility and bounds of its components, and the state of the rack
 * behind it. The fixture empties the slots before it builds the panel, so tests start without
 * plug-ins and load stubs where they need them. Changes reach the panel either by a direct call
 * such as addSlot, or by a change message from the rack, which needs the message thread pumped
 * before the counts are read. Two tests also render the panel to PNG files.
 */
#include "RackUiFixtures.h"

#include "ui/AP_Editor.h"

using namespace rackui_test;

namespace
{
class BrimvaleUITest : public RackUiTest
{
protected:
    void SetUp() override
    {
        RackUiTest::SetUp();
        for (int s = 0; s < rack->chain().getNumSlots(); ++s)
            rack->chain().getSlot (s)->effect->removePlugin();
        pump();
        ui = std::make_unique<BrimvaleUI> (rack.get());
    }
    void TearDown() override
    {
        // The panel was built on a raw pointer to the rack, so it goes before the base fixture
        // tears down.
        ui.reset();
        RackUiTest::TearDown();
    }
    // Counts each strip's own visible flag, which stays set while another tab hides the viewport
    // around it. This checks the layout itself rather than the visibleSlots counter.
    int visibleStrips()
    {
        int n = 0;
        for (auto* s : ui->slotPanels)
            n += s->isVisible() ? 1 : 0;
        return n;
    }
    int visibleRows()
    {
        int n = 0;
        for (auto* r : ui->pointRows)
            n += r->isVisible() ? 1 : 0;
        return n;
    }
    std::unique_ptr<BrimvaleUI> ui;
};
} // namespace

TEST_F (BrimvaleUITest, DefaultLayoutOpensOnMix)
{
    EXPECT_EQ (ui->getBounds().getWidth(), 800);
    EXPECT_EQ (ui->getHeight(), 560);
    EXPECT_EQ (ui->xyGraph.getBounds(), juce::Rectangle<int> (10, 10, 540, 540));
    EXPECT_EQ (ui->pointsTab.getBounds(), juce::Rectangle<int> (560, 10, 76, 25));
    EXPECT_EQ (ui->effectsTab.getBounds(), juce::Rectangle<int> (636, 10, 76, 25));
    EXPECT_EQ (ui->mixTab.getBounds(), juce::Rectangle<int> (713, 10, 76, 25));
    EXPECT_TRUE (ui->mixTab.getToggleState());
    EXPECT_TRUE (ui->mixControls.isVisible());
    // The column ends 10 pixels short of the right and bottom edges: 560 + 230 = 790 and 45 + 505
    // = 550.
    EXPECT_EQ (ui->mixControls.getBounds(), juce::Rectangle<int> (560, 45, 230, 505));
    EXPECT_FALSE (ui->slotsViewport.isVisible() || ui->pointsViewport.isVisible());

    ui->showPoints();
    EXPECT_EQ (ui->pointsViewport.getBounds(), juce::Rectangle<int> (560, 45, 240, 515));
    EXPECT_EQ (ui->pointRows[1]->getBounds(), juce::Rectangle<int> (0, 110, 240, 110));
    // Four rows of 110 end at 440, and the button sits 10 pixels below them.
    EXPECT_EQ (ui->addPointButton.getY(), 450);
    EXPECT_EQ (visibleRows(), 4);

    ui->showEffects();
    EXPECT_EQ (ui->slotsViewport.getBounds(), juce::Rectangle<int> (560, 45, 230, 515));
    EXPECT_EQ (ui->slotPanels[1]->getBounds(), juce::Rectangle<int> (0, 168, 230, 168));
    // Two strips show although all slots are empty.
    EXPECT_EQ (visibleStrips(), 2);
    EXPECT_FALSE (ui->mixControls.isVisible());
}

TEST_F (BrimvaleUITest, SlotButtonsShowOneToFourAndMinusEmptiesTheSlotItHides)
{
    ui->showEffects();
    ui->addSlot();
    ui->addSlot();
    EXPECT_EQ (visibleStrips(), 4);
    // Already at four, so this call must change nothing.
    ui->addSlot();
    EXPECT_EQ (ui->visibleSlots, 4);
    // Four strips of 168 need 672 pixels and the viewport has 515, so the content scrolls and
    // gives up the scroll bar's width.
    EXPECT_GT (ui->slotsContent.getHeight(), ui->slotsViewport.getHeight());
    EXPECT_EQ (ui->slotsContent.getWidth(), 230 - ui->slotsViewport.getScrollBarThickness()) << "scrolls";

    // With two strips showing, slot 1 is the last one visible and therefore the one that minus
    // hides and empties.
    ui->visibleSlots = 2;
    loadStub (1, "Going");
    ui->removeSlot();
    pump (50);
    EXPECT_EQ (visibleStrips(), 1);
    EXPECT_EQ (rack->chain().getSlot (1)->effect->getPlugin(), nullptr);
    // One strip is the minimum, so a further minus leaves the count alone.
    ui->removeSlot();
    EXPECT_EQ (ui->visibleSlots, 1);
}

TEST_F (BrimvaleUITest, PointButtonsEnableAndDisableInOrder)
{
    ui->showPoints();
    for (int k = 0; k < 8; ++k)
        rack->controlPoints[k]->enabled = k < 4;
    // Five removals for four enabled points: the last finds none left and must not take the count
    // below zero.
    for (int i = 0; i < 5; ++i)
        ui->removePoint();
    EXPECT_EQ (ui->visiblePoints, 0);
    EXPECT_EQ (visibleRows(), 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_FALSE (rack->controlPoints[k]->enabled);
    ui->addPoint();
    ui->addPoint();
    EXPECT_TRUE (rack->controlPoints[0]->enabled && rack->controlPoints[1]->enabled);
    EXPECT_FALSE (rack->controlPoints[2]->enabled);
    // Two points are on already, so eight more calls ask for ten and the count must stop at eight.
    for (int i = 0; i < 8; ++i)
        ui->addPoint();
    EXPECT_EQ (ui->visiblePoints, 8);
}

TEST_F (BrimvaleUITest, ChangeMessagesRecountStripsAndRows)
{
    struct Case
    {
        int loadedSlots, enabledPoints, strips, rows;
    };
    // The second case loads six slots but shows four strips, the upper limit. The third has
    // nothing loaded or enabled and still shows one of each, whereas removePoint can go down to no
    // rows.
    const Case cases[] = { { 3, 6, 3, 6 }, { 6, 1, 4, 1 }, { 0, 0, 1, 1 }, { 1, 8, 1, 8 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.loadedSlots) + " slots, " + juce::String (c.enabledPoints) + " points");
        auto& host = rack->chain();
        // The chain grows to six once and keeps that size, so later cases must empty what earlier
        // ones loaded.
        while (host.getNumSlots() < 6)
            host.addEffect();
        for (int s = 0; s < host.getNumSlots(); ++s)
            host.getSlot (s)->effect->removePlugin();
        pump();
        for (int s = 0; s < c.loadedSlots; ++s)
            loadStub (s);
        for (int k = 0; k < 8; ++k)
            rack->controlPoints[k]->enabled = k < c.enabledPoints;
        rack->sendChangeMessage();
        // The change message is delivered asynchronously; the counts are only right after the
        // message thread has run.
        pump (50);
        EXPECT_EQ (ui->visibleSlots, c.strips);
        EXPECT_EQ (ui->visiblePoints, c.rows);
    }
}

TEST_F (BrimvaleUITest, ScreenshotsOfEveryPanelAtTheDefaultSize)
{
    loadStub (0, "Stub One");
    for (int k = 0; k < 8; ++k)
        rack->controlPoints[k]->enabled = k < 4;
    param (BrimvaleProcessor::xIndex).updateValue (0.6f, false, 0);
    param (BrimvaleProcessor::yIndex).updateValue (0.4f, false, 0);
    param (BrimvaleProcessor::engageIndex).getValueObject()->setValue (1.0f);
    const juce::Colour colours[] = { juce::Colours::orange, juce::Colours::deepskyblue, juce::Colours::magenta, juce::Colours::lime };
    for (int k = 0; k < 4; ++k)
    {
        auto* point = rack->controlPoints[k];
        // Spreads the four start points over the corners of a square: k = 0 to 3 gives (0.2, 0.2),
        // (0.8, 0.2), (0.2, 0.8) and (0.8, 0.8).
        point->start_x = 0.2f + 0.6f * (float) (k % 2);
        point->start_y = 0.2f + 0.6f * (float) (k / 2);
        point->end_x = 0.5f;
        point->end_y = 0.5f;
        rack->parameter (5 + k)->getValueObject()->colour = colours[k];
        rack->parameter (5 + k)->getValueObject()->setValue (0.3f + 0.2f * (float) k);
    }
    // A fixed seed makes the graph's random drawing repeat from run to run.
    ui->xyGraph.random.setSeed (11);
    std::vector<float> samples (40, 0.2f);
    for (int frame = 0; frame < 30; ++frame)
    {
        rack->padQueue.push (samples.data(), 40);
        ui->xyGraph.renderImage();
    }
    struct Shot
    {
        const char* name;
        std::function<void()> show;
    };
    const Shot shots[] = { { "editor-mix", [this] { ui->showMix(); } },
                           { "editor-points", [this] { ui->showPoints(); } },
                           { "editor-effects", [this] { ui->showEffects(); } } };
    for (auto& shot : shots)
    {
        shot.show();
        auto image = render (*ui);
        ASSERT_EQ (image.getWidth(), 800);
        writePng (image, shot.name);
        // The pad starts at x 10, so x 5 lies in the margin; (600, 300) falls inside the panel
        // column.
        EXPECT_EQ (image.getPixelAt (5, 100), juce::Colours::black) << "the editor's black background left of the pad";
        EXPECT_NE (image.getPixelAt (600, 300), juce::Colours::black) << shot.name << ": the panel is drawn";
    }
    currentEditPoint = rack->controlPoints[0];
    writePng (render (*ui), "editor-edit-mode");
}

TEST_F (BrimvaleUITest, TheRackOpensItsEditorInTheCommonFrame)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (rack->createEditor());
    ASSERT_NE (editor, nullptr);
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    // Searches depth first and returns the first match, so the test does not depend on how deeply
    // the frame nests the panel. A std::function lets the lambda call itself.
    std::function<BrimvaleUI*(juce::Component&)> findUi = [&] (juce::Component& c) -> BrimvaleUI* {
        if (auto* u = dynamic_cast<BrimvaleUI*> (&c))
            return u;
        for (auto* child : c.getChildren())
            if (auto* u = findUi (*child))
                return u;
        return nullptr;
    };
    auto* inner = findUi (*frame);
    ASSERT_NE (inner, nullptr);
    EXPECT_EQ (inner->getWidth(), 800);
    // The rack's program name, which hosts list, fills none of its empty quick-launch slots.
    ASSERT_TRUE (rack->getProgramName (0).isNotEmpty());
    ASSERT_TRUE (rack->getFavourites()[0].isEmpty());
    EXPECT_EQ (frame->getLayout().quickLaunch->slots[0]->presetName, "");
    writePng (render (*frame), "editor-in-frame");
    // The editor is destroyed while the rack is still alive, and pumping then handles messages
    // left waiting.
    editor.reset();
    pump();
}
