/*
 * Builds the compressor's editor: it creates the controls, ties them to the processor's parameters
 * or plain fields, lays them out and paints the headings. Clicks on mode and mid/side buttons
 * write to the processor and then call refreshUI(), which sets the button states from the
 * processor again, so the processor stays the one source of truth. Change messages from the
 * processor take the same path. Meters, labels and the shaper light poll levels on their own
 * timers. The layout has a compact and a full form, and painting relies on the positions the full
 * form has set.
 */
#include "effects/dynamics/CompressorUI.h"

#include "effects/dynamics/Compressor.h"
#include "ui/Painters.h"
#include "ui/Style.h"

#include <cmath>

using P = CompressorProcessor;

namespace
{
// The bytes are not ASCII, so they need fromUTF8; a plain char literal given to juce::String is
// expected to be ASCII.
const juce::String bullet = juce::String::fromUTF8 ("\xe2\x80\xa2");

float toDb (float x)
{
    // Silence shows as -100 dB, the same floor as for very small levels, instead of minus
    // infinity.
    if (x <= 0.0f)
        return -100.0f;
    return juce::jmax (-100.0f, 20.0f * std::log10 (x));
}

void setButtonColours (juce::Component& b, juce::Colour button, juce::Colour widget)
{
    // Set on the component itself, so these colours take precedence over those of its look and
    // feel.
    b.setColour (juce::TextButton::buttonColourId, button);
    b.setColour (StyleSheet::widgetColourId, widget);
}
} // namespace

//==============================================================================
void paintHeader2 (juce::Graphics& g, juce::Component* c, juce::String text, juce::Rectangle<float> r)
{
    // A radial gradient centred on the middle of the top edge with half the width as its radius,
    // so the heading fades evenly towards both ends.
    juce::ColourGradient fill (c->findColour (StyleSheet::widgetColourId), r.getX() + r.getWidth() / 2.0f, r.getY(),
                               c->findColour (StyleSheet::panelColourId), r.getX() + r.getWidth() / 2.0f + r.getWidth() / 2.0f, r.getY(), true);
    g.setGradientFill (fill);
    g.fillRect (r);
    g.setColour (c->findColour (StyleSheet::translucentTextColourId));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText (text.toUpperCase(), r.toNearestIntEdges(), juce::Justification::centred, true);
    g.setColour (c->findColour (StyleSheet::textColourId).withAlpha ((juce::uint8) 0x80));
    g.drawLine (r.getX(), r.getBottom(), r.getRight(), r.getBottom(), 1.0f);
}

//==============================================================================
CompressorUI::RMSLabel::RMSLabel (std::function<float (int)> f) : levelOf (std::move (f)) { startTimer (50); }
CompressorUI::RMSLabel::~RMSLabel() { stopTimer(); }

void CompressorUI::RMSLabel::paint (juce::Graphics& g)
{
    // Four quarters: name, first channel, second channel and unit. The darker box behind the two
    // numbers reaches 4 pixels into the outer quarters.
    const int w = getWidth(), h = getHeight(), q = w / 4;
    g.fillAll (findColour (StyleSheet::panelColourId));
    g.setColour (findColour (StyleSheet::backgroundColourId));
    g.fillRect (q - 4, 0, 2 * q + 8, h);
    g.setFont (8.0f);
    g.setColour (findColour (StyleSheet::widgetColourId));
    g.drawText (getName(), 4, 0, q, h, juce::Justification::centredLeft);
    // The divider has 4 pixels of space above and below, so a label of 8 pixels or less goes
    // without it.
    if (h - 4 > 4)
        g.fillRect (w / 2, 4, 1, h - 8);
    g.drawText ("dB", 3 * q, 0, q - 4, h, juce::Justification::centredRight);
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText (juce::String (toDb (levelOf (0)), 1), q, 0, q, h, juce::Justification::centredLeft);
    g.drawText (juce::String (toDb (levelOf (1)), 1), 2 * q, 0, q, h, juce::Justification::centredRight);
}

