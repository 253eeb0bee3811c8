#include "effects/distortion/Glitch.h"

#include "effects/distortion/GlitchUI.h"

#include "framework/BlockLevels.h"
#include "params/ParameterSetup.h"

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

juce::AudioBuffer<float> firstSamples (juce::AudioBuffer<float>& b, int n) noexcept
{
    return juce::AudioBuffer<float> (b.getArrayOfWritePointers(), b.getNumChannels(), juce::jmax (0, n));
}

float drawLimit (float x) noexcept
{
    return juce::jmin (x, 0.9999999f);
}

void silence (float* const* out, int from, int count) noexcept
{
    if (count <= 0)
        return;
    juce::FloatVectorOperations::clear (out[0] + from, count);
    juce::FloatVectorOperations::clear (out[1] + from, count);
}

/** dest[j] = top[-j] * gain for j = 0 .. count - 1: the recording read backwards from top. */
void copyBackwards (float* dest, const float* top, int count, float gain) noexcept
{
    int j = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps (gain);
    for (; j + 4 <= count; j += 4)
    {
        // top[-j - 3] .. top[-j], reversed.
        const __m128 x = _mm_loadu_ps (top - j - 3);
        _mm_storeu_ps (dest + j, _mm_mul_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (0, 1, 2, 3)), g));
    }
#endif
    for (; j < count; ++j)
        dest[j] = top[-j] * gain;
}

using ChannelMeasure = GlitchProcessor::ChannelMeasure;

#if defined(__SSE2__)
/** The squares' sums and largest magnitudes of eight lanes, in two registers so that two
    additions are in flight at once. */
struct MeasureLanes
{
    __m128 sumA = _mm_setzero_ps(), sumB = _mm_setzero_ps(), peakA = _mm_setzero_ps(), peakB = _mm_setzero_ps();

    void add (__m128 a, __m128 b) noexcept
    {
        // |x| by clearing the sign bit (an infinity stays one; a NaN makes the sum NaN anyway).
        const __m128 sign = _mm_set1_ps (-0.0f);
        sumA = _mm_add_ps (sumA, _mm_mul_ps (a, a));
        sumB = _mm_add_ps (sumB, _mm_mul_ps (b, b));
        peakA = _mm_max_ps (peakA, _mm_andnot_ps (sign, a));
        peakB = _mm_max_ps (peakB, _mm_andnot_ps (sign, b));
    }

    void into (float& sum, float& peak) const noexcept
    {
        float lanes[4];
        _mm_storeu_ps (lanes, _mm_add_ps (sumA, sumB));
        sum += (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        _mm_storeu_ps (lanes, _mm_max_ps (peakA, peakB));
        for (float x : lanes)
            peak = juce::jmax (peak, x);
    }
};
#endif

/** The measure of a channel from its squares' sum and largest magnitude: a NaN sample makes the
    sum NaN, and the peak with it (comparisons would pass it over). */
ChannelMeasure measureOf (float sum, float peak) noexcept
{
    return { sum, std::isnan (sum) ? sum : peak };
}

/** out[i] = out[i] x dryGain + (wet[i] x wetGain) x pan for i = 0 .. n - 1: the dry gain, the
    wet gain, the pan gain and the sum in one pass, with the very products and sums that the
    passes one after the other take; also measures the scaled dry and wet samples. */
void mixChannel (float* out, const float* wet, int n, float dryGain, float wetGain, float pan, ChannelMeasure& dry, ChannelMeasure& wetMeasure) noexcept
{
    int i = 0;
    float drySum = 0.0f, dryPeak = 0.0f, wetSum = 0.0f, wetPeak = 0.0f;
#if defined(__SSE2__)
    const __m128 gd = _mm_set1_ps (dryGain), gw = _mm_set1_ps (wetGain), gp = _mm_set1_ps (pan);
    MeasureLanes dryLanes, wetLanes;
    for (; i + 8 <= n; i += 8)
    {
        const __m128 wa = _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (wet + i), gw), gp);
        const __m128 wb = _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (wet + i + 4), gw), gp);
        const __m128 da = _mm_mul_ps (_mm_loadu_ps (out + i), gd);
        const __m128 db = _mm_mul_ps (_mm_loadu_ps (out + i + 4), gd);
        wetLanes.add (wa, wb);
        dryLanes.add (da, db);
        _mm_storeu_ps (out + i, _mm_add_ps (da, wa));
        _mm_storeu_ps (out + i + 4, _mm_add_ps (db, wb));
    }
    dryLanes.into (drySum, dryPeak);
    wetLanes.into (wetSum, wetPeak);
