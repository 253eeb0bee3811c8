/*
 * Reduces bit depth and sample rate and adds filtered noise. Each block passes through
 * processPiece, in several pieces if it is longer than the prepared capacity: the input is copied
 * to a work buffer, quantised and held, noise is made and filtered in a second buffer, the two are
 * summed, the stereo width is set and the result is copied back. The embedded filter touches only
 * the noise; its parameters appear among this effect's own and its state is saved as a child of
 * the scene. prepareToPlay_internal sizes the buffers and the filter together, so that processing
 * need not allocate.
 */
#include "effects/distortion/BitCrusher.h"
#include "params/ParameterSetup.h"

#include "effects/distortion/BitCrusherUI.h"

#include "platform/Platform.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
using param_setup::forceRange;
using param_setup::setSkew;
using param_setup::setStoredDefault;
using param_setup::setValueInUnits;
using param_setup::skewFor;

/** The inverse of the unit normal distribution function (Acklam's rational approximation,
    refined by one Halley step to double precision). */
double inverseNormal (double p)
{
    // The a and b coefficients serve the central region, c and d the tails; p must lie strictly
    // between 0 and 1, since the tail formula takes its logarithm.
    static const double a[] = { -3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00 };
    static const double b[] = { -5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                6.680131188771972e+01, -1.328068155288572e+01 };
    static const double c[] = { -7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00 };
    static const double d[] = { 7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                3.754408661907416e+00 };
    const double low = 0.02425;
    double x;
    if (p < low)
    {
        const double q = std::sqrt (-2.0 * std::log (p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) / ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    }
    else if (p <= 1.0 - low)
    {
        // The centre works on the distance from the median, so p = 0.5 gives exactly 0.
        const double q = p - 0.5, r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q / (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
    }
    else
    {
        // The distribution is symmetric, so the upper tail is the mirrored lower one: 0.99 becomes
        // minus the result for 0.01.
        return -inverseNormal (1.0 - p);
    }
    // e is how far the distribution function at x misses p, and u is that error divided by the
    // density at x, which the last line turns into the correction.
    const double e = 0.5 * std::erfc (-x / std::sqrt (2.0)) - p;
    const double u = e * std::sqrt (2.0 * 3.14159265358979323846) * std::exp (x * x / 2.0);
    return x - u / (1.0 + x * u / 2.0);
}

/** Unit normal values from 32 random bits: the top 12 bits choose one of 4096 equally likely
    stretches of the distribution, the other 20 a point inside it, by straight lines between the
    distribution's quantiles. The two outermost stretches end at the quantile of 1/32768 (about
    4 standard deviations), and the table is scaled to a variance of exactly 1; the mean is 0
    and the kurtosis 3 to within 0.001. */
struct NormalTable
{
    static constexpr int bits = 12, size = 1 << bits;
    float base[size], slope[size];

    NormalTable()
    {
        double q[size + 1];
        // The outermost quantiles would be infinite at probabilities 0 and 1, so the table stops
        // at 0.125 / 4096 = 1 / 32768 and mirrors that value at the other end.
        q[0] = inverseNormal (0.125 / size);
        for (int k = 1; k < size; ++k)
            q[k] = inverseNormal ((double) k / size);
        q[size] = -q[0];

        double variance = 0.0; // of the straight-line stretches, each uniform
        // A uniform stretch from a to b has a mean square of (a*a + a*b + b*b) / 3. The mean is 0
        // by symmetry, so the average over all stretches is the variance.
        for (int k = 0; k < size; ++k)
            variance += (q[k] * q[k] + q[k] * q[k + 1] + q[k + 1] * q[k + 1]) / 3.0;
        const double scale = 1.0 / std::sqrt (variance / size);
        for (int k = 0; k < size; ++k)
        {
            // A value is later base + within * slope with within from 0 up to just below 1, so the
            // slope is the whole width of the stretch.
            base[k] = (float) (q[k] * scale);
            slope[k] = (float) ((q[k + 1] - q[k]) * scale);
        }
    }
};

const NormalTable& normalTable()
{
    // Built once, on the first call, and shared by all instances.
    static const NormalTable table;
    return table;
}
} // namespace

BitCrusherProcessor::BitCrusherProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    filter.setLoadDefaultPreset (false);
    createParameters();
    normalTable(); // built here, never first on the audio thread

    // Gives the work buffers a usable size before the first prepareToPlay_internal.
    allocate (512);
    leftQueue.setTotalSize (queueSize);
    rightQueue.setTotalSize (queueSize);

    pluginType = typeNumber;
    initParams();
}

