/*
 * Frames a plug-in editor: the layout keeps its own unscaled size and one transform fits it to the
 * window, whose height follows its width. A change of the window reaches resized() directly; a
 * change of the layout's size arrives through childBoundsChanged(), which renews the aspect ratio
 * and then runs resized() too. The layout has to be built first, as the limits, the size and the
 * name of the settings node come from it. Settings are read at construction and written back by
 * the destructor.
 */
#include "ui/AP_Editor.h"

#include "platform/Platform.h"
#include "ui/Style.h"

#ifndef BRIMVALE_PRODUCT_VERSION
#define BRIMVALE_PRODUCT_VERSION "8.28"
#endif

void AP_Editor::CustomOpenGlRenderer::renderOpenGL()
{
    if (juce::OpenGLContext::getCurrentContext() != nullptr)
        juce::OpenGLHelpers::clear (juce::Colours::black);
}

AP_Editor::AP_Editor (juce::Component* nativeComponent, juce::AudioPluginInstance* p)
    : AP_Editor (nativeComponent, EditorPlugin::forPlugin (*p))
{
}

// Both initialisers read view while it still owns the object; the body then moves it into the
// layout and leaves it empty.
AP_Editor::AP_Editor (juce::Component* nativeComponent, std::unique_ptr<EditorPlugin> view)
    : juce::AudioProcessorEditor (view->getProcessor()),
      plugin (&view->getProcessor())
{
    layout = std::make_unique<AP_Layout> (nativeComponent, std::move (view));
    addAndMakeVisible (*layout);
    // JUCE wants the renderer set before the context is attached, and restoreTheme() below may
    // attach it.
    openGLContext.setRenderer (&renderer);

    if (layout->getPlugin().isMaster())
    {
        restoreTheme();

        addChildComponent (openGLToggle);
        openGLToggle.setButtonText ("openGL");
        openGLToggle.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgreen);
        openGLToggle.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green);
        openGLToggle.setColour (StyleSheet::widgetColourId, juce::Colours::green);
        openGLToggle.setClickingTogglesState (true);
        openGLToggle.setToggleState (true, juce::dontSendNotification);
        openGLToggle.onClick = [this] {
            if (openGLToggle.getToggleState())
                openGLContext.attachTo (*this);
            else
                openGLContext.detach();
        };
    }

    juce::Desktop::getInstance().setGlobalScaleFactor (displayScaleFor (platform::get().monitorAreas (true)));

    const int lw = layout->getWidth(), lh = layout->getHeight();
    // A layout of 608 x 434 lets the window range from 405 x 289 to 1216 x 868.
    setResizeLimits ((2 * lw) / 3, (2 * lh) / 3, 2 * lw, 2 * lh);
    // The framework's grip would take a fixed 18 pixels of the corner, over the editor's
    // corner controls; this one takes the corner of the layout's margin (placed in resized).
    setResizable (true, false);
    resizeGrip = std::make_unique<juce::ResizableCornerComponent> (this, getConstrainer());
    resizeGrip->setAlwaysOnTop (true);
    addAndMakeVisible (*resizeGrip);
    if (lh > 0)
        getConstrainer()->setFixedAspectRatio ((double) ((float) lw / (float) lh));

    restoreSize (lw, lh);

    // With true the editor also hears the mouse events of nested children, so mouseDown() and
    // mouseUp() work over the plug-in's controls too.
    addMouseListener (this, true);
    startTimer (100);
}

AP_Editor::~AP_Editor()
{
    stopTimer();
    removeMouseListener (this);
    // Has to come before detach(), because the stored useGL flag is read from the attached state.
    storeSettings();
    // The renderer is declared after the context and so destroyed before it; detaching here ends
    // its use while it still exists.
    openGLContext.detach();
}

juce::String AP_Editor::sizeNodeName (const juce::String& pluginName)
{
    // "Big Reverb 2.0" gives "BigReverb20". Names that differ just in dropped characters share one
    // node and so one window size.
    return pluginName.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
}

