/*
 * Tests the frame and bar around a plug-in editor: geometry, hooks, scaling, stored sizes, theme,
 * OpenGL and live mode. EditorFrameTest supplies a test processor and emptied shared state;
 * makeView() and openFrame() then build an AP_Layout on its own or an AP_Editor holding one. The
 * recurring design is an 800 x 400 native editor in an 808 x 434 layout, which the frame scales as
 * a whole. Tests of what is stored at the end close the frame first and then read the shared data.
 */
#include "EditorTestSupport.h"
#include "ui/AP_Editor.h"

using namespace editor_test;

namespace
{
// Starts and ends each test with an empty user-data tree and default hooks. Both can outlive a
// single test object: the hooks are reached through a static accessor, and the shared data is one
// object for as long as something holds it, so a stored width or a hook capturing a test's locals
// could otherwise leak into the next test.
class EditorFrameTest : public ui_test::StyleTest
{
protected:
    EditorFrameTest()
    {
        shared->userData.removeAllChildren (nullptr);
        AP_Layout::hooks() = {};
    }

    ~EditorFrameTest() override
    {
        AP_Layout::hooks() = {};
        shared->userData.removeAllChildren (nullptr);
    }

    /** A view for the processor; `view` points at it while the frame or layout owns it. */
    std::unique_ptr<TestView> makeView()
    {
        auto v = std::make_unique<TestView> (processor);
        view = v.get();
        return v;
    }

    std::unique_ptr<AP_Editor> openFrame (int w = 800, int h = 400)
    {
        return std::make_unique<AP_Editor> (new TestNativeEditor (w, h), makeView());
    }

