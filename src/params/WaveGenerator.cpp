/*
 * Produces the waveform values and phase movement of an oscillator and converts its settings to
 * and from a scene node. A base increment is scaled into the master, tone and effective
 * increments; a block then moves the phase by the tone increment plus any ramped offset, and
 * values read along the way go to the display queue. The sine table is shared by all generators
 * and filled once by the first constructor. A scene is read into plain values first and applied
 * afterwards, so a bad property is replaced before it reaches the oscillator.
 */
#include "params/WaveGenerator.h"

#include <mutex>

juce::Array<float> WaveGenerator::sinArray;

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;

void fillSineTable()
{
    static std::once_flag once;
    // Later callers wait until the first has finished, so a constructed generator finds the table
    // filled. The table is built aside and swapped in whole.
    std::call_once (once, [] {
        if (! WaveGenerator::sinArray.isEmpty())
            return;

        juce::Array<float> table;
        // Leaves room for one entry beyond 100, because the repeated float additions decide where
        // the loop stops.
        table.ensureStorageAllocated (101);
        const float step = twoPi / 100.0f;
        for (float x = 0.0f; x < twoPi; x += step)
            table.add (std::sin (x));
        WaveGenerator::sinArray.swapWith (table);
    });
}

float wrapAngle (float a) noexcept
{
    a = std::fmod (a, twoPi);
    if (a < 0.0f)
        a += twoPi;
    // A tiny negative angle plus 2pi can round to exactly 2pi, which would fall outside the
    // half-open range, so it becomes 0.
    return a >= twoPi ? 0.0f : a;
}

// A finite number from a scene property, or the fallback.
double readFinite (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    const auto& v = tree.getProperty (key);
    if (v.isVoid())
        return fallback;
    const double d = (double) v;
    return std::isfinite (d) ? d : fallback;
}
} // namespace

WaveGenerator::WaveGenerator()
    : random (juce::Random::getSystemRandom().nextInt64())
{
    fillSineTable();

    // These ramp lengths are in samples and hold until setSampleRate replaces them.
    rateRamp.reset (2205);
    rateRamp.setCurrentAndTargetValue (1.0f);
    phaseOffset.reset (2205);
    phaseOffset.setCurrentAndTargetValue (0.0f);
    graphQueue.setTotalSize (512);
}

float WaveGenerator::warpAngle (float a, float skewAmount) noexcept
{
    // Without skew the angle comes back as it was, not wrapped, so the caller must pass one
    // already in [0, 2pi).
    if (skewAmount == 0.0f)
        return a;
    return wrapAngle (a + skewAmount * std::cos (a));
}

float WaveGenerator::getValueAt (float a) noexcept
{
    switch (waveType)
    {
        case sine:
            return sineAt (a);
        case fallingSaw:
            // Shifting by half a cycle puts the zero crossing at phase 0 and the jump, from -1 to
            // 1, at pi.
            return 1.0f - wrapAngle (a + pi) / pi;
        case risingSaw:
            return wrapAngle (a + pi) / pi - 1.0f;
        case triangle:
        {
            // The quarter-cycle shift lines the triangle up with the sine: phase 0 gives p = 0.25
            // and value 0, phase pi/2 gives p = 0.5 and the peak 1.
            const float p = wrapAngle (a + pi * 0.5f) / twoPi;
            const float y = p < 0.5f ? 2.0f * p : 1.0f - 2.0f * (p - 0.5f);
            return 2.0f * (y - 0.5f);
        }
        case square:
            return a < pi ? 1.0f : -1.0f;
        case randomWalk:
        {
            // The step limit grows with the tone increment, so a faster oscillator wanders faster:
            // an increment of 0.01 allows steps of up to 0.1. The walk starts from lastValue and
            // stays within -1 and 1.
            const float r = 2.0f * (random.nextFloat() - 0.5f);
            const float limit = 10.0f * std::abs (angleDelta);
            const float stepSize = juce::jlimit (-limit, limit, r);
            lastValue = juce::jlimit (-1.0f, 1.0f, lastValue + stepSize);
            return lastValue;
        }
        default:
            return 0.0f;
    }
}

