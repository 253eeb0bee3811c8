#pragma once

#include "services/MySharedData.h"

#include <JuceHeader.h>
#include <functional>

/** The beats of the current bar as a row of blocks, from the transport its widget shows. */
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

    /** The transport shown (set by the widget that holds the display); unset, the
        process-wide one. */
    std::function<CustomPlayHead&()> transport;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeDisplay)
};

/** The tempo control of the editor bar: shows the tempo of the edited plug-in's transport (its
    rack's), sets it by typing or by two taps on "Tap", and shows the beats of the bar. It reads
    what the transport's audio callback publishes and hands a new tempo to that callback, which
    takes it at its next block. Message thread. */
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

    /** Where the widget finds the transport it shows and sets: asked on every use, since an
        effect may move to another rack. Unset, or answering null, the process-wide one. */
    void setTransportSource (std::function<CustomPlayHead*()> source) { transportSource = std::move (source); }
    CustomPlayHead& transport();

    juce::Label tempoLabel;
    juce::TextButton tapButton;
    MetronomeDisplay display;

private:
    void setTapColours (bool armed);

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::function<CustomPlayHead*()> transportSource;
    double shownTempo = 120.0;
    double tapStart = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};
