#include "effects/distortion/Overdrive.h"
#include "params/ParameterSetup.h"

#include "dsp/ChebyshevWaveShaper.h"
#include "effects/distortion/OverdriveUI.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BRIMVALE_OVERDRIVE_AVX2 1
#endif

namespace
{
using param_setup::forceRange;
using param_setup::setSkew;
using param_setup::setStoredDefault;
using param_setup::setValueInUnits;
using param_setup::skewFor;

constexpr float preGainMin = -100.0f, preGainMax = 24.0f;

/** 10^(dB / 20), 0 at or below -100 dB. */
float gainOf (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

/** Whether "Pre Gain" holds the range, skew, units and stored default that shapePreGain gives. */
bool hasPreGainShape (MidiParam& p)
{
    const auto& props = p.valueObject->getActiveProps();
    const float skew = skewFor (preGainMin, preGainMax, 0.0f);
    const auto shaped = [skew] (const juce::NormalisableRange<float>& r) {
        return r.start == preGainMin && r.end == preGainMax && r.skew == skew && ! r.symmetricSkew;
    };
    return shaped (props.fullRange) && shaped (props.currentRange) && p.getLabel() == "dB"
        && props.defaultValue == (0.0f - preGainMin) / (preGainMax - preGainMin);
}

/** "Pre Gain": -100..24 dB with 0 dB at mid-travel and as its default. */
void shapePreGain (MidiParam& p)
{
    p.setUnits ("dB");
    forceRange (p, preGainMin, preGainMax);
    setSkew (p, skewFor (preGainMin, preGainMax, 0.0f));
    // The stored default is the linear position of 0 dB (the editor's reset skews it), the
    // host's the skewed one: both reset to 0 dB.
    setStoredDefault (p, (0.0f - preGainMin) / (preGainMax - preGainMin));
    p.setHostDefault (p.convertTo0to1 (0.0f));
}

/** Moves a buffer's first n samples of channels 0 and 1 by a gain going linearly from ramp's
    current value to target. */
template <typename Ramp>
void applyGain (juce::AudioBuffer<float>& buffer, int n, Ramp& ramp, float target) noexcept
{
    if (! ramp.started)
    {
        ramp.current = target;
        ramp.started = true;
    }
    for (int c = 0; c < 2; ++c)
    {
        if (ramp.current == target)
            buffer.applyGain (c, 0, n, target);
        else
            buffer.applyGainRamp (c, 0, n, ramp.current, target);
    }
    ramp.current = target;
}
} // namespace

OverdriveProcessor::OverdriveProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    if (enabledParam.getCurrentValue() != 0.0f)
        enabledParam.updateValue (0.0f, false, 0.0);
    pluginType = typeNumber;

    scopeQueue.setTotalSize (2048);

    bandEQ.setLoadDefaultPreset (false);
    bandEQ.analyser.runsOnlyWhileShown = true; // measured only while the equaliser's view shows it
    compressor.setLoadDefaultPreset (false);

    createParameters();

    using C = CompressorProcessor;
    setValueInUnits (*compressor.param (C::autoReleaseIndex), 1.0f);
    setValueInUnits (*compressor.param (C::attackIndex), 0.25f);
    setValueInUnits (*compressor.param (C::windowIndex), 128.0f);
    setValueInUnits (*compressor.param (C::softClipIndex), 1.0f);

    jassert (params.size() == numParameters);
    initParams();
}

OverdriveProcessor::~OverdriveProcessor() = default;

void OverdriveProcessor::createParameters()
{
    params.add (new MidiParam (enabledParam));
    params.add (new MidiParam (mixParam));
    setStoredDefault (*params[mixIndex], 1.0f);
    setValueInUnits (*params[mixIndex], 100.0f);

    auto makeOwn = [this] (const char* name, const char* units, float min, float max) {
        auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setUnits (units);
        forceRange (*p, min, max);
        return p;
    };

    auto* pre = makeOwn ("Pre Gain", "dB", preGainMin, preGainMax);
    shapePreGain (*pre);
    setValueInUnits (*pre, 0.0f);

    auto* fatten = makeOwn ("Fatten", "%", 0.0f, 100.0f);
    setSkew (*fatten, skewFor (0.0f, 100.0f, 25.0f));
    setValueInUnits (*fatten, 0.0f);

    for (const char* name : { "Dist B", "Dist C", "Dist D", "Dist E" })
        setValueInUnits (*makeOwn (name, "%", 0.0f, 100.0f), 0.0f);

    const struct
    {
        const char* id;
        const char* shown;
        MidiParam* source;
    } links[] = {
        { "Low", "Lo", bandEQ.params[MultiBandEQProcessor::lowIndex] },
        { "Mid", "Mid", bandEQ.params[MultiBandEQProcessor::midIndex] },
        { "Mid Hi", "Mid-Hi", bandEQ.params[MultiBandEQProcessor::midHiIndex] },
        { "Hi", "Hi", bandEQ.params[MultiBandEQProcessor::hiIndex] },
        { "Threshold", "Threshold", compressor.param (CompressorProcessor::thresholdIndex) },
        { "Ratio", "Ratio", compressor.param (CompressorProcessor::ratioIndex) },
    };
    for (const auto& l : links)
        params.add (new MidiParam (l.id, *l.source))->setName (l.shown);

    setValueInUnits (*makeOwn ("Gain", "dB", 0.0f, 24.0f), 0.0f);
}

