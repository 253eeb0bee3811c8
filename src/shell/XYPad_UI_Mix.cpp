/*
 * Lays out a panel of gain, mix, tempo, recording and X/Y controls and keeps its tempo knob in
 * step with the rack's transport. Tempo flows both ways: a 100 ms timer copies a followed host
 * tempo to the knob, while a turn of the knob requests a new tempo and stops following the host.
 * The fields echoedFrom and echoedTempo remember what the panel itself last wrote, so its own
 * write is not taken for a turn. A nested indicator redraws every 50 ms while automation recording
 * is on and shows the position within the loop.
 */
#include "shell/XYPad_UI.h"

#include "platform/Platform.h"
#include "ui/Style.h"

#include <cmath>

//==============================================================================
MixControls::RecLoopIndicator::RecLoopIndicator (BrimvaleProcessor* p) : processor (p) { startTimer (50); }
MixControls::RecLoopIndicator::~RecLoopIndicator() { stopTimer(); }

void MixControls::RecLoopIndicator::timerCallback()
{
    if (auto* rec = processor->parameter (BrimvaleProcessor::recAutoIndex))
        if (rec->getValueObject() != nullptr && rec->getValueObject()->getValue() > 0.0f)
            repaint();
}

// The loop length is in quarter notes: two bars of 4/4 make 8, so position 9 gives 1 / 8 = 0.125,
// and a 6/8 bar counts as 6 / 2 = 3. With n and d both 0 the length is NaN, which is passed on so
// that paint draws no bar. A negative position is clamped to 0.
float MixControls::RecLoopIndicator::fractionFor (int n, int d, double q, int loopBars)
{
    const float len = (float) loopBars * ((float) n / (float) (d / 4));
    const auto f = (float) (std::fmod (q, (double) len) / (double) len);
    if (std::isnan (f))
        return f;
    return juce::jlimit (0.0f, 1.0f, f);
}

float MixControls::RecLoopIndicator::currentFraction() const
{
    const auto pos = processor->getTransport().getPublishedPosition();
    const auto sig = pos.getTimeSignature();
    // A missing time signature becomes 0 over 0, which fractionFor turns into NaN.
    const int n = sig.hasValue() ? sig->numerator : 0, d = sig.hasValue() ? sig->denominator : 0;
    const double q = pos.getPpqPosition().hasValue() ? *pos.getPpqPosition() : 0.0;
    return fractionFor (n, d, q, processor->loopBars);
}

void MixControls::RecLoopIndicator::paint (juce::Graphics& g)
{
    auto* rec = processor->parameter (BrimvaleProcessor::recAutoIndex);
    if (rec == nullptr || rec->getValueObject() == nullptr || rec->getValueObject()->getValue() == 0.0f)
        return;
    g.fillAll (findColour (StyleSheet::displayColourId));
    const float f = currentFraction();
    if (std::isnan (f))
        return;
    // The hue turns with progress, by a fifth of the colour circle over a full loop.
    g.setColour (findColour (StyleSheet::accentColourId).withRotatedHue (f / 5.0f));
    g.fillRect (2.0f, 2.0f, (float) (getWidth() - 4) * f, (float) (getHeight() - 4));
}

//==============================================================================
MixControls::MixControls (BrimvaleProcessor* p)
    : processor (p),
      gainSlider (p->parameter (BrimvaleProcessor::inputGainIndex)),
      mixSlider (p->parameter (BrimvaleProcessor::mixIndex)),
      engageButton (p->parameter (BrimvaleProcessor::engageIndex)),
      xSlider (p->parameter (BrimvaleProcessor::xIndex)),
      ySlider (p->parameter (BrimvaleProcessor::yIndex)),
      recAutoButton (p->parameter (BrimvaleProcessor::recAutoIndex)),
      outputMeter (&p->audioNode, "Out", true),
      recLoopIndicator (p)
{
    // The range is set first because pushTempo converts the tempo through it.
    bpmParam.setRange (60.0f, 240.0f);
    if (auto* vo = bpmParam.getValueObject())
    {
        vo->isInteger = true;
        if ((float) vo->getValue() != (float) sharedTempo())
            pushTempo (sharedTempo());
    }
    // Registered after the starting tempo has been written, since handling a change can switch
    // host following off.
    bpmParam.addChangeListener (this);

    for (auto* c : std::initializer_list<juce::Component*> { &gainSlider, &recLoopIndicator, &bpmSlider, &outputMeter, &mixSlider,
                                                             &recAutoButton, &tapButton, &clearButton, &oneBarButton, &twoBarsButton,
                                                             &fourBarsButton, &syncButton, &engageButton, &xSlider, &ySlider })
        addAndMakeVisible (c);

    tapButton.getProperties().set ("square", true);
    tapButton.onClick = [this] { tapClicked(); };
    recAutoButton.setConnectedEdges (juce::Button::ConnectedOnTop);
    recAutoButton.setTooltip ("Enable Automation Rec");
    clearButton.setTooltip ("Clear Automation Rec");
    clearButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    clearButton.onClick = [this] { clearClicked(); };
    oneBarButton.onClick = [this] { loopClicked (1); };
    twoBarsButton.setToggleState (true, juce::dontSendNotification);
    twoBarsButton.onClick = [this] { loopClicked (2); };
    fourBarsButton.onClick = [this] { loopClicked (4); };
    syncButton.getProperties().set ("square", true);
    // The saved state is shown without notification, so opening the panel does not act as a click
    // on Sync.
    syncButton.setToggleState (processor->getFollowHost(), juce::dontSendNotification);
    syncButton.setClickingTogglesState (true);
    syncButton.onClick = [this] { syncClicked(); };

    setTempoControlsEnabled (! syncButton.getToggleState());
    if (auto* engage = processor->parameter (BrimvaleProcessor::engageIndex))
        engage->midiMode = 2;

    startTimer (100);
}

