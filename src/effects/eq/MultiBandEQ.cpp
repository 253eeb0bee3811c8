/*
 * Splits stereo audio into four bands with three crossovers, scales each band by its own gain and
 * sums them, or hands out three bands unscaled. prepareToPlay_internal designs the filters and has
 * to run before audio passes. For each block, processBlock_internal turns the parameters into
 * ramped gains, processSamples or its AVX2 twin filters in place, and the analyser then sees the
 * result. Both loops and splitIntoThree share the memories in sections, which carry the signal
 * from block to block. The response curve is computed apart from the audio, from the same
 * crossover designs, when curveStale has been raised.
 */
#include "effects/eq/MultiBandEQ.h"
#include "params/ParameterSetup.h"

#include "dsp/StereoLanes.h"

#include "effects/eq/MultiBandEQUI.h"
#include "services/globals.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Only the functions marked with a target attribute use AVX2 and FMA instructions, so the rest of
// the file runs on plain x86-64; prepareToPlay_internal picks the path at run time.
#define BRIMVALE_MULTIBAND_AVX2 1
#endif

namespace
{
using param_setup::setSkew;
using param_setup::setValueInUnits;

constexpr float minDecibels = -80.0f, maxDecibels = 6.0f;

/** Skew that puts 0 dB at mid-travel of -80..6 dB. */
float bandSkew()
{
    // 0 dB lies 80 / 86 = 0.930 of the way up the range; raised to this skew, about 9.58, that
    // becomes 0.5.
    return (float) (std::log (0.5) / std::log (80.0 / 86.0));
}

using namespace stereo_lanes;

} // namespace

//==============================================================================
std::complex<double> MultiBandEQProcessor::Section::responseAt (double omega) const noexcept
{
    // Evaluates the transfer function on the unit circle, with omega in radians per sample; a1 and
    // a2 are the denominator's terms, with a leading 1 implied.
    const std::complex<double> z1inv = std::polar (1.0, -omega), z2inv = z1inv * z1inv;
    return ((double) b0 + (double) b1 * z1inv + (double) b2 * z2inv) / (1.0 + (double) a1 * z1inv + (double) a2 * z2inv);
}

MultiBandEQProcessor::Crossover MultiBandEQProcessor::Crossover::design (float hz, float sampleRate) noexcept
{
    // The second-order Butterworth pair by the bilinear transform (1/Q = 1.4142135), below
    // Nyquist at every rate; low and high pass share their denominator.
    const float f = juce::jlimit (1.0f, 0.45f * sampleRate, hz);
    // Prewarps the cutoff so that it lands exactly on f after the bilinear transform. The limit
    // above keeps the tangent's argument below pi / 2.
    const float n = std::tan (juce::MathConstants<float>::pi * f / sampleRate);
    const float r = 1.4142135f;

    Crossover x;
    const float m = 1.0f / n;
    const float cl = 1.0f / (r * m + 1.0f + m * m);
    // At a quarter of the sample rate n and m are 1, so cl = 1 / 3.4142 = 0.2929, a1 = 0 and a2 =
    // 0.1716; the gain at 0 Hz is 4 * 0.2929 / 1.1716 = 1.
    x.lowPass = { cl, 2.0f * cl, cl, 2.0f * cl * (1.0f - m * m), cl * (1.0f - r * m + m * m) };

    const float ch = 1.0f / (r * n + 1.0f + n * n);
    x.highPass = { ch, -2.0f * ch, ch, 2.0f * ch * (n * n - 1.0f), ch * (1.0f - r * n + n * n) };

    // Low pass twice plus high pass twice is the all-pass of the same denominator.
    x.allPass = { x.highPass.a2, x.highPass.a1, 1.0f, x.highPass.a1, x.highPass.a2 };
    return x;
}

void MultiBandEQProcessor::StereoSection::setCoefficients (const Section& first, const Section& second) noexcept
{
    // The first section's coefficient fills lanes 0 and 1, the second's lanes 2 and 3, so one step
    // can run a low pass and a high pass on left and right.
    const auto lanes = [] (float a, float b) {
        alignas (16) float raw[V::size()] = {};
        for (size_t i = 0; i < V::size(); ++i)
            raw[i] = i < 2 ? a : b;
        return V::fromRawArray (raw);
    };
    b0 = lanes (first.b0, second.b0);
    b1 = lanes (first.b1, second.b1);
    b2 = lanes (first.b2, second.b2);
    a1 = lanes (first.a1, second.a1);
    a2 = lanes (first.a2, second.a2);
    // The memories are cleared too, so setting coefficients while audio runs would click.
    z1 = V::expand (0.0f);
    z2 = V::expand (0.0f);
}

