#include "effects/eq/GraphicEQ.h"
#include "params/ParameterSetup.h"

#include "effects/eq/GraphicEQUI.h"

#include <cmath>

namespace
{
using namespace stereo_lanes;
using param_setup::setSkew;
using param_setup::setStoredDefault;
using param_setup::setValueInUnits;

constexpr float minQ = 0.1f, maxQ = 20.0f;
/** The design's limits of Q: a value object driven past the parameter's range stays sane. */
constexpr float designMinQ = 0.01f, designMaxQ = 20.0f;
/** No crossover is designed at or above this share of the sample rate. */
constexpr double highestCrossover = 0.45;

/** The linear position of a value on a range (what a slider's reset turns into the skewed one). */
float linearPosition (float v, float min, float max) { return (v - min) / (max - min); }
} // namespace

//==============================================================================
GraphicEQProcessor::Crossover GraphicEQProcessor::Crossover::design (float hz, float sampleRate, float q) noexcept
{
    Crossover x;
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const float f = juce::jlimit (1.0f, (float) highestCrossover * rate, hz);
    x.g = std::tan (juce::MathConstants<float>::pi * f / rate);
    // The sections' Q follow the tenth root of Q's ratio to the Butterworth default: at 20
    // they are 1.4 times the Butterworth's. Resonances pile up along the chain of 30
    // crossovers (each runs its low pass twice), so a steeper law would let neighbouring
    // bands at +20 and -100 dB lift a peak far beyond their 120 dB apart; with this one the
    // worst such peak stays near +33 dB.
    const float ratio = juce::jlimit (designMinQ, designMaxQ, q) / GraphicEQProcessor::defaultQ;
    const float scale = std::pow (ratio, 0.1f);
    x.k1 = 1.847759f / scale;  // 1 / 0.5411961
    x.k2 = 0.7653669f / scale; // 1 / 1.3065630
    return x;
}

void GraphicEQProcessor::Section::set (float g0, float k0, float g1, float k1) noexcept
{
    // Worked out in double and rounded once; the memories keep their meaning when the
    // design moves, so a new Q needs no reset.
    const auto coefficients = [] (double g, double k, float* a) {
        const double c = 1.0 / (1.0 + g * (g + k));
        a[0] = (float) c;
        a[1] = (float) (g * c);
        a[2] = (float) (g * g * c);
    };
    float lower[3], upper[3];
    coefficients (g0, k0, lower);
    coefficients (g1, k1, upper);
    a1 = halvesOf (lower[0], upper[0]);
    a2 = halvesOf (lower[1], upper[1]);
    a3 = halvesOf (lower[2], upper[2]);
}

void GraphicEQProcessor::Section::snapToZero() noexcept
{
    for (auto* z : { &ic1, &ic2 })
        for (size_t lane = 0; lane < V::size(); ++lane)
        {
            const float v = z->get (lane);
            if (std::abs (v) < 1.0e-8f || ! std::isfinite (v))
                z->set (lane, 0.0f);
        }
}

void GraphicEQProcessor::CrossoverLanes::setDesign (const Crossover& x) noexcept
{
    // What each section runs, lanes 0 and 1 | lanes 2 and 3 (see processSamples).
    first.set (x.g, x.k1, x.g, x.k1);
    second.set (x.g, x.k2, x.g, x.k2);
    third.set (x.g, x.k2, x.g, x.k1);
    fourth.set (x.g, x.k2, x.g, x.k2);
    minusTwoK1 = V::expand (-2.0f * x.k1);
    minusTwoK2 = V::expand (-2.0f * x.k2);
}

void GraphicEQProcessor::CrossoverLanes::snapToZero() noexcept
{
    for (auto* section : { &first, &second, &third, &fourth })
        section->snapToZero();
}

//==============================================================================
GraphicEQProcessor::GraphicEQProcessor (int)
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    analyser.setLoadDefaultPreset (false);
    for (auto& c : crossovers)
    {
        c = {};
        c.setDesign (Crossover::design (1000.0f, 44100.0f, defaultQ));
    }
    pluginType = typeNumber;
    createParameters();
    initParams();
}

GraphicEQProcessor::~GraphicEQProcessor() = default;