BitCrusherProcessor::~BitCrusherProcessor() = default;

// The rest of the class reaches parameters by index constants, so the order of the add calls is
// part of the contract: the two common ones, this effect's four, the filter's, then Spread. The
// assertion at the end checks only the count.
void BitCrusherProcessor::createParameters()
{
    params.add (new MidiParam (enabledParam));
    params.add (new MidiParam (mixParam));
    setStoredDefault (*params[mixIndex], 0.5f);

    auto makeOwn = [this] (const char* name, const char* units, float min, float max) {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        params.add (p);
        if (units != nullptr)
            p->setUnits (units);
        forceRange (*p, min, max);
        return p;
    };

    auto* noise = makeOwn ("Noise", "dB", -100.0f, 0.0f);
    setSkew (*noise, skewFor (-100.0f, 0.0f, -30.0f));
    setStoredDefault (*noise, 0.5f);
    setValueInUnits (*noise, -60.0f);

    auto* bits = makeOwn ("Bits", nullptr, 2.0f, 24.0f);
    setSkew (*bits, skewFor (2.0f, 24.0f, 8.0f));
    bits->valueObject->isInteger = true;
    setStoredDefault (*bits, 0.5f);

    auto* rate = makeOwn ("Rate Reduction", nullptr, 1.0f, 200.0f);
    setSkew (*rate, skewFor (1.0f, 200.0f, 10.0f));
    rate->valueObject->isInteger = true;
    setValueInUnits (*rate, 1.0f);
    rate->setName ("Rate Redux");

    auto* mode = makeOwn ("Noise Mode", nullptr, 0.0f, 1.0f);
    mode->valueObject->isInteger = true;
    mode->midiMode = 1;
    setStoredDefault (*mode, 1.0f);
    setValueInUnits (*mode, 1.0f);
    mode->setName ("Noise Mode");

    for (int j = 0; j < filter.params.size(); ++j)
    {
        auto* source = filter.params[j];
        const auto name = "Filter " + source->getName (100);
        // Each of the filter's parameters gets a counterpart in this effect's list, built from the
        // source parameter and named with a "Filter " prefix.
        auto* proxy = new MidiParam (name, *source);
        proxy->setName (name);
        params.add (proxy);
    }
    paramGroups.add ({ 7, 13, "Filter" });

    auto* spreadParam = makeOwn ("Spread", "%", 0.0f, 200.0f);
    setValueInUnits (*spreadParam, 150.0f);

    jassert (params.size() == numParameters);
}

// Sets capacity, the longest piece processPiece may be given, and everything sized by it. It
// allocates memory, so it belongs to construction and preparation, not to processing.
void BitCrusherProcessor::allocate (int samples)
{
    capacity = juce::jmax (512, samples);
    signalBuffer.setSize (2, capacity);
    signalBuffer.clear();
    noiseBuffer.setSize (2, capacity);
    noiseBuffer.clear();
    // One channel is enough, because both channels start from the same noise values.
    noiseValues.allocate ((size_t) capacity, true);
}

//==============================================================================
void BitCrusherProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the previous one stays in use here and in the filter.
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead); // and on to its LFO and analyser
}

void BitCrusherProcessor::prepareToPlay_internal (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
    // The filter is prepared for the same length as the work buffers, so a piece that fits one
    // fits the other.
    const int size = juce::jmax (512, samplesPerBlock);
    filter.prepareToPlay (sampleRate, size);
    allocate (size);
}

juce::Component* BitCrusherProcessor::createNativeUI()
{
    return new BitCrusherUI (this);
}

//==============================================================================
void BitCrusherProcessor::quantise (float* x, int n, float bits) noexcept
{
    // x - fmod (x, q) with q = 2^-bits: the value scaled by 2^bits and truncated toward zero,
    // scaled back. Scaling by a power of two is exact, so this is the same value; magnitudes
    // of 2^23 steps and more are whole numbers of steps already and stay as they are.
    const float q = 1.0f / std::exp2 (bits);
    // With 2 bits there are 4 steps per unit: 0.9 becomes 3.6, truncates to 3 and returns as 0.75,
    // and -0.9 gives -0.75. Anything smaller than 0.25 in magnitude becomes 0.
    const float steps = 1.0f / q;
    int i = 0;
#if defined(__SSE2__)
    const __m128 vSteps = _mm_set1_ps (steps), vQ = _mm_set1_ps (q), limit = _mm_set1_ps (8388608.0f);
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (; i + 4 <= n; i += 4)
    {
        const __m128 y = _mm_mul_ps (_mm_loadu_ps (x + i), vSteps);
        const __m128 small = _mm_cmplt_ps (_mm_and_ps (y, absMask), limit);
        // The integer conversion is meaningless for values outside the 32-bit range, so the mask
        // takes y itself for those. NaN fails the comparison too and passes through, as in the
        // scalar loop.
        const __m128 truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (y));
        const __m128 t = _mm_or_ps (_mm_and_ps (small, truncated), _mm_andnot_ps (small, y));
        _mm_storeu_ps (x + i, _mm_mul_ps (t, vQ));
    }
