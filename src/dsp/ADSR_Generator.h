#pragma once

#include <JuceHeader.h>

#include "params/MidiParam.h"
#include "services/MySharedData.h"

#include <atomic>
#include <vector>

/** A curve from 0 to 1 over a length in milliseconds, sampled at whole milliseconds on demand
    and kept: entry i is the curve's value at i ms, -1 while not yet computed. A lookup between
    two entries interpolates them linearly.

    The cache belongs to the thread that runs the envelope (the audio thread, or the preparing
    one while no block runs): every entry a stage can need (10000 ms and the end point) is
    reserved at construction, so neither a lookup nor a length change allocates, and no lock is
    taken. */
class WaveformCacher
{
public:
    /** Entries for 0..10000 ms, the longest stage, and one beyond. */
    static constexpr int capacity = 10002;

    WaveformCacher();
    virtual ~WaveformCacher() = default;

    /** The curve at ms: 1.0 at or beyond the cache's last entry (the stage's final value). */
    float getCachedValueAt (float ms);
    /** Every entry is computed again when next needed. */
    void clearCache();
    /** The entries in use: never shrinks, at most capacity. */
    int getCacheSize() const noexcept { return size; }

    virtual float calculateValueAt (float ms) = 0;

protected:
    std::vector<float> cache;
    int size = 0;

    JUCE_DECLARE_NON_COPYABLE (WaveformCacher)
};

/** A quadratic Bezier curve from 0 to 1 whose middle control point has the height of its slope
    parameter's normalised value (0.5: a straight line; above bulges up, a fast start; below
    sags, a slow start), mirrored when inverted. */
class BezierCacher : public WaveformCacher
{
public:
    explicit BezierCacher (MidiParam* slope);

    /** Sets the curve's length and empties the cache, growing it to ceil(ms) + 1 entries. */
    void setEndPoint (float ms);
    float getEndPoint() const noexcept { return endPoint; }
    float calculateValueAt (float ms) override;

    MidiParam* slopeParam = nullptr;
    bool inverted = false;

private:
    float endPoint = 0.0f;
};

/** The attack-decay-sustain-release envelope of the envelope follower and the chance gate: a
    plain object with seven parameters that its embedder exposes through linked copies. It makes
    one level per audio block: the embedder starts a stage (triggerAttack, triggerRelease), and
    getValueAfter advances the envelope by the block's length.

    Parameters, in order: "Attack" (ms, 0.1..6000), "Decay" (ms, 0.1..5000), "Sustain" (dB,
    -80..0, -6 dB at the centre of the control), "Release" (ms, 1..5000), "Attack Slope",
    "Decay Slope", "Release Slope" (%, -100..100, 0 a straight line; a positive attack slope
    starts the attack slowly, positive decay and release slopes start those stages quickly).

    Threads: the envelope runs on the audio thread (getValueAfter, the triggers, the phase
    search). It takes the stage lengths, the sustain level and the slopes from the parameters
    itself at the start of each of those calls, whenever they changed, so nothing the message
    thread does touches its curves and it neither locks nor allocates. The change handler, on
    the message thread, only passes the parameters' change messages on (for the shape graph).
    currentValue, state, stageTime and active may be read from any thread. */
class ADSR_Generator : public juce::ChangeListener,
                       public juce::ChangeBroadcaster
{
public:
    ADSR_Generator();
    ~ADSR_Generator() override;

    enum State
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4
    };

    /** Ignored for rates of 0 or less. Re-reads the stage lengths and the sustain level from
        the parameters. Call while no block runs (the embedder's preparation). */
    void setSampleRate (int sampleRate);

    /** Advances by numSamples and returns the new level (0..1). Audio thread. */
    float getValueAfter (int numSamples);

    /** The time (ms) on the curve of the stage in state where the current level lies: 0 for an
        attack from level 0, the whole release for a release from 0. Set state first. */
    float calculatePhaseTimeFromEnv();

    /** The trigger protocol: an attack starts from level 0, a release continues from the
        current level. Audio thread. */
    void triggerAttack();
    void triggerRelease();

    void setDecay (float ms);
    void setRelease (float ms);

    /** Passes a parameter's change message on to this generator's listeners. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The sustain level a value of the Sustain parameter stands for in its units ("dB": 10^(v/20),
        0 at -100 dB or below; "%": v / 100; otherwise v), limited to 0..1. */
    static double sustainLevelFor (float value, const juce::String& units);

    /** Re-reads what changed in the parameters: stage lengths ("ms", or "meas" of the shared
        tempo), the sustain level, the slopes. Done by the calls above; public for embedders that
        change the parameters' ranges or units. */
    void followParameters();

    double getAttackTime() const noexcept { return attackTime; }
    double getDecayTime() const noexcept { return decayTime; }
    double getReleaseTime() const noexcept { return releaseTime; }
    double getSustainLevel() const noexcept { return sustainLevel; }

    juce::SharedResourcePointer<MySharedData> sharedData;

    // The parameters, in order (declared before the curves, which read the slopes).
    MidiParam attackParam, decayParam, sustainParam, releaseParam;
    MidiParam attackSlopeParam, decaySlopeParam, releaseSlopeParam;

    BezierCacher attackCurve { &attackSlopeParam }, decayCurve { &decaySlopeParam }, releaseCurve { &releaseSlopeParam };

    std::atomic<int> state { idle };
    /** Not used by the generator; the envelope follower consults it. */
    bool resetWhenSilent = true;
    std::atomic<double> currentValue { 0.0 };
    std::atomic<double> stageTime { 0.0 };
    /** The level at the last trigger; 1.0 once the decay begins. Not read by the generator. */
    double startLevel = 0.0;
    std::atomic<bool> active { false };
    /** True: attack, decay, sustain; false: the attack goes straight to sustain. */
    std::atomic<bool> useDecay { true };

private:
    double lengthInMs (const MidiParam& p) const;
    static void setLength (double& time, BezierCacher& curve, double ms);

    double attackTime = 1000.0, decayTime = 1000.0, releaseTime = 1000.0;
    double sustainLevel = 0.0;
    double sampleRate = 44100.0;

    // What followParameters last took from the parameters (NaN: not yet).
    float seenAttack = NAN, seenDecay = NAN, seenRelease = NAN, seenSustain = NAN;
    float seenAttackSlope = NAN, seenDecaySlope = NAN, seenReleaseSlope = NAN;
    double seenMeasureMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_Generator)
};