void GraphicEQProcessor::createParameters()
{
    auto* mix = params.add (new MidiParam (mixParam));
    setStoredDefault (*mix, 1.0f);
    if (mix->getValue() != 1.0f)
        mix->updateValue (1.0f, true, 0.0);

    auto* q = params.add (new MidiParam ("Q", juce::NormalisableRange<float> (0.0f, 1.0f)));
    q->setRange (minQ, maxQ);
    setSkew (*q, param_setup::skewFor (minQ, maxQ, 5.0f));
    // The slider's reset reads the linear position and skews it; a host gets the skewed one.
    setStoredDefault (*q, linearPosition (defaultQ, minQ, maxQ));
    q->setHostDefault (q->convertTo0to1 (defaultQ));
    setValueInUnits (*q, defaultQ);

    const float skew = param_setup::skewFor (minDecibels, maxDecibels, 0.0f);
    for (int i = 0; i < numBands; ++i)
    {
        const juce::String label (bandLabel (i));
        auto* p = params.add (new MidiParam (juce::String (i) + "Band " + label, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setId ("test" + juce::String (i));
        p->setName ("Freq " + label);
        p->setUnits ("dB");
        p->setRange (minDecibels, maxDecibels);
        setSkew (*p, skew);
        setStoredDefault (*p, linearPosition (0.0f, minDecibels, maxDecibels));
        p->setHostDefault (p->convertTo0to1 (0.0f));
        setValueInUnits (*p, 0.0f);
    }
}

float GraphicEQProcessor::gridFrequency (int i) noexcept
{
    const float x = (float) i / (float) numBands;
    return 700.0f * (std::pow (10.0f, (x * 3785.165f + 31.748415f) / 2595.0f) - 1.0f);
}

int GraphicEQProcessor::bandLabel (int band) noexcept
{
    return (int) gridFrequency (band);
}

float GraphicEQProcessor::gainFor (float decibels) noexcept
{
    if (decibels > -100.0f)
        return std::pow (10.0f, decibels * 0.05f);
    return 0.0f; // also for a value that is not a number
}

int GraphicEQProcessor::activeCrossovers (double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    int count = 0;
    while (count < numCrossovers && (double) gridFrequency (count + 1) < highestCrossover * rate)
        ++count;
    return count;
}

void GraphicEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

float GraphicEQProcessor::currentQ() const noexcept
{
    auto* p = params[qIndex];
    return p != nullptr ? p->getCurrentValue() : 0.0f;
}

void GraphicEQProcessor::redesign (float q) noexcept
{
    designedQ = q;
    for (int k = 0; k < numCrossovers; ++k)
        crossovers[(size_t) k].setDesign (Crossover::design (gridFrequency (k + 1), (float) sampleRateInt, q));
}

void GraphicEQProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    // Preparation never overlaps the block processing: the crossovers may be rewritten here.
    sampleRateInt = sampleRate > 0.0 ? (int) sampleRate : 44100;
    active = activeCrossovers ((double) sampleRateInt);
    for (auto& c : crossovers)
    {
        for (auto* section : { &c.first, &c.second, &c.third, &c.fourth })
            section->ic1 = section->ic2 = V::expand (0.0f);
        c.mix = halvesOf (-1.0f, 0.0f);
        c.mixStep = V::expand (0.0f);
    }
    redesign (currentQ());
    designRate.store ((double) sampleRateInt);

    for (auto& r : ramps)
        r.restart ((int) std::floor (0.01 * (double) sampleRateInt));

    prepared = true;
    analyser.prepareToPlay (sampleRate, blockSize);
}

void GraphicEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || ! prepared || buffer.getNumChannels() < 1)
        return;

    if (const float q = currentQ(); q != designedQ)
        redesign (q);

    // Each band's gain moves linearly across the block, from its ramp's value at the start to
    // its value at the end.
    const float inverseLength = 1.0f / (float) n;
    float lastGain = 1.0f, lastStep = 0.0f;
    for (int b = 0; b <= active; ++b)
    {
        auto* p = bandParameter (b);
        auto& r = ramps[(size_t) b];
        r.setTarget (p != nullptr && p->getValueObject() != nullptr ? gainFor (p->getCurrentValue()) : 1.0f);
        const float start = r.current;
        r.advance (n);
        const float step = (r.current - start) * inverseLength;
        if (b < active)
        {
            crossovers[(size_t) b].mix = halvesOf (-1.0f, start);
            crossovers[(size_t) b].mixStep = halvesOf (0.0f, step);
        }
        else
        {
            lastGain = start;
            lastStep = step;
        }
    }
    // The bands above the last crossover used are silent at this rate; their ramps follow.
    for (int b = active + 1; b < numBands; ++b)
        ramps[(size_t) b].advance (n);

    processSamples (buffer, n, lastGain, lastStep);

    for (int k = 0; k < active; ++k)
        crossovers[(size_t) k].snapToZero();

    if (analyser.getSampleRate() != 0.0 && analyser.getPlayHead() != nullptr)
        analyser.processBlock_internal (buffer, midi);
}

