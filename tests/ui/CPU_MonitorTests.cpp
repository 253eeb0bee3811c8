/*
 * Checks the load meter's smoothing, colour and painting, and the screen that appears while the
 * plug-in loads or downloads. The numeric rules are tested as static functions with plain values.
 * The drawn parts read their state from a TestView whose fields the tests set by hand, and
 * timerCallback is called directly, so the results do not depend on real time.
 */
#include "EditorTestSupport.h"
#include "ui/CPU_Monitor.h"

using namespace editor_test;

namespace
{
class LoadMonitorTest : public ui_test::StyleTest
{
protected:
    TestProcessor processor;
    TestView view { processor };
};

TEST_F (LoadMonitorTest, RisesAtOnceAndFallsSlowly)
{
    // A higher reading is shown at once, while a reading of 0 leaves 95 % of the old value: 0.8
    // becomes 0.76. Readings above 1 are cut to 1, and a NaN leaves the shown value as it was.
    EXPECT_FLOAT_EQ (CPU_Monitor::nextShownLoad (0.2f, 0.8f), 0.8f);
    EXPECT_FLOAT_EQ (CPU_Monitor::nextShownLoad (0.8f, 0.0f), 0.76f);
    EXPECT_FLOAT_EQ (CPU_Monitor::nextShownLoad (0.5f, 1.4f), 1.0f);
    EXPECT_FLOAT_EQ (CPU_Monitor::nextShownLoad (0.5f, std::nanf ("")), 0.5f);

    float s = 1.0f;
    for (int tick = 0; tick < 20; ++tick)
        s = CPU_Monitor::nextShownLoad (s, 0.0f);
    // Twenty steps of 95 % give 0.95 to the power of 20, about 0.358.
    EXPECT_NEAR (s, 0.358f, 0.001f) << "about a third after two seconds";

    EXPECT_EQ (CPU_Monitor::barColour (0.4f, 0.4f), juce::Colours::green);
    EXPECT_EQ (CPU_Monitor::barColour (0.8f, 0.8f), juce::Colours::green.interpolatedWith (juce::Colours::red, 0.6f));
    EXPECT_EQ (CPU_Monitor::barColour (1.0f, 1.4f), juce::Colours::red);
}

TEST_F (LoadMonitorTest, PaintShowsTheBar)
{
    CPU_Monitor monitor (view);
    monitor.setSize (50, 18);
    view.load = 0.8f;
    auto image = ui_test::render (monitor);
    // Only the rendering lies between setting the load and this check, so painting itself takes
    // the new load.
    EXPECT_FLOAT_EQ (monitor.getShownLoad(), 0.8f);
    // Inside the bar the colour leans to red; beyond it the display colour shows.
    auto inBar = image.getPixelAt (5, 9);
    EXPECT_GT (inBar.getRed(), inBar.getBlue());
    // A load of 0.8 over 50 pixels ends near x = 40, so x = 45 lies beyond the bar.
    EXPECT_TRUE (ui_test::coloursClose (image.getPixelAt (45, 9), monitor.findColour (StyleSheet::displayColourId), 3));

    view.load = 0.0f;
    // One more paint is one more step of the fall, from 0.8 to 0.76.
    ui_test::render (monitor);
    EXPECT_NEAR (monitor.getShownLoad(), 0.76f, 1.0e-5f);
}

TEST_F (LoadMonitorTest, PanelAndProgressGeometry)
{
    // The panel is centred: (800 - 210) / 2 = 295 and (400 - 90) / 2 = 155. In the small parent it
    // takes half of each side instead, 150 by 60.
    EXPECT_EQ (NotificationScreen::panelBounds (800, 400), juce::Rectangle<int> (295, 155, 210, 90));
    EXPECT_EQ (NotificationScreen::panelBounds (300, 120), juce::Rectangle<int> (75, 30, 150, 60));
    EXPECT_FLOAT_EQ (NotificationScreen::progressFillWidth (0), 18.0f);
    // The fill starts at 18 and grows by 98 over the full range, so 50 % gives 18 + 49 = 67.
    EXPECT_FLOAT_EQ (NotificationScreen::progressFillWidth (50), 67.0f);
    EXPECT_FLOAT_EQ (NotificationScreen::progressFillWidth (100), 116.0f);
}

TEST_F (LoadMonitorTest, ScreenShowsWhileLoadingOrDownloading)
{
    juce::Component parent;
    parent.setSize (800, 400);
    NotificationScreen screen (view);
    // Added without being made visible, so a later change of visibility comes from timerCallback.
    parent.addChildComponent (screen);
    bool self = true, children = true;
    screen.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    screen.timerCallback();
    EXPECT_FALSE (screen.isVisible());

    view.loading = true;
    screen.timerCallback();
    EXPECT_TRUE (screen.isVisible());
    EXPECT_EQ (screen.getBounds(), juce::Rectangle<int> (0, 0, 800, 400)) << "the screen takes its parent's size";
    EXPECT_EQ (screen.getStep(), 1);
    for (int i = 0; i < 3; ++i)
        screen.timerCallback();
    EXPECT_EQ (screen.getStep(), 0) << "the dots cycle through four steps";

    view.loading = false;
    view.uploading = true;
    screen.timerCallback();
    EXPECT_FALSE (screen.isVisible()) << "an upload alone does not show the screen";

    view.downloading = true;
    view.percent = 50;
    screen.timerCallback();
    EXPECT_TRUE (screen.isVisible());
    auto image = ui_test::render (screen);
    // The download bar's fill: 67 pixels from x = 342 at y = 206.
    const auto filled = image.getPixelAt (342 + 30, 206 + 4);
    const auto empty = image.getPixelAt (342 + 90, 206 + 4);
    EXPECT_NE (filled, empty);
    ui_test::writePng (image, "notification-downloading");

    // With nothing in progress a living plug-in would hide the screen; staying visible shows that
    // the tick left these flags unread.
    view.alive = false;
    view.downloading = false;
    screen.timerCallback();
    EXPECT_TRUE (screen.isVisible()) << "a deleted plug-in is not looked at";
}
} // namespace
