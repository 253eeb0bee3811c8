#pragma once

#include <JuceHeader.h>

#include "params/minBlepGenerator.h"
#include "params/LockFreeQueue.h"

/** The oscillator state shared by every modulation source: one phase moved by an angle
    increment per sample, six waveforms read at a phase, a phase warp ("skew"), a master and a
    tone rate for hard sync, volume and pan, a ramped phase offset, band-limited step
    corrections, a two-pole high-pass filter's coefficients and a queue of values for a
    waveform display.

    Control-rate users (the parameter automator) call moveAngleForward() once per block and
    read getValueAt(); the audio-rate user (the LFO processor) runs its own per-sample loop over
    these fields. Angles are in radians, increments in radians per sample.

    One thread at a time runs and sets up a generator: its owner hands setting changes to the
    thread that runs it (the automator and the LFO apply them, and a loaded scene, at the start
    of a block); the wave type and the stereo switch are atomics, the display queue is the
    channel to the message thread and highPassLock guards the filter fields. */
class WaveGenerator
{
public:
    enum WaveType
    {
        sine = 0,
        fallingSaw = 1,
        risingSaw = 2,
        triangle = 3,
        square = 4,
        randomWalk = 5,
        numWaveTypes = 6
    };

    WaveGenerator();

    /** The waveform value at a phase in [0, 2pi). Only the random walk changes state. */
    float getValueAt (float angle) noexcept;

    /** The sine waveform's value at a phase (what getValueAt gives for it), inline for the
        per-sample loops: the table read by straight lines between its entries. */
    static float sineAt (float a) noexcept
    {
        const int size = sinArray.size();
        if (size == 0)
            return 0.0f;
        const float x = (float) size * a / juce::MathConstants<float>::twoPi;
        // Phases within one cycle (the usual case): the entry by truncation, which is the
        // floor there, with no division.
        float whole;
        int i;
        if (x >= 0.0f && x < (float) size)
        {
            i = (int) x;
            whole = (float) i;
        }
        else
        {
            whole = std::floor (x);
            i = (int) whole % size;
            if (i < 0)
                i += size;
        }
        const int j = i + 1 < size ? i + 1 : 0;
        const float t = x - whole;
        const float si = sinArray.getUnchecked (i);
        return si + t * (sinArray.getUnchecked (j) - si);
    }

    /** The phase warp: a + skew cos(a), wrapped into [0, 2pi). */
    static float warpAngle (float angle, float skewAmount) noexcept;

    /** Advances the phase of a control-rate user by a block, pushing a display value for every
        20 samples and moving both ramps on. */
    void moveAngleForward (int numSamples) noexcept;

    /** Sets the waveform (0 to 5) and drops pending corrections. */
    void setWaveType (int type);

    /** Applies a base increment d: master = masterPitchOffset d, tone = toneMultiplier d,
        effective = tone times the rate ramp's current value. */
    void setAngleDelta (float baseDelta) noexcept;

    /** Prepares for a sample rate: display queue, ramps, the 5 Hz high-pass and the
        correction tables. Reallocates: only while the audio thread does not run the generator
        (its owner preparing). */
    void setSampleRate (double newSampleRate);

    /** Ramps the phase offset (radians) to a new target unless it is already there. */
    void setPhaseOffset (float radians) noexcept;

    /** Coefficients of the two-pole high-pass in biquad form (a0 normalised to 1). */
    struct HighPassCoefficients
    {
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    static HighPassCoefficients makeHighPass (float cornerHz, float sampleRateHz, float oneOverQ) noexcept;
    /** Sets the filter's coefficients under highPassLock. */
    void setHighPass (float cornerHz, float oneOverQ) noexcept;

    /** The settings a scene holds, as plain values. */
    struct Scene
    {
        int waveType = sine;
        float masterPitchOffset = 1.0f;
        float volume = 1.0f;
        float pan = 0.5f;
        float skew = 0.0f;
        float blepOvertoneDepth = 64.0f;
        float phaseTarget = 0.0f;
        bool stereo = false;
        bool hardSync = true;
        float toneMultiplier = 1.0f;

        /** The settings of a scene node. Scenes come from presets of other users: a value that
            is not a finite number, or lies outside what the field can hold, falls back to its
            default; volume, pan, skew and the phase target missing from the node keep those
            of current. */
        static Scene read (const juce::ValueTree& node, const Scene& current);
        void write (juce::ValueTree node) const;
    };

    /** The settings the generator has now. */
    Scene getScene() const;
    /** Takes a scene's settings (hard sync always on), but for the wave type and the stereo
        switch: those are atomics that editors set too, which callers set where they hand the
        scene over (the wave type with setWaveType, on a thread that may take its lock). */
    void applyScene (const Scene& scene) noexcept;

    /** The scene properties, read from and written to the node given. */
    void loadScene (juce::ValueTree tree);
    void saveScene (juce::ValueTree tree) const;

    //==========================================================================
    MinBlepGenerator minBlep;
    float blepOvertoneDepth = 128.0f;
    float masterAngleDelta = 0.0f;
    float masterPitchOffset = 1.0f;
    float masterAngle = 0.0f;
    float angleDelta = 0.0f;
    float toneMultiplier = 1.0f;
    float angle = 0.01f;
    float warpedAngle = 0.0f;
    float lastValue = 0.0f;
    float lastDelta = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> rateRamp;
    float effectiveAngleDelta = 0.1f;
    float volume = 1.0f;
    float pan = 0.5f;
    float lastGain = 0.0f;
    float skew = 0.0f;
    float sampleRate = 44100.0f;
    juce::Array<float> outputBuffer;
    LockFreeQueue graphQueue;
    int graphCounter = 0;
    /** The wave graphs open on this generator (each counts itself in and out, message thread). */
    std::atomic<int> openGraphs { 0 };
    /** Set by an embedder whose generator an editor rarely shows: moveAngleForward then makes
        the display values only while a graph is open (the phase moves the same either way). */
    bool graphValuesOnlyWhileShown = false;
    /** The right channel inverted. Set by the embedders' parameter reactions on their threads
        while the audio thread reads it. */
    std::atomic<bool> stereo { false };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> phaseOffset;
    bool hardSync = true;
    juce::SpinLock highPassLock;
    HighPassCoefficients highPassCoefficients;
    float highPassState[2] = { 0.0f, 0.0f };
    bool highPassReady = false;
    /** Set by editors on the message thread while the audio thread reads it. */
    std::atomic<int> waveType { square };

    /** Samples between two display values. */
    static constexpr int graphInterval = 20;

    /** One cycle of a sine, 100 values, shared by every generator. */
    static juce::Array<float> sinArray;

private:
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE (WaveGenerator)
};
