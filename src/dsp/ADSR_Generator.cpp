/*
 * Steps an envelope level once per call, over stage curves that are computed only where they are
 * read. Each step first pulls in changed parameters as stage lengths, a sustain level or emptied
 * curves, then adds the elapsed milliseconds to the time in the stage and reads the level there,
 * moving to another stage once the length is used up. The triggers set the stage and then search
 * its curve for the time at which the present level lies. State, stage time and level carry over
 * from call to call, and the curve caches have no lock, so steps and triggers must not overlap.
 */
#include "dsp/ADSR_Generator.h"

#include <cmath>

namespace
{
// Limits in ms for a stage. The upper one needs ceil(10000) + 1 = 10001 cache entries, which fits
// the fixed capacity; raising it means raising that too. The lower one keeps a stage's end point
// above zero.
constexpr double shortestStage = 0.1, longestStage = 10000.0;

void setSkew (MidiParam& p, float skew)
{
    auto& props = p.getValueObject()->getActiveProps();
    props.fullRange.skew = skew;
    props.fullRange.symmetricSkew = false;
    props.currentRange.skew = skew;
    props.currentRange.symmetricSkew = false;
}

/** Range, units, skew, value at construction (in units) and reset default (normalised). */
void configure (MidiParam& p, float start, float end, const char* units, float skew, float value, float defaultValue)
{
    p.setRange (start, end);
    p.setUnits (units);
    setSkew (p, skew);
    p.getValueObject()->getDefaultProps().defaultValue = defaultValue;
    if (p.getCurrentValue() != value)
        p.getValueObject()->setValue (value);
}
} // namespace

//==============================================================================
WaveformCacher::WaveformCacher()
    : cache ((size_t) capacity, -1.0f)
{
}

float WaveformCacher::getCachedValueAt (float ms)
{
    // Written as a negation so that NaN, which fails every comparison, also becomes 0 and never
    // reaches the index conversion.
    if (! (ms >= 0.0f))
        ms = 0.0f;
    const int c = (int) std::ceil (ms);
    if (c + 1 >= size)
        return 1.0f;

    const int i = (int) ms;
    const float f = ms - (float) i;
    auto& a = cache[(size_t) i];
    // The -1 mark cannot collide with a real value, since the Bezier curve stays within 0..1.
    if (a == -1.0f)
        a = calculateValueAt ((float) i);
    auto& b = cache[(size_t) c];
    if (b == -1.0f)
        b = calculateValueAt ((float) c);
    return a + (b - a) * f;
}

void WaveformCacher::clearCache()
{
    std::fill (cache.begin(), cache.begin() + size, -1.0f);
}

//==============================================================================
BezierCacher::BezierCacher (MidiParam* slope)
    : slopeParam (slope)
{
}

// The old entries belong to the old length, so they go even when the size stays. A length of 50 ms
// asks for 51 entries, one of 0.1 ms for 2.
void BezierCacher::setEndPoint (float ms)
{
    endPoint = ms;
    clearCache();
    const int wanted = juce::jmin (capacity, (int) std::ceil (ms) + 1);
    if (wanted > size)
    {
        std::fill (cache.begin() + size, cache.begin() + wanted, -1.0f);
        size = wanted;
    }
}

float BezierCacher::calculateValueAt (float ms)
{
    const float x = juce::jlimit (0.0f, juce::jmax (0.0f, endPoint), ms);
    // Entries past the end point, left in use by an earlier longer stage, evaluate to the final 1.
    const float t = endPoint > 0.0f ? juce::jlimit (0.0f, 1.0f, x / endPoint) : 1.0f;
    float d = slopeParam != nullptr ? juce::jlimit (0.0f, 1.0f, slopeParam->getValue()) : 0.5f;
    if (inverted)
        d = 1.0f - d;
    // End points 0 and 1 with the middle point at height d: with d = 0.75, halfway gives 2 * 0.75
    // * 0.25 + 0.25 = 0.625, and inverted 0.375. With d = 0.5 the sum reduces to t.
    return 2.0f * d * t * (1.0f - t) + t * t;
}

