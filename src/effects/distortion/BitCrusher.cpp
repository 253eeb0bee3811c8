#include "effects/distortion/BitCrusher.h"

#include "effects/distortion/BitCrusherUI.h"

#include "platform/Platform.h"

#include <cmath>

namespace
{
/** Skew that puts `centre` of min..max at mid-travel. */
float skewFor (float min, float max, float centre)
{
    return (float) (std::log (0.5) / std::log ((double) (centre - min) / (double) (max - min)));
}

/** The active block's full range becomes min..max, then the current range follows with the
    value clamped into it. */
void forceRange (MidiParam& p, float min, float max)
{
    auto& props = p.valueObject->getActiveProps();
    const float skew = props.fullRange.skew;
    props.fullRange = juce::NormalisableRange<float> (min, max);
    props.fullRange.skew = skew;
    p.setRange (min, max);
    props.currentRange = props.fullRange;

    // setRange returns early when the current range was already min..max: clamp here as well.
    const float v = p.valueObject->getValue();
    const float limited = juce::jlimit (min, max, v);
    if (limited != v)
        p.valueObject->setValue (limited);
}

void setSkew (MidiParam& p, float skew)
{
    auto& props = p.valueObject->getActiveProps();
    props.fullRange.skew = skew;
    props.fullRange.symmetricSkew = false;
    props.currentRange.skew = skew;
    props.currentRange.symmetricSkew = false;
}

void setDefault (MidiParam& p, float valueInUnits)
{
    if (p.valueObject->getValue() != valueInUnits)
        p.updateValue (p.convertTo0to1 (valueInUnits), true, 0.0);
}

void setHostDefault (MidiParam& p, float normalised)
{
    p.valueObject->getActiveProps().defaultValue = normalised;
}
} // namespace

BitCrusherProcessor::BitCrusherProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    filter.loadDefaultPreset = false;
    createParameters();

    allocate (512);
    leftQueue.setTotalSize (queueSize);
    rightQueue.setTotalSize (queueSize);

    pluginType = typeNumber;
    initParams();
}

BitCrusherProcessor::~BitCrusherProcessor() = default;

void BitCrusherProcessor::createParameters()
{
    params.add (new MidiParam (enabledParam));
    params.add (new MidiParam (mixParam));
    setHostDefault (*params[mixIndex], 0.5f);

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
    setHostDefault (*noise, 0.5f);
    setDefault (*noise, -60.0f);

    auto* bits = makeOwn ("Bits", nullptr, 2.0f, 24.0f);
    setSkew (*bits, skewFor (2.0f, 24.0f, 8.0f));
    bits->valueObject->isInteger = true;
    setHostDefault (*bits, 0.5f);

    auto* rate = makeOwn ("Rate Reduction", nullptr, 1.0f, 200.0f);
    setSkew (*rate, skewFor (1.0f, 200.0f, 10.0f));
    rate->valueObject->isInteger = true;
    setDefault (*rate, 1.0f);
    rate->setName ("Rate Redux");

    auto* mode = makeOwn ("Noise Mode", nullptr, 0.0f, 1.0f);
    mode->valueObject->isInteger = true;
    mode->midiMode = 1;
    setHostDefault (*mode, 1.0f);
    setDefault (*mode, 1.0f);
    mode->setName ("Noise Mode");

    for (int j = 0; j < filter.params.size(); ++j)
    {
        auto* source = filter.params[j];
        const auto name = "Filter " + source->getName (100);
        auto* proxy = new MidiParam (name, *source);
        proxy->setName (name);
        params.add (proxy);
    }
    parameterGroups.add ({ 7, 13, "Filter" });

    auto* spreadParam = makeOwn ("Spread", "%", 0.0f, 200.0f);
    setDefault (*spreadParam, 150.0f);

    jassert (params.size() == numParameters);
}

void BitCrusherProcessor::allocate (int samples)
{
    capacity = juce::jmax (512, samples);
    signalBuffer.setSize (2, capacity);
    signalBuffer.clear();
    noiseBuffer.setSize (2, capacity);
    noiseBuffer.clear();
    noiseValues.allocate ((size_t) capacity, true);
}