    juce::SharedResourcePointer<MySharedData> shared;
    TestProcessor processor;
    TestView* view = nullptr;
};

TEST_F (EditorFrameTest, LayoutAndBarGeometry)
{
    // The native editor gets 4 px on the left and right, 26 px above for the bar and 8 px below:
    // 800 + 4 + 4 = 808 and 26 + 400 + 8 = 434.
    AP_Layout layout (new TestNativeEditor (800, 400), makeView());
    EXPECT_EQ (layout.getBounds(), juce::Rectangle<int> (0, 0, 808, 434));
    EXPECT_EQ (layout.getNativeComponent()->getPosition(), juce::Point<int> (4, 26));

    struct Case
    {
        const char* name;
        juce::Component* c;
        juce::Rectangle<int> bounds;
    };
    // On the right, the menu button ends at 786 + 18 = 804, 4 px short of 808, and the load
    // monitor at 782, 4 px before the button. On the left, controls touch within a group and
    // groups are 4 px apart: the live switch ends at 40 and the previous button starts at 44.
    const Case cases[] = {
        { "menu", &layout.menuButton, { 786, 4, 18, 18 } },
        { "load monitor", layout.loadMonitor.get(), { 732, 4, 50, 18 } },
        { "enabled", layout.enabledSwitch.get(), { 4, 4, 18, 18 } },
        { "live", layout.liveSwitch.get(), { 22, 4, 18, 18 } },
        { "previous", &layout.prevButton, { 44, 4, 18, 18 } },
        { "selector", layout.presetSelector.get(), { 62, 4, 100, 18 } },
        { "next", &layout.nextButton, { 162, 4, 18, 18 } },
        { "save", &layout.saveButton, { 184, 4, 18, 18 } },
        { "browse", &layout.browseButton, { 202, 4, 18, 18 } },
        { "star", &layout.favouritesButton, { 220, 4, 18, 18 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.name;

    EXPECT_FALSE (layout.metronome.isVisible());
    EXPECT_FALSE (layout.quickLaunch->isVisible());
    EXPECT_EQ (layout.prevButton.getTooltip(), "Previous Preset");
    EXPECT_EQ (layout.nextButton.getTooltip(), "Next Preset");
    EXPECT_EQ (layout.saveButton.getTooltip(), "Save preset");
    EXPECT_EQ (layout.browseButton.getTooltip(), "Browse presets");
    EXPECT_EQ (layout.enabledSwitch->getName(), "Enabled");

    // The star shows the quick-launch row and pushes the editor down.
    layout.favouritesButton.setToggleState (true, juce::dontSendNotification);
    // Changing the toggle without a notification runs no listener, so the layout is told to lay
    // itself out. The row adds 38 px: 434 + 38 = 472, and the editor moves from 26 to 64.
    layout.resized();
    EXPECT_EQ (layout.getBounds(), juce::Rectangle<int> (0, 0, 808, 472));
    EXPECT_EQ (layout.quickLaunch->getBounds(), juce::Rectangle<int> (4, 25, 800, 35));
    EXPECT_EQ (layout.getNativeComponent()->getPosition(), juce::Point<int> (4, 64));

    // A plug-in component that changes its own size takes the layout with it.
    layout.getNativeComponent()->setSize (600, 300);
    EXPECT_EQ (layout.getBounds(), juce::Rectangle<int> (0, 0, 608, 372));
}

TEST_F (EditorFrameTest, StandaloneBarHasNoSwitchesAndDebugShowsItsButton)
{
    // The wrapper type is picked up by the next AudioProcessor constructed, so it is set just
    // before this one and put back at once; otherwise later processors would count as standalone
    // too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    TestProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (standalone.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    auto v = std::make_unique<TestView> (standalone);
    auto* rawView = v.get();
    AP_Layout layout (new TestNativeEditor (800, 400), std::move (v));
    EXPECT_TRUE (layout.enabledSwitch->getBounds().isEmpty());
    EXPECT_TRUE (layout.liveSwitch->getBounds().isEmpty());
    // Without the two switches each control sits 40 px further left than in the plug-in bar: 44
    // becomes 4, 62 becomes 22 and 220 becomes 180.
    const int expectedX[] = { 4, 22, 122, 144, 162, 180 };
    juce::Component* order[] = { &layout.prevButton, layout.presetSelector.get(), &layout.nextButton,
                                 &layout.saveButton, &layout.browseButton, &layout.favouritesButton };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (order[i]->getX(), expectedX[i]) << i;

    EXPECT_EQ (layout.debugButton.getParentComponent(), nullptr);
    // The flag takes effect when the bar is laid out, so the button gets its parent only in
    // resized(). It ends at 697 + 35 = 732, where the load monitor begins in a bar 808 px wide.
    rawView->debug = true;
    auto* native = dynamic_cast<TestNativeEditor*> (layout.getNativeComponent());
    const int layoutsBefore = native->layouts;
    layout.resized();
    EXPECT_EQ (layout.debugButton.getParentComponent(), &layout);
    EXPECT_EQ (layout.debugButton.getBounds(), juce::Rectangle<int> (697, 4, 35, 18));
    EXPECT_GT (native->layouts, layoutsBefore);
}

TEST_F (EditorFrameTest, BarButtonsReachThePluginAndTheHooks)
{
    juce::StringArray opened;
    // The hooks must be in place before the layout is built, since the selector comes from
    // createPresetSelector during construction.
    AP_Layout::hooks().openSavePanel = [&] (AP_Layout&) { opened.add ("save"); };
    AP_Layout::hooks().openPresetBrowser = [&] (AP_Layout&) { opened.add ("browse"); };
    AP_Layout::hooks().openMainMenu = [&] (AP_Layout&) { opened.add ("menu"); };
    AP_Layout::hooks().createPresetSelector = [] (EditorPlugin&) { return std::make_unique<juce::Label> ("selector", "Default"); };

    AP_Layout layout (new TestNativeEditor (400, 200), makeView());
    EXPECT_NE (dynamic_cast<juce::Label*> (layout.presetSelector.get()), nullptr);
    for (auto* b : { (juce::Button*) &layout.prevButton, (juce::Button*) &layout.nextButton, (juce::Button*) &layout.saveButton,
                     (juce::Button*) &layout.browseButton, (juce::Button*) &layout.menuButton, (juce::Button*) &layout.debugButton })
        layout.buttonClicked (b);
    EXPECT_EQ (view->calls, juce::StringArray ({ "prev", "next" }));
    EXPECT_EQ (opened, juce::StringArray ({ "save", "browse", "menu" }));

    // The save panel is followed by a layout of the bar; the browser is not.
    const auto laidOut = layout.nextButton.getBounds();
    for (auto [button, laysOut] : { std::pair<juce::Button*, bool> { &layout.saveButton, true }, { &layout.browseButton, false } })
    {
        // A 1 x 1 marker rectangle: if the click lays the bar out, the button returns to its old
        // bounds, and if not, the marker stays.
        layout.nextButton.setBounds (0, 0, 1, 1);
        layout.buttonClicked (button);
        EXPECT_EQ (layout.nextButton.getBounds() == laidOut, laysOut) << button->getName();
    }
}

TEST_F (EditorFrameTest, DesignSizeLimitsAndAspectRatio)
{
    auto frame = openFrame();
    EXPECT_EQ (frame->getWidth(), 808);
    EXPECT_EQ (frame->getHeight(), 434);
    auto* constrainer = frame->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are two thirds and twice the design size, in whole pixels: 808 x 2 / 3 = 538.67
    // gives 538, 434 x 2 / 3 = 289.33 gives 289, and doubling gives 1616 x 868.
    EXPECT_EQ (constrainer->getMinimumWidth(), 538);
    EXPECT_EQ (constrainer->getMinimumHeight(), 289);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1616);
    EXPECT_EQ (constrainer->getMaximumHeight(), 868);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 808.0 / 434.0, 1.0e-5);

    // Dragging the corner keeps the proportions, and the layout is scaled, not laid out again.
    auto* native = dynamic_cast<TestNativeEditor*> (frame->getLayout().getNativeComponent());
    const int layoutsBefore = native->layouts;
    // The four flags are top, left, bottom and right, so this is a drag of the lower right corner.
    // 1300 x 500 has a ratio of 2.6 against the design's 1.86, so the constrainer has to correct
    // it.
    constrainer->setBoundsForComponent (frame.get(), { 0, 0, 1300, 500 }, false, false, true, true);
    EXPECT_NEAR ((double) frame->getWidth() / frame->getHeight(), 808.0 / 434.0, 0.01);
    EXPECT_EQ (frame->getLayout().getBounds(), juce::Rectangle<int> (0, 0, 808, 434));
    EXPECT_NEAR (frame->getLayout().getTransform().mat00, (float) frame->getWidth() / 808.0f, 1.0e-5f);
    EXPECT_EQ (native->layouts, layoutsBefore);
    EXPECT_NEAR (frame->getLayout().getBoundsInParent().getHeight(), frame->getHeight(), 1);

    constrainer->setBoundsForComponent (frame.get(), { 0, 0, 300, 100 }, false, false, true, true);
    EXPECT_GE (frame->getWidth(), 538);
    EXPECT_GE (frame->getHeight(), 289);

    // The star makes the layout taller: the window keeps its width and grows.
    frame->setSize (1212, 651);
    auto& layout = frame->getLayout();
    layout.favouritesButton.setToggleState (true, juce::dontSendNotification);
    // At 1212 x 651 the scale is 1.5. The taller layout resizes the frame from inside, and the
    // constrainer's ratio must follow, or the next drag would force the old proportions back.
    layout.resized();
    EXPECT_EQ (frame->getWidth(), 1212);
    EXPECT_EQ (frame->getHeight(), 708); // 472 x 1.5
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 808.0 / 472.0, 1.0e-5);
}

TEST_F (EditorFrameTest, StoredWidthIsRestoredAndStored)
{
    shared->userData.getOrCreateChildWithName ("TestEffect", nullptr).setProperty ("width", 1212, nullptr);
    // A different width on the product node shows that an effect's frame reads and writes the node
    // named after the effect, not this one.
    shared->getProductNode().setProperty ("width", 999, nullptr);
    {
        auto frame = openFrame();
        EXPECT_EQ (frame->getWidth(), 1212);
        EXPECT_EQ (frame->getHeight(), 651);
        // 1010 / 808 = 1.25, and 434 x 1.25 = 542.5, taken as 542. The frame closes with this
        // size, and the checks after the block read what it left.
        frame->setSize (1010, 542);
    }
    auto node = shared->userData.getChildWithName ("TestEffect");
    EXPECT_EQ ((int) node["width"], 1010);
    EXPECT_EQ ((int) node["height"], 542);
    EXPECT_EQ ((int) shared->getProductNode()["width"], 999) << "the top-level size is left alone";
    EXPECT_FALSE ((bool) shared->getProductNode()["useGL"]);

    // A display too short for the stored size: 95 % of its user area's height.
    platform.monitors = { juce::Rectangle<int> (0, 0, 1920, 640) }; // user area 600 high
    // The stored 1010 is replaced by 1212, which would need 651 px of height. 95 % of 600 is 570,
    // and the width follows the ratio: 570 x 808 / 434 = 1061.2, so 1061.
    node.setProperty ("width", 1212, nullptr);
    auto frame = openFrame();
    EXPECT_EQ (frame->getWidth(), 1061);
    EXPECT_EQ (frame->getHeight(), 570);
}

// The grip fills the corner of the margin under the editor at the smallest, the design and
// the largest size, clear of the editor's component and of the stamp, and a drag on it
// resizes the frame in its proportions.
TEST_F (EditorFrameTest, ResizeGripTakesTheMarginsCornerAndResizesTheFrame)
{
    auto frame = openFrame();
    EXPECT_EQ (frame->resizableCorner, nullptr) << "no second grip in the corner";
    auto& grip = frame->getResizeGrip();
    auto* native = frame->getLayout().getNativeComponent();
    for (int width : { 538, 808, 1616 })
    {
        frame->setSize (width, frame->getHeight());
        const float s = (float) width / 808.0f;
        const auto editorArea = frame->getLocalArea (native, native->getLocalBounds().toFloat());
        SCOPED_TRACE (width);
        EXPECT_TRUE (grip.isVisible());
        EXPECT_EQ (grip.getParentComponent(), frame.get());
        EXPECT_EQ (grip.getBounds().getBottomRight(), juce::Point<int> (frame->getWidth(), frame->getHeight()));
        EXPECT_GE (grip.getWidth(), (int) (8.0f * s));
        EXPECT_GE (grip.getHeight(), (int) (8.0f * s) - 1); // the frame's height is rounded down
        EXPECT_GE ((float) grip.getY(), editorArea.getBottom()) << "under the editor's component";
    }

    frame->setSize (808, 434);
    const auto downAt = grip.getLocalBounds().getCentre().toFloat();
    // At scale 1 a purely horizontal drag of 202 px takes the width to 808 + 202 = 1010; the
    // height must grow with it to about 542.5 although the mouse did not move down.
    const auto dragTo = downAt + juce::Point<float> (202.0f, 0.0f);
    juce::Component& handle = grip; // its mouse handlers are public as a component's
    handle.mouseDown (mouseEvent (grip, downAt, downAt));
    handle.mouseDrag (mouseEvent (grip, dragTo, downAt));
    handle.mouseUp (mouseEvent (grip, dragTo, downAt));
    EXPECT_EQ (frame->getWidth(), 1010);
    EXPECT_NEAR (frame->getHeight(), 1010.0 * 434.0 / 808.0, 1.0);
    EXPECT_EQ (grip.getBounds().getBottomRight(), juce::Point<int> (frame->getWidth(), frame->getHeight()));

    // An editor too narrow for the stamp in the bar has it in the margin, left of the grip.
    AP_Layout narrow (new TestNativeEditor (120, 80), makeView());
    // The editor's lower edge is at 26 + 80 = 106, so a stamp starting below that lies in the
    // margin, where the grip is too.
    ASSERT_GT (narrow.getVersionStampArea().getY(), 80 + 26);
    EXPECT_FALSE (narrow.getVersionStampArea().intersects (narrow.getResizeGripArea()));
}

TEST_F (EditorFrameTest, DegenerateDesignSize)
{
    auto frame = std::make_unique<AP_Editor> (nullptr, makeView());
    EXPECT_GT (frame->getWidth(), 0);
    EXPECT_GT (frame->getHeight(), 0);
}

TEST_F (EditorFrameTest, DisplayScale)
{
    using R = juce::Rectangle<int>;
    // A 1024 x 768 display pulls the scale down to 0.8 even beside a larger one. Large displays do
    // not raise it above 1, rectangles without width or height are passed over, and an empty list
    // gives 1.
    EXPECT_FLOAT_EQ (AP_Editor::displayScaleFor ({ R (0, 0, 1024, 768), R (1024, 0, 1920, 1080) }), 0.8f);
    EXPECT_FLOAT_EQ (AP_Editor::displayScaleFor ({ R (0, 0, 2560, 1440) }), 1.0f);
    EXPECT_FLOAT_EQ (AP_Editor::displayScaleFor ({ R (0, 0, 0, 768), R (0, 0, 1280, 0), R (0, 0, 1920, 1080) }), 1.0f);
    EXPECT_FLOAT_EQ (AP_Editor::displayScaleFor ({}), 1.0f);
    EXPECT_EQ (AP_Editor::sizeNodeName ("Auto Filter"), "AutoFilter");
    EXPECT_EQ (AP_Editor::sizeNodeName ("Zozorid-2_b!"), "Zozorid2_b");
}

TEST_F (EditorFrameTest, MasterFrameRestoresTheThemeAndRunsOpenGL)
{
    auto product = shared->getProductNode();
    // Set before the frame is built, because a master frame takes its theme from this node during
    // construction.
    product.setProperty ("UISeedColor", "ff2060a0", nullptr);
    product.setProperty ("sat", 0.4, nullptr);
    product.setProperty ("contrast", 0.1, nullptr);

    processor.name = "Brimvale";
    auto v = makeView();
    v->master = true;
    {
        AP_Editor frame (new TestNativeEditor (800, 400), std::move (v));
        auto* sheet = StyleSheet::getDefault();
        ASSERT_NE (sheet, nullptr);
        EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId).toString(), "ff2060a0");
        EXPECT_FLOAT_EQ (sheet->saturation, 0.4f);
        EXPECT_FLOAT_EQ (sheet->contrast, 0.1f);
        EXPECT_TRUE (frame.isOpenGLAttached());
        EXPECT_EQ (frame.getOpenGLToggle().getParentComponent(), &frame);
        EXPECT_FALSE (frame.getOpenGLToggle().isVisible());