float OverdriveProcessor::fattenExponent (float percent) noexcept
{
    const float f = std::sqrt (juce::jlimit (0.0f, 100.0f, percent) / 100.0f);
    return 1.0f / (1.0f + 2.0f * f);
}

juce::Component* OverdriveProcessor::createNativeUI()
{
    return new OverdriveUI (this);
}

void OverdriveProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    bandEQ.setPlayHead (newPlayHead);
}

void OverdriveProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    capacity = juce::jmax (64, blockSize);
    workBuffer.setSize (2, capacity, false, true, true);
    harmonicsBuffer.setSize (2, capacity, false, true, true);

    compressor.prepareToPlay (sampleRate, capacity);
    bandEQ.allowWidePaths = allowWidePaths;
    bandEQ.prepareToPlay (sampleRate, capacity);

    oversampler.prepare (capacity, allowWidePaths);
    wideShaper = allowWidePaths && ChebyshevWaveShaper::wideIsAvailable();
    oversamplingLatency = oversampler.getLatency();
    directDelay.prepare (2, juce::jmax (1, oversamplingLatency));
    directDelay.setDelay (oversamplingLatency);

    // The harmonics' 5 Hz high-pass (Q 1/sqrt 2) at the oversampled rate.
    const double rate = (sampleRate > 0.0 ? sampleRate : 44100.0) * (double) HalfBandOversampler::factor;
    dcBlocker.design (5.0, rate, allowWidePaths);
    dcBlocker.reset();
    harmonicsRunning = false;
    preGain.started = outGain.started = false;
    noMidi.ensureSize (16);

    reportedLatency = -1;
    updateLatency();
}

void OverdriveProcessor::updateLatency()
{
    const int total = oversamplingLatency + compressor.getLatencySamples();
    if (total != reportedLatency)
    {
        reportedLatency = total;
        reportLatencyFromAnyThread (total);
    }
}

void OverdriveProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (enabledParam.getValueObject() != nullptr && enabledParam.getCurrentValue() == 0.0f)
        return;
    const int n = buffer.getNumSamples();
    if (capacity == 0 || n <= 0 || buffer.getNumChannels() <= 0)
        return;

    for (int offset = 0; offset < n; offset += capacity)
        processPiece (buffer, offset, juce::jmin (capacity, n - offset));
    updateLatency();
}

void OverdriveProcessor::processPiece (juce::AudioBuffer<float>& buffer, int offset, int n) noexcept
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);

    // The input, a mono one on both work channels.
    for (int c = 0; c < 2; ++c)
        work.copyFrom (c, 0, buffer, juce::jmin (c, channels - 1), offset, n);

    applyGain (work, n, preGain, gainOf (valueOf (*params[preGainIndex])));

    // Fatten, then the soft clip.
    const float e = fattenExponent (valueOf (*params[fattenIndex]));
    for (int c = 0; c < 2; ++c)
    {
        float* x = work.getWritePointer (c);
        if (e != 1.0f)
            for (int i = 0; i < n; ++i)
            {
                const float m = std::pow (std::abs (x[i]), e);
                x[i] = x[i] > 0.0f ? m : -m;
            }
        for (int i = 0; i < n; ++i)
            x[i] = softClip (x[i]);
    }

    addHarmonics (n);

    // The direct signal waits for the harmonics' oversampling, then the harmonics join it.
    directDelay.process (work, n);
    if (harmonicsRunning)
        for (int c = 0; c < 2; ++c)
            work.addFrom (c, 0, harmonicsBuffer, c, 0, n);

    bandEQ.processBlock (work, noMidi);
    compressor.processBlock (work, noMidi);

    applyGain (work, n, outGain, gainOf (valueOf (*params[gainIndex])));

    feedScope (n);

    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, offset, work, c, 0, n);
}