#endif
    // Finishes the last one to three samples, or does all the work where SSE2 is absent.
    for (; i < n; ++i)
    {
        const float y = x[i] * steps;
        const float t = std::abs (y) < 8388608.0f ? (float) (int) y : y;
        x[i] = t * q;
    }
}

// Repeats the first sample of each group of holdLength over the whole group. firstIndex is the
// position of x[0] within the block, and held carries the current value from one piece to the
// next.
void BitCrusherProcessor::hold (float* x, int n, int holdLength, int firstIndex, float& held) noexcept
{
    // A length of 1 would replace each sample by itself.
    if (holdLength < 2)
        return;
    // For a length of 3 and a piece starting at 512, the phase is 2: the first sample still
    // repeats the previous piece's held value and a new group starts at the second.
    int phase = firstIndex % holdLength;
    for (int i = 0; i < n; ++i)
    {
        if (phase == 0)
            held = x[i];
        else
            x[i] = held;
        if (++phase == holdLength)
            phase = 0;
    }
}

void BitCrusherProcessor::gaussianNoise (juce::Random& random, float* destination, int n) noexcept
{
    // juce::Random's own generator (the same sequence nextInt gives), run inline.
    const auto& table = normalTable();
    // The seed is read once and written back after the loop, so the next piece continues the
    // sequence instead of repeating it.
    auto seed = (juce::uint64) random.getSeed();
    for (int k = 0; k < n; ++k)
    {
        // Only the low 48 bits are kept, so overflow of the 64-bit product does not affect the
        // result.
        seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
        const auto r = (juce::uint32) (seed >> 16);
        const int index = (int) (r >> (32 - NormalTable::bits));
        // The low 20 bits fit a float exactly, so the fraction stays below 1. For r = 0x80000000
        // the index is 2048 and the fraction 0, which gives the median, 0.
        const float within = (float) (r & ((1u << (32 - NormalTable::bits)) - 1)) * (1.0f / (float) (1u << (32 - NormalTable::bits)));
        destination[k] = table.base[index] + within * table.slope[index];
    }
    random.setSeed ((juce::int64) seed);
}

// Scales the difference between the channels around their mean: width 0 gives mono, 1 leaves the
// signal as it was and 2 doubles the difference. Left 1 and right 0 at width 2 become 1.5 and
// -0.5, so the result can exceed the input's range.
void BitCrusherProcessor::spread (float* left, float* right, int n, float width) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float m = (left[i] + right[i]) * 0.5f;
        const float s = (right[i] - left[i]) * 0.5f;
        left[i] = m - width * s;
        right[i] = m + width * s;
    }
}

//==============================================================================
void BitCrusherProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A rate of 0 means the effect has not been prepared; the buffer is left as it came.
    if (getSampleRate() == 0.0)
        return;

    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;

    // One noise source per block, seeded from the millisecond of the second it starts in.
    juce::Random random (platform::get().now().getMilliseconds());
    // Zero is never heard: a block starts at phase 0, where hold() stores a sample before it
    // repeats one.
    float held[2] = { 0.0f, 0.0f };

    if (n <= capacity)
    {
        processPiece (buffer, midi, 0, n, random, held);
        return;
    }

    // A block longer than prepared: pieces of the prepared length, so nothing is reallocated
    // here. The hold groups still count from the block's first sample.
    juce::MidiBuffer none; // empty: constructing it allocates nothing
    // With a capacity of 512, a block of 1300 samples runs as 512, 512 and 276. The pieces must
    // run in order, since random and held pass from one to the next.
    for (int offset = 0; offset < n; offset += capacity)
        processPiece (buffer, none, offset, juce::jmin (capacity, n - offset), random, held);
}

void BitCrusherProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                        int offset, int n, juce::Random& random, float* held)
{
    const bool stereo = buffer.getNumChannels() >= 2;

    // Work buffers of this piece's length (within the prepared allocation: no reallocation).
    if (signalBuffer.getNumSamples() != n)
    {
        signalBuffer.setSize (2, n, false, true, true);
        noiseBuffer.setSize (2, n, false, true, true);
        signalBuffer.clear();
        noiseBuffer.clear();
    }

    // A mono input feeds both work channels, so that the noise and the width act as on a
    // centred stereo signal.
    signalBuffer.copyFrom (0, 0, buffer, 0, offset, n);
    // The second work channel repeats channel 0 when the buffer has only one.
    signalBuffer.copyFrom (1, 0, buffer, stereo ? 1 : 0, offset, n);

    const float noiseDb = valueOf (noiseIndex);
    // The bottom of the range is true silence rather than -100 dB; -60 dB gives a gain of 0.001.
    const float gain = noiseDb > -100.0f ? std::pow (10.0f, 0.05f * noiseDb) : 0.0f;
    const float bits = valueOf (bitsIndex);
    const int holdLength = (int) valueOf (rateIndex);
    const bool followSignal = valueOf (noiseModeIndex) != 0.0f;
    // The 0 to 200 % range maps to 0 to 2, so the initial 150 % becomes 1.5.
    const float width = 2.0f * params[spreadIndex]->convertTo0to1 (valueOf (spreadIndex));

    for (int c = 0; c < 2; ++c)
    {
        auto* x = signalBuffer.getWritePointer (c);
        // Quantising comes first, so the value hold() repeats is already reduced.
        quantise (x, n, bits);
        hold (x, n, holdLength, offset, held[c]);
    }

    // The noise is added into this buffer below, so what the previous piece left has to go first.
    // The flag saves a second clear when the buffer is still empty.
    if (! noiseBuffer.hasBeenCleared())
        noiseBuffer.clear();

    gaussianNoise (random, noiseValues.get(), n);
    const float g = juce::jlimit (0.0f, 1.0f, gain);
    for (int c = 0; c < 2; ++c)
    {
        auto* noise = noiseBuffer.getWritePointer (c);
        juce::FloatVectorOperations::addWithMultiply (noise, noiseValues.get(), g, n);
        // In this mode the noise is multiplied by the crushed signal sample by sample, so it falls
        // silent with the signal and differs between channels. Otherwise both channels carry the
        // same noise.
        if (followSignal)
            juce::FloatVectorOperations::multiply (noise, signalBuffer.getReadPointer (c), n);
    }

    // Only the noise passes through the filter; the crushed signal joins it afterwards,
    // unfiltered.
    filter.processEmbedded (noiseBuffer, midi);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::add (signalBuffer.getWritePointer (c), noiseBuffer.getReadPointer (c), n);

    auto* left = signalBuffer.getWritePointer (0);
    auto* right = signalBuffer.getWritePointer (1);
    spread (left, right, n, width);

    if (n - goniometerPhase >= decimation)
    {
        const int count = (n - goniometerPhase) / decimation;
        for (int k = 0; k < count; ++k)
        {
            const int i = goniometerPhase + k * decimation;
            // Both queues receive the same sample positions, taken after the width stage, so the
            // pairs show the final stereo image.
            leftQueue.push (left + i, 1);
            rightQueue.push (right + i, 1);
        }
    }
    goniometerPhase = (goniometerPhase + n) % decimation;

    // A mono buffer takes the left work channel, and channels beyond the second are not written.
    buffer.copyFrom (0, offset, signalBuffer, 0, 0, n);
    if (stereo)
        buffer.copyFrom (1, offset, signalBuffer, 1, 0, n);
}

//==============================================================================
void BitCrusherProcessor::forceRanges()
{
    // These limits repeat those in createParameters(), so the two places must change together.
    forceRange (*params[bitsIndex], 2.0f, 24.0f);
    forceRange (*params[rateIndex], 1.0f, 200.0f);
}

void BitCrusherProcessor::loadScene (juce::ValueTree tree)
{
    // A ValueTree is a handle to shared data, so a scene without a "filter" child gains an empty
    // one in the caller's tree, and the filter then loads from that.
    auto child = tree.getOrCreateChildWithName ("filter", nullptr);
    filter.loadFromTree (child);
    forceRanges();
    // Sent last, so listeners are told only after the filter's state and the ranges are in place.
    sendChangeMessage();
}

void BitCrusherProcessor::saveScene (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName ("filter", nullptr);
    // Saving twice into one tree would otherwise leave the earlier children beside the new ones.
    // The child's name must match the one loadScene() looks for.
    child.removeAllChildren (nullptr);
    filter.saveToTree (child);
}