#endif
    for (; i < n; ++i)
    {
        const float w = (wet[i] * wetGain) * pan;
        const float d = out[i] * dryGain;
        wetSum += w * w;
        wetPeak = juce::jmax (wetPeak, std::abs (w));
        drySum += d * d;
        dryPeak = juce::jmax (dryPeak, std::abs (d));
        out[i] = d + w;
    }
    dry = measureOf (drySum, dryPeak);
    wetMeasure = measureOf (wetSum, wetPeak);
}

/** Measures (x[i] x gain) x pan for i = 0 .. n - 1, as the scaled samples would be (the wet's
    second channel of a mono block, which is measured, never heard). */
ChannelMeasure measureScaled (const float* x, int n, float gain, float pan) noexcept
{
    int i = 0;
    float sum = 0.0f, peak = 0.0f;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps (gain), gp = _mm_set1_ps (pan);
    MeasureLanes lanes;
    for (; i + 8 <= n; i += 8)
        lanes.add (_mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (x + i), g), gp), _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (x + i + 4), g), gp));
    lanes.into (sum, peak);
#endif
    for (; i < n; ++i)
    {
        const float d = (x[i] * gain) * pan;
        sum += d * d;
        peak = juce::jmax (peak, std::abs (d));
    }
    return measureOf (sum, peak);
}

/** out[i] = out[i] x gain for i = 0 .. n - 1 (gain not 0; nothing is written at unity),
    measuring the products. */
ChannelMeasure scaleChannel (float* out, int n, float gain) noexcept
{
    if (gain == 1.0f)
    {
        // Nothing to scale: the samples are only measured (the sum taken back from the RMS).
        const auto levels = BlockLevels::measure (out, n);
        return { levels.rms * levels.rms * (float) n, levels.peak };
    }
    int i = 0;
    float sum = 0.0f, peak = 0.0f;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps (gain);
    MeasureLanes lanes;
    for (; i + 8 <= n; i += 8)
    {
        const __m128 a = _mm_mul_ps (_mm_loadu_ps (out + i), g), b = _mm_mul_ps (_mm_loadu_ps (out + i + 4), g);
        lanes.add (a, b);
        _mm_storeu_ps (out + i, a);
        _mm_storeu_ps (out + i + 4, b);
    }
    lanes.into (sum, peak);
#endif
    for (; i < n; ++i)
    {
        const float d = out[i] * gain;
        sum += d * d;
        peak = juce::jmax (peak, std::abs (d));
        out[i] = d;
    }
    return measureOf (sum, peak);
}

/** Reads count samples of both channels by linear interpolation, the read position pos moving
    on by the rate of each sample first: the rate of block sample gi is r0 moved towards target
    by ramp x 2 % x gi / blockLength (as the sample-by-sample path computes it). Every position
    read must lie below the ring's last sample. Returns the last sample's rate. One sample after
    the other: the plain path. */
double readAtRates (float* __restrict left, float* __restrict right, const float* __restrict recLeft, const float* __restrict recRight,
                    double& pos, int gi, int count, double r0, double target, double ramp, int blockLength, float gain) noexcept
{
    // The rate's slope per sample taken once (it rounds a hair differently from the product
    // and quotient of every sample, by far less than a sample's position over a block).
    const double slope = (target - r0) * ramp * 0.02 / blockLength;
    double p = pos, r = r0, x = (double) gi;
    for (int j = 0; j < count; ++j, x += 1.0)
    {
        r = juce::jlimit (-4.0, 4.0, r0 + x * slope);
        p += r;
        const int k = (int) p;
        const float f = (float) (p - k);
        left[j] = (recLeft[k] + (recLeft[k + 1] - recLeft[k]) * f) * gain;
        right[j] = (recRight[k] + (recRight[k + 1] - recRight[k]) * f) * gain;
    }
    pos = p;
    return r;
}

/** readAtRates four samples at a time, to the bit the same: the rates two to a register, the
    positions summed one after the other (as the plain path rounds them), the fractions two to
    a register, and each sample read with the next as one pair. The sum of the positions is
    the only chain from one group to the next, so that the reads of a group overlap the sums
    of the following ones. */
