/*
 * Smooths the jumps of a waveform by adding a decaying correction after each one. Two tables,
 * shared by all generators, hold the correction for a step and for a change of slope; they are
 * built once and only read afterwards. Jumps are queued with an offset in samples relative to the
 * block start, negative while the jump lies ahead. For each block, rescale_bleps_to_buffer
 * measures the queued jumps on the raw samples, then processBlock adds the corrections and ages
 * the offsets. Audio-side calls only try the queue's lock and skip their work when it is taken.
 */
#include "params/minBlepGenerator.h"

#include <complex>
#include <mutex>

juce::Array<float> MinBlepGenerator::minBlepArray;
juce::Array<float> MinBlepGenerator::minBlepDerivArray;

namespace
{
using Complex = std::complex<float>;

// Direct transform of length n, single precision; the inverse is divided by n.
std::vector<Complex> directTransform (const std::vector<Complex>& in, bool inverse)
{
    const auto n = (int) in.size();
    std::vector<Complex> out ((size_t) n);
    const float sign = inverse ? 1.0f : -1.0f;

    for (int k = 0; k < n; ++k)
    {
        Complex sum (0.0f, 0.0f);
        for (int j = 0; j < n; ++j)
        {
            // Taking j * k modulo n in 64 bits avoids integer overflow and keeps the phase within
            // one cycle, where a float still resolves it well. The double loop costs n * n terms,
            // acceptable for a table built once.
            const float phase = sign * juce::MathConstants<float>::twoPi * (float) ((long long) j * k % n) / (float) n;
            sum += in[(size_t) j] * Complex (std::cos (phase), std::sin (phase));
        }
        out[(size_t) k] = inverse ? sum / (float) n : sum;
    }
    return out;
}

std::atomic<bool> tablesBuilt { false };
std::mutex tableMutex;
} // namespace

MinBlepGenerator::MinBlepGenerator()
{
    // Reserved up front because the adding methods refuse entries beyond the capacity, so queueing
    // does not allocate.
    blepQueue.reserve ((size_t) maxPending);
    buildBlep();
}

void MinBlepGenerator::buildBlep()
{
    // The acquire pairs with the release store at the end: a thread that sees true also sees both
    // finished tables. Others queue at the mutex and check again, so the tables are built once.
    if (tablesBuilt.load (std::memory_order_acquire))
        return;

    std::lock_guard<std::mutex> guard (tableMutex);
    if (! minBlepArray.isEmpty())
        return;

    const int n = (int) std::floor (2.0f * (float) zeroCrossings * overSampling + 1.0f);
    const float a = -0.9f * (float) zeroCrossings;
    const float b = 0.9f * (float) zeroCrossings;
    const float pi = juce::MathConstants<float>::pi;

    // Blackman-windowed sinc.
    std::vector<Complex> s ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float x = a + ((float) i / (float) (n - 1)) * (b - a);
        // The sinc's limit at 0 is 1; the formula itself would divide zero by zero.
        float v = x == 0.0f ? 1.0f : std::sin (pi * x) / (pi * x);
        const float w = 0.42f - 0.5f * std::cos (2.0f * pi * (float) i / (float) (n - 1))
                      + 0.08f * std::cos (4.0f * pi * (float) i / (float) (n - 1));
        s[(size_t) i] = Complex (v * w, 0.0f);
    }

    // Real cepstrum.
    auto spectrum = directTransform (s, false);
    for (auto& bin : spectrum)
        bin = Complex (std::log (juce::jmax (std::abs (bin), 1.0e-20f)), 0.0f);
    auto cepstrum = directTransform (spectrum, true);

    // Fold into a minimum-phase cepstrum.
    std::vector<Complex> folded ((size_t) n, Complex (0.0f, 0.0f));
    // Index 0 has no mirrored partner and stays single, while the following entries are doubled to
    // stand in for the mirrored half left at zero. This moves the impulse's energy to its front,
    // so the correction can start at the jump instead of before it.
    folded[0] = Complex (cepstrum[0].real(), 0.0f);
    for (int i = 1; i < n / 2; ++i)
        folded[(size_t) i] = Complex (2.0f * cepstrum[(size_t) i].real(), 0.0f);
    if (n % 2 == 0)
        folded[(size_t) (n / 2)] = Complex (cepstrum[(size_t) (n / 2)].real(), 0.0f);

    auto minPhase = directTransform (folded, false);
    for (auto& bin : minPhase)
        bin = std::exp (bin.real()) * Complex (std::cos (bin.imag()), std::sin (bin.imag()));
    auto impulse = directTransform (minPhase, true);

    juce::Array<float> step, ramp;
    step.resize (n);
    ramp.resize (n);
    float stepSum = 0.0f, rampSum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // Summing the impulse once gives the smoothed step, and summing that step gives the
        // smoothed ramp.
        stepSum += impulse[(size_t) i].real();
        step.setUnchecked (i, stepSum);
        rampSum += stepSum;
        ramp.setUnchecked (i, rampSum);
    }

    const float last = step.getLast();
    float largest = 0.0f;
    for (auto v : ramp)
        largest = juce::jmax (largest, v);

    for (int i = 0; i < n; ++i)
    {
        // Stores what is missing from the ideal step rather than the step itself: the entry begins
        // near 1 and is exactly 0 at the end, so a correction fades out without a new jump.
        step.setUnchecked (i, 1.0f - step[i] / last);
        // Likewise the difference between the scaled ramp and a straight line from 0 to 1.
        ramp.setUnchecked (i, ramp[i] / largest - (float) i / (float) (n - 1));
    }

    minBlepArray.swapWith (step);
    minBlepDerivArray.swapWith (ramp);
    tablesBuilt.store (true, std::memory_order_release);
}

