#pragma once

#include <JuceHeader.h>

#include "effects/dynamics/CompressorGraphs.h"
#include "effects/filters/AutoFilterUI.h"
#include "ui/ChannelLevels.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KV_Slider.h"
#include "ui/KV_buttons.h"

#include <atomic>
#include <functional>

class CompressorProcessor;

/** The compressor's editor: the gain history as a half-transparent backdrop behind the
    threshold, ratio, attack and release knobs, the input and output meters with the pre- and
    post-gain sliders, the transfer curve with threshold and ratio sliders along its edges, the
    detector filter's response with its switch, frequency and resonance, the mode and routing
    buttons, the three output shapers with their activity lamp, the sidechain chooser, the
    listen switch and three rows of levels. */
class CompressorUI : public ColorShiftingComponent,
                     public juce::ChangeListener
{
public:
    explicit CompressorUI (CompressorProcessor* processor);
    ~CompressorUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Brings every control that mirrors non-parameter state or depends on a switch up to date. */
    void refreshUI();

    /** A row of two levels in dB under a caption (the component's name). */
    class RMSLabel : public juce::Component,
                     public juce::Timer
    {
    public:
        /** levelOf (channel) gives channel 0's and 1's linear levels. */
        explicit RMSLabel (std::function<float (int)> levelOf);
        ~RMSLabel() override;
        void paint (juce::Graphics& g) override;
        void timerCallback() override { repaint(); }
        std::function<float (int)> levelOf;
    };

    /** The lamp that lights while the output shaper changes the level. */
    class ShaperLED : public juce::Component,
                      public juce::Timer
    {
    public:
        explicit ShaperLED (const std::atomic<float>* level);
        ~ShaperLED() override;
        void paint (juce::Graphics& g) override;
        void timerCallback() override { repaint(); }
        const std::atomic<float>* level;
    };

    /** A two-channel level meter with the slider of a gain parameter over it. */
    class LevelMeter : public ColorShiftingComponent,
                       public juce::Timer
    {
    public:
        LevelMeter (const juce::String& name, const ChannelLevels& levels);
        ~LevelMeter() override;
        void addSliderParam (MidiParam* param);
        void paint (juce::Graphics& g) override;
        void resized() override;
        void timerCallback() override { repaint(); }

        const ChannelLevels& levels;
        std::unique_ptr<KV_Slider> slider;
        float held[2] {};
    };

    CompressorProcessor* processor;
    juce::OwnedArray<KV_Slider> sliders;
    std::unique_ptr<DynamicsCurveGraph> curveGraph;
    HistoryGraph history;
    LevelMeter inMeter, outMeter;
    KV_Button autoReleaseButton, feedbackButton, peakButton, detectorEqButton, autoMakeupButton;
    juce::TextButton softButton, tradButton, tapeButton;
    juce::TextButton compressButton, expandButton, upButton, downButton;
    juce::TextButton midByMidButton, midBySideButton, sideByMidButton, sideBySideButton;
    juce::TextButton stereoModeButton;
    ShaperLED shaperLed;
    RMSLabel inLabel, outLabel, grLabel;
    juce::TextButton auditionButton;
    KV_Slider ratioSlider, thresholdSlider;
    juce::ComboBox sidechainBox;
    std::unique_ptr<BrickWallChart> detectorChart;

    KV_Slider* sliderFor (int index) { return sliders[index]; }

private:

    void setMode (int newMode);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorUI)
};

/** Draws one section heading of the compressor's editor. */
void paintHeader2 (juce::Graphics& g, juce::Component* c, juce::String text, juce::Rectangle<float> r);