double readAtRatesInLanes (float* __restrict left, float* __restrict right, const float* __restrict recLeft, const float* __restrict recRight,
                           double& pos, int gi, int count, double r0, double target, double ramp, int blockLength, float gain) noexcept
{
#if defined(__SSE2__)
    if (count <= 0)
        return r0;
    const double slope = (target - r0) * ramp * 0.02 / blockLength;
    const __m128d low = _mm_set1_pd (-4.0), high = _mm_set1_pd (4.0), base = _mm_set1_pd (r0), step = _mm_set1_pd (slope);
    const __m128d two = _mm_set1_pd (2.0), fourSteps = _mm_set1_pd (4.0);
    const __m128 g = _mm_set1_ps (gain);
    double p = pos;
    int j = 0;
    // The rate of a pair of samples: jlimit (-4, 4, r0 + x slope), x the samples' indices.
    auto rates = [&] (__m128d x) { return _mm_max_pd (_mm_min_pd (_mm_add_pd (base, _mm_mul_pd (x, step)), high), low); };
    // [x0 x0+1 x1 x1+1] and [x2 x2+1 x3 x3+1], then the samples and their successors.
    auto four = [&] (const float* rec, int k0, int k1, int k2, int k3, __m128 f) {
        const __m128 v01 = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (rec + k0))), reinterpret_cast<const __m64*> (rec + k1));
        const __m128 v23 = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (rec + k2))), reinterpret_cast<const __m64*> (rec + k3));
        const __m128 a = _mm_shuffle_ps (v01, v23, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 b = _mm_shuffle_ps (v01, v23, _MM_SHUFFLE (3, 1, 3, 1));
        return _mm_mul_ps (_mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), f)), g);
    };
    for (__m128d x = _mm_setr_pd ((double) gi, (double) gi + 1.0); j + 4 <= count; j += 4, x = _mm_add_pd (x, fourSteps))
    {
        const __m128d r01 = rates (x), r23 = rates (_mm_add_pd (x, two));
        const double p0 = p + _mm_cvtsd_f64 (r01);
        const double p1 = p0 + _mm_cvtsd_f64 (_mm_unpackhi_pd (r01, r01));
        const double p2 = p1 + _mm_cvtsd_f64 (r23);
        const double p3 = p2 + _mm_cvtsd_f64 (_mm_unpackhi_pd (r23, r23));
        p = p3;
        const int k0 = (int) p0, k1 = (int) p1, k2 = (int) p2, k3 = (int) p3;
        const __m128d at01 = _mm_setr_pd (p0, p1), at23 = _mm_setr_pd (p2, p3);
        const __m128 f = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (at01, _mm_setr_pd ((double) k0, (double) k1))),
                                        _mm_cvtpd_ps (_mm_sub_pd (at23, _mm_setr_pd ((double) k2, (double) k3))));
        _mm_storeu_ps (left + j, four (recLeft, k0, k1, k2, k3, f));
        _mm_storeu_ps (right + j, four (recRight, k0, k1, k2, k3, f));
    }
    for (; j < count; ++j)
    {
        p += juce::jlimit (-4.0, 4.0, r0 + (double) (gi + j) * slope);
        const int k = (int) p;
        const float f = (float) (p - k);
        left[j] = (recLeft[k] + (recLeft[k + 1] - recLeft[k]) * f) * gain;
        right[j] = (recRight[k] + (recRight[k + 1] - recRight[k]) * f) * gain;
    }
    pos = p;
    return juce::jlimit (-4.0, 4.0, r0 + (double) (gi + count - 1) * slope);
#else
    return readAtRates (left, right, recLeft, recRight, pos, gi, count, r0, target, ramp, blockLength, gain);
#endif
}

/** How many samples from the read position pos on (at most span) can be read without a check:
    none of them ends a pass (reaching the slice's end forwards or its start backwards), wraps
    around the ring or reads its last sample, with the rate moving monotonically from ra to rb.
    Two samples of margin keep the sum's rounding clear of every edge; 0 near one. */
int samplesClearOfEnds (double pos, double ra, double rb, int cs, int ce, int L, int span) noexcept
{
    if (span <= 0 || ! ((ra > 0.0 && rb > 0.0) || (ra < 0.0 && rb < 0.0)))
        return 0;
    const double step = juce::jmax (std::abs (ra), std::abs (rb));
    double room = 0.0;
    if (ra > 0.0)
    {
        if (pos < ce - 1.0)
            room = ce - pos; // the slice's end lies ahead, before the ring's
        else if (pos > ce + 1.0)
            room = (L - 1.0) - pos; // the slice wraps: the ring's end comes first
        else
            return 0;
    }
    else
    {
        if (pos >= L - 1.0)
            return 0;
        if (pos > cs + 1.0)
            room = pos - cs;
        else if (pos < cs - 1.0)
            room = pos; // the slice wraps: the ring's start comes first
        else
            return 0;
    }
    const double samples = std::floor ((room - 2.0) / step) - 2.0;
    return samples < 1.0 ? 0 : (int) juce::jmin ((double) span, samples);
}
} // namespace