void MultiBandEQProcessor::StereoSection::snapToZero() noexcept
{
    for (auto* z : { &z1, &z2 })
        for (size_t lane = 0; lane < V::size(); ++lane)
        {
            // Tiny values would decay into slow denormals, and a NaN or infinity would circulate
            // in the feedback for good. Checking once per block is enough to stop both.
            const float v = z->get (lane);
            if (std::abs (v) < 1.0e-8f || ! std::isfinite (v))
                z->set (lane, 0.0f);
        }
}

//==============================================================================
MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    analyser.setLoadDefaultPreset (false);
    pluginType = typeNumber;
    createParameters();
    initParams();
}

MultiBandEQProcessor::~MultiBandEQProcessor() = default;

void MultiBandEQProcessor::createParameters()
{
    params.add (new MidiParam (mixParam));

    const float skew = bandSkew();
    // The order of the names is the band order: processBlock_internal and refreshReponseCurve read
    // band b from params[lowIndex + b].
    for (const char* name : { "Low", "Mid", "Mid Hi", "Hi" })
    {
        auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setRange (minDecibels, maxDecibels);
        p->setUnits ("dB");
        // The skew has to be set before convertTo0to1 is called below, or 0 dB would give 0.930
        // instead of 0.5.
        setSkew (*p, skew);
        // The editor's reset reads the linear position of 0 dB and turns it into the skewed
        // one; a host is given the skewed position itself, so its reset is 0 dB too.
        p->valueObject->getActiveProps().defaultValue = (0.0f - minDecibels) / (maxDecibels - minDecibels);
        p->setHostDefault (p->convertTo0to1 (0.0f));
        setValueInUnits (*p, 0.0f);
    }

    for (const auto& [name, hz] : { std::pair<const char*, float> { "Freq Lo", 200.0f }, { "Freq Hi", 8000.0f } })
    {
        auto* p = params.add (new MidiParam (name, AudioSpectrumMel));
        p->setRange (20.0f, 20000.0f);
        p->setUnits ("Hz");
        auto& props = p->valueObject->getActiveProps();
        props.fullRange.skew = 0.3f;
        props.currentRange.skew = 0.3f;
        const float normalised = AudioSpectrumMel.convertTo0to1 (hz);
        p->updateValue (normalised, true, 0.0);
    }
}

float MultiBandEQProcessor::gainFor (float decibels) noexcept
{
    // -6 dB gives 0.501. The bottom of the band range, -80 dB, still gives 0.0001, as only -100 dB
    // and below count as silence.
    if (decibels > -100.0f)
        return std::pow (10.0f, decibels * 0.05f);
    return 0.0f; // also for a value that is not a number
}

void MultiBandEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    // Passed on even when this processor already has it, because the analyser runs only once it
    // has a play head.
    analyser.setPlayHead (newPlayHead);
}

void MultiBandEQProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    // Preparation never overlaps the block processing: the sections may be rewritten here.
    const float rate = (float) (sampleRate > 0.0 ? sampleRate : 44100.0);
    const Crossover crossovers[3] = { Crossover::design (crossoverHz[0], rate), Crossover::design (crossoverHz[1], rate),
                                      Crossover::design (crossoverHz[2], rate) };
    // Sections 2k and 2k + 1 hold crossover k twice over, the low pass in the lower lanes and the
    // high pass in the upper. Two passes of the second-order Butterworth make the fourth-order
    // Linkwitz-Riley slope.
    for (int k = 0; k < 3; ++k)
        for (int twice = 0; twice < 2; ++twice)
            sections[(size_t) (2 * k + twice)].setCoefficients (crossovers[k].lowPass, crossovers[k].highPass);
    // The all-passes of crossovers 1 and 2 correct the phase of the bands below them. Crossover 0
    // needs none, having no band beneath its own split.
    sections[6].setCoefficients (crossovers[1].allPass, crossovers[1].allPass);
    sections[7].setCoefficients (crossovers[2].allPass, crossovers[2].allPass);
    designRate.store (rate);
    curveStale.store (true);

    for (auto& r : ramps)
    {
        // A gain change takes 10 ms, 441 samples at 44.1 kHz. Setting current to target means
        // playback starts at the set gains without a fade.
        r.length = (int) std::floor (0.01 * rate);
        r.current = r.target;
        r.remaining = 0;
    }

#if BRIMVALE_MULTIBAND_AVX2
    // stepWide uses both instruction sets, so both must be present; running it on a processor
    // without them would stop the program with an illegal instruction.
    wide = allowWidePaths && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    wide = false;