void MinBlepGenerator::clear()
{
    {
        // Waits for the lock, where the audio-side calls give up, so the queue is certain to be
        // emptied.
        const juce::ScopedLock sl (queueLock);
        blepQueue.clear(); // keeps its reserved storage: the audio thread queues into it
    }
    lastSample = 0.0f;
    lastSlope = 0.0f;
}

void MinBlepGenerator::addBlep (BlepOffset b) noexcept
{
    // Overwrites any scale the caller set. The entry is dropped if the lock is taken or the
    // reserved storage is full.
    b.scale = overSampling * bandwidth;
    const juce::ScopedTryLock sl (queueLock);
    if (sl.isLocked() && blepQueue.size() < blepQueue.capacity())
        blepQueue.push_back (b);
}

void MinBlepGenerator::addBlepArray (const juce::Array<BlepOffset>& bleps) noexcept
{
    const juce::ScopedTryLock sl (queueLock);
    if (! sl.isLocked())
        return;

    // Unlike addBlep, keeps the scale each entry carries. Once the queue is full the remaining
    // entries are dropped.
    for (const auto& b : bleps)
        if (blepQueue.size() < blepQueue.capacity())
            blepQueue.push_back (b);
}

juce::Array<MinBlepGenerator::BlepOffset> MinBlepGenerator::getNextBleps()
{
    // Waits for the lock and allocates the result; the overload below does not wait and reuses the
    // storage of dest.
    juce::Array<BlepOffset> result;
    const juce::ScopedLock sl (queueLock);
    result.addArray (blepQueue.data(), (int) blepQueue.size());
    blepQueue.clear();
    return result;
}

void MinBlepGenerator::getNextBleps (juce::Array<BlepOffset>& dest) noexcept
{
    dest.clearQuick();
    const juce::ScopedTryLock sl (queueLock);
    // dest is then empty and the queue keeps its entries for a later call.
    if (! sl.isLocked())
        return;

    dest.addArray (blepQueue.data(), (int) blepQueue.size());
    blepQueue.clear();
}

int MinBlepGenerator::getNumPending() const noexcept
{
    const juce::ScopedLock sl (queueLock);
    return (int) blepQueue.size();
}

float MinBlepGenerator::readTable (const juce::Array<float>& table, float position) noexcept
{
    const int size = table.size();
    // Position must be at least 0 and below the table size, which processBlock checks first. A
    // position of 3.25 gives entry 3 plus a quarter of the way to entry 4; the last entry is held.
    const int i = (int) position;
    const float frac = position - (float) i;
    const float here = table.getUnchecked (i);
    const float next = i + 1 < size ? table.getUnchecked (i + 1) : table.getUnchecked (size - 1);
    return here + frac * (next - here);
}