MixControls::~MixControls()
{
    stopTimer();
    bpmParam.removeChangeListener (this);
}

double MixControls::sharedTempo() const
{
    // A tempo set here shows at once, before the rack's next block takes it.
    return processor->getTransport().getRequestedOrPublishedTempo();
}

void MixControls::pushTempo (double t)
{
    // updateValue takes a 0 to 1 value, hence the conversion. The tempo asked for and the one the
    // knob kept are stored apart: 250 leaves echoedFrom at 250 and echoedTempo at 240.
    bpmParam.updateValue (bpmParam.getValueRange().convertTo0to1 ((float) t), true, 0);
    echoedFrom = t;
    if (auto* vo = bpmParam.getValueObject())
        echoedTempo = vo->getValue();
}

void MixControls::setTempoControlsEnabled (bool on)
{
    tapButton.setEnabled (on);
    bpmSlider.setEnabled (on);
    bpmParam.setEnabled (on);
}

void MixControls::timerCallback()
{
    const double t = sharedTempo();
    const double v = bpmParam.getValueObject() != nullptr ? bpmParam.getValueObject()->getValue() : 0.0;
    // A host tempo the knob cannot hold (outside its range or with a fraction) is pushed once;
    // the knob then keeps the nearest value it can hold until the host's tempo changes.
    if (t != v && syncButton.getToggleState() && t != echoedFrom)
    {
        bpmSlider.setValue (t);
        echoedFrom = t;
        if (auto* vo = bpmParam.getValueObject())
            echoedTempo = vo->getValue();
        repaint();
    }
}

void MixControls::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &bpmParam)
        return;
    const float a = bpmParam.getValueObject() != nullptr ? bpmParam.getValueObject()->getValue() : 0.0f;
    // While the rack follows the host, the knob's value that the panel itself set from the
    // host's tempo is no turn of the knob, even where it differs from that tempo.
    const bool ownEcho = processor->getFollowHost() && a == echoedTempo;
    // Following a host at 250, a knob value of 240 equals echoedTempo and only causes a repaint. A
    // turn to 120 matches neither and takes the tempo over. A value equal to the shared tempo
    // sends no request, so the two directions do not chase each other.
    if ((double) a != sharedTempo() && ! ownEcho)
    {
        processor->setFollowHost (false);
        processor->getTransport().requestTempo ((double) a);
        // The notification makes the button run syncClicked, which enables the tempo controls
        // again.
        syncButton.setToggleState (false, juce::sendNotification);
    }
    repaint();
}

void MixControls::syncClicked()
{
    const bool s = syncButton.getToggleState();
    // Following is switched on before the knob is written, because changeListenerCallback
    // recognises the panel's own write only while the host is followed.
    processor->setFollowHost (s);
    if (s)
    {
        const auto t = (float) sharedTempo();
        bpmSlider.setValue (t);
        echoedFrom = t;
        if (auto* vo = bpmParam.getValueObject())
        {
            echoedTempo = vo->getValue();
            if (vo->getValue() != t)
                pushTempo (t);
        }
    }
    setTempoControlsEnabled (! s);
}

void MixControls::tapClicked()
{
    const double now = platform::get().millisecondCounterHiRes();
    // Taps work in pairs, and a lastTap of 0 means that none is pending. The first tap only stores
    // the time and colours the button.
    if (lastTap == 0.0)
    {
        lastTap = now;
        tapButton.setColour (StyleSheet::widgetColourId, juce::Colours::blue);
        tapButton.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
        repaint();
        return;
    }
    // Two taps 500 ms apart give 60000 / 500 = 120. The limits also cover extremes: a zero
    // interval ends at 300 and a 10 second gap at 20.
    const auto bpm = (float) juce::jlimit (20.0, 300.0, 60000.0 / (now - lastTap));
    processor->getTransport().requestTempo ((double) bpm);
    lastTap = 0.0;
    tapButton.setColour (StyleSheet::widgetColourId, juce::Colours::grey);
    tapButton.setColour (juce::TextButton::buttonColourId, juce::Colours::grey);
    tapButton.repaint();
    repaint();
}