GlitchProcessor::GlitchProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;

    if (filter.enabledParam.getCurrentValue() != 1.0f)
        filter.enabledParam.updateValue (1.0f, false, 0.0);
    // The band-pass with a constant 0 dB peak. Its LFO keeps it gliding: a design every 128
    // samples while the sweep is slow, every 64 or 32 while it is faster (the coefficients
    // move linearly between them), sounds as one every 16 does, for far fewer designs.
    filter.glideInterval = filterGlideInterval;
    filter.createFilter (4);
    filter.setLoadDefaultPreset (false);
    // The filter's spectrum and LFO wave are measured only while the editor shows them.
    filter.analyser.runsOnlyWhileShown = true;
    filter.lfo.waveGenerator.graphValuesOnlyWhileShown = true;

    random.setSeed (1);
    random.setSeedRandomly();

    // Inside the effect "Dry" and "Wet" set the balance: the slot's own mix stays at 100 %.
    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue (1.0f, true, 0.0);

    createParameters();

    wetBuffer.setSize (2, 512);
    wetBuffer.clear();
    unfiltered.setSize (2, 512);
    unfiltered.clear();
    capture.set (new MeasureRing (1024, 1024));
    readPosition = 0.0;

    initParams();
}

GlitchProcessor::~GlitchProcessor() = default;

void GlitchProcessor::createParameters()
{
    params.add (new MidiParam (enabledParam));

    auto makeOwn = [this] (const char* name, const char* units, float min, float max) {
        auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setRange (min, max);
        if (units != nullptr)
            p->setUnits (units);
        return p;
    };

    for (auto* name : { "Dry", "Wet" })
    {
        auto* p = makeOwn (name, "dB", -80.0f, 0.0f);
        setSkew (*p, 3.0f);
        setStoredDefault (*p, 1.0f);
    }

    auto* length = params.add (new MidiParam ("Length", juce::NormalisableRange<float> (0.0f, 1.0f)));
    length->getValueObject()->setBeatQuant (BeatQuantizations::straight);
    setSkew (*length, skewFor (0.0f, 1.0f, 0.2f));
    length->setRange (0.015625f, 1.0f);
    setValueInUnits (*length, 0.5f);
    length->setUnits ("meas");
    length->displayFormat = "1/";
    setStoredDefault (*length, 0.5f);

    auto* repeats = makeOwn ("Repeats", nullptr, 1.0f, 16.0f);
    repeats->getValueObject()->isInteger = true;
    setValueInUnits (*repeats, 8.0f);
    setStoredDefault (*repeats, 0.5f);

    auto* decay = makeOwn ("Decay", "dB", 0.0f, 3.0f);
    setValueInUnits (*decay, 0.2f);
    setStoredDefault (*decay, 0.5f);

    auto* pan = params.add (new MidiParam (*node.panParam));
    const auto& panRange = node.panParam->getValueRange();
    pan->setRange (panRange.start, panRange.end);

    for (auto* name : { "Reverse Chance", "Pitch Chance" })
    {
        auto* p = makeOwn (name, "%", 0.0f, 100.0f);
        setValueInUnits (*p, 0.0f);
        setStoredDefault (*p, 0.5f);
    }

    auto* shift = makeOwn ("Pitch Shift", "semis", -12.0f, 12.0f);
    shift->setQProps (QuantizeType::Pitch, juce::NormalisableRange<float> (-12.0f, 12.0f), 0);
    shift->getValueObject()->setPitchQuant (MusicalScales::semis);
    setValueInUnits (*shift, 0.0f);
    setStoredDefault (*shift, 0.5f);

    auto* ramp = makeOwn ("Pitch Ramp", "%", 0.0f, 100.0f);
    setValueInUnits (*ramp, 50.0f);
    setStoredDefault (*ramp, 0.0f);

    for (int j = 0; j < filter.params.size(); ++j)
    {
        auto* source = filter.params[j];
        auto name = "Filter " + source->getName (100);
        auto* proxy = params.add (new MidiParam (name, *source));
        proxy->setId (name);
        if (j == 4)
            name = "Filter LFO F";
        proxy->setName (name);
    }
    paramGroups.add ({ filterEnabledIndex, filterPhaseIndex, "Filter" });

    jassert (params.size() == numParameters);
}

