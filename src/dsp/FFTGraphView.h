#pragma once

#include <JuceHeader.h>

class FFTProcessor;

/** Draws the spectrum measured by one FFTProcessor as a glowing curve that leaves a fading,
    drifting trail. Message thread only; the analyser must outlive the view. Transparent to
    the mouse. */
class FFTGraphView : public juce::Component,
                     private juce::Timer
{
public:
    explicit FFTGraphView (FFTProcessor* processor);
    ~FFTGraphView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override { resized(); }

    /** The number of display points for a width. */
    static int pointCountForWidth (int width);

    FFTProcessor* processor = nullptr;
    juce::Image trailImage;
    std::unique_ptr<juce::Graphics> trailGraphics;
    juce::Path spectrumPath;
    juce::ColourGradient fillGradient;
    float level = 0.0f;
    float maxLevel = 100.0f;
    bool active = false;
    /** Alpha factor applied to the whole trail at every paint. */
    float trailFade = 0.85f;

    void timerCallback() override;

private:
    void analyseFrame (int points);
    void fadeTrail();
    void desaturateTrail();
    void driftTrail (int dx, int dy);

    juce::HeapBlock<float> transformInput;
    int transformInputSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