juce::ValueTree AP_Editor::getSizeNode()
{
    const auto name = sizeNodeName (layout->getPlugin().getName());
    // A name with no character left gives an invalid tree: restoreSize() then reads the default 0,
    // and storeSettings() skips the node.
    if (name.isEmpty())
        return {};
    return sharedData->userData.getOrCreateChildWithName (name, nullptr);
}

float AP_Editor::displayScaleFor (const juce::Array<juce::Rectangle<int>>& userAreas)
{
    // Displays 1920 and 1024 wide give 1024 / 1280 = 0.8; starting at 1280 keeps the scale at 1
    // for wider displays or an empty list.
    int m = 1280;
    for (auto& area : userAreas)
        if (area.getWidth() > 0 && area.getHeight() > 0)
            m = juce::jmin (m, area.getWidth());
    return (float) m / 1280.0f;
}

void AP_Editor::restoreTheme()
{
    auto node = sharedData->getProductNode();
    if (! node.isValid())
        return;

    const auto seed = node.getProperty ("UISeedColor", findColour (StyleSheet::seedColourId).toString()).toString();
    const auto contrast = (float) (double) node.getProperty ("contrast", 0.0);
    const auto sat = (float) (double) node.getProperty ("sat", 0.0);

    if (seed.isNotEmpty())
        if (auto* sheet = StyleSheet::getDefault())
        {
            sheet->buildColors (juce::Colour::fromString (seed), sat, contrast);
            sheet->refreshComponentColors();
        }

    openGLContext.attachTo (*this);
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void AP_Editor::restoreSize (int lw, int lh)
{
    const int width = (int) getSizeNode().getProperty ("width", 0);
    if (width >= 1 && lw > 0 && lh > 0)
    {
        // The height is worked out from the layout's present shape. With a 600 x 400 layout a
        // stored width of 1800 gives 1200; if the tallest display has 1000, the window shrinks to
        // 950 high and about 1425 wide.
        const float a = (float) lw / (float) lh;
        setSize (width, (int) ((float) width / a));

        int tallest = 0;
        for (auto& area : platform::get().monitorAreas (true))
            tallest = juce::jmax (tallest, area.getHeight());
        if (tallest > 0 && getHeight() > tallest)
            setSize ((int) ((double) a * 0.95 * (double) tallest), (int) (0.95 * (double) tallest));
        return;
    }

    if (lw < 1 || lh < 1)
        setSize (100, 100);
    else
        setSize (lw, lh);
}

void AP_Editor::storeSettings()
{
    if (auto size = getSizeNode(); size.isValid())
    {
        size.setProperty ("width", getWidth(), nullptr);
        size.setProperty ("height", getHeight(), nullptr);
    }

    auto product = sharedData->getProductNode();
    if (product.isValid())
    {
        auto& lnf = juce::LookAndFeel::getDefaultLookAndFeel();
        product.setProperty ("UISeedColor", lnf.findColour (StyleSheet::seedColourId).toString(), nullptr);
        if (auto* sheet = StyleSheet::getDefault())
        {
            product.setProperty ("contrast", (double) sheet->contrast, nullptr);
            product.setProperty ("sat", (double) sheet->saturation, nullptr);
        }
        product.setProperty ("useGL", isOpenGLAttached(), nullptr);
    }
}

void AP_Editor::resized()
{
    if (layout == nullptr)
        return;
    const int w = getWidth(), h = getHeight();
    const int lw = layout->getWidth(), lh = layout->getHeight();
    if (lw <= 0 || lh <= 0)
        return;

    // The scale depends on the window's width and the layout's own size alone, so a repeated call
    // from childBoundsChanged() finds the same value and the calls settle.
    const float s = (float) w / (float) lw;
    layout->setTransform (juce::AffineTransform::scale (s));
    layout->setBounds (0, 0, lw, lh);

    // The height follows the width; a difference under half a pixel is rounding, not a change.
    const float scaledHeight = (float) lh * s;
    // The new height is cut, not rounded: a 600 x 401 layout at width 700 scales to 467.83, so 467
    // is set. The nested call compares 468 with 467 and asks for the same size again, which JUCE
    // ignores, and that ends the recursion.
    if (juce::roundToInt (scaledHeight) != h)
        setSize (w, (int) scaledHeight);

    // The grip fills the margin's corner from its first whole pixel to the frame's corner;
    // hidden, as the framework's, in a full-screen or kiosk window.
    if (resizeGrip != nullptr)
    {
        // For a 608 x 434 layout in a window 912 wide, the 8 x 8 corner at 600, 426 becomes a 12 x
        // 12 grip at 900, 639.
        const auto area = getLocalArea (layout.get(), layout->getResizeGripArea().toFloat());
        resizeGrip->setBounds (juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (area.getX()), (int) std::ceil (area.getY()),
                                                                         getWidth(), getHeight()));
        auto* peer = getPeer();
        resizeGrip->setVisible (peer == nullptr || ! (peer->isFullScreen() || peer->isKioskMode()));
    }

    if (layout->getPlugin().isDebugShown() && openGLToggle.getParentComponent() == this)
    {
        openGLToggle.setVisible (true);
        openGLToggle.setBounds (w / 2 - 50, 30, 60, 20);
        // Called directly because the layout's size is unchanged; if the layout itself started
        // this pass, its guard returns at once.
        layout->resized();
    }
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (layout == nullptr || child != layout.get())
        return;
    const int lw = layout->getWidth(), lh = layout->getHeight();
    // Dragging the grip keeps the new shape from here on; resized() then leaves the window's width
    // alone and adapts its height.
    if (lh > 0)
        getConstrainer()->setFixedAspectRatio ((double) juce::jmax (0.0f, (float) lw / (float) lh));
    resized();
}