#endif
    prepared = true;
    analyser.prepareToPlay (sampleRate, blockSize);
}

void MultiBandEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    // Before preparation the block passes through unchanged.
    if (n <= 0 || ! prepared)
        return;

    std::array<float, numBands> startGains {}, endGains {};
    for (int b = 0; b < numBands; ++b)
    {
        auto* p = params[lowIndex + b];
        const float target = p != nullptr && p->getValueObject() != nullptr ? gainFor (p->getCurrentValue()) : 1.0f;
        // Raises the flag only when a gain really moved, so an idle equaliser causes no curve
        // work. The curve itself is never computed here, on the audio thread.
        if (target != lastTargets[(size_t) b])
        {
            lastTargets[(size_t) b] = target;
            curveStale.store (true, std::memory_order_relaxed);
        }
        auto& r = ramps[(size_t) b];
        r.setTarget (target);
        // Adding and subtracting 0.1 rounds a vanishing gain to exactly zero: 1.0e-10 is lost in
        // the sum and comes out as 0.
        startGains[(size_t) b] = (r.current + 0.1f) - 0.1f;
        // Only the ramp's values at the two ends of the block are used; processSamples draws a
        // straight line between them.
        r.advance (n);
        endGains[(size_t) b] = (r.current + 0.1f) - 0.1f;
    }

    processSamples (buffer, n, startGains, endGains);

    for (auto& section : sections)
        section.snapToZero();

    // Runs after the filtering, so the analyser measures the equalised signal.
    if (analyser.getSampleRate() != 0.0 && analyser.getPlayHead() != nullptr)
        analyser.processBlock_internal (buffer, midi);
}

void MultiBandEQProcessor::processSamples (juce::AudioBuffer<float>& buffer, int n, const std::array<float, numBands>& g0,
                                           const std::array<float, numBands>& g1) noexcept
{

    // The buffer needs at least one channel. With one, right stays null, its lanes are fed zeros
    // and nothing is written back for it.
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    // Each band's gain moves linearly across the block.
    const float inverseLength = 1.0f / (float) n;
    float gain[numBands], step[numBands];
    for (int b = 0; b < numBands; ++b)
    {
        // From 0.5 to 1 over 100 samples the step is 0.005: the last sample gets 0.995 and the
        // next block starts at 1, so there is no jump at the join.
        step[b] = (g1[(size_t) b] - g0[(size_t) b]) * inverseLength;
        gain[b] = g0[(size_t) b];
    }

#if BRIMVALE_MULTIBAND_AVX2
    if (wide)
    {
        processSamplesWide (left, right, n, gain, step);
        return;
    }
#endif

    // Lanes 0 and 1 hold the left and right of the part below a crossover, lanes 2 and 3
    // the part above it, which the next crossover splits again:
    //   out = AP2 (AP1 (low g0) + mid g1) + midHi g2 + hi g3.
    // The all-passes bring the lower bands into phase with the crossovers above them, so that
    // at 0 dB the bands sum to an all-pass of the input.
    auto* s = sections.data();
    // The band gains as lane weights: low and mid in lanes 0 and 1, Mid Hi there too, Hi in
    // lanes 2 and 3 (where the last split leaves it).
    V lowGain = halvesOf (gain[0], 0.0f), midGain = halvesOf (gain[1], 0.0f), topGain = halvesOf (gain[2], gain[3]);
    const V lowStep = halvesOf (step[0], 0.0f), midStep = halvesOf (step[1], 0.0f), topStep = halvesOf (step[2], step[3]);
    alignas (16) float out[V::size()] = {};
    for (int i = 0; i < n; ++i)
    {
        const V x = pairOf (left[i], right != nullptr ? right[i] : 0.0f);

        const auto [lowHigh, midHigh, midHiHi] = splitSample (x);

        // The zero weights in the upper lanes of lowGain and midGain drop the parts above each
        // crossover, which the next split has already taken on. Mid joins after section 6 because
        // it only lacks the phase of the topmost crossover.
        const V lower = s[7].process (s[6].process (lowHigh * lowGain) + midHigh * midGain);
        const V top = midHiHi * topGain;
        (lower + top + upperToBoth (top)).copyToRawArray (out);

        // Lanes 0 and 1 hold the finished left and right: the lower bands, plus Mid Hi, plus Hi
        // folded down from the upper lanes.
        left[i] = out[0];
        if (right != nullptr)
            right[i] = out[1];
        lowGain += lowStep;
        midGain += midStep;
        topGain += topStep;
    }
}