void GlitchProcessor::forceShapes()
{
    auto* repeats = params[repeatsIndex];
    repeats->setRange (1.0f, 16.0f);
    repeats->getValueObject()->isInteger = true;

    auto* shift = params[pitchShiftIndex];
    shift->setRange (-12.0f, 12.0f);
    shift->setUnits ("semis");
    shift->setQProps (QuantizeType::Pitch, juce::NormalisableRange<float> (-12.0f, 12.0f), 0);
    shift->getValueObject()->setPitchQuant (MusicalScales::semis);

    auto* length = params[lengthIndex];
    length->getValueObject()->setBeatQuant (BeatQuantizations::straight);
    // The skew is taken on the range in force, so that 0.2 measure sits at mid-travel.
    const auto& range = length->getValueObject()->getFullRange();
    if (range.end > range.start && 0.2f > range.start)
        setSkew (*length, skewFor (range.start, range.end, 0.2f));
    length->setRange (0.015625f, 1.0f);
    length->setUnits ("meas");
    length->displayFormat = "1/";
    setStoredDefault (*length, 0.5f);
}

//==============================================================================
double GlitchProcessor::getTailLengthSeconds() const
{
    const double sr = getSampleRate();
    auto* ring = capture.get();
    if (sr <= 0.0 || ring == nullptr)
        return 0.0;
    const int L = juce::jmax (1, ring->length.load());
    const int span = ((getSliceEnd() - getSliceStart() + L) % L + L) % L;
    return (double) (float) ((double) span * (int) params[repeatsIndex]->getCurrentValue() / sr);
}

void GlitchProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead); // and on to its LFO and analyser
}

void GlitchProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    capacity = juce::jmax (512, blockSize);

    wetBuffer.setSize (2, capacity);
    wetBuffer.clear();
    unfiltered.setSize (2, capacity);
    unfiltered.clear();
    // The ring takes its length, one measure, in the first block.
    capture.set (new MeasureRing (MeasureRing::capacityFor (rate), blockSize));
    currentSliceStart = currentSliceEnd = 0;
    sliceStart.store (0);
    sliceEnd.store (0);
    readPosition = 0.0;

    node.prepareNode (rate, capacity);
    filter.setLoadDefaultPreset (false);
    filter.prepareToPlay (rate, capacity);
    prepared = true;
}

float GlitchProcessor::gainOf (int index) const noexcept
{
    const auto* p = params[index];
    if (p->getValueObject() == nullptr)
        return 1.0f;
    const float db = p->getCurrentValue();
    return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
}

//==============================================================================
void GlitchProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int total = buffer.getNumSamples();
    auto* ring = capture.get();
    if (! prepared || total <= 0 || buffer.getNumChannels() <= 0 || ring == nullptr)
        return;

    const auto& position = getTransport().position;
    int L = ring->length.load (std::memory_order_relaxed);
    const int N = MeasureRing::lengthFor (position, rate, L);
    if (N != L)
    {
        // A new tempo, numerator or rate: the recording starts afresh (a repeat that plays on
        // plays silence until new input arrives).
        ring->buffer.clear();
        ring->length.store (N, std::memory_order_relaxed);
        L = N;
        currentSliceStart = juce::jlimit (0, L - 1, currentSliceStart);
        currentSliceEnd = juce::jlimit (0, L - 1, currentSliceEnd);
        sliceStart.store (currentSliceStart);
        sliceEnd.store (currentSliceEnd);
        readPosition = juce::jlimit (0.0, (double) L - 1.0, readPosition);
    }
    measureLength = N;

    // A position in quarter notes that stands for a whole sample comes a hair off it as often
    // as not: the phase is taken at that sample, or a step's end would move into the next block
    // and be drawn with the next step's chance.
    const double p = MeasureRing::phaseFor (position);
    phaseSamples = p * N;
    if (const double whole = std::round (phaseSamples); std::abs (phaseSamples - whole) < 1.0e-3)
        phaseSamples = whole;
    previousClock = (int) (16.0 * phaseSamples / N);
    const auto ppq = position.getPpqPosition();
    blockStep = ppq.hasValue() ? ProbabilitySequencer::stepAt (*ppq + 1.0e-9) : 0;
    writeIndex = MeasureRing::indexAt (p, N);
    blockLength = total;
    played = false;

    // The settings hold for the whole block: read once, each through its own parameter.
    settings.length = params[lengthIndex]->getCurrentValue();
    settings.repeats = params[repeatsIndex]->getCurrentValue();
    settings.decay = params[decayIndex]->getCurrentValue();
    settings.reverseChance = params[reverseIndex]->getCurrentValue();
    settings.pitchChance = params[pitchChanceIndex]->getCurrentValue();
    settings.pitchShift = params[pitchShiftIndex]->getCurrentValue();
    settings.ramp = params[pitchRampIndex]->getCurrentValue();

    dryFrom = previousDry;
    dryTo = gainOf (dryIndex);
    wetFrom = previousWet;
    wetTo = gainOf (wetIndex);

    for (int offset = 0; offset < total; offset += capacity)
        processPiece (buffer, midi, *ring, offset, juce::jmin (capacity, total - offset));

    if (played)
        playbackRate = lastRate;
    previousDry = dryTo;
    previousWet = wetTo;
    shownReadPosition.store (readPosition, std::memory_order_relaxed);
}

