#include "effects/space/Reverb.h"
#include "params/ParameterSetup.h"

#include "effects/space/ReverbUI.h"

#include "framework/BlockLevels.h"

#include <cmath>

namespace
{
using param_setup::setSkew;
using param_setup::setStoredDefault;

bool sameSettings (const juce::Reverb::Parameters& a, const juce::Reverb::Parameters& b)
{
    return a.roomSize == b.roomSize && a.damping == b.damping && a.wetLevel == b.wetLevel && a.dryLevel == b.dryLevel
        && a.width == b.width && a.freezeMode == b.freezeMode;
}
} // namespace

ReverbProcessor::ReverbProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    // A new reverb starts switched off.
    if (enabledParam.getValue() != 0.0f)
        enabledParam.updateValue (enabledParam.convertTo0to1 (0.0f), true, 0.0);

    params.add (new MidiParam (mixParam));

    auto* preDelay = new MidiParam ("PreDelay", juce::NormalisableRange<float> (0.0f, 1.0f));
    params.add (preDelay);
    preDelay->setRange (0.0f, 200.0f);
    preDelay->setUnits ("ms");
    setSkew (*preDelay, (float) (std::log (0.5) / std::log (15.0 / 200.0)));
    setStoredDefault (*preDelay, 0.2f);

    for (const char* name : { "Size", "Damping", "Width" })
    {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        params.add (p);
        p->setRange (0.0f, 100.0f);
        p->setUnits ("%");
        p->updateValue (0.5f, true, 0.0);
        setStoredDefault (*p, 0.5f);
    }

    auto* freeze = new MidiParam ("Freeze", juce::NormalisableRange<float> (0.0f, 1.0f));
    params.add (freeze);
    freeze->setRange (0.0f, 1.0f);
    freeze->updateValue (0.0f, true, 0.0);
    setStoredDefault (*freeze, 0.0f);

    filter.setLoadDefaultPreset (false);
    // The filter's spectrum and LFO wave are drawn only while the editor shows them.
    filter.analyser.runsOnlyWhileShown = true;
    filter.lfo.waveGenerator.graphValuesOnlyWhileShown = true;

    applied = settingsFromParameters();
    reverb.setParameters (applied);
    jassert (params.size() == numParameters);
    initParams();
}

ReverbProcessor::~ReverbProcessor() = default;

juce::Reverb::Parameters ReverbProcessor::settingsFromParameters() const
{
    auto share = [this] (int index) { return juce::jlimit (0.0f, 1.0f, valueOf (index) / 100.0f); };
    juce::Reverb::Parameters s;
    s.roomSize = share (sizeIndex);
    s.damping = share (dampingIndex);
    s.width = share (widthIndex);
    s.freezeMode = share (freezeIndex);
    s.wetLevel = 1.0f; // the reverb gives only its wet part: the dry part is mixed here
    s.dryLevel = 0.0f;
    return s;
}

//==============================================================================
void ReverbProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead); // and on to its LFO and analyser
}

void ReverbProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    if (sampleRate <= 0.0)
        return;

    preparedRate = sampleRate;
    const int length = (int) (sampleRate * 0.5);
    capacity = juce::jmax (1, juce::jmin (length, juce::jmax (512, blockSize)));
    filter.setLoadDefaultPreset (false);
    filter.prepareToPlay (sampleRate, capacity);

    // Tuned for the rate it runs at, so that its decay and colour do not depend on the host's rate.
    reverb.setSampleRate (sampleRate);

    if (delayBuffer.getNumChannels() != 2 || delayBuffer.getNumSamples() != length)
        delayBuffer.setSize (2, length);
    delayBuffer.clear();
    if (delayWritePosition >= length)
        delayWritePosition = 0;
    workBuffer.setSize (2, capacity);
    workBuffer.clear();
}

void ReverbProcessor::parameterValueChanged (int index, float newValue)
{
    // Only atomics here (hosts call this on their audio thread too): the audio thread takes the
    // reverb settings from the parameters at its next block.
    markChangedFromAnyThread (index, newValue);
    changeMessageFromAnyThread();
}

//==============================================================================
void ReverbProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int L = delayBuffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() == 0 || L == 0 || preparedRate <= 0.0)
        return; // not prepared yet: passed through

    blockParams = params.size() >= numParameters ? params.begin() : nullptr;
    if (const auto s = settingsFromParameters(); ! sameSettings (s, applied))
    {
        applied = s;
        reverb.setParameters (applied);
    }

    juce::MidiBuffer none; // empty: constructing it allocates nothing
    for (int start = 0; start < n; start += capacity)
        processPiece (buffer, start == 0 ? midi : none, start, juce::jmin (capacity, n - start));
    blockParams = nullptr;

    // A block whose first channel is not a number starts the reverb again from silence.
    const double sum = buffer.hasBeenCleared() ? 0.0 : BlockLevels::meanSquare (buffer.getReadPointer (0), n) * n;
    if (! std::isfinite (std::sqrt (sum / n)))
    {
        reverb.reset();
        filter.reset();
        delayBuffer.clear();
        buffer.clear();
    }
}

void ReverbProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n)
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int L = delayBuffer.getNumSamples();

    // A one-channel input feeds both sides of the reverb.
    workBuffer.copyFrom (0, 0, buffer, 0, start, n);
    workBuffer.copyFrom (1, 0, buffer, channels >= 2 ? 1 : 0, start, n);

    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);
    filter.processEmbedded (work, midi);
    reverb.processStereo (work.getWritePointer (0), work.getWritePointer (1), n);

    // Pre-delay: written at w, read d samples behind (a fractional delay counts as the next
    // whole sample).
    const float d = juce::jlimit (0.0f, 200.0f, valueOf (preDelayIndex)) * (float) preparedRate / 1000.0f;
    const int w = delayWritePosition;
    const int firstIn = juce::jmin (n, L - w);
    int r = (int) ((float) L + ((float) w - d)) % L;
    const int firstOut = juce::jmin (n, L - r);
    for (int c = 0; c < 2; ++c)
    {
        delayBuffer.copyFrom (c, w, work, c, 0, firstIn);
        if (firstIn < n)
            delayBuffer.copyFrom (c, 0, work, c, firstIn, n - firstIn);
        work.copyFrom (c, 0, delayBuffer, c, r, firstOut);
        if (firstOut < n)
            work.copyFrom (c, firstOut, delayBuffer, c, 0, n - firstOut);
    }
    delayWritePosition = (w + n) % L;

    // Fixed proportions of dry and delayed reverb.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, start), dryShare, n);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::addWithMultiply (buffer.getWritePointer (c, start), work.getReadPointer (c), wetShare, n);
}

//==============================================================================
juce::Component* ReverbProcessor::createNativeUI()
{
    return new Reverb_Editor (this);
}

void ReverbProcessor::loadScene (juce::ValueTree tree)
{
    // States without the filter's child (older ones) leave the filter as it is.
    if (auto child = tree.getChildWithName ("filter"); child.isValid())
        filter.loadFromTree (child);
}

void ReverbProcessor::saveScene (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName ("filter", nullptr);
    child.removeAllChildren (nullptr);
    filter.saveToTree (child);
}
