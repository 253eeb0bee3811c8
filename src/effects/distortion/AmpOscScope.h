#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"

#include <memory>

class OverdriveProcessor;

/** The overdrive's amplitude scope: the last 300 values of the effect's scope queue (one in ten
    output samples) drawn as a glowing trace into a persistent image whose earlier traces fade
    and drift a little at every paint, by a slow random walk the timer moves every 50 ms. The
    louder the output, the brighter and more saturated the trace and the faster the fading.
    The processor must outlive the scope; the scope is the queue's only reader. */
class AmpOscScope : public ColorShiftingComponent,
                    public juce::Timer
{
public:
    explicit AmpOscScope (OverdriveProcessor* processor = nullptr);
    ~AmpOscScope() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int ringSize = 300;
    /** The farthest the trail drifts at one paint, in pixels either way. */
    static constexpr float maxDrift = 3.0f;

    /** The trace's path for the ring's values: two empty starts at (0, 1.1) and (0, -1.1),
        which keep the vertical extent at least -1.1..1.1, then (i, ring[i]) for every i. */
    static juce::Path tracePath (const juce::Array<float>& ring);
    /** The transform that maps the path onto an image of w x h: x across the whole width, y
        from 5 % to 95 % of the height (the smallest value at the top). */
    static juce::AffineTransform traceTransform (juce::Rectangle<float> pathBounds, int w, int h);

    OverdriveProcessor* processor = nullptr;
    juce::Image trailImage { juce::Image::ARGB, 500, 100, true };
    std::unique_ptr<juce::Graphics> trailGraphics;
    float driftX = 0.0f, driftY = 0.0f;
    float fadeBias = 0.8f;
    float driftAmount = 0.0f;
    juce::Random random { juce::Time::currentTimeMillis() };
    juce::Array<float> ring;
    int writeIndex = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpOscScope)
};
