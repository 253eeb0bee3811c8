#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"
#include "ui/WaveGeneratorUI.h"

#include <memory>

class KV_Slider;
class MidiParam;
class MySharedData;
class RingModProcessor;

/** A polar scope of the ring modulator's signal drawn as fading, rotating and zooming trails
    into a 600 x 600 picture, and an XY pad: across sets the carrier's rate, up the effect's
    Mix. The drift of the trails' fade, colour, zoom and rotation moves only on the first beat
    of a bar while the host plays. Reads the processor's scope queue on a 40 ms timer (its only
    reader). Message thread only. */
class CircleScope : public ColorShiftingComponent,
                    public juce::Timer
{
public:
    CircleScope (RingModProcessor* processor, MidiParam* rate, MidiParam* mix);
    ~CircleScope() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override { repaint(); }

    /** The normalised rate and mix a press at (x, y) of a scope of size w x h sets. */
    static juce::Point<float> padValuesAt (float x, float y, int w, int h) noexcept;
    /** Where the marker is drawn for the rate and mix: kept whole inside the scope; a press
        there gives the same values. */
    juce::Point<float> markerCentre() const;
    /** The marker's outer radius (its circle and outline). */
    static constexpr float markerRadius = 5.65f;

    juce::Image trailImage { juce::Image::ARGB, 600, 600, true };
    MidiParam* rateParam = nullptr;
    MidiParam* mixParam = nullptr;
    float polarAngle = 0.0f;
    juce::SharedResourcePointer<MySharedData> sharedData;
    RingModProcessor* processor = nullptr;
    juce::Point<float> lastPoint;
    juce::Colour traceColour { juce::Colours::darkblue };
    juce::Array<float> samples;
    juce::AffineTransform imageTransform;
    float hueDrift = 0.0f;
    float saturation = 0.3f;
    float rotationStep = 0.03f;
    float trailFade = 0.75f;
    float zoomStep = 0.03f;
    float angleStep = 0.2f;
    /** Values taken from the queue by the last paint. */
    int lastCount = 0;

private:
    void drift (float y);
    float nextRandom();
    void fadeAndMoveTrails();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleScope)
};

/** The ring modulator's editor: the circle scope with the Mix bar on its left and the carrier
    rate bar under it, the carrier's display with its skew, phase, tone and tone depth knobs,
    one switch per stage (flanger, chorus, filter) and each stage's mix, rate and third knob
    below its switch. Made by RingModProcessor::createNativeUI; the processor must outlive it. */
class RingModUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ChangeListener
{
public:
    explicit RingModUI (RingModProcessor* processor);
    ~RingModUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Shows the carrier's wave type and each stage's switch, and greys out the knobs of the
        stages that are off. */
    void refreshUI();

    RingModProcessor* processor = nullptr;
    std::unique_ptr<WaveGeneratorGraph> carrierGraph;
    std::unique_ptr<CircleScope> circleScope;
    juce::TextButton flangerButton { "Flanger" }, chorusButton { "Chorus" }, filterButton { "Filter" };
    juce::OwnedArray<KV_Slider> sliders;

private:
    struct Stage
    {
        juce::TextButton* button;
        int enableIndex;
        int firstSlider;
    };
    std::array<Stage, 3> stages() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModUI)
};
