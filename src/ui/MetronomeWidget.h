#pragma once

#include "services/MySharedData.h"

#include <JuceHeader.h>

/** The beats of the current bar as a row of blocks, from the shared play head. */
class MetronomeDisplay : public juce::Component,
                         public juce::Timer
{
public:
    MetronomeDisplay();
    ~MetronomeDisplay() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }

    /** The index of the current beat in the bar for a quarter-note position and numerator
        (negative for a negative position); -1 for a numerator of 0 or less. */
    static int beatInBar (double ppq, bool hasPosition, int numerator);

private:
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeDisplay)
};

/** The tempo control of the editor bar: shows the shared play head's tempo, sets it by typing
    or by two taps on "Tap", and shows the beats of the bar. */
class MetronomeWidget : public juce::Component,
                        public juce::Timer,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    MetronomeWidget();
    ~MetronomeWidget() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void timerCallback() override;

    /** A tempo limited to 20 to 300 bpm, in single precision. */
    static float limitTempo (double bpm);

    juce::Label tempoLabel;
    juce::TextButton tapButton;
    MetronomeDisplay display;

private:
    void setTapColours (bool armed);
    juce::AudioPlayHead::PositionInfo& position() { return sharedData->playHead.position; }

    juce::SharedResourcePointer<MySharedData> sharedData;
    double shownTempo = 120.0;
    double tapStart = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};
