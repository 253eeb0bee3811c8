#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"

class CompressorProcessor;

/** The static curve of one compressor, with the side the gain computer acts on tinted, a
    fading trail of the operating point, the detector level bar and axis marks. Dragging sets
    the threshold (vertical) and the ratio (horizontal). Its timer has the compressor rebuild
    the curve after a change. The compressor must outlive the graph. */
class DynamicsCurveGraph : public ColorShiftingComponent,
                           public juce::Timer
{
public:
    explicit DynamicsCurveGraph (CompressorProcessor* processor);
    ~DynamicsCurveGraph() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    CompressorProcessor* processor;
    juce::Image trailImage;
    std::unique_ptr<juce::Graphics> trailGraphics;

private:
    void setFromMouse (const juce::MouseEvent& e);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsCurveGraph)
};

/** The scrolling record of one compressor's first detector channel: detector level, level
    after the gain and the gain itself, drawn right to left as the audio thread delivers them.
    Dragging sets the threshold; the handle in the top-right corner sets the history rate. */
class HistoryGraph : public ColorShiftingComponent,
                     public juce::Timer
{
public:
    explicit HistoryGraph (CompressorProcessor* processor);
    ~HistoryGraph() override;

    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** The handle that sets how many history points per second the compressor delivers. */
    class ZoomButton : public juce::Component
    {
    public:
        explicit ZoomButton (CompressorProcessor* processor);
        ~ZoomButton() override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        CompressorProcessor* processor;
        float startRate = 0.0f;
    };

    CompressorProcessor* processor;
    juce::Image historyImage;
    std::unique_ptr<juce::Graphics> historyGraphics;
    juce::Array<float> inputValues, outputValues, gainValues;
    int numPoints = 500;
    int writeIndex = 0;
    float lastInput = 100.0f, lastOutput = 100.0f, lastGain = 100.0f;
    ZoomButton zoomButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};