//==============================================================================
ADSR_Generator::ADSR_Generator()
    : attackParam ("Attack", { 0.1f, 6000.0f }),
      decayParam ("Decay", { 0.1f, 5000.0f }),
      sustainParam ("Sustain", { -80.0f, 0.0f }),
      releaseParam ("Release", { 1.0f, 5000.0f }),
      attackSlopeParam ("Attack Slope", { -100.0f, 100.0f }),
      decaySlopeParam ("Decay Slope", { -100.0f, 100.0f }),
      releaseSlopeParam ("Release Slope", { -100.0f, 100.0f })
{
    attackCurve.inverted = true;

    // No message-manager lock: the parameters are this object's own and new, so no other
    // thread can be broadcasting from them yet (effects holding a generator are built on the
    // load-save thread and in tests too).
    configure (attackParam, 0.1f, 6000.0f, "ms", 0.3f, 0.1f, 0.05f);
    configure (decayParam, 0.1f, 5000.0f, "ms", 0.3f, 0.2f, 0.1f);
    // The skew solves (74/80)^skew = 0.5, about 8.9, because -6 dB lies 74 of 80 dB above the
    // bottom of the range.
    configure (sustainParam, -80.0f, 0.0f, "dB", (float) (std::log (0.5) / std::log (74.0 / 80.0)), 0.0f, 1.0f);
    configure (releaseParam, 1.0f, 5000.0f, "ms", 0.3f, 50.0f, 0.3f);
    configure (attackSlopeParam, -100.0f, 100.0f, "%", 1.0f, 0.0f, 0.3f);
    configure (decaySlopeParam, -100.0f, 100.0f, "%", 1.0f, 0.0f, 0.7f);
    configure (releaseSlopeParam, -100.0f, 100.0f, "%", 1.0f, 0.0f, 0.7f);

    for (auto* p : { &attackParam, &decayParam, &sustainParam, &releaseParam, &attackSlopeParam, &decaySlopeParam, &releaseSlopeParam })
        p->addChangeListener (this);

    // The seen values start as NaN, so this first call takes every parameter and gives the curves
    // their lengths before any step.
    followParameters();
}

ADSR_Generator::~ADSR_Generator()
{
    for (auto* p : { &attackParam, &decayParam, &sustainParam, &releaseParam, &attackSlopeParam, &decaySlopeParam, &releaseSlopeParam })
        p->removeChangeListener (this);
}

//==============================================================================
double ADSR_Generator::sustainLevelFor (float v, const juce::String& units)
{
    double level = v;
    if (units == "dB")
        level = v > -100.0f ? std::pow (10.0, v / 20.0) : 0.0;
    else if (units == "%")
        level = v / 100.0;
    return juce::jlimit (0.0, 1.0, level);
}

// Relies on seenMeasureMs being up to date: 0.25 "meas" with a 2000 ms measure gives 500 ms.
double ADSR_Generator::lengthInMs (const MidiParam& p) const
{
    const float v = p.getCurrentValue();
    if (p.getLabel() == "meas")
        return v * seenMeasureMs;
    return v;
}

void ADSR_Generator::setLength (double& time, BezierCacher& curve, double ms)
{
    // A length that is not finite leaves the previous one and its curve in force.
    if (! std::isfinite (ms))
        return;
    time = juce::jlimit (shortestStage, longestStage, ms);
    curve.setEndPoint ((float) time);
}

void ADSR_Generator::followParameters()
{
    // The measure's length for stages in "meas": the shared tempo (120 when absent or 0) and
    // beats per measure (4 when absent or 0).
    const auto& position = sharedData->playHead.position;
    double bpm = 120.0, beats = 4.0;
    if (const auto b = position.getBpm(); b.hasValue() && *b > 0.0)
        bpm = *b;
    if (const auto sig = position.getTimeSignature(); sig.hasValue() && sig->numerator > 0)
        beats = sig->numerator;
    // 4 beats at 120 bpm make 2000 ms. This must be stored before the lengths are taken below,
    // since lengthInMs reads it.
    const double measureMs = 60.0 * beats / bpm * 1000.0;
    const bool tempoChanged = measureMs != seenMeasureMs;
    seenMeasureMs = measureMs;

    // True when a length must be taken again. A new measure length counts for all three stages,
    // whatever their units; a NaN in seen never equals v and so forces it.
    const auto follow = [tempoChanged] (const MidiParam& p, float& seen) {
        const float v = p.getCurrentValue();
        if (v == seen && ! tempoChanged)
            return false;
        seen = v;
        return true;
    };

    if (follow (attackParam, seenAttack))
        setLength (attackTime, attackCurve, lengthInMs (attackParam));
    if (follow (decayParam, seenDecay))
        setDecay ((float) lengthInMs (decayParam));
    if (follow (releaseParam, seenRelease))
        setRelease ((float) lengthInMs (releaseParam));

    if (const float s = sustainParam.getCurrentValue(); s != seenSustain)
    {
        seenSustain = s;
        sustainLevel = sustainLevelFor (s, sustainParam.getLabel());
    }

    // Emptying the cache is enough: the curve reads its slope parameter itself when an entry is
    // next computed.
    const auto slope = [] (const MidiParam& p, float& seen, BezierCacher& curve) {
        const float v = p.getCurrentValue();
        if (v != seen)
        {
            seen = v;
            curve.clearCache();
        }
    };
    slope (attackSlopeParam, seenAttackSlope, attackCurve);
    slope (decaySlopeParam, seenDecaySlope, decayCurve);
    slope (releaseSlopeParam, seenReleaseSlope, releaseCurve);
}