#if BRIMVALE_MULTIBAND_AVX2
namespace
{
struct WideSection
{
    __m128 b0, b1, b2, a1, a2;
};

/** One section of a stereo pair (transposed direct form II), as StereoSection::process. */
__attribute__ ((target ("avx2,fma"), always_inline)) inline __m128 stepWide (const WideSection& c, __m128& z1, __m128& z2, __m128 in)
{
    // The order matters: both memories need the new output, and z1 takes the old z2 before that is
    // overwritten. The fused operations round once, so results can differ from the plain loop in
    // the last bits.
    const __m128 out = _mm_fmadd_ps (c.b0, in, z1);
    z1 = _mm_fnmadd_ps (c.a1, out, _mm_fmadd_ps (c.b1, in, z2));
    z2 = _mm_fnmadd_ps (c.a2, out, _mm_mul_ps (c.b2, in));
    return out;
}
} // namespace

__attribute__ ((target ("avx2,fma"))) void MultiBandEQProcessor::processSamplesWide (float* left, float* right, int n, const float* gain,
                                                                                     const float* step) noexcept
{
    // The same chain as processSamples, its sections and memories held in registers.
    WideSection c[numSections];
    __m128 z1[numSections], z2[numSections];
    for (int k = 0; k < numSections; ++k)
    {
        const auto& s = sections[(size_t) k];
        c[k] = { s.b0.value, s.b1.value, s.b2.value, s.a1.value, s.a2.value };
        z1[k] = s.z1.value;
        z2[k] = s.z2.value;
    }
    const auto halves = [] (float a, float b) { return _mm_setr_ps (a, a, b, b); };
    __m128 lowGain = halves (gain[0], 0.0f), midGain = halves (gain[1], 0.0f), topGain = halves (gain[2], gain[3]);
    const __m128 lowStep = halves (step[0], 0.0f), midStep = halves (step[1], 0.0f), topStep = halves (step[2], step[3]);
    // Copies lanes 2 and 3 into both halves, so the part above a crossover feeds the next low pass
    // and high pass alike.
    const auto upper = [] (__m128 v) { return _mm_movehl_ps (v, v); };

    for (int i = 0; i < n; ++i)
    {
        const float r = right != nullptr ? right[i] : 0.0f;
        const __m128 x = _mm_setr_ps (left[i], r, left[i], r);
        const __m128 lowHigh = stepWide (c[1], z1[1], z2[1], stepWide (c[0], z1[0], z2[0], x));
        const __m128 midHigh = stepWide (c[3], z1[3], z2[3], stepWide (c[2], z1[2], z2[2], upper (lowHigh)));
        const __m128 midHiHi = stepWide (c[5], z1[5], z2[5], stepWide (c[4], z1[4], z2[4], upper (midHigh)));

        const __m128 lowerIn = _mm_fmadd_ps (midHigh, midGain, stepWide (c[6], z1[6], z2[6], _mm_mul_ps (lowHigh, lowGain)));
        const __m128 lower = stepWide (c[7], z1[7], z2[7], lowerIn);
        const __m128 top = _mm_mul_ps (midHiHi, topGain);
        const __m128 out = _mm_add_ps (_mm_add_ps (lower, top), upper (top));

        _mm_store_ss (left + i, out);
        if (right != nullptr)
            _mm_store_ss (right + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
        lowGain = _mm_add_ps (lowGain, lowStep);
        midGain = _mm_add_ps (midGain, midStep);
        topGain = _mm_add_ps (topGain, topStep);
    }

    // The memories go back to the members, where snapToZero and the next block expect them; the
    // coefficients haven't changed.
    for (int k = 0; k < numSections; ++k)
    {
        sections[(size_t) k].z1 = V (z1[k]);
        sections[(size_t) k].z2 = V (z2[k]);
    }
}
#else
// Keeps the member defined in builds without the AVX2 path, where wide stays false and
// processSamples never calls it.
void MultiBandEQProcessor::processSamplesWide (float*, float*, int, const float*, const float*) noexcept
{
}
#endif

// Advances sections 0 to 5 by one sample, so it must be called exactly once per sample. In each
// result the lower lanes are the band just split off and the upper lanes the rest above it; in
// midHiHi those are Mid Hi and Hi.
MultiBandEQProcessor::Split MultiBandEQProcessor::splitSample (V x) noexcept
{
    auto* s = sections.data();
    Split split;
    split.lowHigh = s[1].process (s[0].process (x));
    split.midHigh = s[3].process (s[2].process (upperToBoth (split.lowHigh)));
    split.midHiHi = s[5].process (s[4].process (upperToBoth (split.midHigh)));
    return split;
}

void MultiBandEQProcessor::splitIntoThree (const float* left, const float* right, int n, float* const* low, float* const* mid,
                                           float* const* high) noexcept
{
    // Returns without touching the outputs, so before preparation they keep whatever they held.
    if (! prepared)
        return;
    auto* s = sections.data();
    alignas (16) float lanes[2][V::size()] = {};
    for (int i = 0; i < n; ++i)
    {
        // Each input sample is read before anything is written at its index, so an output may
        // share the input's memory.
        const V x = pairOf (left[i], right != nullptr ? right[i] : 0.0f);
        const auto [lowHigh, midHigh, midHiHi] = splitSample (x);

        // The low part through both all-passes, the lower middle through the upper one, side
        // by side in one section.
        const V aligned = s[7].process (lowerOfBoth (s[6].process (lowHigh), midHigh));
        (aligned + lowerOfBoth (V::expand (0.0f), midHiHi)).copyToRawArray (lanes[0]);
        midHiHi.copyToRawArray (lanes[1]);

        low[0][i] = lanes[0][0];
        mid[0][i] = lanes[0][2];
        high[0][i] = lanes[1][2];
        if (right != nullptr)
        {
            low[1][i] = lanes[0][1];
            mid[1][i] = lanes[0][3];
            high[1][i] = lanes[1][3];
        }
    }
    // This path doesn't go through processBlock_internal, so it cleans the memories itself. They
    // are the same ones, so using both on one instance would mix two signals' states.
    for (auto& section : sections)
        section.snapToZero();
}

//==============================================================================
std::complex<double> MultiBandEQProcessor::responseAt (double hz, double sampleRate, const std::array<float, numBands>& gains)
{
    const double w = juce::MathConstants<double>::twoPi * hz / sampleRate;
    std::complex<double> low[3], high[3], all[3];
    for (int k = 0; k < 3; ++k)
    {
        const auto x = Crossover::design (crossoverHz[(size_t) k], (float) sampleRate);
        // Squared because each section runs twice in the audio path.
        low[k] = x.lowPass.responseAt (w) * x.lowPass.responseAt (w);
        high[k] = x.highPass.responseAt (w) * x.highPass.responseAt (w);
        all[k] = x.allPass.responseAt (w);
    }
    const auto lowBand = low[0], midBand = high[0] * low[1], midHiBand = high[0] * high[1] * low[2], hiBand = high[0] * high[1] * high[2];
    // The same chain as processSamples, written as products: low passes both all-passes, mid only
    // the upper one. The gains are linear, in the order of the band parameters.
    return all[2] * (all[1] * (double) gains[0] * lowBand + (double) gains[1] * midBand) + (double) gains[2] * midHiBand + (double) gains[3] * hiBand;
}

float MultiBandEQProcessor::curveFrequency (int k) noexcept
{
    // Divides by curvePoints, not curvePoints - 1, so the last point falls just short of 20 kHz.
    return convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) k / (float) curvePoints);
}

