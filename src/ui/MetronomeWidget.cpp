/*
 * Shows and sets the tempo of one transport and draws its current bar as a growing row of blocks.
 * Label, tap button and display all reach the playhead through transport(), which asks for it anew
 * each time, so they stay on the same one when the source's answer changes. Typed and tapped
 * tempos take the same path: limitTempo(), then requestTempo(). Two 50 ms timers do the polling,
 * one repainting the display, the other refreshing the label and dropping a stale first tap.
 * tapStart links the two taps; 0 means none is pending.
 */
#include "ui/MetronomeWidget.h"

#include "platform/Platform.h"
#include "ui/Style.h"

MetronomeDisplay::MetronomeDisplay() = default;
MetronomeDisplay::~MetronomeDisplay() = default;

int MetronomeDisplay::beatInBar (double ppq, bool hasPosition, int numerator)
{
    if (numerator <= 0)
        return -1; // no bar to divide
    const int beat = hasPosition ? (int) (float) ppq : 0;
    return beat % numerator;
}

void MetronomeDisplay::paint (juce::Graphics& g)
{
    const auto pos = (transport ? transport() : sharedData->playHead).getPublishedPosition();
    // A tempo published as exactly 0 leaves the display empty; a tempo that is not published at
    // all does not stop the drawing.
    if (auto bpm = pos.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return;

    const int n = pos.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {}).numerator;
    const auto ppq = pos.getPpqPosition();
    const int r = beatInBar (ppq.orFallback (0.0), ppq.hasValue(), n);
    auto c = findColour (StyleSheet::accentColourId);
    if (r < 0)
        return;

    // The return above has already caught n <= 0, so this cannot divide by zero.
    const float b = (float) getWidth() / (float) n;
    const bool light = getLookAndFeel().findColour (StyleSheet::tintColourId).getBrightness() >= 0.5f;
    for (int i = 0; i <= r; ++i)
    {
        // c carries over from block to block, so each one is a little further round in hue and
        // darker than the one before.
        c = c.withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
        const juce::Rectangle<float> block (b * (float) i, 0.0f, b - 1.0f, (float) getHeight());
        g.setColour (c);
        g.fillRect (block);
        if (light)
        {
            g.setColour (c.withMultipliedBrightness (0.5f));
            g.drawRect (block, 1.0f);
        }
    }
}

//==============================================================================
MetronomeWidget::MetronomeWidget()
{
    tempoLabel.setText ("120", juce::dontSendNotification);
    tempoLabel.setEditable (true, false, false);
    tempoLabel.addListener (this);
    addAndMakeVisible (tempoLabel);

    tapButton.setButtonText ("Tap");
    tapButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    tapButton.setColour (juce::TextButton::buttonColourId, findColour (StyleSheet::backgroundColourId));
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::textColourId));
    tapButton.addListener (this);
    addAndMakeVisible (tapButton);

    // Capturing this is sound because display is a member and is destroyed with the widget.
    display.transport = [this]() -> CustomPlayHead& { return transport(); };
    addAndMakeVisible (display);
    display.startTimer (50);
    startTimer (50);
}

MetronomeWidget::~MetronomeWidget()
{
    tapButton.removeListener (this);
    tempoLabel.removeListener (this);
}

CustomPlayHead& MetronomeWidget::transport()
{
    if (transportSource)
        if (auto* t = transportSource())
            return *t;
    return sharedData->playHead;
}

float MetronomeWidget::limitTempo (double bpm)
{
    return (float) juce::jlimit (20.0, 300.0, bpm);
}

void MetronomeWidget::setTapColours (bool armed)
{
    tapButton.setColour (juce::TextButton::buttonColourId,
                         armed ? juce::Colours::gold : findColour (StyleSheet::panelColourId));
    tapButton.setColour (juce::TextButton::textColourOffId,
                         armed ? juce::Colours::black : findColour (StyleSheet::textColourId));
}

void MetronomeWidget::buttonClicked (juce::Button* b)
{
    if (b != &tapButton)
        return;

    const double now = platform::get().millisecondCounterHiRes();
    if (tapStart == 0.0)
    {
        tapStart = now;
        setTapColours (true);
        return;
    }

    const double interval = now - tapStart;
    // Two taps 500 ms apart give 1 / (500 / 60000) = 120 bpm. Taps with the same time stamp would
    // divide by zero, so they count as 300, the upper limit.
    const double bpm = interval > 0.0 ? 1.0 / (interval / 60000.0) : 300.0;
    transport().requestTempo ((double) limitTempo (bpm));
    tapStart = 0.0;
    setTapColours (false);
}

void MetronomeWidget::labelTextChanged (juce::Label* l)
{
    if (l != &tempoLabel)
        return;
    // Text without a leading number reads as 0 and so requests 20 bpm.
    transport().requestTempo ((double) limitTempo (tempoLabel.getText().getDoubleValue()));
}

void MetronomeWidget::timerCallback()
{
    const double bpm = transport().getRequestedOrPublishedTempo();
    if (bpm != shownTempo)
    {
        shownTempo = bpm;
        tempoLabel.setText (juce::String ((int) shownTempo), juce::dontSendNotification);
    }

    // A first tap lapses after 2 seconds, so the slowest tempo that can be tapped is about 60000 /
    // 2000 = 30 bpm, although typing goes down to 20.
    if (tapStart != 0.0 && platform::get().millisecondCounterHiRes() - tapStart > 2000.0)
    {
        tapStart = 0.0;
        setTapColours (false);
    }
}

void MetronomeWidget::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    g.setColour (findColour (StyleSheet::panelColourId));
    g.drawRect (getLocalBounds(), 1);
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText ("BPM", juce::Rectangle<int> (3, 0, 25, getHeight()), juce::Justification::left, true);
}

void MetronomeWidget::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    tapButton.setBounds (25, 2, 30, (int) (h - 4.0f));
    tempoLabel.setBounds (tapButton.getRight(), 3, 40, (int) (h - 6.0f));
    // 95 is the sum of the button's offset and the two fixed widths before the display (25 + 30 +
    // 40); 3 is the margin on the right.
    display.setBounds (tempoLabel.getRight(), 4, (int) (w - 95.0f - 3.0f), (int) (h - 8.0f));
}