void AP_Editor::timerCallback()
{
    const auto topLeft = localPointToGlobal (juce::Point<int>());
    // The layout paints its gradients relative to the centre of the display, so a moved window
    // must be redrawn although its size is the same.
    if (topLeft.x != lastScreenX || topLeft.y != lastScreenY)
    {
        lastScreenX = topLeft.x;
        lastScreenY = topLeft.y;
        repaint();
    }
}

void AP_Editor::mouseDown (const juce::MouseEvent&)
{
    auto& view = layout->getPlugin();
    // The live parameter is read at the press and again at the release; while it is off, clicks
    // leave the on/off state alone.
    if (view.getLiveParam().getCurrentValue() != 0.0f)
        view.getEnabledParam().setValue (1.0f);
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    auto& view = layout->getPlugin();
    if (view.getLiveParam().getCurrentValue() != 0.0f)
        view.getEnabledParam().setValue (0.0f);
}

juce::Rectangle<int> AP_Editor::getVersionStampBounds() const
{
    if (layout == nullptr)
        return {};
    // The layout keeps a place free of controls for it; drawn there, it scales with the layout.
    return getLocalArea (layout.get(), layout->getVersionStampArea());
}

void AP_Editor::paintOverChildren (juce::Graphics& g)
{
    const auto stamp = getVersionStampBounds();
    if (stamp.isEmpty())
        return;
    g.setColour (findColour (StyleSheet::backgroundColourId).withAlpha ((juce::uint8) 0x66));
    g.fillRect (stamp);
    // The stamp's height is already scaled: 14 in the bar becomes a 21-pixel font at scale 1.5.
    g.setFont (juce::Font ((float) stamp.getHeight(), juce::Font::italic));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((juce::uint8) 0xb2));
    g.drawText (BRIMVALE_PRODUCT_VERSION, stamp, juce::Justification::centred, true);
}