//==============================================================================
void BitCrusherProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead);   // and on to its LFO and analyser
}

void BitCrusherProcessor::prepareToPlay_internal (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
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
    const float q = 1.0f / std::exp2 (bits);
    for (int i = 0; i < n; ++i)
        x[i] -= std::fmod (x[i], q);   // the remainder has the sign of x: toward zero
}

void BitCrusherProcessor::hold (float* x, int n, int holdLength, int firstIndex, float& held) noexcept
{
    if (holdLength < 2)
        return;
    for (int i = 0; i < n; ++i)
    {
        if ((firstIndex + i) % holdLength == 0)
            held = x[i];
        else
            x[i] = held;
    }
}

void BitCrusherProcessor::gaussianNoise (juce::Random& random, float* destination, int n) noexcept
{
    for (int k = 0; k < n; k += 2)
    {
        float u1 = 0.0f;
        do
            u1 = random.nextFloat();
        while (u1 <= 1.17549435e-38f);
        const float u2 = random.nextFloat();
        const float r = std::sqrt (-2.0f * std::log (u1));
        destination[k] = r * std::cos (6.2831855f * u2);
        if (k + 1 < n)
            destination[k + 1] = r * std::sin (6.2831855f * u2);
    }
}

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
    if (sharedData->getSampleRate() == 0.0)
        return;

    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;

    // One noise source per block, seeded from the millisecond of the second it starts in.
    juce::Random random (platform::get().now().getMilliseconds());
    float held[2] = { 0.0f, 0.0f };

    if (n <= capacity)
    {
        processPiece (buffer, midi, 0, n, random, held);
        return;
    }

    // A block longer than prepared: pieces of the prepared length, so nothing is reallocated
    // here. The hold groups still count from the block's first sample.
    juce::MidiBuffer none;   // empty: constructing it allocates nothing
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
    signalBuffer.copyFrom (1, 0, buffer, stereo ? 1 : 0, offset, n);

    const float noiseDb = valueOf (noiseIndex);
    const float gain = noiseDb > -100.0f ? std::pow (10.0f, 0.05f * noiseDb) : 0.0f;
    const float bits = valueOf (bitsIndex);
    const int holdLength = (int) valueOf (rateIndex);
    const bool followSignal = valueOf (noiseModeIndex) != 0.0f;
    const float width = 2.0f * params[spreadIndex]->convertTo0to1 (valueOf (spreadIndex));

    for (int c = 0; c < 2; ++c)
    {
        auto* x = signalBuffer.getWritePointer (c);
        quantise (x, n, bits);
        hold (x, n, holdLength, offset, held[c]);
    }

    if (! noiseBuffer.hasBeenCleared())
        noiseBuffer.clear();

    gaussianNoise (random, noiseValues.get(), n);
    const float g = juce::jlimit (0.0f, 1.0f, gain);
    for (int c = 0; c < 2; ++c)
    {
        auto* noise = noiseBuffer.getWritePointer (c);
        juce::FloatVectorOperations::addWithMultiply (noise, noiseValues.get(), g, n);
        if (followSignal)
            juce::FloatVectorOperations::multiply (noise, signalBuffer.getReadPointer (c), n);
    }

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
            leftQueue.push (left + i, 1);
            rightQueue.push (right + i, 1);
        }
    }
    goniometerPhase = (goniometerPhase + n) % decimation;

    buffer.copyFrom (0, offset, signalBuffer, 0, 0, n);
    if (stereo)
        buffer.copyFrom (1, offset, signalBuffer, 1, 0, n);
}

//==============================================================================
void BitCrusherProcessor::forceRanges()
{
    forceRange (*params[bitsIndex], 2.0f, 24.0f);
    forceRange (*params[rateIndex], 1.0f, 200.0f);
}

void BitCrusherProcessor::loadScene (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName ("filter", nullptr);
    filter.loadFromTree (child);
    forceRanges();
    sendChangeMessage();
}

void BitCrusherProcessor::saveScene (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName ("filter", nullptr);
    child.removeAllChildren (nullptr);
    filter.saveToTree (child);
}