void GlitchProcessor::startRepeat (int q, int N, int L)
{
    sequencer.currentStep.store (q);
    const int len = (int) (settings.length * (float) N);
    const int start = (int) ((double) q * N * 0.0625) % L;
    int end = (start + L + len) % L;
    passCount = 0;

    const bool backwards = settings.reverseChance / 100.0f > drawLimit (random.nextFloat());
    baseRate = playbackRate = backwards ? -1.0f : 1.0f;

    if (settings.pitchChance / 100.0f > drawLimit (random.nextFloat()))
    {
        const float ratio = (float) std::pow (2.0, settings.pitchShift / 12.0);
        baseRate *= ratio;
        end = (int) (((juce::int64) start + L + (juce::int64) (std::abs (baseRate) * (float) len)) % L);
        playbackRate = baseRate;
    }

    currentSliceStart = start;
    currentSliceEnd = end;
    sliceStart.store (start, std::memory_order_relaxed);
    sliceEnd.store (end, std::memory_order_relaxed);
    readPosition = baseRate > 0.0f ? start : end;
}

void GlitchProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, MeasureRing& ring, int offset, int n)
{
    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
    const int N = measureLength;
    const int L = ring.length.load (std::memory_order_relaxed);

    // The capture: the piece lands where it lies in the measure.
    ring.write (block, 0, n, writeIndex + offset);

    // Every sample of the wet piece is written below (silence where nothing plays).
    auto wet = firstSamples (wetBuffer, n);
    float* out[] = { wet.getWritePointer (0), wet.getWritePointer (1) };
    const float* rec[] = { ring.buffer.getReadPointer (0), ring.buffer.getReadPointer (1) };

    const int repeats = (int) settings.repeats;
    const float decay = settings.decay;
    const double ramp = settings.ramp / 100.0;

    // The step clock of sample gi of the block, and the first sample from `from` on where it
    // moves on (found from an estimate, then checked with the clock itself).
    auto clockAt = [&] (int gi) { return (int) (16.0 * ((double) gi + phaseSamples + 1.0) / N); };
    auto nextBoundary = [&] (int from) {
        const double estimate = (previousClock + 1) * (double) N / 16.0 - phaseSamples - 1.0;
        int g = juce::jmax (from, (int) std::floor (estimate) - 1);
        while (g < offset + n && clockAt (g) == previousClock)
            ++g;
        return g;
    };

    int boundary = nextBoundary (offset);
    bool playedInPiece = false;
    int gainPass = -1;
    float g = 1.0f;

    // The repeat's state lives in locals through the loop (a trigger writes the members).
    double pos = readPosition;
    int pass = passCount, step = sequencer.currentStep.load (std::memory_order_relaxed);
    int cs = currentSliceStart, ce = currentSliceEnd;
    const double Ld = L;
    auto reload = [&] {
        pos = readPosition;
        pass = passCount;
        step = sequencer.currentStep.load (std::memory_order_relaxed);
        cs = currentSliceStart;
        ce = currentSliceEnd;
    };

    // The rate of sample gi: from the repeat's rate towards its direction by the ramp.
    auto rateAt = [&] (int gi, double target, double r0) { return juce::jlimit (-4.0, 4.0, r0 + (double) gi * (target - r0) * ramp * 0.02 / blockLength); };

    for (int i = 0; i < n;)
    {
        const int gi = offset + i;
        if (gi == boundary)
        {
            previousClock = clockAt (gi);
            if (sequencer.roll (blockStep))
            {
                startRepeat (blockStep, N, L);
                reload();
            }
            boundary = nextBoundary (gi + 1);
        }
        if (step == -1)
        {
            // Nothing plays until the next step's end: the wet stays silent up to there.
            const int to = juce::jmin (n, boundary - offset);
            silence (out, i, to - i);
            i = to;
            continue;
        }

        if (pass != gainPass)
        {
            gainPass = pass;
            const float d = -(float) pass * decay;
            g = pass < 1 ? 1.0f : (d > -100.0f ? std::pow (10.0f, 0.05f * d) : 0.0f);
        }

        const double target = baseRate < 0.0f ? -1.0 : 1.0;
        const double r0 = playbackRate;
        playedInPiece = true;

        // Up to the next step's end the samples that neither end a pass nor come near the
        // ring's ends go in one run, with the same arithmetic as one by one below.
        if (const int run = samplesClearOfEnds (pos, rateAt (gi, target, r0), rateAt (juce::jmin (offset + n, boundary) - 1, target, r0), cs, ce, L, juce::jmin (n, boundary - offset) - i); run > 0)
        {
            const bool constantRate = ramp == 0.0 || r0 == target;
            const double r = rateAt (gi, target, r0);
            if (constantRate && std::abs (r) == 1.0 && pos == std::floor (pos))
            {
                // Whole samples, forwards or backwards: a copy of the recording.
                const int k = (int) pos;
                if (r > 0.0)
                {
                    for (int c = 0; c < 2; ++c)
                        juce::FloatVectorOperations::copyWithMultiply (out[c] + i, rec[c] + k + 1, g, run);
                }
                else
                {
                    for (int c = 0; c < 2; ++c)
                        copyBackwards (out[c] + i, rec[c] + k - 1, run, g);
                }
                pos += r * run;
                lastRate = (float) r;
            }
            else
            {
                lastRate = (float) (plainPaths ? readAtRates : readAtRatesInLanes) (out[0] + i, out[1] + i, rec[0], rec[1], pos, gi, run, r0, target, ramp, blockLength, g);
            }
            i += run;
            continue;
        }

        const double r = rateAt (gi, target, r0);
        lastRate = (float) r;
        pos += r;

        // The end of a pass, also when the slice ends exactly at the end of the ring (the read
        // position is not wrapped yet).
        bool ended;
        if (r >= 0.0)
        {
            auto inside = [&] (double x) { return ce <= x && x <= ce + r; };
            ended = inside (pos) || inside (pos - Ld);
        }
        else
        {
            auto inside = [&] (double x) { return cs + r <= x && x < cs; };
            ended = inside (pos) || inside (pos + Ld);
        }
        if (ended)
        {
            if (++pass >= repeats)
            {
                step = -1;
                sequencer.currentStep.store (-1);
                silence (out, i, 1);
                ++i;
                continue;
            }
            const int len = (int) (settings.length * (float) N);
            const double next = r0 + (target - r0) * ramp;
            ce = (int) (((juce::int64) cs + L + (juce::int64) (std::abs (next) * len)) % L);
            sliceEnd.store (ce, std::memory_order_relaxed);
            pos = baseRate > 0.0f ? (double) cs : (double) ce;
            lastRate = (float) next;
        }

        if (pos >= Ld)
            pos -= Ld;
        else if (pos < 0.0)
            pos += Ld;
        pos = juce::jlimit (0.0, Ld - 1.0e-9, pos);

        const int k = (int) pos;
        const float f = (float) (pos - k);
        const int k1 = k + 1 < L ? k + 1 : k;
        out[0][i] = (rec[0][k] + (rec[0][k1] - rec[0][k]) * f) * g;
        out[1][i] = (rec[1][k] + (rec[1][k1] - rec[1][k]) * f) * g;
        ++i;
    }

    readPosition = pos;
    passCount = pass;
    currentSliceEnd = ce;
    played = played || playedInPiece;

    // While nothing repeats and the filter has rung out, the wet path is silence: it is not
    // filtered, panned or added (the filter's LFO waits meanwhile).
    const bool wetSilent = ! playedInPiece && wetTailPeak < 1.0e-6f;
    if (! wetSilent)
        filterWet (wet, midi);

    const float from = (float) offset / (float) blockLength, to = (float) (offset + n) / (float) blockLength;
    const float dry0 = dryFrom + (dryTo - dryFrom) * from, dry1 = dryFrom + (dryTo - dryFrom) * to;
    const int channels = block.getNumChannels(), measured = juce::jmin (2, channels);
    // Steady levels (neither gain gliding nor muting) take one pass over the samples
    // that scales, pans, sums and measures at once; the rest take the passes one by one.
    const bool steadyDry = ! plainPaths && dry0 == dry1 && dry0 != 0.0f;

    if (wetSilent)
    {
        if (steadyDry)
        {
            ChannelMeasure m[2];
            for (int c = 0; c < channels; ++c)
            {
                if (c < measured)
                    m[c] = scaleChannel (block.getWritePointer (c), n, dry0);
                else
                    block.applyGain (c, 0, n, dry0);
            }
            storeLevels (m, measured, n, dryLevels);
        }
        else
        {
            block.applyGainRamp (0, n, dry0, dry1);
            meter (block, measured, n, dryLevels);
        }
        meter (wet, 0, n, wetLevels);
        return;
    }

    const float wet0 = wetFrom + (wetTo - wetFrom) * from, wet1 = wetFrom + (wetTo - wetFrom) * to;
    node.calculateCurrentVolume();
    if (steadyDry && wet0 == wet1 && wet0 != 0.0f && ! node.leftGain.isSmoothing() && ! node.rightGain.isSmoothing())
    {
        ChannelMeasure dryMeasures[2], wetMeasures[2];
        const float pans[] = { node.leftGain.getTargetValue(), node.rightGain.getTargetValue() };
        for (int c = 0; c < 2; ++c)
        {
            if (c < channels)
                mixChannel (block.getWritePointer (c), wet.getReadPointer (c), n, dry0, wet0, pans[c], dryMeasures[c], wetMeasures[c]);
            else
                wetMeasures[c] = measureScaled (wet.getReadPointer (c), n, wet0, pans[c]);
        }
        for (int c = 2; c < channels; ++c)
            block.applyGain (c, 0, n, dry0);
        storeLevels (dryMeasures, measured, n, dryLevels);
        wetTailPeak = storeLevels (wetMeasures, 2, n, wetLevels);
        return;
    }

    block.applyGainRamp (0, n, dry0, dry1);
    meter (block, measured, n, dryLevels);
    wet.applyGainRamp (0, n, wet0, wet1);
    node.applyCurrentVolumeTo (wet);
    wetTailPeak = meter (wet, 2, n, wetLevels);

    block.addFrom (0, 0, wet, 0, 0, n);
    if (channels >= 2)
        block.addFrom (1, 0, wet, 1, 0, n);
}