void MinBlepGenerator::processBlock (float* samples, int n) noexcept
{
    if (samples == nullptr || n <= 0)
        return;

    const juce::ScopedTryLock sl (queueLock);
    if (! sl.isLocked())
        return; // the queue is being cleared: the waveform has just changed

    // The slope across sample k of this block, reaching back into the previous one when the
    // block is too short (blocks of 1 or 2 samples have no earlier pair of their own).
    const float previousSample = lastSample.load();
    const float previousSlope = lastSlope.load();
    auto slopeAt = [&] (int k) noexcept {
        if (k >= 1) return samples[k] - samples[k - 1];
        if (k == 0) return samples[0] - previousSample;
        return previousSlope;
    };

    // If the newest jump lies just before the last sample, the last pair straddles it and its
    // difference is no slope, so the pair before is used. In a block of 64 that is an offset whose
    // whole part is -63.
    const bool jumpInLastSample = ! blepQueue.empty() && (int) blepQueue.back().offset == 1 - n;
    lastSlope = slopeAt (jumpInLastSample ? n - 2 : n - 1);
    // Stored before the loop adds corrections, so the next block compares raw samples with raw
    // samples.
    lastSample = samples[n - 1];

    const int stepSize = minBlepArray.size();
    const int rampSize = minBlepDerivArray.size();
    const float rampScale = overSampling * bandwidth;

    // Runs backwards so that erasing an entry does not shift those still to be visited.
    for (int e = (int) blepQueue.size(); --e >= 0;)
    {
        auto& entry = blepQueue[(size_t) e];

        // Samples before the jump get nothing: start at the first one after it.
        const int first = entry.offset < 0.0f ? juce::jmin (n, (int) std::ceil (-entry.offset)) : 0;

        for (int j = first; j < n; ++j)
        {
            // p counts samples since the jump, and the scales turn it into table positions. The
            // step uses the entry's own scale, the ramp the common one.
            const float p = entry.offset + (float) j;
            const float x = entry.scale * p;
            const float y = entry.rampMagnitude != 0.0f ? p * rampScale : 0.0f;

            // Positions only grow with j, so once each table in use has run out the rest of the
            // block needs nothing.
            if ((int) x >= stepSize && (entry.rampMagnitude == 0.0f || (int) y >= rampSize))
                break;

            if (x < 0.0f)
                continue;

            if (entry.stepMagnitude != 0.0f && (int) x < stepSize)
                samples[j] += entry.stepMagnitude * readTable (minBlepArray, x);

            if (entry.rampMagnitude != 0.0f && y >= 0.0f && (int) y < rampSize)
                samples[j] += entry.rampMagnitude * readTable (minBlepDerivArray, y);
        }

        // Re-expresses the offset relative to the start of the next block.
        entry.offset += (float) n;

        if (entry.scale * entry.offset > (float) stepSize
            && (entry.rampMagnitude == 0.0f || rampScale * entry.offset > (float) rampSize))
            blepQueue.erase (blepQueue.begin() + e); // never shrinks the reserved storage
    }
}

void MinBlepGenerator::rescale_bleps_to_buffer (float* samples, int n, float) noexcept
{
    if (samples == nullptr || n <= 0)
        return;

    // Needs the raw samples and the lastSample left by the previous block, so it has to run before
    // processBlock, which changes both.
    const juce::ScopedTryLock sl (queueLock);
    if (! sl.isLocked())
        return;

    for (int e = (int) blepQueue.size(); --e >= 0;)
    {
        auto& entry = blepQueue[(size_t) e];
        const float s = 1.0f - entry.offset;

        // An offset above 1 belongs to a jump of an earlier block, whose magnitudes stay as they
        // are.
        if (s < 0.0f)
            continue;

        entry.scale = overSampling * bandwidth;

        // A jump past the end of this block keeps its magnitudes; processBlock ages its offset
        // so that the next block measures it at its own sample.
        if (s >= (float) n)
            continue;

        const int i = (int) s;
        const float f = s - (float) i;
        const float sampleBefore = lastSample.load();

        const float valueBefore = i > 0 ? samples[i - 1] : sampleBefore;
        lastSample = valueBefore;

        // With i of 0 neither branch runs, and the slope carried over from the previous block is
        // used.
        if (i >= 2)
            lastSlope = samples[i - 1] - samples[i - 2];
        else if (i == 1)
            lastSlope = samples[0] - sampleBefore;

        // A jump at the last sample has no later pair to take a slope from, so the waveform is
        // taken as flat after it.
        const float slopeAfter = i + 1 < n ? samples[i + 1] - samples[i] : 0.0f;
        // Extends the line before the jump forward by f and the line after it back by 1 - f, and
        // takes the difference where they meet. A flat square falling from 1 to -1 gives 2, a
        // positive correction that holds the wave up before it fades.
        const float jump = (lastSlope.load() * f + lastSample.load()) - (samples[i] - (1.0f - f) * slopeAfter);

        // A jump this small needs no correction, so its entry is removed.
        if (std::abs (jump) < 0.0001f)
            blepQueue.erase (blepQueue.begin() + e);
        else
            entry = { entry.offset - 1.0f, entry.scale, jump, 0.0f };
    }
}
