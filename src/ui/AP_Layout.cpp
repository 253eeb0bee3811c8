/*
 * Arranges the editor bar, the quick-launch row and the plug-in's component, and paints the
 * background and the veils over them. resized() is the centre of it: it derives the layout's size
 * from the plug-in's component, sets that size on itself and then places the bar, so a new
 * component size or a click on the star ends there. Bar clicks go to the plug-in view or to the
 * functions in hooks(), one set shared by all layouts. Both paint methods place their gradients by
 * the layout's position on the display.
 */
#include "ui/AP_Layout.h"

#include "ui/MainMenu.h"
#include "ui/Painters.h"
#include "ui/Style.h"

AP_Layout::Hooks& AP_Layout::hooks()
{
    // Built at first use. createPresetSelector is read once, in the constructor, so it has to be
    // set before a layout is made; the other hooks are looked up at the click.
    static Hooks h;
    return h;
}

juce::Path AP_Layout::starPath()
{
    juce::Path p;
    p.addStar ({ 10.0f, 10.0f }, 5, 5.0f, 10.0f, 0.0f);
    return p;
}

void AP_Layout::setIconImage (juce::DrawableButton& button, int iconIndex)
{
    if (auto* sheet = StyleSheet::getDefault())
    {
        auto& icon = sheet->getIcon (iconIndex);
        button.setImages (&icon, nullptr, nullptr, nullptr, &icon);
    }
}

