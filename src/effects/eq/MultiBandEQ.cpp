#include "effects/eq/MultiBandEQ.h"

#include "effects/eq/MultiBandEQUI.h"
#include "services/globals.h"

#include <cmath>

namespace
{
constexpr float minDecibels = -80.0f, maxDecibels = 6.0f;

/** Skew that puts 0 dB at mid-travel of -80..6 dB. */
float bandSkew()
{
    return (float) (std::log (0.5) / std::log (80.0 / 86.0));
}

void setSkew (MidiParam& p, float skew)
{
    auto& props = p.valueObject->getActiveProps();
    props.fullRange.skew = skew;
    props.fullRange.symmetricSkew = false;
    props.currentRange.skew = skew;
    props.currentRange.symmetricSkew = false;
}

void setValueInUnits (MidiParam& p, float v)
{
    if (p.valueObject->getValue() != v)
        p.updateValue (p.convertTo0to1 (v), true, 0.0);
}
} // namespace

//==============================================================================
void MultiBandEQProcessor::Section::process (float* x, int n) noexcept
{
    float s1 = z1, s2 = z2;
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        const float out = b0 * in + s1;
        s1 = b1 * in - a1 * out + s2;
        s2 = b2 * in - a2 * out;
        x[i] = out;
    }
    z1 = s1;
    z2 = s2;
}

void MultiBandEQProcessor::Section::snapToZero() noexcept
{
    if (std::abs (z1) < 1.0e-8f || ! std::isfinite (z1))
        z1 = 0.0f;
    if (std::abs (z2) < 1.0e-8f || ! std::isfinite (z2))
        z2 = 0.0f;
}

std::complex<double> MultiBandEQProcessor::Section::responseAt (double omega) const noexcept
{
    const std::complex<double> z1inv = std::polar (1.0, -omega), z2inv = z1inv * z1inv;
    return ((double) b0 + (double) b1 * z1inv + (double) b2 * z2inv) / (1.0 + (double) a1 * z1inv + (double) a2 * z2inv);
}

MultiBandEQProcessor::Crossover MultiBandEQProcessor::Crossover::design (float hz, float sampleRate) noexcept
{
    // The second-order Butterworth pair by the bilinear transform (1/Q = 1.4142135), below
    // Nyquist at every rate; low and high pass share their denominator.
    const float f = juce::jlimit (1.0f, 0.45f * sampleRate, hz);
    const float n = std::tan (juce::MathConstants<float>::pi * f / sampleRate);
    const float r = 1.4142135f;

    Crossover x;
    const float m = 1.0f / n;
    const float cl = 1.0f / (r * m + 1.0f + m * m);
    x.lowPass = { cl, 2.0f * cl, cl, 2.0f * cl * (1.0f - m * m), cl * (1.0f - r * m + m * m) };

    const float ch = 1.0f / (r * n + 1.0f + n * n);
    x.highPass = { ch, -2.0f * ch, ch, 2.0f * ch * (n * n - 1.0f), ch * (1.0f - r * n + n * n) };

    // Low pass twice plus high pass twice is the all-pass of the same denominator.
    x.allPass = { x.highPass.a2, x.highPass.a1, 1.0f, x.highPass.a1, x.highPass.a2 };
    return x;
}

void MultiBandEQProcessor::ChannelChain::design (float sampleRate) noexcept
{
    const auto c0 = Crossover::design (crossoverHz[0], sampleRate);
    const auto c1 = Crossover::design (crossoverHz[1], sampleRate);
    const auto c2 = Crossover::design (crossoverHz[2], sampleRate);
    low[0] = low[1] = c0.lowPass;
    low[2] = c1.allPass;
    low[3] = c2.allPass;
    high0[0] = high0[1] = c0.highPass;
    mid[0] = mid[1] = c1.lowPass;
    mid[2] = c2.allPass;
    high1[0] = high1[1] = c1.highPass;
    midHi[0] = midHi[1] = c2.lowPass;
    hi[0] = hi[1] = c2.highPass;
}

void MultiBandEQProcessor::ChannelChain::snapToZero() noexcept
{
    for (auto& s : low)
        s.snapToZero();
    for (auto& s : high0)
        s.snapToZero();
    for (auto& s : mid)
        s.snapToZero();
    for (auto& s : high1)
        s.snapToZero();
    for (auto& s : midHi)
        s.snapToZero();
    for (auto& s : hi)
        s.snapToZero();
}

//==============================================================================
void MultiBandEQProcessor::Ramp::setTarget (float newTarget) noexcept
{
    const float tolerance = juce::jmax (1.1754944e-38f, 1.1920929e-7f * juce::jmax (std::abs (newTarget), std::abs (target)));
    if (std::abs (newTarget - target) <= tolerance)
        return;
    if (length < 1)
    {
        current = target = newTarget;
        remaining = 0;
        return;
    }
    target = newTarget;
    remaining = length;
    step = (target - current) / (float) length;
}