void WaveGenerator::moveAngleForward (int numSamples) noexcept
{
    if (numSamples <= 0 || angleDelta == 0.0f)
        return;

    // graphCounter counts the samples since the last display value at the start of the
    // block; the next value is due when it reaches graphInterval.
    // The values go to the display queue a batch at a time (one hand-over per batch).
    // A random walk takes a step for every value read, so its display values are always made.
    const bool makeGraphValues = ! graphValuesOnlyWhileShown || waveType == randomWalk
                              || openGraphs.load (std::memory_order_relaxed) > 0;
    // With graphCounter at 15 and a block of 64, values fall on samples 5, 25 and 45, and the
    // counter ends at 19. When no values are wanted, starting at numSamples skips the loop.
    const int firstDue = makeGraphValues ? graphInterval - graphCounter : numSamples;
    float batch[32];
    int batched = 0;
    for (int t = firstDue; t < numSamples; t += graphInterval)
    {
        batch[batched++] = getValueAt (warpAngle (wrapAngle (angle + (float) t * angleDelta), skew));
        if (batched == (int) std::size (batch))
        {
            graphQueue.push (batch, batched);
            batched = 0;
        }
    }
    if (batched > 0)
        graphQueue.push (batch, batched);
    graphCounter = (graphCounter + numSamples) % graphInterval;

    rateRamp.skip (numSamples);
    // Only the change of the offset during this block is added, because angle already contains
    // what earlier blocks added. The current value must therefore be read before the skip.
    const float offsetBefore = phaseOffset.getCurrentValue();
    phaseOffset.skip (numSamples);
    const float offsetChange = phaseOffset.getCurrentValue() - offsetBefore;

    angle = wrapAngle (angle + (float) numSamples * angleDelta + offsetChange);
}

void WaveGenerator::setWaveType (int type)
{
    waveType = type;
    // Corrections still queued belong to jumps of the previous waveform and would be added to the
    // new one. Clearing waits for the queue's lock.
    minBlep.clear();
}

void WaveGenerator::setAngleDelta (float d) noexcept
{
    // The tone increment does not pass through masterPitchOffset: toneMultiplier is itself
    // relative to d. The ramp is sampled only here, so effectiveAngleDelta follows it just as
    // often as this is called.
    masterAngleDelta = masterPitchOffset * d;
    angleDelta = toneMultiplier * d;
    effectiveAngleDelta = angleDelta * rateRamp.getCurrentValue();
}

WaveGenerator::HighPassCoefficients WaveGenerator::makeHighPass (float f, float sr, float q) noexcept
{
    // The tangent maps the corner frequency onto the bilinear transform's scale, so the corner
    // must stay below half the sample rate. The three b values sum to zero, which removes a
    // constant offset entirely.
    const float k = std::tan (pi * f / sr);
    const float a0 = 1.0f + q * k + k * k;
    HighPassCoefficients c;
    c.b0 = 1.0f / a0;
    c.b1 = -2.0f / a0;
    c.b2 = 1.0f / a0;
    c.a1 = 2.0f * (k * k - 1.0f) / a0;
    c.a2 = (1.0f - q * k + k * k) / a0;
    return c;
}

void WaveGenerator::setHighPass (float cornerHz, float oneOverQ) noexcept
{
    // Computed before the lock is taken, so the lock is held only for the copy.
    const auto c = makeHighPass (cornerHz, sampleRate, oneOverQ);
    const juce::SpinLock::ScopedLockType sl (highPassLock);
    highPassCoefficients = c;
    highPassReady = true;
}

void WaveGenerator::setSampleRate (double sr)
{
    // Written as a negated comparison so that NaN is turned away too.
    if (! (sr > 0.0) || ! std::isfinite (sr))
        return;

    graphQueue.setTotalSize (juce::jmax (512, (int) std::floor (sr / 4.0)));
    graphCounter = 0;
    // Must be stored before setHighPass below, which reads it.
    sampleRate = (float) sr;
    phaseOffset.reset ((int) std::floor (0.05 * sr));
    rateRamp.reset ((int) std::floor (0.1 * sr));
    setHighPass (5.0f, 0.5f);
    minBlep.buildBlep();
}

void WaveGenerator::setPhaseOffset (float radians) noexcept
{
    // A NaN or infinite target would pass through the ramp into angle and stay there.
    if (! std::isfinite (radians))
        return;
    if (! juce::approximatelyEqual (radians, phaseOffset.getTargetValue()))
        phaseOffset.setTargetValue (radians);
}

