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
    // The section's Q follows the fourth root of Q's ratio to the Butterworth default: the
    // default gives the Butterworth pair, 20 a section Q of 1.63. Resonances pile up along the
    // chain of 30 crossovers (and the low side runs the section twice), so a steeper law would
    // let neighbouring bands at +20 and -100 dB lift a peak by far more than their 120 dB
    // apart; with this one the worst such peak stays near +34 dB.
    const float ratio = juce::jlimit (designMinQ, designMaxQ, q) / GraphicEQProcessor::defaultQ;
    x.k = 1.0f / (GraphicEQProcessor::defaultQ * std::sqrt (std::sqrt (ratio)));
    return x;
}

void GraphicEQProcessor::CrossoverLanes::setDesign (const Crossover& x) noexcept
{
    // A trapezoidal state-variable section, worked out in double and rounded once; its
    // memories keep their meaning when the design moves, so a new Q needs no reset.
    const double g = x.g, k = x.k;
    const double c1 = 1.0 / (1.0 + g * (g + k));
    a1 = V::expand ((float) c1);
    a2 = V::expand ((float) (g * c1));
    a3 = V::expand ((float) (g * g * c1));
    minusTwoK = V::expand (-2.0f * x.k);
}

void GraphicEQProcessor::CrossoverLanes::snapToZero() noexcept
{
    for (auto* z : { &ic1, &ic2, &jc1, &jc2 })
        for (size_t lane = 0; lane < V::size(); ++lane)
        {
            const float v = z->get (lane);
            if (std::abs (v) < 1.0e-8f || ! std::isfinite (v))
                z->set (lane, 0.0f);
        }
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
        c.ic1 = c.ic2 = c.jc1 = c.jc2 = V::expand (0.0f);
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
    auto* const first = crossovers.data();
    auto* const end = first + active;

    // Lanes 0 and 1 carry what lies above the crossovers passed so far (the rest), lanes 2
    // and 3 the sum of the bands below them. At each crossover both pass its all-pass; the
    // low side (the low pass run twice over the rest) leaves the rest and joins the sum with
    // its band's gain:
    //   sum' = AP (sum) + g LP LP (rest),   rest' = AP (rest) - LP LP (rest).
    // The sum plus the rest passes an all-pass at every step, so at 0 dB the output is the
    // input through the chain of all-passes.
    alignas (16) float out[V::size()] = {};
    for (int i = 0; i < n; ++i)
    {
        V x = lowerPairOf (left[i], right != nullptr ? right[i] : 0.0f);
        for (auto* c = first; c != end; ++c)
        {
            const V v3 = x - c->ic2;
            const V v1 = c->a1 * c->ic1 + c->a2 * v3;
            const V v2 = c->ic2 + c->a2 * c->ic1 + c->a3 * v3;
            c->ic1 = v1 + v1 - c->ic1;
            c->ic2 = v2 + v2 - c->ic2;

            const V u3 = lowerToBoth (v2) - c->jc2;
            const V u1 = c->a1 * c->jc1 + c->a2 * u3;
            const V u2 = c->jc2 + c->a2 * c->jc1 + c->a3 * u3;
            c->jc1 = u1 + u1 - c->jc1;
            c->jc2 = u2 + u2 - c->jc2;

            x = x + c->minusTwoK * v1 + c->mix * u2;
            c->mix += c->mixStep;
        }
        // The last band is what is left above the last crossover.
        (upperToBoth (x) + x * V::expand (lastGain)).copyToRawArray (out);
        lastGain += lastStep;
        left[i] = out[0];
        if (right != nullptr)
            right[i] = out[1];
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
        const double g = x.g, damping = x.k;
        const auto denominator = s * s + damping * g * s + g * g;
        const auto low = g * g / denominator;
        const auto all = (s * s - damping * g * s + g * g) / denominator;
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
