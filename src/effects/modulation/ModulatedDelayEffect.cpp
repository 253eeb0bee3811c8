#include "effects/modulation/ModulatedDelayEffect.h"

#include "effects/modulation/ModulationParams.h"

ModulatedDelayEffect::ModulatedDelayEffect (bool growsOnly)
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      feedbackGrowsOnly (growsOnly)
{
}

void ModulatedDelayEffect::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void ModulatedDelayEffect::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    line.prepare (sampleRate, blockSize);
    lfo.prepareToPlay (sampleRate, juce::jmax (512, blockSize));
    prepared = true;
}

void ModulatedDelayEffect::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (! prepared || n <= 0 || buffer.getNumChannels() <= 0)
        return;

    // The feedback delay is a sixteenth of a bar (a tempo of 0 has no bar: the line keeps the
    // length it had).
    line.barSamples = modulation::barLength (getTransport().position, getSampleRate(), line.barSamples);
    line.setFeedbackLength (line.barSamples / 16, feedbackGrowsOnly);

    if (lfo.getPlayHead() == nullptr && getPlayHead() != nullptr)
        lfo.setPlayHead (getPlayHead());

    const int piece = line.maxPiece();
    for (int offset = 0; offset < n; offset += piece)
        processPiece (buffer, offset, juce::jmin (piece, n - offset));
}
