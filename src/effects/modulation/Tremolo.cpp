/*
 * Multiplies the audio by a gain made in place from an embedded LFO's output. The constructor adds
 * the parameters in the order of ParameterIndex, because processPiece and the editor look them up
 * by index. Each block is cut into pieces no longer than the LFO was prepared for; before
 * prepareToPlay_internal has run, blocks pass through unchanged. Scenes store the LFO's state.
 */
#include "effects/modulation/Tremolo.h"

#include "effects/modulation/ModulationParams.h"
#include "effects/modulation/TremoloUI.h"

TremoloProcessor::TremoloProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    if (enabledParam.getCurrentValue() != 1.0f)
        enabledParam.updateValue (1.0f, false, 0);

    lfo.waveGenerator.setWaveType (0);
    lfo.waveGenerator.minBlep.clear();
    lfo.blepMode = 0;
    lfo.setLoadDefaultPreset (false);

    params.add (new MidiParam (mixParam));

    auto* depth = params.add (new MidiParam (*lfo.getControlParameter (1)));
    depth->setName ("Depth");
    modulation::forceRange (*depth, 0.0f, 100.0f);
    modulation::setDefault (*depth, 8.0f);

    auto* freq = params.add (new MidiParam (*lfo.getControlParameter (0)));
    freq->setName ("Freq");
    modulation::setRateBlocks (*freq, 0.1f, 10.0f, 0.1f, 1.0f / 256.0f, 0.5f, 0.988723814f, BeatQuantizations::common);

    auto* skew = params.add (new MidiParam (*lfo.getControlParameter (2)));
    skew->setName ("Skew");

    modulation::setDefault (*depth, 8.0f);
    // Host defaults are on a 0..1 scale: 8 in the range 0..100 is 0.08.
    modulation::setHostDefault (*depth, 0.08f);
    modulation::setDefault (*freq, 0.1f);
    modulation::setHostDefault (*freq, freq->convertTo0to1 (0.1f));

    lfo.waveGenerator.stereo = false;
    jassert (params.size() == numParameters);
    initParams();
}

TremoloProcessor::~TremoloProcessor() = default;

void TremoloProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the last one stays in use here and in the LFO.
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void TremoloProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // Blocks of up to 512 samples fit in one piece even if the host announced fewer.
    capacity = juce::jmax (512, blockSize);
    lfo.prepareToPlay (sampleRate, capacity);
}

void TremoloProcessor::gainFromLfo (float* x, int n, float depth) noexcept
{
    // With depth 0.5 an LFO sample of 0.2 becomes 0.7, then a gain of 0.35.
    juce::FloatVectorOperations::add (x, 1.0f - depth, n);
    juce::FloatVectorOperations::multiply (x, 0.5f, n);
}

void TremoloProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    // With a capacity of 0 the loop below would never advance.
    if (n <= 0 || buffer.getNumChannels() <= 0 || capacity == 0)
        return;

    lfo.syncToPlayCurrentPosition (getTransport().position);
    if (lfo.getPlayHead() == nullptr && getPlayHead() != nullptr)
        lfo.setPlayHead (getPlayHead());

    // At a capacity of 512, a block of 1200 samples runs as 512, 512 and 176.
    for (int offset = 0; offset < n; offset += capacity)
        processPiece (buffer, offset, juce::jmin (capacity, n - offset));
}

void TremoloProcessor::processPiece (juce::AudioBuffer<float>& buffer, int offset, int n)
{
    // Run once per piece, before the channel loop, which overwrites each LFO channel with its
    // gain.
    lfo.processInternal (n);
    const float depth = juce::jlimit (0.0f, 1.0f, params[depthIndex]->getCurrentValue() / 100.0f);

    const int channels = juce::jmin (2, buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        float* g = lfo.outputBuffer.getWritePointer (c);
        gainFromLfo (g, n, depth);
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, offset), g, n);
    }
}

juce::Component* TremoloProcessor::createNativeUI()
{
    return new TremoloUI (this);
}

void TremoloProcessor::saveScene (juce::ValueTree tree)
{
    lfo.saveToTree (tree);
}

void TremoloProcessor::loadScene (juce::ValueTree tree)
{
    lfo.loadFromTree (tree);
    sendChangeMessage();
}