AP_Layout::AP_Layout (juce::Component* native, std::unique_ptr<EditorPlugin> pluginView)
    : plugin (std::move (pluginView)), nativeComponent (native)
{
    jassert (plugin != nullptr);

    // Overlay reporting loading and transfers.
    notificationScreen = std::make_unique<NotificationScreen> (*plugin);
    notificationScreen->setSize (10, 10);
    notificationScreen->setAlwaysOnTop (true);
    notificationScreen->toFront (false);
    // The overlay lies above the controls, so it must let clicks through to them.
    notificationScreen->setInterceptsMouseClicks (false, false);
    addChildComponent (*notificationScreen);

    // The effect's on/off and live switches.
    enabledSwitch = std::make_unique<KV_Button> (&plugin->getEnabledParam());
    liveSwitch = std::make_unique<KV_Button> (&plugin->getLiveParam());
    addAndMakeVisible (*enabledSwitch);
    addAndMakeVisible (*liveSwitch);

    loadMonitor = std::make_unique<CPU_Monitor> (*plugin);
    addAndMakeVisible (*loadMonitor);

    // The captured raw pointer stays valid: plugin is declared before metronome and therefore
    // destroyed after it.
    metronome.setTransportSource ([p = plugin.get()] { return p->getTransport(); });
    addChildComponent (metronome);

    tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
    tooltipWindow->setWantsKeyboardFocus (false);
    tooltipWindow->setOpaque (false);

    // Favourites star: shows or hides the quick-launch row.
    {
        juce::DrawablePath star;
        star.setPath (starPath());
        star.setFill (juce::Colours::transparentBlack);
        star.setStrokeFill (juce::Colours::yellow);
        star.setStrokeType (juce::PathStrokeType (2.0f));
        favouritesButton.setClickingTogglesState (true);
        favouritesButton.setImages (&star, nullptr, nullptr, nullptr, &star);
        // The click has already flipped the toggle when this runs, and resized() reads it: showing
        // the row moves the plug-in's component from y 26 to 64, so the layout grows by 38.
        favouritesButton.onClick = [this] { resized(); };
        addAndMakeVisible (favouritesButton);
    }

    quickLaunch = std::make_unique<PresetQuickLaunch> (*plugin);
    addChildComponent (*quickLaunch);

    setRepaintsOnMouseActivity (true);
    setOpaque (true);
    if (nativeComponent != nullptr)
        addAndMakeVisible (*nativeComponent);

    if (auto& create = hooks().createPresetSelector)
        presetSelector = create (*plugin);
    // Also covers a hook that returns null; resized() uses the pointer without a check.
    if (presetSelector == nullptr)
        presetSelector = std::make_unique<juce::Component> ("preset selector");
    addAndMakeVisible (*presetSelector);

    auto setUpTextButton = [this] (juce::TextButton& b, const juce::String& text, int edges, const juce::String& tip) {
        addAndMakeVisible (b);
        b.setButtonText (text);
        b.addListener (this);
        b.setConnectedEdges (edges);
        b.setTooltip (tip);
        b.setColour (StyleSheet::widgetColourId, juce::Colours::transparentBlack);
        b.setToggleState (true, juce::dontSendNotification);
    };
    setUpTextButton (nextButton, ">", juce::Button::ConnectedOnLeft, "Next Preset");
    setUpTextButton (prevButton, "<", juce::Button::ConnectedOnRight, "Previous Preset");

    auto setUpIconButton = [this] (juce::DrawableButton& b, int icon, int edges, const juce::String& tip) {
        addAndMakeVisible (b);
        b.addListener (this);
        setIconImage (b, icon);
        b.setConnectedEdges (edges);
        if (tip.isNotEmpty())
            b.setTooltip (tip);
        b.setColour (StyleSheet::widgetColourId, juce::Colours::transparentBlack);
        b.setToggleState (true, juce::dontSendNotification);
    };
    setUpIconButton (saveButton, StyleSheet::saveIcon, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight,
                     "Save preset");
    setUpIconButton (menuButton, StyleSheet::menuIcon, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, {});
    menuButton.removeColour (StyleSheet::widgetColourId);
    menuButton.setColour (juce::TextButton::buttonColourId, juce::Colours::gold.withAlpha ((juce::uint8) 0));
    menuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold.withAlpha ((juce::uint8) 0));
    setUpIconButton (browseButton, StyleSheet::browseIcon, juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom,
                     "Browse presets");

    // Not yet a child: resized() adds it once the plug-in view reports debug as shown.
    debugButton.addListener (this);
    debugButton.setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
    debugButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::orange);

    plugin->getProcessor().addListener (this);

    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    // Comes last because resized() uses the children without null checks. This size is
    // provisional, as resized() replaces it with bar and margins added. The explicit call below
    // covers a missing component or an unchanged size such as 0 x 0, where setSize would not lead
    // there.
    if (nativeComponent != nullptr)
        setSize (nativeComponent->getWidth(), nativeComponent->getHeight());
    resized();
}

AP_Layout::~AP_Layout()
{
    // The layout does not own the processor, which could otherwise go on calling a deleted
    // listener.
    plugin->getProcessor().removeListener (this);
    for (auto* b : { (juce::Button*) &nextButton, (juce::Button*) &prevButton, (juce::Button*) &menuButton,
                     (juce::Button*) &saveButton, (juce::Button*) &browseButton, (juce::Button*) &debugButton })
        b->removeListener (this);
}

// The sum has to match the positions set in resized(): 44 + 18 + 70 + 18 + 4 + 54 + 4 + 22 = 234
// with switches, 194 without.
int AP_Layout::minimumWidthFor (bool switches)
{
    // Switches, previous, the narrowest selector, next, save, browse, star, menu.
    return (switches ? 44 : 4) + 18 + minimumSelectorWidth + 18 + 4 + 3 * 18 + 4 + 22;
}