void OverdriveProcessor::addHarmonics (int n) noexcept
{
    std::array<float, numShapers> weights {};
    bool any = false;
    for (int s = 0; s < numShapers; ++s)
    {
        weights[(size_t) s] = juce::jlimit (0.0f, 1.0f, valueOf (*params[distBIndex + s]) / 100.0f);
        any = any || weights[(size_t) s] > 0.0f || lastWeights[(size_t) s] > 0.0f;
    }

    if (! any)
    {
        // Nothing of the shapers runs; they start afresh when a weight rises again.
        harmonicsRunning = false;
        return;
    }
    if (! harmonicsRunning)
    {
        oversampler.reset();
        dcBlocker.reset();
        harmonicsRunning = true;
    }

    // The shapers' weights, each moving linearly across the block from its last value, as
    // the weights of one sum of Chebyshev polynomials: each shaper's polynomial is T_k without
    // its lowest term (2x^2, 4x^3, 8x^4 - 8x^2, 16x^5 - 20x^3), so silence gives silence and a
    // quiet signal no more than a little of its harmonics.
    constexpr int highest = shaperOrders.back();
    auto polynomialWeights = [] (const std::array<float, numShapers>& d) {
        std::array<float, highest + 1> w {};
        w[0] = d[0] - d[2];               // + T_2's 1, - T_4's 1
        w[1] = 3.0f * d[1] - 5.0f * d[3]; // + T_3's 3x, - T_5's 5x
        for (int s = 0; s < numShapers; ++s)
            w[(size_t) shaperOrders[(size_t) s]] = d[(size_t) s];
        return w;
    };
    const auto from = polynomialWeights (lastWeights), to = polynomialWeights (weights);
    lastWeights = weights;

    oversampler.up (workBuffer.getReadPointer (0), workBuffer.getReadPointer (1), n);
    const int upN = HalfBandOversampler::factor * n;
    const float inverse = 1.0f / (float) upN;

    // The sum's 5 Hz high-pass and soft clip run oversampled too, so that what the clip adds
    // above the host's Nyquist frequency is filtered out with the rest.
    for (int c = 0; c < 2; ++c)
    {
        float* x = oversampler.getOversampled (c);
        std::array<float, highest + 1> step {};
        for (size_t k = 0; k <= (size_t) highest; ++k)
            step[k] = (to[k] - from[k]) * inverse;
        if (step == std::array<float, highest + 1> {} && wideShaper)
        {
            ChebyshevWaveShaper::weightedSumWide (from.data(), highest, x, upN);
        }
        else if (step == std::array<float, highest + 1> {})
        {
            int i = 0;
#if defined(__SSE2__)
            // The same recurrence on four samples at a time.
            const __m128 one = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f);
            __m128 weight[highest + 1];
            for (int k = 0; k <= highest; ++k)
                weight[k] = _mm_set1_ps (from[(size_t) k]);
            for (; i + 4 <= upN; i += 4)
            {
                const __m128 v = _mm_max_ps (minusOne, _mm_min_ps (one, _mm_loadu_ps (x + i)));
                const __m128 twoV = _mm_add_ps (v, v);
                __m128 previous = one, current = v;
                __m128 sum = _mm_add_ps (weight[0], _mm_mul_ps (weight[1], v));
                for (int k = 2; k <= highest; ++k)
                {
                    const __m128 next = _mm_sub_ps (_mm_mul_ps (twoV, current), previous);
                    previous = current;
                    current = next;
                    sum = _mm_add_ps (sum, _mm_mul_ps (weight[k], current));
                }
                _mm_storeu_ps (x + i, sum);
            }
#endif
            for (; i < upN; ++i)
                x[i] = ChebyshevWaveShaper::weightedSum (from.data(), highest, juce::jlimit (-1.0f, 1.0f, x[i]));
        }
        else
        {
            auto w = from;
            for (int i = 0; i < upN; ++i)
            {
                x[i] = ChebyshevWaveShaper::weightedSum (w.data(), highest, juce::jlimit (-1.0f, 1.0f, x[i]));
                for (size_t k = 0; k <= (size_t) highest; ++k)
                    w[k] += step[k];
            }
        }
    }
    dcBlocker.processAndClip (oversampler.getOversampled (0), oversampler.getOversampled (1), upN);

    oversampler.down (harmonicsBuffer.getWritePointer (0), harmonicsBuffer.getWritePointer (1), n);
}