void ADSR_Generator::setSampleRate (int newRate)
{
    if (newRate <= 0)
        return;
    sampleRate = newRate;

    // Everything is read again, whether or not it changed (a range or units may have).
    seenAttack = seenDecay = seenRelease = seenSustain = NAN;
    // The seen slopes need no reset, because taking a length empties that stage's curve as well.
    followParameters();
}

// A length set here holds until followParameters next takes the decay, on a changed value, a
// changed measure length or a new sample rate.
void ADSR_Generator::setDecay (float ms)
{
    setLength (decayTime, decayCurve, ms);
}

void ADSR_Generator::setRelease (float ms)
{
    setLength (releaseTime, releaseCurve, ms);
}

//==============================================================================
float ADSR_Generator::getValueAfter (int numSamples)
{
    followParameters();

    // The block's length in ms is added before the level is read, so the result is the level at
    // the block's end: 441 samples at 44100 Hz move it on by 10 ms.
    double t = stageTime.load() + (double) (float) ((double) numSamples * 1000.0 / sampleRate);
    double level = 0.0;

    // Scales the 0..1 curve to run from 1 down to the sustain level: at curve 0.4 with sustain 0.5
    // the level is 0.8.
    const auto decayLevel = [this] (double at) {
        return 1.0 - decayCurve.getCachedValueAt ((float) at) * (1.0 - sustainLevel);
    };

    switch (state.load())
    {
        case attack:
            if (t < attackTime)
            {
                level = attackCurve.getCachedValueAt ((float) t);
                break;
            }
            if (! useDecay.load())
            {
                state = sustain;
                level = sustainLevel;
                break;
            }
            state = decay;
            // Time beyond the attack counts towards the decay: 12 ms into a 10 ms attack is 2 ms
            // into the decay, which the next case handles in the same call.
            t -= attackTime;
            startLevel = 1.0;
            [[fallthrough]];
        case decay:
            if (t < decayTime)
            {
                // currentValue still holds the previous call's level in the test below. If that
                // was 0.6 with a sustain of 0.5, the decay stays on for another step, reading its
                // curve past the end; within 0.001 of the sustain, or below it, the sustain
                // begins.
                level = decayLevel (t);
            }
            else if (currentValue.load() - sustainLevel <= 0.001)
            {
                t = 0.0;
                currentValue.exchange (sustainLevel);
                state = sustain;
                level = sustainLevel;
            }
            else
            {
                level = decayLevel (t);
            }
            break;
        case sustain:
            level = sustainLevel;
            break;
        case release:
            if (t >= releaseTime)
            {
                // The only place where the envelope goes idle and active is cleared, so a release
                // must be stepped to its end for either to happen.
                state = idle;
                active = false;
                t = 0.0;
                level = 0.0;
            }
            else
            {
                level = 1.0 - releaseCurve.getCachedValueAt ((float) t);
            }
            break;
        default:
            level = 0.0;
            break;
    }

    stageTime = t;
    currentValue.exchange (level);
    return (float) level;
}

// Tries the stage's curve at 101 points, 1% of its length apart, and returns the first that is
// strictly past the current level. A straight 200 ms release at level 0.5 equals it at 100 ms and
// so returns 102. Stages other than attack and release give 0.
float ADSR_Generator::calculatePhaseTimeFromEnv()
{
    followParameters();
    const double v = currentValue.load();

    if (state.load() == release)
    {
        const double total = releaseTime;
        // Places a silent release at its end, so that the next step finishes it.
        if (v == 0.0)
            return (float) total;
        for (int i = 0; i <= 100; ++i)
        {
            const double t = i / 100.0 * total;
            if (v > 1.0 - releaseCurve.getCachedValueAt ((float) t))
                return (float) t;
        }
        return (float) total;
    }

    if (state.load() == attack)
    {
        const double total = attackTime;
        if (v == 0.0)
            return 0.0f;
        if (v == 1.0)
            return (float) total;
        for (int i = 0; i <= 100; ++i)
        {
            const double t = i / 100.0 * total;
            if (attackCurve.getCachedValueAt ((float) t) > v)
                return (float) t;
        }
        return (float) total;
    }

    return 0.0f;
}

void ADSR_Generator::triggerAttack()
{
    // Must come before the level is zeroed below, or the level at the trigger is lost. The zeroed
    // level in turn makes the search return 0.
    startLevel = currentValue.load();
    state = attack;
    active = true;
    currentValue.exchange (0.0);
    stageTime = calculatePhaseTimeFromEnv();
}

void ADSR_Generator::triggerRelease()
{
    // The state goes first because the search picks its curve by it. The level is left alone, and
    // the release curve is joined where it falls below that level.
    state = release;
    stageTime = calculatePhaseTimeFromEnv();
    startLevel = currentValue.load();
}

//==============================================================================
void ADSR_Generator::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The running side takes the new values itself at its next step; the shape graph and the
    // embedder's editor hear of them here.
    sendChangeMessage();
}