void MixControls::loopClicked (int bars)
{
    // fractionFor uses this as the loop length. The three buttons then act as one choice, set
    // without notification so their onClick handlers do not run again.
    processor->loopBars = bars;
    oneBarButton.setToggleState (bars == 1, juce::dontSendNotification);
    twoBarsButton.setToggleState (bars == 2, juce::dontSendNotification);
    fourBarsButton.setToggleState (bars == 4, juce::dontSendNotification);
}

void MixControls::clearClicked()
{
    // Overwrites entries instead of removing them, so recordedEngage keeps its length: engage goes
    // to off and both axes to the middle.
    for (int i = 0; i < processor->recordedEngage.size(); ++i)
    {
        processor->recordedEngage.set (i, 0.0f);
        processor->recordedX.set (i, 0.5f);
        processor->recordedY.set (i, 0.5f);
    }
}

void MixControls::resized()
{
    // Later positions are read from bounds set earlier, so the order of the calls matters. The
    // indicator ends at 372, which puts the recording buttons at 376 to 406 and the X/Y knobs at
    // 435.
    const int W = getWidth();
    gainSlider.setBounds (50, 15, 80, 80);
    mixSlider.setBounds (50, 100, 80, 80);
    outputMeter.setBounds (W - 60, 20, 50, 155);
    bpmSlider.setBounds (20, 215, 80, 80);
    tapButton.setBounds (110, bpmSlider.getBottom() - 20, 45, 20);
    syncButton.setBounds (155, bpmSlider.getBottom() - 20, 45, 20);
    recLoopIndicator.setBounds (15, 365, W - 30, 7);
    recAutoButton.setBounds (15, recLoopIndicator.getBottom() + 4, 40, 30);
    clearButton.setBounds (55, recAutoButton.getY(), recAutoButton.getWidth(), recAutoButton.getHeight());
    clearButton.getProperties().set ("square", true);
    const int bw = juce::jmax (clearButton.getWidth() - 10, 0), bh = juce::jmax (clearButton.getHeight() - 10, 0);
    oneBarButton.setBounds (120, clearButton.getY() + 5, bw, bh);
    twoBarsButton.setBounds (oneBarButton.getRight(), oneBarButton.getY(), bw, bh);
    fourBarsButton.setBounds (twoBarsButton.getRight(), oneBarButton.getY(), bw, bh);
    const int yc = (int) ((float) recAutoButton.getBottom() + 4.0f + 25.0f);
    // Side by side, clear of each other and of the engage button: the knobs stay 60 high.
    xSlider.setBounds (10, yc, 62, 60);
    xSlider.forceRotary = true;
    ySlider.setBounds (xSlider.getRight(), yc, 62, 60);
    ySlider.forceRotary = true;
    engageButton.setBounds (140, yc + 15, 60, 40);
}

void MixControls::paint (juce::Graphics& g)
{
    const int W = getWidth();
    g.setColour (findColour (StyleSheet::widgetColourId).withBrightness (0.15f));
    g.fillRoundedRectangle (15.0f, (float) (bpmSlider.getY() - 10), (float) (W - 30), (float) (bpmSlider.getHeight() + 30), 15.0f);
    // Squares off the top corners: the strip is as high as the corner radius, so only the bottom
    // of the panel stays rounded.
    g.fillRect (15, bpmSlider.getY() - 10, W - 30, 15);

    g.setColour (findColour (StyleSheet::displayColourId));
    // As wide as the Tap and Sync buttons together, and ending at 275, exactly where they begin.
    const juce::Rectangle<int> R (tapButton.getX(), bpmSlider.getY() + 10, 2 * tapButton.getWidth(), bpmSlider.getHeight() - 30);
    g.fillRect (R);
    g.setFont (juce::Font (50.0f));
    g.setColour (findColour (StyleSheet::secondaryTextColourId));
    // Shows the transport's tempo and not the knob's, so a host tempo outside the knob's range
    // still reads correctly.
    g.drawFittedText (juce::String (sharedTempo()), R, juce::Justification::centred, 1);

    g.setFont (juce::Font (14.0f, juce::Font::italic));
    const std::pair<const char*, int> headers[] = { { "Mix", gainSlider.getY() - 2 },
                                                    { "BPM", bpmSlider.getY() - 12 },
                                                    { "Automate", recAutoButton.getY() - 12 },
                                                    { "Controls", xSlider.getY() - 4 } };
    g.setColour (findColour (StyleSheet::accentTextColourId).withAlpha ((juce::uint8) 0xBF));
    for (auto& [text, y] : headers)
    {
        // Keeps the rule's width of W - 30 above zero on a very narrow panel.
        if (W - 15 > 15)
            g.fillRect (15, y, W - 30, 1);
        g.drawText (text, 15, y - 14, W - 15, 15, juce::Justification::centredLeft, true);
    }
}