void OverdriveProcessor::DcBlocker::design (double cutoff, double sampleRate, bool allowWide) noexcept
{
    // The second-order Butterworth high-pass by the bilinear transform.
    const double t = std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
    const double root2 = std::sqrt (2.0);
    const double c = 1.0 / (1.0 + root2 * t + t * t);
    b0 = c;
    b1 = -2.0 * c;
    b2 = c;
    a1 = 2.0 * c * (t * t - 1.0);
    a2 = c * (1.0 - root2 * t + t * t);

    // The memories s = (s1, s2) after a sample x are A s + B x, and its output b0 x + s1 of
    // the memories before, with A = [[-a1, 1], [-a2, 0]] and B = (b1 - a1 b0, b2 - a2 b0).
    // Four samples on, with P_j = A^j: output j = b0 x_j + row 0 of (P_j s + sum over m < j
    // of P_(j-1-m) B x_m), the memories P_4 s + sum over m of P_(3-m) B x_m.
    struct Matrix
    {
        double m[2][2];
    };
    const auto times = [] (const Matrix& p, const Matrix& q) {
        Matrix r {};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                r.m[i][j] = p.m[i][0] * q.m[0][j] + p.m[i][1] * q.m[1][j];
        return r;
    };
    const Matrix A { { { -a1, 1.0 }, { -a2, 0.0 } } };
    Matrix power[5];
    power[0] = { { { 1.0, 0.0 }, { 0.0, 1.0 } } };
    for (int j = 1; j < 5; ++j)
        power[j] = times (power[j - 1], A);
    const double B[2] = { b1 - a1 * b0, b2 - a2 * b0 };
    const auto powerTimesB = [&] (int j, int row) { return power[j].m[row][0] * B[0] + power[j].m[row][1] * B[1]; };

    step = {};
    for (int j = 0; j < 4; ++j)
    {
        step.outputFromS1[j] = power[j].m[0][0];
        step.outputFromS2[j] = power[j].m[0][1];
        for (int m = 0; m < 4; ++m)
            step.outputFromInput[m][j] = m == j ? b0 : (m < j ? powerTimesB (j - 1 - m, 0) : 0.0);
    }
    for (int row = 0; row < 2; ++row)
    {
        step.stateFromS1[row] = power[4].m[row][0];
        step.stateFromS2[row] = power[4].m[row][1];
        for (int m = 0; m < 4; ++m)
            step.stateFromInput[m][row] = powerTimesB (3 - m, row);
    }

#if BRIMVALE_OVERDRIVE_AVX2
    wide = allowWide && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    juce::ignoreUnused (allowWide);
    wide = false;
#endif
}

#if BRIMVALE_OVERDRIVE_AVX2
namespace
{
/** One channel's four outputs (lanes 0..3) and memories after them (state lanes 0 and 1, from
    the memories before). */
__attribute__ ((target ("avx2,fma"), always_inline)) inline __m256d stepFour (const OverdriveProcessor::DcBlocker::Step& k, const float* x,
                                                                              __m256d& state)
{
    alignas (32) double in[4];
    _mm256_store_pd (in, _mm256_cvtps_pd (_mm_loadu_ps (x)));
    __m256d out = _mm256_mul_pd (_mm256_load_pd (k.outputFromInput[0]), _mm256_broadcast_sd (in));
    __m256d next = _mm256_mul_pd (_mm256_load_pd (k.stateFromInput[0]), _mm256_broadcast_sd (in));
    for (int m = 1; m < 4; ++m)
    {
        const __m256d xm = _mm256_broadcast_sd (in + m);
        out = _mm256_fmadd_pd (_mm256_load_pd (k.outputFromInput[m]), xm, out);
        next = _mm256_fmadd_pd (_mm256_load_pd (k.stateFromInput[m]), xm, next);
    }
    const __m256d s1 = _mm256_permute4x64_pd (state, 0x00), s2 = _mm256_permute4x64_pd (state, 0x55);
    out = _mm256_fmadd_pd (_mm256_load_pd (k.outputFromS1), s1, _mm256_fmadd_pd (_mm256_load_pd (k.outputFromS2), s2, out));
    state = _mm256_fmadd_pd (_mm256_load_pd (k.stateFromS1), s1, _mm256_fmadd_pd (_mm256_load_pd (k.stateFromS2), s2, next));
    return out;
}

/** The soft clip of four samples, as OverdriveProcessor::softClip. */
__attribute__ ((target ("avx2,fma"), always_inline)) inline __m128 softClipFour (__m128 x)
{
    const __m128 one = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f);
    const __m128 cube = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (x, x), x), _mm_set1_ps (1.0f / 3.0f));
    const __m128 curve = _mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (x, cube));
    const __m128 high = _mm_blendv_ps (curve, one, _mm_cmpge_ps (x, one));
    return _mm_blendv_ps (high, minusOne, _mm_cmple_ps (x, minusOne));
}