WaveGenerator::Scene WaveGenerator::getScene() const
{
    Scene s;
    s.waveType = waveType.load();
    s.masterPitchOffset = masterPitchOffset;
    s.volume = volume;
    s.pan = pan;
    s.skew = skew;
    s.blepOvertoneDepth = blepOvertoneDepth;
    // Takes the ramp's destination, so a scene saved in mid-ramp holds the final offset.
    s.phaseTarget = phaseOffset.getTargetValue();
    s.stereo = stereo.load();
    s.hardSync = hardSync;
    s.toneMultiplier = toneMultiplier;
    return s;
}

void WaveGenerator::applyScene (const Scene& s) noexcept
{
    // The pitch fields reach the increments at the next setAngleDelta.
    masterPitchOffset = s.masterPitchOffset;
    volume = s.volume;
    pan = s.pan;
    skew = s.skew;
    blepOvertoneDepth = s.blepOvertoneDepth;
    setPhaseOffset (s.phaseTarget);
    hardSync = true;
    toneMultiplier = s.toneMultiplier;
}

void WaveGenerator::Scene::write (juce::ValueTree tree) const
{
    tree.setProperty ("waveType", waveType, nullptr);
    tree.setProperty ("masterPitchOffset", (double) masterPitchOffset, nullptr);
    tree.setProperty ("volume", (double) volume, nullptr);
    tree.setProperty ("pan", (double) pan, nullptr);
    tree.setProperty ("skew", (double) skew, nullptr);
    tree.setProperty ("blepOvertoneDepth", (double) blepOvertoneDepth, nullptr);
    tree.setProperty ("phaseAngleTarget", (double) phaseTarget, nullptr);
    tree.setProperty ("stereo", stereo, nullptr);
    tree.setProperty ("hardSync", hardSync, nullptr);
    // The tone is stored in semitones relative to the master: a multiplier of 2 over a master of 1
    // gives 12. Both must be above zero for the logarithms.
    const double toneOffset = 12.0 * std::log2 ((double) toneMultiplier) - 12.0 * std::log2 ((double) masterPitchOffset);
    tree.setProperty ("toneOffset", toneOffset, nullptr);
}

WaveGenerator::Scene WaveGenerator::Scene::read (const juce::ValueTree& tree, const Scene& current)
{
    Scene s;
    int type = (int) readFinite (tree, "waveType", 0.0);
    s.waveType = type < 0 || type >= numWaveTypes ? sine : type;

    const double master = readFinite (tree, "masterPitchOffset", 1.0);
    // Has to be positive, since its logarithm is taken below.
    s.masterPitchOffset = master > 0.0 ? (float) master : 1.0f;

    s.volume = (float) readFinite (tree, "volume", current.volume);
    s.pan = juce::jlimit (0.0f, 1.0f, (float) readFinite (tree, "pan", current.pan));
    s.skew = juce::jlimit (-1.0f, 1.0f, (float) readFinite (tree, "skew", current.skew));

    const double depth = readFinite (tree, "blepOvertoneDepth", 64.0);
    s.blepOvertoneDepth = depth > 0.0 ? (float) depth : 64.0f;

    s.phaseTarget = (float) readFinite (tree, "phaseAngleTarget", current.phaseTarget);
    s.stereo = (bool) tree.getProperty ("stereo", false);
    s.hardSync = true;

    const double toneOffset = readFinite (tree, "toneOffset", 0.0);
    // Undoes the formula in write: a master of 2 with an offset of -12 gives 2^0 = 1. It needs
    // s.masterPitchOffset to be settled first, and an unusable result falls back to the master's
    // rate.
    const double multiplier = std::pow (2.0, (12.0 * std::log2 ((double) s.masterPitchOffset) + toneOffset) / 12.0);
    s.toneMultiplier = std::isfinite (multiplier) && multiplier > 0.0 ? (float) multiplier : s.masterPitchOffset;
    return s;
}

void WaveGenerator::saveScene (juce::ValueTree tree) const
{
    getScene().write (tree);
}

void WaveGenerator::loadScene (juce::ValueTree tree)
{
    // The present settings are captured before anything is changed, as they fill in for missing
    // properties.
    const auto scene = Scene::read (tree, getScene());
    setWaveType (scene.waveType);
    stereo = scene.stereo;
    applyScene (scene);
}