void GlitchProcessor::filterWet (juce::AudioBuffer<float>& wet, juce::MidiBuffer& midi)
{
    if (valueOf (filter.enabledParam) == 0.0f)
        return;
    const int n = wet.getNumSamples();
    const float mix = juce::jlimit (0.0f, 1.0f, valueOf (filter.mixParam) / 100.0f);
    if (mix < 1.0f)
        for (int c = 0; c < 2; ++c)
            unfiltered.copyFrom (c, 0, wet, c, 0, n);
    filter.processEmbedded (wet, midi);
    if (mix < 1.0f)
        for (int c = 0; c < 2; ++c)
        {
            wet.applyGain (c, 0, n, mix);
            wet.addFrom (c, 0, unfiltered, c, 0, n, 1.0f - mix);
        }
}

float GlitchProcessor::meter (const juce::AudioBuffer<float>& b, int channels, int n, ChannelLevels& levels) const noexcept
{
    // Channels not measured (a silent wet path, a mono block's second channel) read as silence.
    float rms[2] = {}, peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        if (c < channels && ! b.hasBeenCleared())
        {
            const auto measured = BlockLevels::measure (b.getReadPointer (c), n);
            rms[c] = measured.rms;
            peak = juce::jmax (peak, measured.peak);
        }
    moveLevels (rms, n, levels);
    return peak;
}

