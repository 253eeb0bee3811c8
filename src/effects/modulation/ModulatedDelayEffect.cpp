/*
 * Runs an LFO-swept delay whose feedback time follows the host's tempo, leaving the treatment of
 * the sound to the subclass. Preparation sizes the delay line and the LFO, and until it has run a
 * block passes through untouched. A prepared block first takes its bar length from the transport,
 * then resizes the feedback line, then goes to processPiece() in consecutive pieces. The two
 * parameter helpers append to params, so the point at which a subclass calls them decides the
 * index their parameter gets.
 */
#include "effects/modulation/ModulatedDelayEffect.h"

#include "effects/modulation/ModulationParams.h"

ModulatedDelayEffect::ModulatedDelayEffect (bool growsOnly)
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      feedbackGrowsOnly (growsOnly)
{
}

void ModulatedDelayEffect::addFeedbackParam()
{
    auto* feedback = params.add (new MidiParam ("Feedback", juce::NormalisableRange<float> (0.0f, 1.0f)));
    feedback->setUnits ("%");
    modulation::forceRange (*feedback, 0.0f, 50.0f);
    modulation::setDefault (*feedback, 5.0f);
    modulation::setHostDefault (*feedback, 0.1f);
}

void ModulatedDelayEffect::addSpreadParam()
{
    auto* spread = params.add (new MidiParam ("Spread", juce::NormalisableRange<float> (0.0f, 1.0f)));
    spread->setUnits ("%");
    modulation::forceRange (*spread, 0.0f, 200.0f);
    modulation::setDefault (*spread, 150.0f);
    modulation::setHostDefault (*spread, 0.5f);
}

void ModulatedDelayEffect::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the effect and its LFO keep the one they had.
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
    // At 44100 Hz, 120 bpm and 4/4 the bar is 88200 samples, so the line gets 5512 (the half
    // sample is dropped).
    line.setFeedbackLength (line.barSamples / 16, feedbackGrowsOnly);

    if (lfo.getPlayHead() == nullptr && getPlayHead() != nullptr)
        lfo.setPlayHead (getPlayHead());

    const int piece = line.maxPiece();
    // With a piece of 512, a block of 1000 samples runs as 512 and then 488.
    for (int offset = 0; offset < n; offset += piece)
        processPiece (buffer, offset, juce::jmin (piece, n - offset));
}