        view->debug = true;
        frame.setSize (1212, 651);
        EXPECT_TRUE (frame.getOpenGLToggle().isVisible());
        EXPECT_EQ (frame.getOpenGLToggle().getBounds(), juce::Rectangle<int> (556, 30, 60, 20));

        // Changes the theme while the frame is open. Leaving the block destroys the frame, and the
        // product node must then hold these values instead of the ones it started with.
        sheet->buildColors (juce::Colour (0xff406020), 0.3f, 0.05f);
    }
    EXPECT_EQ (product["UISeedColor"].toString(), "ff406020");
    EXPECT_NEAR ((double) product["sat"], 0.3, 1.0e-6);
    EXPECT_NEAR ((double) product["contrast"], 0.05, 1.0e-6);
    EXPECT_TRUE ((bool) product["useGL"]);
    EXPECT_EQ ((int) product["width"], 1212) << "the top-level processor's size node is the product node";
}

TEST_F (EditorFrameTest, EffectFrameLeavesThemeAndOpenGLAlone)
{
    auto frame = openFrame();
    EXPECT_FALSE (frame->isOpenGLAttached());
    EXPECT_EQ (frame->getOpenGLToggle().getParentComponent(), nullptr);
}

TEST_F (EditorFrameTest, LiveModeSoundsWhileTheMouseIsHeld)
{
    auto frame = openFrame();
    auto& enabled = view->getEnabledParam();
    auto& live = view->getLiveParam();
    auto* native = frame->getLayout().getNativeComponent();
    // The event belongs to the native component, at a point inside it, but is handed to the frame,
    // whose handlers act on presses in the editor.
    const auto e = click (*native, { 50.0f, 50.0f });

    live.updateValue (0.0f, false, 0.0);
    enabled.updateValue (0.0f, false, 0.0);
    frame->mouseDown (e);
    EXPECT_EQ (enabled.getCurrentValue(), 0.0f) << "outside live mode nothing changes";

    live.updateValue (1.0f, false, 0.0);
    frame->mouseDown (e);
    EXPECT_EQ (enabled.getCurrentValue(), 1.0f);
    frame->mouseUp (e);
    EXPECT_EQ (enabled.getCurrentValue(), 0.0f);
}

