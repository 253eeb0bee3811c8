#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"
#include "ui/KV_Slider.h"

#include <memory>
#include <vector>

class FFTGraphView;
class GraphicEQProcessor;

/** The graphic equaliser's editor: 31 gain bars side by side over the output spectrum, the
    equaliser's response drawn over them, and the gains drawn with the mouse (a press or drag
    sets the bar under the pointer to the pointer's height). Made by
    GraphicEQProcessor::createNativeUI; the processor must outlive it. */
class GraphicEQUI : public ColorShiftingComponent,
                    private juce::Timer
{
public:
    /** A band's bar: the band's level as a filled column; the editor handles the mouse. */
    class EQSlider : public KV_Slider
    {
    public:
        using KV_Slider::KV_Slider;
        void mouseDown (const juce::MouseEvent&) override {}
        void mouseDrag (const juce::MouseEvent&) override {}
        void paint (juce::Graphics& g) override;
    };

    explicit GraphicEQUI (GraphicEQProcessor& processor);
    ~GraphicEQUI() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The band a point at x (editor coordinates) falls on, 0..30. */
    int bandAt (float x) const noexcept;
    /** The normalised value a pointer at y (editor coordinates) sets: the bar's top under it. */
    float valueAt (float y) const noexcept;

    /** Recomputes the response curve from the processor's parameters (message thread). */
    void refreshCurve();
    /** The curve's frequencies and levels in dB, one point per pixel column of the display. */
    const std::vector<float>& curveFrequencies() const noexcept { return frequencies; }
    const std::vector<float>& curveDecibels() const noexcept { return decibels; }
    /** The curve as drawn: x on the analyser's mel axis, y where a bar at that level ends. */
    juce::Path curvePath() const;

    GraphicEQProcessor& processor;
    std::unique_ptr<FFTGraphView> spectrumView;
    juce::OwnedArray<EQSlider> sliders;

private:
    void timerCallback() override;
    void handleMouse (const juce::MouseEvent& e);
    void endGesture();
    juce::Rectangle<int> displayArea() const noexcept { return getLocalBounds().reduced (4); }

    std::vector<float> frequencies, decibels;
    std::vector<float> lastState;
    MidiParam* gestureParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQUI)
};
