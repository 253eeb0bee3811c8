/*
 * Checks a slot's effect panel in two respects: where its controls sit at the size it gives
 * itself, and how many plug-in windows its view button opens. The tests build the panel straight
 * on a slot of the fixture's rack, call its click handlers by hand and compare the count of active
 * windows.
 */
#include "RackUiFixtures.h"

#include "shell/PluginContainer.h"

using namespace rackui_test;

namespace
{
class EffectControlTest : public RackUiTest
{
protected:
    void SetUp() override
    {
        RackUiTest::SetUp();
        PluginWindow::addsToDesktop() = false;
    }
    void TearDown() override
    {
        // The windows go while the rack behind them still exists and before the desktop setting is
        // put back; the base fixture destroys the rack last.
        PluginWindows::closeAll();
        PluginWindow::addsToDesktop() = true;
        RackUiTest::TearDown();
    }
};
} // namespace

TEST_F (EffectControlTest, PanelLayoutAtItsInitialSize)
{
    EffectControl panel (rack->chain().getSlot (0));
    EXPECT_EQ (panel.getName(), "Effects");
    EXPECT_EQ (panel.getWidth(), 250);
    EXPECT_EQ (panel.getHeight(), 180);
    ASSERT_EQ (panel.sliders.size(), 6);
    const int xs[] = { 29, 102, 175 }, ys[] = { 30, 103 };
    for (int i = 0; i < 6; ++i)
    {
        // The index runs row by row, three to a row: i = 4 gives column 1 and row 1, so x = 102
        // and y = 103. The steps equal the 73 px size, so neighbours touch.
        EXPECT_EQ (panel.sliders[i]->getBounds(), juce::Rectangle<int> (xs[i % 3], ys[i / 3], 73, 73)) << i;
        EXPECT_EQ (panel.sliders[i]->paramOwner, rack->chain().getSlot (0)->effect.get());
        EXPECT_TRUE (panel.sliders[i]->forceRotary);
    }
    EXPECT_EQ (panel.selector->getBounds(), juce::Rectangle<int> (30, 4, 106, 20));
    EXPECT_EQ (panel.presets.getBounds(), juce::Rectangle<int> (136, 4, 106, 20));
    EXPECT_EQ (panel.browseButton.getBounds(), juce::Rectangle<int> (4, 74, 22, 22));
    EXPECT_EQ (panel.viewButton.getTooltip(), "View plugin controls and UI");
    writePng (render (panel), "effect-panel");
}

TEST_F (EffectControlTest, ViewOpensOneWindowPerPluginAndNothingForAnEmptySlot)
{
    rack->chain().getSlot (0)->effect->removePlugin();
    pump();
    EffectControl panel (rack->chain().getSlot (0));
    const int before = activePluginWindows.size();
    panel.viewClicked();
    panel.browseClicked();
    EXPECT_EQ (activePluginWindows.size(), before);

    loadStub (0, "Viewed");
    panel.viewClicked();
    panel.viewClicked();
    EXPECT_EQ (activePluginWindows.size(), before + 1) << "the second click raises the first window";
}