// Keeps only the pointer, so the level has to outlive the light. A null pointer is allowed and
// shows as dark.
CompressorUI::ShaperLED::ShaperLED (const std::atomic<float>* l) : level (l) { startTimer (50); }
CompressorUI::ShaperLED::~ShaperLED() { stopTimer(); }

void CompressorUI::ShaperLED::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // A relaxed load is enough, as no other data depends on this value. Values that are not finite
    // count as 0, because limiting alone would not turn NaN into a usable brightness.
    const float now = level != nullptr ? level->load (std::memory_order_relaxed) : 0.0f;
    const float b = juce::jlimit (0.0f, 1.0f, std::isfinite (now) ? now : 0.0f);
    g.setColour (findColour (StyleSheet::accentColourId).interpolatedWith (juce::Colours::lightgreen, 0.33f).withBrightness (b));
    g.fillEllipse (0.0f, 0.0f, w, h);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((juce::uint8) 0x80));
    g.drawEllipse (1.0f, 1.0f, w - 2.0f, h - 2.0f, 1.2f);
}

//==============================================================================
CompressorUI::LevelMeter::LevelMeter (const juce::String& name, const ChannelLevels& l)
    : levels (l)
{
    setName (name);
    startTimer (40);
}

CompressorUI::LevelMeter::~LevelMeter() { stopTimer(); }

void CompressorUI::LevelMeter::addSliderParam (MidiParam* param)
{
    slider = std::make_unique<KV_Slider> (param);
    slider->setName (getName());
    slider->showLabels();
    slider->style = 1;
    addAndMakeVisible (*slider);
    // Adding a child does not trigger a layout, so it is run by hand in case the meter already has
    // its size.
    resized();
}

void CompressorUI::LevelMeter::resized()
{
    // A layout can come before addSliderParam(), and a meter may have no slider at all.
    if (slider == nullptr)
        return;
    slider->setBounds (getLocalBounds());
    // A meter narrower than 11 pixels or no higher than 30 shows its bars alone.
    slider->setVisible (getWidth() >= 11 && getHeight() > 30);
}

void CompressorUI::LevelMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The gradient spans the whole height from the bottom up, not the bar. A colour therefore
    // belongs to a fixed level, and a rising bar uncovers yellow, orange and red in turn.
    juce::ColourGradient bar (juce::Colours::darkgreen.withSaturation (0.9f).withAlpha (0.0f), 0.0f, h,
                              juce::Colours::red.withBrightness (0.9f).withSaturation (0.9f), 0.0f, 0.0f, false);
    bar.addColour (0.45, juce::Colours::green.withBrightness (0.9f).withSaturation (0.9f));
    bar.addColour (0.6, juce::Colours::yellow.withBrightness (0.9f).withSaturation (0.9f));
    bar.addColour (0.8, juce::Colours::orange.withBrightness (0.9f).withSaturation (0.9f));
    for (int ch = 0; ch < 2; ++ch)
    {
        const float level = levels.get (ch);
        // Maps -80..0 dB to 0..1, so -20 dB fills three quarters of the height.
        const float p = juce::jlimit (0.0f, 1.0f, (toDb (level) + 80.0f) / 80.0f);
        // The peak mark jumps up at once and then closes a tenth of the gap at each repaint: after
        // a drop from 1 to 0 it reads 0.9, 0.81 and about 0.35 after ten repaints.
        held[ch] = p > held[ch] ? p : held[ch] * 0.9f + p * 0.1f;
        // Thick lines serve as bars, centred on each half. At a width of 40 they lie at 10 and 30
        // and are 19 wide, which leaves a gap between them.
        const float x = ch == 0 ? w / 4.0f : 3.0f * w / 4.0f;
        g.setGradientFill (bar);
        g.drawLine (x, h, x, (1.0f - p) * h, w / 2.0f - 1.0f);
        g.drawLine (x, (1.0f - held[ch]) * h, x, (1.0f - held[ch]) * h + 2.0f, w / 2.0f);
    }
}