__attribute__ ((target ("avx2,fma"))) int processAndClipWide (const OverdriveProcessor::DcBlocker::Step& k, double* s1, double* s2,
                                                              float* left, float* right, int n) noexcept
{
    __m256d stateL = _mm256_setr_pd (s1[0], s2[0], 0.0, 0.0), stateR = _mm256_setr_pd (s1[1], s2[1], 0.0, 0.0);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d outL = stepFour (k, left + i, stateL);
        const __m256d outR = stepFour (k, right + i, stateR);
        _mm_storeu_ps (left + i, softClipFour (_mm256_cvtpd_ps (outL)));
        _mm_storeu_ps (right + i, softClipFour (_mm256_cvtpd_ps (outR)));
    }
    alignas (32) double lanes[4];
    _mm256_store_pd (lanes, stateL);
    s1[0] = lanes[0];
    s2[0] = lanes[1];
    _mm256_store_pd (lanes, stateR);
    s1[1] = lanes[0];
    s2[1] = lanes[1];
    return i;
}
} // namespace
#endif

void OverdriveProcessor::DcBlocker::reset() noexcept
{
    s1[0] = s1[1] = s2[0] = s2[1] = 0.0;
}

void OverdriveProcessor::DcBlocker::processAndClip (float* left, float* right, int n) noexcept
{
    int done = 0;
#if BRIMVALE_OVERDRIVE_AVX2
    if (wide)
        done = processAndClipWide (step, s1, s2, left, right, n);
#endif
    processPlain (left + done, right + done, n - done);
}

void OverdriveProcessor::DcBlocker::processPlain (float* left, float* right, int n) noexcept
{
    // Transposed direct form II, the two channels side by side.
#if defined(__SSE2__)
    const __m128d B0 = _mm_set1_pd (b0), B1 = _mm_set1_pd (b1), B2 = _mm_set1_pd (b2), A1 = _mm_set1_pd (a1), A2 = _mm_set1_pd (a2);
    __m128d z1 = _mm_loadu_pd (s1), z2 = _mm_loadu_pd (s2);
    alignas (16) double y[2];
    for (int i = 0; i < n; ++i)
    {
        const __m128d x = _mm_set_pd ((double) right[i], (double) left[i]);
        const __m128d out = _mm_add_pd (_mm_mul_pd (B0, x), z1);
        z1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (B1, x), _mm_mul_pd (A1, out)), z2);
        z2 = _mm_sub_pd (_mm_mul_pd (B2, x), _mm_mul_pd (A2, out));
        _mm_store_pd (y, out);
        left[i] = softClip ((float) y[0]);
        right[i] = softClip ((float) y[1]);
    }
    _mm_storeu_pd (s1, z1);
    _mm_storeu_pd (s2, z2);
#else
    float* channels[2] = { left, right };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            const double x = channels[c][i];
            const double out = b0 * x + s1[c];
            s1[c] = b1 * x - a1 * out + s2[c];
            s2[c] = b2 * x - a2 * out;
            channels[c][i] = softClip ((float) out);
        }
#endif
    for (int c = 0; c < 2; ++c)
    {
        if (std::abs (s1[c]) < 1.0e-15)
            s1[c] = 0.0;
        if (std::abs (s2[c]) < 1.0e-15)
            s2[c] = 0.0;
    }
}

void OverdriveProcessor::feedScope (int n) noexcept
{
    const float* left = workBuffer.getReadPointer (0);
    const float* right = workBuffer.getReadPointer (1);
    constexpr int batch = 64;
    float values[batch];
    int count = 0;
    int i = scopePhase;
    for (; i < n; i += scopeInterval)
    {
        values[count] = 0.5f * (left[i] + right[i]);
        if (++count == batch)
        {
            scopeQueue.push (values, count);
            count = 0;
        }
    }
    if (count > 0)
        scopeQueue.push (values, count);
    scopePhase = i - n;
}

void OverdriveProcessor::saveScene (juce::ValueTree tree)
{
    compressor.saveToTree (tree);
    bandEQ.saveToTree (tree);
}

void OverdriveProcessor::loadScene (juce::ValueTree tree)
{
    compressor.loadFromTree (tree);
    bandEQ.loadFromTree (tree);
    // Whatever the state held for it, "Pre Gain" keeps its own range, skew and default. A state
    // that kept them (every state this effect saves) rewrites nothing here: the load runs on the
    // load-save thread while the audio and message threads read the range.
    if (auto& pre = *params[preGainIndex]; ! hasPreGainShape (pre))
        shapePreGain (pre);
}
