/*
 * Runs each block through a graphic equaliser, then an optional limiter and an optional low pass,
 * and writes the result back over the input. Construction builds the parameter list, much of it
 * linked to the embedded equaliser, so moving those parameters steers the equaliser directly.
 * Processing cuts a block into pieces that fit the work buffer, and each piece is equalised in
 * stereo, finished channel by channel and copied back. Preparation has to come first, since it
 * sizes that buffer and sets the filter coefficients; until then a block is left untouched.
 */
#include "effects/distortion/Zozorid.h"
#include "params/ParameterSetup.h"

#include "effects/distortion/ZozoridUI.h"

#include <cmath>

namespace
{
using param_setup::setStoredDefault;
using param_setup::setValueInUnits;

/** 1 / tanh (1): the saturation maps 1 to 1. */
constexpr float saturationScale = 1.3130352f;

/** A 0..1 switch with its display name, MIDI toggling and colour. */
MidiParam* makeSwitch (const char* id, const char* name, juce::Colour colour)
{
    // Returned as a raw pointer, which both callers hand straight to the parameter list.
    auto* p = new MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f));
    p->setName (name);
    p->midiMode = 1;
    p->getValueObject()->colour = colour;
    return p;
}
} // namespace

ZozoridProcessor::ZozoridProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    if (enabledParam.getCurrentValue() != 0.0f)
        enabledParam.updateValue (0.0f, true, 0.0);

    createParameters();

    equaliser.setLoadDefaultPreset (false);
    compressor.setLoadDefaultPreset (false);
    setValueInUnits (*compressor.param (CompressorProcessor::autoReleaseIndex), 1.0f);
    setValueInUnits (*compressor.param (CompressorProcessor::attackIndex), 0.25f);
    setValueInUnits (*compressor.param (CompressorProcessor::windowIndex), 128.0f);
    setValueInUnits (*compressor.param (CompressorProcessor::softClipIndex), 1.0f);
    setValueInUnits (*compressor.param (CompressorProcessor::autoMakeupIndex), 1.0f);

    initParams();
}

ZozoridProcessor::~ZozoridProcessor() = default;

// The order of the additions must match ParameterIndex, because processing and the editor look
// parameters up by position.
void ZozoridProcessor::createParameters()
{
    params.add (new MidiParam (enabledParam));
    auto* mix = params.add (new MidiParam (mixParam));
    setStoredDefault (*mix, 1.0f);

    params.add (makeSwitch ("Use Limiter", "Limit", juce::Colours::teal.withBrightness (0.5f)));
    // A linked copy shares the value but not the host's default: it takes the equaliser's,
    // so that a host's reset is 0 dB (and the default Q) here too.
    const auto link = [this] (MidiParam* source) {
        auto* p = params.add (new MidiParam (*source));
        p->setHostDefault (source->getDefaultValue());
    };
    link (equaliser.getControlParameter (GraphicEQProcessor::qIndex));

    auto* filter = params.add (makeSwitch ("Filter Mix", "Filter", juce::Colours::purple.withBrightness (0.3f)));
    setStoredDefault (*filter, 1.0f);
    filter->setHostDefault (1.0f);
    setValueInUnits (*filter, 1.0f);

    // The bands come last, so band b sits at firstBandIndex + b: band 30 is parameter 35.
    for (int b = 0; b < GraphicEQProcessor::numBands; ++b)
        link (equaliser.bandParameter (b));
}

float ZozoridProcessor::limit (float x) noexcept
{
    // For x = 0.5, tanh gives 0.462, scaling makes it 0.607 and the cubic returns about 0.80, so
    // quiet samples are raised as well as loud ones held. The early returns matter because the
    // cubic turns back down beyond 1.
    const float t = std::tanh (x) * saturationScale;
    if (t >= 1.0f)
        return 1.0f;
    if (t <= -1.0f)
        return -1.0f;
    return 1.5f * (t - t * t * t * (1.0f / 3.0f));
}

void ZozoridProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    equaliser.setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
}

void ZozoridProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // At least 1, because the processing loop steps by this value; 0 is left to mean not yet
    // prepared.
    preparedBlock = juce::jmax (1, blockSize);
    workBuffer.setSize (2, preparedBlock, true, true, true);

    compressor.prepareToPlay (sampleRate, blockSize);
    equaliser.prepareToPlay (sampleRate, blockSize);

    // The preparation never overlaps the processing: the coefficients may be rewritten here.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // The 0.45 factor keeps the corner below half the sample rate, which the filter design
    // requires. At 44100 Hz the limit is 19845, so 8000 stands; at 16000 Hz the corner drops to
    // 7200.
    const auto c = juce::IIRCoefficients::makeLowPass (rate, juce::jmin (lowPassHz, 0.45 * rate));
    for (auto& f : lowPass)
    {
        f.b0 = c.coefficients[0];
        f.b1 = c.coefficients[1];
        f.b2 = c.coefficients[2];
        f.a1 = c.coefficients[3];
        f.a2 = c.coefficients[4];
    }
    lowPassActive = true;
}

void ZozoridProcessor::LowPass::process (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        // The order of these updates matters: the output uses s1 from the previous sample, and s1
        // then takes the old s2 before s2 is overwritten.
        const float y = b0 * in + s1;
        s1 = b1 * in - a1 * y + s2;
        s2 = b2 * in - a2 * y;
        x[i] = y;
    }
    // Clearing tiny memories once per call keeps a fading tail from running on in very small
    // numbers, which can be slow to compute. The test is negated because a comparison with NaN is
    // false.
    for (auto* s : { &s1, &s2 })
        if (! (std::abs (*s) > 1.0e-8f)) // also a memory that is not a number
            *s = 0.0f;
}

void ZozoridProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || preparedBlock <= 0 || buffer.getNumChannels() < 1)
        return;
    // With 512 prepared, a block of 1200 is processed as 512, 512 and 176 samples.
    for (int start = 0; start < n; start += preparedBlock)
        processPiece (buffer, start, juce::jmin (preparedBlock, n - start), midi);
}

void ZozoridProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi) noexcept
{
    // Both switches are read once per piece, so a change takes effect only at a piece boundary.
    const bool limiting = params[useLimiterIndex]->getValue() != 0.0f;
    const bool filtering = params[filterMixIndex]->getValue() != 0.0f;
    const int channels = juce::jmin (2, buffer.getNumChannels());

    // The equaliser runs on a stereo work buffer; a one-channel block leaves its second
    // channel silent and takes back only the first.
    for (int c = 0; c < 2; ++c)
    {
        if (c < channels)
            workBuffer.copyFrom (c, 0, buffer, c, start, n);
        else
            juce::FloatVectorOperations::clear (workBuffer.getWritePointer (c), n);
    }
    // This buffer only refers to the work buffer's memory, so the equaliser sees exactly n samples
    // and its result lands in place.
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);
    equaliser.processBlock (work, midi);

    for (int c = 0; c < channels; ++c)
    {
        float* x = work.getWritePointer (c);
        if (limiting)
            for (int i = 0; i < n; ++i)
                x[i] = limit (x[i]);
        // Filtering after the limiter also reduces the harmonics the saturation adds above the
        // corner. Each channel has its own filter, since the memories must not mix.
        if (filtering && lowPassActive)
            lowPass[(size_t) c].process (x, n);
        buffer.copyFrom (c, start, work, c, 0, n);
    }
}

void ZozoridProcessor::saveScene (juce::ValueTree tree)
{
    // Children already stored under the two effects' ids are removed first, so that saving again
    // into the same tree replaces them.
    for (auto* effect : { static_cast<InternalPlugin*> (&compressor), static_cast<InternalPlugin*> (&equaliser) })
    {
        auto old = tree.getChildWithName (effect->getPlugID());
        if (old.isValid())
            tree.removeChild (old, nullptr);
    }
    compressor.saveToTree (tree);
    equaliser.saveToTree (tree);
}

void ZozoridProcessor::loadScene (juce::ValueTree tree)
{
    compressor.loadFromTree (tree);
    equaliser.loadFromTree (tree);
}

juce::Component* ZozoridProcessor::createNativeUI()
{
    return new ZozoridProcessorUI (*this);
}