float GlitchProcessor::storeLevels (const ChannelMeasure* measures, int channels, int n, ChannelLevels& levels) const noexcept
{
    float rms[2] = {}, peak = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        rms[c] = (float) std::sqrt ((double) measures[c].sum / (double) n);
        peak = juce::jmax (peak, measures[c].peak);
    }
    moveLevels (rms, n, levels);
    return peak;
}

void GlitchProcessor::moveLevels (const float* rms, int n, ChannelLevels& levels) const noexcept
{
    // The meter falls with a time constant of a quarter second and rises at once; a piece
    // longer than that takes the new level (the weight never passes 1).
    const float a = juce::jlimit (0.0f, 1.0f, (float) n / (float) (0.25 * rate));
    for (int c = 0; c < 2; ++c)
    {
        const float r = std::isfinite (rms[c]) ? rms[c] : 0.0f;
        levels.set (c, juce::jmax (r, levels.get (c)) * (1.0f - a) + a * r);
    }
}

//==============================================================================
juce::Component* GlitchProcessor::createNativeUI()
{
    return new GlitchMachineUI (this);
}

void GlitchProcessor::saveScene (juce::ValueTree tree)
{
    auto old = tree.getChildWithName (filter.getPlugID());
    if (old.isValid())
        tree.removeChild (old, nullptr);
    filter.saveToTree (tree);
    sequencer.saveScene (tree);
}

void GlitchProcessor::loadScene (juce::ValueTree tree)
{
    filter.loadFromTree (tree);
    sequencer.loadScene (tree);
    forceShapes();
    sendChangeMessage();
}