void GraphicEQProcessor::processSamples (juce::AudioBuffer<float>& buffer, int n, float lastGain, float lastStep) noexcept
{
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    auto* const begin = crossovers.data();
    auto* const end = begin + active;

    // Lanes 0 and 1 carry what lies above the crossovers passed so far (the rest), lanes 2
    // and 3 the sum of the bands below them. At each crossover both pass its all-pass (the
    // all-passes of its two sections in a row); the low side (the two sections' low passes,
    // twice) leaves the rest and joins the sum with its band's gain:
    //   sum' = AP (sum) + g LP LP (rest),   rest' = AP (rest) - LP LP (rest).
    // The sum plus the rest passes an all-pass at every step, so at 0 dB the output is the
    // input through the chain of all-passes. The sections, lanes 0 and 1 | lanes 2 and 3:
    //   first:  section 1 on the rest     | section 1 on the sum
    //   second: section 2 on its low pass | section 2 on the sum's all-pass so far
    //   third:  section 2 on the rest's all-pass so far | section 1 on the low pass so far
    //   fourth: section 2 on the low pass so far (both halves).
    //
    // The samples go through in short runs, one crossover at a time over the whole run: within
    // a crossover only its sections' memories tie one sample to the next, so consecutive
    // samples' steps overlap instead of each sample waiting for the whole chain.
    constexpr int run = 32;
    V lanes[run];
    alignas (16) float out[V::size()] = {};
    for (int start = 0; start < n; start += run)
    {
        const int m = juce::jmin (run, n - start);
        for (int j = 0; j < m; ++j)
            lanes[j] = lowerPairOf (left[start + j], right != nullptr ? right[start + j] : 0.0f);

        for (auto* crossover = begin; crossover != end; ++crossover)
        {
            auto c = *crossover; // kept in registers for the run
            for (int j = 0; j < m; ++j)
            {
                const V x = lanes[j];
                V b1, l1, b2, l2, b3, l3, b4, l4;
                c.first.step (x, b1, l1);
                const V pass1 = x + c.minusTwoK1 * b1; // both through section 1's all-pass

                const V in2 = lowerThenUpper (l1, pass1);
                c.second.step (in2, b2, l2);

                const V in3 = lowerOfBoth (pass1, l2);
                c.third.step (in3, b3, l3);

                c.fourth.step (upperToBoth (l3), b4, l4);

                const V allPass = lowerThenUpper (in3 + c.minusTwoK2 * b3, in2 + c.minusTwoK2 * b2);
                lanes[j] = allPass + c.mix * l4;
                c.mix += c.mixStep;
            }
            *crossover = c;
        }

        // The last band is what is left above the last crossover.
        for (int j = 0; j < m; ++j)
        {
            (upperToBoth (lanes[j]) + lanes[j] * V::expand (lastGain)).copyToRawArray (out);
            lastGain += lastStep;
            left[start + j] = out[0];
            if (right != nullptr)
                right[start + j] = out[1];
        }
    }
}

//==============================================================================
std::complex<double> GraphicEQProcessor::responseAt (double hz, double sampleRate, float q, const std::array<float, numBands>& gains)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const int count = activeCrossovers (rate);
    // Every section is the bilinear image of its analog prototype, whose s is j tan (w / 2).
    const std::complex<double> s (0.0, std::tan (juce::MathConstants<double>::pi * juce::jlimit (0.0, 0.4999 * rate, hz) / rate));
    std::complex<double> rest (1.0), sum (0.0);
    for (int k = 0; k < count; ++k)
    {
        const auto x = Crossover::design (gridFrequency (k + 1), (float) rate, q);
        const double g = x.g;
        std::complex<double> low (1.0), all (1.0);
        for (const double damping : { (double) x.k1, (double) x.k2 })
        {
            const auto denominator = s * s + damping * g * s + g * g;
            low *= g * g / denominator;
            all *= (s * s - damping * g * s + g * g) / denominator;
        }
        const auto band = low * low * rest;
        sum = all * sum + (double) gains[(size_t) k] * band;
        rest = all * rest - band;
    }
    return sum + (double) gains[(size_t) count] * rest;
}

std::complex<double> GraphicEQProcessor::currentResponseAt (double hz) const
{
    std::array<float, numBands> gains {};
    for (int b = 0; b < numBands; ++b)
    {
        auto* p = bandParameter (b);
        gains[(size_t) b] = p != nullptr && p->getValueObject() != nullptr ? gainFor (p->getCurrentValue()) : 1.0f;
    }
    const double rate = designRate.load();
    return responseAt (hz, rate > 0.0 ? rate : 44100.0, currentQ(), gains);
}

juce::Component* GraphicEQProcessor::createNativeUI()
{
    return new GraphicEQUI (*this);
}