//==============================================================================
CompressorUI::CompressorUI (CompressorProcessor* p)
    : processor (p),
      history (p),
      inMeter ("In", p->audioNode.inputRms),
      outMeter ("Out", p->audioNode.outputRms),
      autoReleaseButton (p->param (P::autoReleaseIndex)),
      feedbackButton (p->param (P::feedbackIndex)),
      peakButton (p->param (P::usePeakIndex)),
      detectorEqButton (p->param (P::detectorEnabledIndex)),
      autoMakeupButton (p->param (P::autoMakeupIndex)),
      shaperLed (&p->displayLevels.shaperActivity),
      inLabel ([p] (int c) { return p->audioNode.inputRms.get (c); }),
      outLabel ([p] (int c) { return p->audioNode.outputRms.get (c); }),
      grLabel ([p] (int c) { return (c == 0 ? p->displayLevels.envelope : p->displayLevels.rightEnvelope).load (std::memory_order_relaxed); }),
      ratioSlider (p->param (P::ratioIndex)),
      thresholdSlider (p->param (P::thresholdIndex))
{
    for (auto* b : { &autoReleaseButton, &feedbackButton, &peakButton, &detectorEqButton, &autoMakeupButton })
        addAndMakeVisible (b);
    // The chart works on the processor's own filter. It has to exist before the first setSize(),
    // because resized() uses it without a null check.
    detectorChart = std::make_unique<BrickWallChart> (&processor->detectorFilter);

    // Adds the sliders in parameter order and stops at the smaller of the two counts, so that
    // every index passed to param() is within both.
    for (int i = 0; i < processor->getNumRegisteredParams() && i < processor->getNumParams(); ++i)
    {
        auto* s = sliders.add (new KV_Slider (processor->param (i)));
        s->style = 7;
        s->setVisible (true);
        addAndMakeVisible (s);
    }
    addAndMakeVisible (thresholdSlider);
    addAndMakeVisible (ratioSlider);
    addAndMakeVisible (shaperLed);

    compressButton.setButtonText ("Compress");
    expandButton.setButtonText ("Expand");
    upButton.setButtonText ("Up");
    downButton.setButtonText ("Down");
    compressButton.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
    expandButton.setColour (juce::TextButton::buttonColourId, juce::Colours::teal);
    upButton.setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
    downButton.setColour (juce::TextButton::buttonColourId, juce::Colours::brown);
    // These four do not toggle on a click. Their states are set only by refreshUI(), so a click
    // handler still sees the states of the mode before the click.
    for (auto* b : { &compressButton, &expandButton, &upButton, &downButton })
    {
        b->getProperties().set ("square", true);
        addAndMakeVisible (b);
    }
    // A click changes one bit of the mode and takes the other from the opposite pair: bit 1 is
    // expand, bit 0 is up. From mode 3 (expand, up), Compress finds Down off and sets 1; a click
    // on Down then finds Compress on and sets 0.
    compressButton.onClick = [this] { setMode (downButton.getToggleState() ? 0 : 1); };
    expandButton.onClick = [this] { setMode (downButton.getToggleState() ? 2 : 3); };
    upButton.onClick = [this] { setMode (compressButton.getToggleState() ? 1 : 3); };
    downButton.onClick = [this] { setMode (compressButton.getToggleState() ? 0 : 2); };

    inLabel.setName ("in");
    outLabel.setName ("out");
    grLabel.setName ("GR");
    for (auto* l : { &inLabel, &outLabel, &grLabel })
        addAndMakeVisible (l);

    midByMidButton.setButtonText ("M");
    midBySideButton.setButtonText ("S");
    sideByMidButton.setButtonText ("M");
    sideBySideButton.setButtonText ("S");
    // Each pair has its own group, so the detector for mid and the one for side are chosen
    // independently. The shaper buttons use a third number for the same reason.
    midByMidButton.setRadioGroupId (8);
    midBySideButton.setRadioGroupId (8);
    sideByMidButton.setRadioGroupId (4);
    sideBySideButton.setRadioGroupId (4);
    for (auto* b : { &midByMidButton, &midBySideButton, &sideByMidButton, &sideBySideButton })
    {
        b->setClickingTogglesState (true);
        // Added hidden: refreshUI() shows them only in mid/side mode.
        addChildComponent (b);
    }
    // Stores 2, meaning no detector, if the button is off when the handler runs. refreshUI() then
    // sets both buttons of the pair from the stored number, without notification, so no handler is
    // called again from there.
    midByMidButton.onClick = [this] { processor->midCompBy = midByMidButton.getToggleState() ? 0 : 2; refreshUI(); };
    midBySideButton.onClick = [this] { processor->midCompBy = midBySideButton.getToggleState() ? 1 : 2; refreshUI(); };
    sideByMidButton.onClick = [this] { processor->sideCompBy = sideByMidButton.getToggleState() ? 0 : 2; refreshUI(); };
    sideBySideButton.onClick = [this] { processor->sideCompBy = sideBySideButton.getToggleState() ? 1 : 2; refreshUI(); };

    stereoModeButton.setClickingTogglesState (true);
    stereoModeButton.getProperties().set ("square", true);
    stereoModeButton.getProperties().set ("alwaysOn", true);
    stereoModeButton.setToggleState (processor->useMidSideMode, juce::dontSendNotification);
    stereoModeButton.onClick = [this] { processor->useMidSideMode = stereoModeButton.getToggleState(); refreshUI(); };
    addAndMakeVisible (stereoModeButton);
    midByMidButton.setTooltip ("Use Mid to compress Mid");
    midBySideButton.setTooltip ("Use Mid to compress Side");
    sideByMidButton.setTooltip ("Use Side to compress Mid");
    sideBySideButton.setTooltip ("Use Side to compress Side");

    addAndMakeVisible (inMeter);
    inMeter.addSliderParam (processor->param (P::preGainIndex));
    // Item ids start at 1 because a combo box uses 0 for "nothing selected". The handler below
    // uses the item index, which starts at 0.
    sidechainBox.addItem ("Main (1 & 2)", 1);
    sidechainBox.addItem ("Sidechain (3 & 4)", 2);
    // The initial choice is set silently, so opening the editor does not write the parameter.
    sidechainBox.setSelectedId (processor->valueOf (P::sidechainIndex) != 0.0f ? 2 : 1, juce::dontSendNotification);
    sidechainBox.onChange = [this] {
        processor->param (P::sidechainIndex)->setValue (sidechainBox.getSelectedItemIndex() != 0 ? 1.0f : 0.0f);
    };
    addAndMakeVisible (sidechainBox);
    addAndMakeVisible (outMeter);
    outMeter.addSliderParam (processor->param (P::postGainIndex));
    addAndMakeVisible (*detectorChart);

    detectorEqButton.setTooltip ("Enable EQ in the detector");
    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");
    feedbackButton.setTooltip ("Enable Feedback Mode\nUse detection feedback");
    peakButton.setTooltip ("Peak Mode\nChoose to use Peak or RMS as the trigger");
    setButtonColours (detectorEqButton, juce::Colours::transparentBlack, juce::Colours::yellowgreen);
    setButtonColours (autoReleaseButton, juce::Colours::blue, juce::Colours::blue);
    setButtonColours (autoMakeupButton, juce::Colours::purple, juce::Colours::purple);
    setButtonColours (feedbackButton, juce::Colours::green, juce::Colours::green);
    setButtonColours (peakButton, juce::Colours::darkred.withSaturation (0.1f), juce::Colours::grey);
    for (auto* b : { &autoReleaseButton, &autoMakeupButton, &feedbackButton, &peakButton })
        b->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    for (int i : { (int) P::attackIndex, (int) P::releaseIndex, (int) P::mixIndex })
        if (auto* s = sliderFor (i))
            s->knobOnly = true;

    // The four arrays run in step: entry i of each belongs to the same shaper.
    const int shaperParams[3] { P::softClipIndex, P::saturationIndex, P::tanhIndex };
    juce::TextButton* shaperButtons[3] { &softButton, &tradButton, &tapeButton };
    const char* texts[3] { "Soft", "Trad", "Tape" };
    const char* tips[3] { "Soft Clip\nClip the output to avoid distortion", "Saturate\nEnable Traditional saturation",
                          "Saturate\nEnable tape saturation" };
    for (int i = 0; i < 3; ++i)
    {
        auto* b = shaperButtons[i];
        b->setButtonText (texts[i]);
        b->setTooltip (tips[i]);
        setButtonColours (*b, juce::Colours::gold, juce::Colours::gold);
        b->setRadioGroupId (3);
        b->setClickingTogglesState (true);
        // The light-up state comes from the parameter's enabled flag, not from its value.
        b->setToggleState (processor->param (shaperParams[i])->isEnabled(), juce::dontSendNotification);
        const int index = shaperParams[i];
        // The button and the index are captured by value, as both are locals of the loop and gone
        // when a click arrives. The handler copies the toggle state into the enabled flag and sets
        // the value to 1 in either case.
        b->onClick = [this, b, index] {
            processor->param (index)->setEnabled (b->getToggleState());
            processor->param (index)->updateValue (1.0f, true, 0.0);
        };
        addAndMakeVisible (b);
    }

    curveGraph = std::make_unique<DynamicsCurveGraph> (processor);
    addAndMakeVisible (*curveGraph);

    // Registered only after the controls that refreshUI() works on have been made.
    processor->addChangeListener (this);
    addAndMakeVisible (history);
    auditionButton.setButtonText ("audition");
    auditionButton.setClickingTogglesState (true);
    // Written straight into a plain field of the processor, not through a parameter.
    auditionButton.onClick = [this] { processor->listenToDetector = auditionButton.getToggleState(); };
    addAndMakeVisible (auditionButton);

    refreshUI();
    // Comes last because it runs resized(), which needs both charts and all controls in place.
    setSize (600, 500);
}

