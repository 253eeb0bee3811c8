#pragma once

#include <JuceHeader.h>

#include "services/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <functional>
#include <memory>

class LockFreeQueue;
class MidiParam;

/** The stereo scope: every pair of left and right samples is a point (left across, right down),
    the points of a batch are joined into a trace coloured by the signal level, and the trace
    is burnt into a persistent picture that fades, slowly rotates and zooms on its own, like a
    drifting phosphor tunnel. The drift runs only on the first beat of each bar of the
    transport its effect runs on (always when no time signature is known), as that
    transport's audio callback publishes it.

    It reads two queues that the audio thread fills (it is their only reader) on a 50 ms timer;
    a tick waits for at least 20 samples. With two parameters attached it is also an XY control:
    a press or drag sets xParam from x / width and yParam from 1 - y / height, and a ring marks
    their values. Message thread only. */
class Goniometer : public ColorShiftingComponent,
                   public juce::Timer
{
public:
    Goniometer (LockFreeQueue* left, LockFreeQueue* right);
    ~Goniometer() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** The drift's random steps come from this generator; seeding it makes the drift repeatable. */
    void setRandomSeed (juce::int64 seed) { random.setSeed (seed); }

    /** Where a sample pair lands on a trail image of width w and height h. */
    static juce::Point<int> pointFor (float left, float right, int w, int h) noexcept;
    /** The level of a pair on a 0..1 scale: 0 at -100 dB and below, 1 at 0 dB. */
    static float levelOf (float left, float right) noexcept;
    /** True when the picture may drift at this position (first beat of a bar, or no metre). */
    static bool driftAllowed (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** Where the scope finds its effect's transport (its rack's): asked on every tick, since an
        effect may move to another rack. Unset, or answering null, the process-wide one. */
    std::function<CustomPlayHead*()> transportSource;

    /** The trail picture (tests look at it). */
    const juce::Image& getTrailImage() const noexcept { return trailImage; }

    juce::SharedResourcePointer<MySharedData> sharedData;
    LockFreeQueue* leftQueue = nullptr;
    LockFreeQueue* rightQueue = nullptr;
    juce::Array<float> leftSamples, rightSamples;
    float level = 0.0f;
    /** Set both or neither, right after construction. */
    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;
    float zoom = 1.05f;
    float rotation = 0.0f;
    float fade = 0.75f;

private:
    void drift();
    void fadeTrail();
    void plotBatch (int n);
    void setParams (const juce::MouseEvent& e, bool clamp, bool beginGestures);
    /** Copies the trail's pixels into copy (made again only when the trail's size changed). */
    void copyInto (juce::Image& copy) const;

    juce::Image trailImage;
    std::unique_ptr<juce::Graphics> trailGraphics;
    juce::Image feedbackImage; // the copy of the trail that is drawn back onto it
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};