void MultiBandEQProcessor::Ramp::advance (int n) noexcept
{
    if (remaining <= 0)
        return;
    if (remaining <= n)
    {
        current = target;
        remaining = 0;
        return;
    }
    current += step * (float) n;
    remaining -= n;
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
    for (const char* name : { "Low", "Mid", "Mid Hi", "Hi" })
    {
        auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setRange (minDecibels, maxDecibels);
        p->setUnits ("dB");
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
    analyser.setPlayHead (newPlayHead);
}

void MultiBandEQProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    // Preparation never overlaps the block processing: the sections may be rewritten here.
    const float rate = (float) (sampleRate > 0.0 ? sampleRate : 44100.0);
    for (auto& c : channels)
        c.design (rate);
    designRate.store (rate);
    curveStale.store (true);

    for (auto& r : ramps)
    {
        r.length = (int) std::floor (0.01 * rate);
        r.current = r.target;
        r.remaining = 0;
    }

    preparedBlock = juce::jmax (1, blockSize);
    scratch.setSize (3, preparedBlock, false, true, false);
    scratch.clear();
    analyser.prepareToPlay (sampleRate, blockSize);
}

void MultiBandEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || preparedBlock <= 0)
        return;

    std::array<float, numBands> startGains {}, endGains {};
    for (int b = 0; b < numBands; ++b)
    {
        auto* p = params[lowIndex + b];
        const float target = p != nullptr && p->getValueObject() != nullptr ? gainFor (p->getCurrentValue()) : 1.0f;
        if (target != lastTargets[(size_t) b])
        {
            lastTargets[(size_t) b] = target;
            curveStale.store (true, std::memory_order_relaxed);
        }
        auto& r = ramps[(size_t) b];
        r.setTarget (target);
        startGains[(size_t) b] = (r.current + 0.1f) - 0.1f;
        r.advance (n);
        endGains[(size_t) b] = (r.current + 0.1f) - 0.1f;
    }

    // Pieces of at most the prepared length: nothing is resized on the audio thread.
    for (int start = 0; start < n; start += preparedBlock)
        processPiece (buffer, start, juce::jmin (preparedBlock, n - start), startGains, endGains, n, start);

    for (auto& c : channels)
        c.snapToZero();

    if (analyser.getSampleRate() != 0.0 && analyser.getPlayHead() != nullptr)
        analyser.processBlock_internal (buffer, midi);
}

void MultiBandEQProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, const std::array<float, numBands>& g0,
                                         const std::array<float, numBands>& g1, int blockLength, int offset) noexcept
{
    float* band = scratch.getWritePointer (0);
    float* high = scratch.getWritePointer (1);
    float* sum = scratch.getWritePointer (2);
    const float inverseLength = 1.0f / (float) blockLength;

    // Adds band b's samples into the sum with its gain ramp across the whole block.
    const auto accumulate = [&] (int b, const float* source) {
        const float from = g0[(size_t) b], to = g1[(size_t) b];
        if (from == to)
        {
            if (from != 0.0f)
                juce::FloatVectorOperations::addWithMultiply (sum, source, from, n);
            return;
        }
        const float step = (to - from) * inverseLength;
        float g = from + step * (float) offset;
        for (int i = 0; i < n; ++i, g += step)
            sum[i] += source[i] * g;
    };

    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    for (int c = 0; c < numChannels; ++c)
    {
        auto& chain = channels[(size_t) c];
        float* x = buffer.getWritePointer (c, start);
        juce::FloatVectorOperations::clear (sum, n);

        juce::FloatVectorOperations::copy (band, x, n);
        for (auto& s : chain.low)
            s.process (band, n);
        accumulate (0, band);

        juce::FloatVectorOperations::copy (high, x, n);
        for (auto& s : chain.high0)
            s.process (high, n);

        juce::FloatVectorOperations::copy (band, high, n);
        for (auto& s : chain.mid)
            s.process (band, n);
        accumulate (1, band);

        for (auto& s : chain.high1)
            s.process (high, n);
        juce::FloatVectorOperations::copy (band, high, n);
        for (auto& s : chain.midHi)
            s.process (band, n);
        accumulate (2, band);

        for (auto& s : chain.hi)
            s.process (high, n);
        accumulate (3, high);

        juce::FloatVectorOperations::copy (x, sum, n);
    }
}

//==============================================================================
std::complex<double> MultiBandEQProcessor::responseAt (double hz, double sampleRate, const std::array<float, numBands>& gains)
{
    ChannelChain chain;
    chain.design ((float) sampleRate);
    const double w = juce::MathConstants<double>::twoPi * hz / sampleRate;
    const auto product = [w] (const Section* s, int count) {
        std::complex<double> h (1.0);
        for (int i = 0; i < count; ++i)
            h *= s[i].responseAt (w);
        return h;
    };
    const auto h0 = product (chain.high0, 2);
    const auto h1 = h0 * product (chain.high1, 2);
    return (double) gains[0] * product (chain.low, 4) + (double) gains[1] * h0 * product (chain.mid, 3)
         + (double) gains[2] * h1 * product (chain.midHi, 2) + (double) gains[3] * h1 * product (chain.hi, 2);
}

float MultiBandEQProcessor::curveFrequency (int k) noexcept
{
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
    double rate = designRate.load();
    if (rate <= 0.0)
        rate = 44100.0;
    for (int k = 0; k < curvePoints; ++k)
    {
        const double hz = juce::jmin ((double) curveFrequency (k), 0.49 * rate);
        curve[(size_t) k] = (float) (0.5 * std::abs (responseAt (hz, rate, gains)));
    }
}

bool MultiBandEQProcessor::refreshCurveIfStale()
{
    if (! curveStale.exchange (false))
        return false;
    refreshReponseCurve();
    return true;
}

juce::Component* MultiBandEQProcessor::createNativeUI()
{
    return new MultiBandEQ_UI (*this);
}