void AP_Layout::resized()
{
    // setSize and the moves below call back synchronously into this method, through
    // childBoundsChanged() or the frame; the flag makes those nested calls return at once and
    // leaves the work to the outer one.
    if (inLayout)
        return;
    const juce::ScopedValueSetter<bool> guard (inLayout, true);

    const bool switches = plugin->showsSwitches();
    const bool showRow = favouritesButton.getToggleState();

    // The layout takes the size of the editor's component plus its bar and margins (the frame
    // notices and follows); an editor narrower than the bar sits in the middle.
    if (nativeComponent != nullptr)
    {
        // A 600 x 400 component without the row gives a layout of 608 x 434 and sits at 4, 26. One
        // 100 wide, with switches, gets a layout 234 wide and starts at x 67.
        const int lw = juce::jmax (nativeComponent->getWidth() + 8, minimumWidthFor (switches));
        const int top = showRow ? 25 + 35 + 4 : barHeight;
        const int lh = top + nativeComponent->getHeight() + bottomMargin;
        if (lw != getWidth() || lh != getHeight())
            setSize (lw, lh);
        nativeComponent->setTopLeftPosition ((lw - nativeComponent->getWidth()) / 2, top);
    }
    // Read after setSize, which may have changed it; the whole bar is placed from this width.
    const int w = getWidth();

    // Left to right: switches, previous, selector, next, save, browse, star; right to left:
    // menu, load monitor, metronome. In a narrow editor the selector gives up width first,
    // then the load monitor its place.
    int x = 4;
    if (switches)
    {
        enabledSwitch->setBounds (4, 4, 18, 18);
        liveSwitch->setBounds (22, 4, 18, 18);
        x = liveSwitch->getRight() + 4;
    }
    else
    {
        enabledSwitch->setBounds ({});
        liveSwitch->setBounds ({});
    }
    const int leftButtons = 18 + 18 + 4 + 3 * 18; // previous, next, the gap before save, save, browse, star

    menuButton.setBounds (w - 22, 4, 18, 18);
    menuButton.setVisible (true);
    menuButton.toFront (false);
    int rightEdge = menuButton.getX() - 4;
    // With switches x is 44 and the buttons take 94, so the monitor shows from a width of 288: 212
    // - 4 - 138 = 70.
    const bool monitorFits = (w - 76) - 4 - (x + leftButtons) >= minimumSelectorWidth;
    loadMonitor->setVisible (monitorFits);
    if (monitorFits)
    {
        loadMonitor->setBounds (w - 76, 4, 50, 18);
        rightEdge = loadMonitor->getX() - 4;
    }
    int leftOfMonitor = monitorFits ? loadMonitor->getX() : menuButton.getX();
    if (metronome.isVisible())
    {
        metronome.setBounds (w - 210, 4, 130, 18);
        leftOfMonitor = metronome.getX();
        rightEdge = juce::jmin (rightEdge, metronome.getX() - 4);
    }

    // With switches and no metronome, a width of 608 leaves 390 pixels and the selector stops at
    // 100; at 234 exactly 70 are left.
    const int selectorWidth = juce::jlimit (minimumSelectorWidth, 100, rightEdge - (x + leftButtons));
    prevButton.setBounds (x, 4, 18, 18);
    presetSelector->setBounds (prevButton.getRight(), 4, selectorWidth, 18);
    nextButton.setBounds (presetSelector->getRight(), 4, 18, 18);
    saveButton.setBounds (nextButton.getRight() + 4, 4, 18, 18);
    saveButton.setVisible (true);
    browseButton.setBounds (saveButton.getRight(), 4, 18, 18);
    favouritesButton.setBounds (browseButton.getRight(), 4, 18, 18);

    if (plugin->isDebugShown())
    {
        addAndMakeVisible (debugButton);
        debugButton.setBounds (leftOfMonitor - 35, 4, 35, 18);
        // Called by hand, since the component's size may be unchanged and JUCE would then not call
        // it.
        if (nativeComponent != nullptr)
            nativeComponent->resized();
    }

    quickLaunch->setVisible (showRow);
    if (showRow)
        quickLaunch->setBounds (4, 25, w - 8, 35);

    // The version stamp takes the free end of the bar next to the monitor, or else the
    // margin under the editor's bottom right corner, a pixel clear of the editor and left of
    // the resize grip.
    const int gapLeft = favouritesButton.getRight() + 4;
    // In the same 608-wide layout, without debug, the gap runs from 242 to 528 and the stamp gets
    // x 500. At 234 the gap is negative, so the stamp goes to x 197 in the 8-pixel margin, as a
    // 5-pixel strip.
    const int gapRight = (debugButton.isVisible() ? debugButton.getX() : leftOfMonitor) - 4;
    if (gapRight - gapLeft >= stampWidth)
        versionStampArea = { gapRight - stampWidth, 6, stampWidth, 14 };
    else
        versionStampArea = { getResizeGripArea().getX() - 1 - stampWidth, getHeight() - 7, stampWidth, 5 };
}