void MultiBandEQProcessor::refreshReponseCurve()
{
    std::array<float, numBands> gains {};
    for (int b = 0; b < numBands; ++b)
    {
        auto* p = params[lowIndex + b];
        gains[(size_t) b] = p != nullptr && p->getValueObject() != nullptr ? gainFor (p->getCurrentValue()) : 1.0f;
    }
    // The rate is zero until the first preparation, so the curve can be drawn before then as if at
    // 44.1 kHz.
    double rate = designRate.load();
    if (rate <= 0.0)
        rate = 44100.0;
    for (int k = 0; k < curvePoints; ++k)
    {
        // Points beyond 0.49 of the rate repeat the value there: at 22.05 kHz everything above
        // 10804.5 Hz is drawn level.
        const double hz = juce::jmin ((double) curveFrequency (k), 0.49 * rate);
        // Halved, so 0 dB is stored as 0.5 and +6 dB in all bands as about 0.998.
        curve[(size_t) k] = (float) (0.5 * std::abs (responseAt (hz, rate, gains)));
    }
}

bool MultiBandEQProcessor::refreshCurveIfStale()
{
    // The flag is cleared before the parameters are read, so a change arriving during the
    // computation raises it again and the next call catches it.
    if (! curveStale.exchange (false))
        return false;
    refreshReponseCurve();
    return true;
}

juce::Component* MultiBandEQProcessor::createNativeUI()
{
    // No pointer is kept here, so the caller has to delete the editor, and do so before this
    // processor goes, since the editor is built on a reference to it.
    return new MultiBandEQ_UI (*this);
}