TEST_F (EditorFrameTest, SwitchedOffEffectIsDimmed)
{
    auto frame = openFrame (400, 200);
    auto& enabled = view->getEnabledParam();
    enabled.updateValue (1.0f, false, 0.0);
    auto on = ui_test::render (*frame);
    ui_test::writePng (on, "editor-frame-on");

    enabled.updateValue (0.0f, false, 0.0);
    auto off = ui_test::render (*frame);
    ui_test::writePng (off, "editor-frame-off");

    const auto background = frame->getLayout().findColour (StyleSheet::backgroundColourId);
    // Sums the differences of the three colour channels: a pixel dimmed towards the background
    // comes closer to it, so a smaller distance means more dimming.
    auto distance = [&] (juce::Colour c) {
        return std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
             + std::abs (c.getBlue() - background.getBlue());
    };
    // The frame is 408 x 234 here. (200, 120) falls in the editor, which spans x 4 to 404 and y 26
    // to 226; (100, 12) falls in the bar above it.
    EXPECT_LT (distance (off.getPixelAt (200, 120)), distance (on.getPixelAt (200, 120)));
    EXPECT_EQ (off.getPixelAt (100, 12), on.getPixelAt (100, 12)) << "the bar's top stays undimmed";

    view->getLiveParam().updateValue (1.0f, false, 0.0);
    auto liveOff = ui_test::render (*frame);
    EXPECT_LT (distance (off.getPixelAt (200, 120)), distance (liveOff.getPixelAt (200, 120)))
        << "dimmed less in live mode";
}
} // namespace