CompressorUI::~CompressorUI()
{
    // Unregistering comes first, so that no change message can reach refreshUI() while the
    // controls are being taken down.
    processor->removeChangeListener (this);
    detectorChart.reset();
    curveGraph.reset();
    // Removes from the end, so the remaining indices do not shift.
    for (int i = sliders.size(); --i >= 0;)
        sliders.remove (i);
}

void CompressorUI::setMode (int newMode)
{
    // The mode is stored before the flag, so whoever sees the flag also sees the new mode. The
    // curve is not rebuilt here: the curve graph's timer does that at its next tick, within about
    // 40 ms.
    processor->compressorMode = newMode;
    processor->curveNeedsRebuild = true;
    refreshUI();
}

void CompressorUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}

void CompressorUI::refreshUI()
{
    if (auto* s = sliderFor (P::releaseIndex))
        s->setEnabled (processor->valueOf (P::autoReleaseIndex) == 0.0f);
    const bool eqOn = processor->valueOf (P::detectorEnabledIndex) != 0.0f;
    if (auto* s = sliderFor (P::detectorFreqIndex)) s->setEnabled (eqOn);
    if (auto* s = sliderFor (P::detectorResIndex)) s->setEnabled (eqOn);

    const int mode = processor->compressorMode;
    // Bit 1 picks the first pair, so 0 and 1 are compress, 2 and 3 expand. States are set without
    // notification throughout, because a notified click handler would write to the processor and
    // call back into this method.
    compressButton.setToggleState (mode < 2, juce::dontSendNotification);
    expandButton.setToggleState (mode >= 2, juce::dontSendNotification);
    // Clearing bit 1 leaves the direction: mode 3 becomes 1 and lights Up, mode 2 becomes 0 and
    // lights Down.
    upButton.setToggleState ((mode & ~2) == 1, juce::dontSendNotification);
    downButton.setToggleState ((mode & ~2) != 1, juce::dontSendNotification);

    const bool ms = processor->useMidSideMode;
    stereoModeButton.setToggleState (ms, juce::dontSendNotification);
    for (auto* b : { &midByMidButton, &midBySideButton, &sideByMidButton, &sideBySideButton })
        b->setVisible (ms);
    midByMidButton.setToggleState (processor->midCompBy == 0, juce::dontSendNotification);
    midBySideButton.setToggleState (processor->midCompBy == 1, juce::dontSendNotification);
    sideByMidButton.setToggleState (processor->sideCompBy == 0, juce::dontSendNotification);
    sideBySideButton.setToggleState (processor->sideCompBy == 1, juce::dontSendNotification);
    // The link slider shares its place with the upper mid/side buttons, so just one of the two
    // sets is visible at a time.
    if (auto* s = sliderFor (P::stereoLinkIndex))
        s->setVisible (! ms);

    const juce::String text = ms ? "Mid " + bullet + " Side" : "Left " + bullet + " Right";
    if (stereoModeButton.getButtonText() != text)
        stereoModeButton.setButtonText (text);
    // Needed for the editor's own drawing too, as paint() adds the mid/side captions depending on
    // the visibility set above.
    repaint();
}

void CompressorUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 150 || h < 100)
        return;

    // Skips null, so a slider that sliderFor() does not find leaves a gap instead of a crash.
    // Coordinates are cut to whole pixels. Later positions are therefore taken from getRight() and
    // getBottom() of components already placed, which makes the order of these calls matter.
    auto place = [] (juce::Component* c, float x, float y, float width, float height) {
        if (c != nullptr)
            c->setBounds ((int) x, (int) y, (int) width, (int) height);
    };

    // The compact form: two meters, four knobs and the history, used as soon as either side is
    // below 300.
    if (w < 300 || h < 300)
    {
        // Limits the compact form to 2.5 times its height. setSize() calls this method again and
        // that inner call does the layout, hence the return. At 290 x 110 the width becomes 275,
        // which passes the test, so it does not repeat.
        if ((float) w > 2.5f * (float) h)
        {
            setSize ((int) (2.5f * (float) h), h);
            return;
        }
        place (&inMeter, 0, 0, 20, (float) h);
        const float x1 = (float) inMeter.getRight() + 4.0f, h2 = (float) h / 2.0f;
        place (sliderFor (P::thresholdIndex), x1, 0, 45, h2);
        place (sliderFor (P::ratioIndex), x1 + 45, 0, 45, h2);
        place (sliderFor (P::attackIndex), x1, h2, 45, h2);
        place (sliderFor (P::releaseIndex), x1 + 45, h2, 45, h2);
        // The right edge of the knobs plus a gap, with the same position worked out by hand if the
        // release slider is absent. The 24 taken off the history's width leave a gap of 4 and the
        // output meter of 20: at w = 280, o is 118, the history ends at 256 and the meter fills
        // 260 to 280.
        const float o = (float) (sliderFor (P::releaseIndex) != nullptr ? sliderFor (P::releaseIndex)->getRight() : (int) x1 + 90) + 4.0f;
        place (&history, o, 4, (float) w - o - 24.0f, (float) h);
        place (&outMeter, (float) history.getRight() + 4.0f, 0, 20, (float) h);
        return;
    }

    // m is the bottom of the upper part and G the top of the lower row; H is the width of the left
    // column, U and V the size of both charts. At 600 x 500 they are 335, 350, 100, 177 and 135.
    // The 15 taken off V is the room for the slider under each chart.
    const float m = 0.67f * (float) h, G = m + 15.0f;
    const float H = (float) (w / 6), U = (float) (w / 3 - 23), V = (float) h - G - 15.0f;

    place (&inMeter, 10, 4, 40, (float) h / 3.0f);
    // The 54 pixels leave space above the mode buttons for their heading, which paint() places 12
    // pixels above them.
    const float d = (float) inMeter.getBottom() + 54.0f;
    // The mode column fills the margin left of the history, so that "Down" fits its half.
    place (&compressButton, 0, d, 60, 15);
    place (&expandButton, 0, d + 15, 60, 15);
    place (&downButton, 0, d + 34, 30, 15);
    place (&upButton, 30, d + 34, 30, 15);
    place (&outMeter, (float) w - 46.0f, 4, 40, (float) h / 3.0f);
    place (&autoMakeupButton, (float) w - 56.0f, (float) outMeter.getBottom() + 4.0f, 56, 25);
    place (sliderFor (P::mixIndex), (float) autoMakeupButton.getX(), (float) autoMakeupButton.getBottom() + 4.0f, 56, 50);

    place (&history, 60, 0, (float) w - 120.0f, m - 4.0f);
    // The knobs lie on top of the history, so it goes to the back and is half transparent to keep
    // them readable.
    history.toBack();
    history.setAlpha (0.5f);
    // The knob row is centred on the history: four knobs of 85 from c - 178.5 to c + 178.5, with a
    // gap of 17 in the middle. Starting 110 above the history's bottom, the knobs (90) and the
    // small controls below them (15 to 17) stay inside it.
    const float c = (float) (history.getX() + history.getWidth() / 2), a = (float) history.getBottom() - 110.0f;
    place (sliderFor (P::thresholdIndex), c - 178.5f, a, 85, 90);
    place (sliderFor (P::kneeIndex), c - 174.5f, a + 90, 77, 15);
    place (sliderFor (P::ratioIndex), c - 93.5f, a, 85, 90);
    place (sliderFor (P::windowIndex), c - 89.5f, a + 90, 77, 15);
    place (sliderFor (P::attackIndex), c + 8.5f, a, 85, 90);
    place (sliderFor (P::lookaheadIndex), c + 12.5f, a + 90, 77, 15);
    place (sliderFor (P::releaseIndex), c + 93.5f, a, 85, 90);
    place (&autoReleaseButton, c + 101.5f, a + 90, 69, 17);
    place (&sidechainBox, 0, G, H, 15);
    place (&auditionButton, 0, (float) sidechainBox.getBottom(), H, 15);
    // The 23 pixels leave room for the "Stereo" heading, as the 16 further down do for "Options".
    place (&stereoModeButton, 0, (float) auditionButton.getBottom() + 23.0f, H, 15);
    const float e = (float) stereoModeButton.getBottom() + 4.0f;
    place (sliderFor (P::stereoLinkIndex), 0, e, H, 15);
    // The buttons fill the second and third thirds of the column; paint() writes the row captions
    // into the first.
    place (&midByMidButton, H / 3.0f, e, H / 3.0f, 15);
    place (&midBySideButton, 2.0f * H / 3.0f, e, H / 3.0f, 15);
    place (&sideByMidButton, H / 3.0f, e + 15, H / 3.0f, 15);
    place (&sideBySideButton, 2.0f * H / 3.0f, e + 15, H / 3.0f, 15);
    const float f = (float) sideBySideButton.getBottom() + 16.0f;
    place (&peakButton, 0, f, H / 2.0f, 15);
    place (&feedbackButton, H / 2.0f, f, H / 2.0f, 15);

    place (detectorChart.get(), H + 19.0f, G, U, V);
    place (&detectorEqButton, (float) detectorChart->getX() + 5.0f, (float) detectorChart->getY() + 5.0f, 15, 15);
    // The button sits inside the chart's corner and would be hidden if the chart were in front.
    detectorEqButton.toFront (false);
    // Frequency runs along the chart's bottom edge and resonance along its left side. At a height
    // of 500 the chart ends at 485 and the frequency slider fills 486 to 500.
    place (sliderFor (P::detectorResIndex), (float) detectorChart->getX() - 15.0f, (float) detectorChart->getY(), 14, (float) detectorChart->getHeight());
    place (sliderFor (P::detectorFreqIndex), (float) detectorChart->getX(), (float) detectorChart->getBottom() + 1.0f, (float) detectorChart->getWidth(), 14);

    place (curveGraph.get(), (float) (w / 2) + 17.0f, G, U, V);
    // These two sliders frame the curve along the same axes as a drag on it: threshold vertical,
    // ratio horizontal.
    place (&thresholdSlider, (float) curveGraph->getX() - 15.0f, (float) curveGraph->getY(), 14, (float) curveGraph->getHeight());
    place (&ratioSlider, (float) curveGraph->getX(), (float) curveGraph->getBottom() + 1.0f, (float) curveGraph->getWidth(), 14);
    const float r = (float) curveGraph->getRight() + 4.0f;
    // The three buttons share what is left to the right of the curve: at a width of 600, r is 498
    // and each gets 34 pixels.
    place (&softButton, r, G, ((float) w - r) / 3.0f, 20);
    place (&tradButton, (float) softButton.getRight(), G, ((float) w - r) / 3.0f, 20);
    place (&tapeButton, (float) tradButton.getRight(), G, ((float) w - r) / 3.0f, 20);
    // Sits above the shaper buttons, at the right end of the "Limiter" heading.
    place (&shaperLed, (float) w - 12.0f, G - 13.0f, 9, 9);
    place (&inLabel, r, (float) h - 80.0f, (float) w - r, 15);
    place (&outLabel, r, (float) h - 60.0f, (float) w - r, 15);
    place (&grLabel, r, (float) h - 40.0f, (float) w - r, 15);
}