void AP_Layout::childBoundsChanged (juce::Component* child)
{
    // A null child is refused first, because it would equal an absent nativeComponent.
    if (child != nullptr && (child == nativeComponent.get() || child == quickLaunch.get()))
        resized();
}

void AP_Layout::buttonClicked (juce::Button* b)
{
    auto& h = hooks();
    if (b == &prevButton)
        plugin->prevPreset();
    else if (b == &nextButton)
        plugin->nextPreset();
    else if (b == &saveButton && h.openSavePanel)
    {
        h.openSavePanel (*this);
        resized();
    }
    else if (b == &browseButton && h.openPresetBrowser)
        h.openPresetBrowser (*this);
    else if (b == &menuButton)
    {
        if (h.openMainMenu)
            h.openMainMenu (*this);
        else
            MainMenu::show (*this);
    }
}

juce::Point<float> AP_Layout::screenOffset() const
{
    const auto centre = ui::screenCentre (*this);
    const auto area = ui::parentMonitorArea (*this);
    const juce::Point<int> monitorCentre (area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
    // With the layout's centre at 700, 500 on a 1920 x 1080 display that starts at 0, 0 this gives
    // 260, 40.
    return (monitorCentre - centre).toFloat();
}

void AP_Layout::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::backgroundColourId));

    const auto d = screenOffset();
    const juce::Point<float> c ((float) (getX() + w / 2), (float) (getY() + h / 2));
    const auto panel = findColour (StyleSheet::panelColourId);
    const auto e = panel.withMultipliedBrightness (0.75f).withRotatedHue ((float) w / 15000.0f);
    // Adding d to both points moves the glow's centre towards the middle of the display and leaves
    // its radius at the length of c, about 373.5 for a 608 x 434 layout.
    juce::ColourGradient glow (panel, c + d, e, d, true);
    glow.addColour (0.66, e.withMultipliedBrightness (1.2f));
    g.setGradientFill (glow);
    g.fillAll();
}

void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto background = findColour (StyleSheet::backgroundColourId);

    if (plugin->getEnabledParam().getValue() == 0.0f)
    {
        const bool live = plugin->getLiveParam().getCurrentValue() != 0.0f;
        // The veil covers 75 % when the effect is off and 35 % in live mode, where a held mouse
        // button switches it on. It starts at y 24, so the switches, which end at 22, stay clear.
        g.setColour (background.withAlpha ((juce::uint8) (live ? 0x59 : 0xbf)));
        g.fillRect (juce::Rectangle<int> (0, 24, w, h - 24));
    }

    const auto d = screenOffset();
    const juce::Point<float> c ((float) (getX() + w / 2), (float) (getY() + h / 2));
    // Shifted by half of d, so it moves less than the glow when the window moves. From the centre
    // outwards it goes from white at 10 % through fully transparent at 0.3 of the radius to the
    // background colour at 70 %.
    juce::ColourGradient vignette (juce::Colours::white.withAlpha ((juce::uint8) 0x1a), c + d / 2.0f,
                                   background.withAlpha ((juce::uint8) 0xb2), c * 2.0f + d / 2.0f, true);
    vignette.addColour (0.3, background.withAlpha ((juce::uint8) 0).withRotatedHue (0.25f));
    g.setGradientFill (vignette);
    g.fillAll();
}