#include "framework/InternalPlugin.h"

namespace
{
class InternalEffectFrameTest : public ui_test::StyleTest
{
};

TEST_F (InternalEffectFrameTest, EffectEditorOpensInTheFrameBoundToItsSwitches)
{
    std::unique_ptr<InternalPlugin> gain (dynamic_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (40)));
    ASSERT_NE (gain, nullptr);
    gain->getFavourites() = { "One", "Two" };

    {
        // The editor is bound to the plug-in's parameters, so it must go first: the inner block
        // ends its life before that of `gain` and before the checks of what it stored.
        std::unique_ptr<juce::AudioProcessorEditor> editor (gain->createEditor());
        auto* frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);
        auto& layout = frame->getLayout();
        // The editor is narrower than the whole bar: the layout takes the bar's width and the
        // editor sits in its middle.
        EXPECT_EQ (frame->getWidth(), AP_Layout::minimumWidthFor (true));
        // The 150 px editor is centred by splitting the spare width in two. The height has nothing
        // to spare: 26 + 150 + 8 = 184.
        EXPECT_EQ (layout.getNativeComponent()->getBounds(), juce::Rectangle<int> ((AP_Layout::minimumWidthFor (true) - 150) / 2, 26, 150, 150));
        EXPECT_LE (layout.favouritesButton.getRight(), layout.menuButton.getX()) << "the bar's buttons fit beside each other";
        EXPECT_FALSE (layout.loadMonitor->isVisible()) << "the load monitor gives its place up first";
        EXPECT_EQ (frame->getHeight(), 184);
        EXPECT_EQ (layout.enabledSwitch->getMidiParam(), &gain->enabledParam);
        EXPECT_EQ (layout.liveSwitch->getMidiParam(), &gain->liveParam);
        EXPECT_FALSE (frame->isOpenGLAttached()) << "only the top-level processor's frame runs OpenGL";
        EXPECT_EQ (layout.quickLaunch->slots[1]->presetName, "Two");

        // Live mode: audible only while the mouse is held in the editor.
        gain->liveParam.getValueObject()->setValue (1.0f);
        const auto e = editor_test::click (*layout.getNativeComponent(), { 10.0f, 10.0f });
        frame->mouseDown (e);
        EXPECT_EQ (gain->enabledParam.getCurrentValue(), 1.0f);
        frame->mouseUp (e);
        EXPECT_EQ (gain->enabledParam.getCurrentValue(), 0.0f);
        // The release above left the effect off; both parameters are reset so that the picture
        // shows it switched on and undimmed.
        gain->liveParam.getValueObject()->setValue (0.0f);
        gain->enabledParam.getValueObject()->setValue (1.0f);

        ui_test::writePng (ui_test::render (*frame), "gain-editor-frame");
    }
    EXPECT_EQ (gain->getFavourites().size(), 10);
    EXPECT_EQ (gain->getFavourites()[0], "One");

    juce::SharedResourcePointer<MySharedData> shared;
    EXPECT_EQ ((int) shared->userData.getChildWithName ("Gain")["width"], AP_Layout::minimumWidthFor (true));
}
} // namespace