void CompressorUI::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The same limit as in resized(): the compact form has no headings, and the positions read
    // below are set by the full form.
    if (w < 300 || h < 300)
        return;
    // Headings are 12 high, so 14 leaves a gap of 2 above the lower row.
    const float t = (float) detectorChart->getY() - 14.0f;
    auto heading = [&] (const char* text, float x, float y, float width) { paintHeader2 (g, this, text, { x, y, width, 12.0f }); };
    heading ("Mode", (float) compressButton.getX(), (float) compressButton.getY() - 12.0f, (float) compressButton.getWidth());
    heading ("Input", 0.0f, t, (float) stereoModeButton.getWidth());
    heading ("Filter", (float) detectorChart->getX() - 15.0f, t, (float) detectorChart->getWidth() + 15.0f);
    heading ("Response", (float) curveGraph->getX() - 15.0f, t, (float) curveGraph->getWidth() + 15.0f);
    heading ("Limiter", (float) curveGraph->getRight() + 4.0f, t, (float) (w - (curveGraph->getRight() + 4)));
    heading ("Stereo", (float) stereoModeButton.getX(), (float) stereoModeButton.getY() - 12.0f, (float) stereoModeButton.getWidth());
    // Uses the stereo button's width, the full column, because the heading spans both the peak and
    // the feedback button.
    heading ("Options", (float) peakButton.getX(), (float) peakButton.getY() - 12.0f, (float) stereoModeButton.getWidth());

    // Stands for all four buttons, as refreshUI() shows and hides them together.
    if (midByMidButton.isVisible())
    {
        g.setColour (findColour (StyleSheet::textColourId));
        const int bw = midByMidButton.getWidth();
        g.drawText ("M -> ", midByMidButton.getX() - bw, midByMidButton.getY(), bw, 15, juce::Justification::centred);
        g.drawText ("S  -> ", sideByMidButton.getX() - bw, sideByMidButton.getY(), bw, 15, juce::Justification::centred);
    }
}
