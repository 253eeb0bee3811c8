/*
 * Turns the loudness of each audio block into one envelope value. The constructor adds the
 * parameters and switches the sustain to percent; prepareToPlay_internal then gives the envelope
 * the real sample rate and sets the spacing of the display points. For each block, followBlock
 * measures the level, compares it with the threshold to start an attack or release, advances the
 * envelope and stores the result in envelopeOut, before feedDisplay passes level and envelope to
 * the queues.
 */
#include "effects/dynamics/EnvFollower.h"
#include "params/ParameterSetup.h"

#include "effects/dynamics/EnvFollowerUI.h"
#include "framework/BlockLevels.h"

#include <cmath>

namespace
{
using param_setup::setSkew;

} // namespace

// The params.add calls must keep the order of ParameterIndex, since followBlock finds the
// threshold by its index.
EnvFollowerProcessor::EnvFollowerProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    if (enabledParam.getCurrentValue() != 0.0f)
        enabledParam.updateValue (0.0f, true, 0);

    auto* mode = new MidiParam ("Mode", juce::NormalisableRange<float> (0.0f, 1.0f));
    mode->setRange (0.0f, 1.0f);
    mode->midiMode = 1;
    mode->getValueObject()->getDefaultProps().defaultValue = 0.0f;
    params.add (mode);

    auto* threshold = new MidiParam ("Threshold", juce::NormalisableRange<float> (-100.0f, -6.0f));
    threshold->setRange (-100.0f, -6.0f);
    threshold->setUnits ("dB");
    // This skew puts -40 dB at the middle: it lies 60 dB into the 94 dB range, and 60/94 raised to
    // about 1.54 is 0.5. The default below is that position, not a level in dB.
    setSkew (*threshold, (float) (std::log (0.5) / std::log (60.0 / 94.0)));
    threshold->getValueObject()->getDefaultProps().defaultValue = 0.5f;
    if (threshold->getCurrentValue() != -40.0f)
        threshold->updateValue (threshold->convertTo0to1 (-40.0f), true, 0);
    params.add (threshold);

    for (auto* p : { &envelope.attackParam, &envelope.decayParam, &envelope.sustainParam, &envelope.releaseParam,
                     &envelope.attackSlopeParam, &envelope.releaseSlopeParam })
        params.add (new MidiParam (*p));

    // The sustain in percent of the full level. Its level carries over: 0 dB, the full level,
    // becomes 100 % (keeping the number would make it 0 %, and an envelope that falls silent
    // right after its attack).
    auto& sustain = envelope.sustainParam;
    // Must be read while the old label is still set, because the conversion depends on the unit. A
    // level of 0.5 is written back as 50 below.
    const double level = ADSR_Generator::sustainLevelFor (sustain.getCurrentValue(), sustain.getLabel());
    sustain.setUnits ("%");
    sustain.setRange (0.0f, 100.0f);
    {
        auto& props = sustain.getValueObject()->getActiveProps();
        props.fullRange = juce::NormalisableRange<float> (0.0f, 100.0f);
        props.currentRange = juce::NormalisableRange<float> (0.0f, 100.0f);
    }
    sustain.getValueObject()->setValue ((float) (100.0 * level));
    envelope.setSampleRate (44100); // re-reads the sustain in its new units
    envelope.sendChangeMessage();

    for (auto* p : params)
        p->addListener (this);

    initParams();
}

EnvFollowerProcessor::~EnvFollowerProcessor()
{
    for (auto* p : params)
        p->removeListener (this);
}

juce::Component* EnvFollowerProcessor::createNativeUI()
{
    return new EnvFollowerUI (this);
}

void EnvFollowerProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    envelope.setSampleRate ((int) sampleRate);
    // 480 samples at 48 kHz; at least 1, so that the countdown in feedDisplay always has a
    // positive step.
    displayInterval = juce::jmax (1, (int) (sampleRate / 100.0));
    samplesToNextPoint = displayInterval;
}

void EnvFollowerProcessor::parameterValueChanged (int, float)
{
    if (sharedData->getSampleRate() != 0.0)
        changeMessageFromAnyThread();
}

void EnvFollowerProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    followBlock (buffer);
}

//==============================================================================
void EnvFollowerProcessor::followBlock (const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const bool silent = n <= 0 || channels <= 0 || buffer.hasBeenCleared();

    const auto rmsOf = [&] (int c) {
        return silent ? 0.0f : (float) std::sqrt (BlockLevels::meanSquare (buffer.getReadPointer (c), n));
    };
    levelLeft = channels >= 1 ? rmsOf (0) : 0.0f;
    // A mono block is measured on its one channel (not half of it and the last stereo block's right).
    levelRight = channels >= 2 ? rmsOf (1) : levelLeft;

    // Averages the RMS values, not their powers: 0.2 on one side and 0 on the other give 0.1, or
    // -20 dB.
    const float level = 0.5f * (levelLeft + levelRight);
    float db = level > 0.0f ? 20.0f * std::log10 (level) : -100.0f;
    if (! (db >= -100.0f))
        db = -100.0f;
    lastLevelDb = db;

    const float threshold = valueOf (*params[thresholdIndex]);
    auto& e = envelope;

    // An envelope that has run down to 0 goes idle, so the next loud block can start it again. The
    // attack state is excluded because a fresh attack may still stand at 0.
    const auto resetIfSilent = [&e] {
        if (e.currentValue.load() <= 0.0 && e.state.load() != ADSR_Generator::attack)
        {
            e.active = false;
            e.state = ADSR_Generator::idle;
        }
    };

    // A level exactly on the threshold triggers nothing. With resetWhenSilent, a lasting loud
    // signal starts one attack, repeated only after a release or once the envelope has fallen to
    // 0.
    if (db > threshold)
    {
        if (e.resetWhenSilent)
        {
            resetIfSilent();
            if (! e.active.load() || e.state.load() == ADSR_Generator::release)
                e.triggerAttack();
        }
        else
        {
            e.triggerAttack();
        }
    }
    else if (db < threshold && e.resetWhenSilent)
    {
        resetIfSilent();
        if (e.active.load() && e.state.load() != ADSR_Generator::release)
            e.triggerRelease();
    }

    // Advanced after the triggers, so an attack started by this block already shows in its own
    // output.
    const float v = e.getValueAfter (juce::jmax (0, n));
    envelopeOut[0] = envelopeOut[1] = v;

    feedDisplay (n, db, v);
}

void EnvFollowerProcessor::feedDisplay (int numSamples, float levelDb, float envelopeLevel)
{
    loudestSincePoint = juce::jmax (loudestSincePoint, levelDb);
    samplesToNextPoint -= numSamples;
    if (samplesToNextPoint > 0)
        return;

    // Adding the interval keeps the overshoot: with 441 and blocks of 512, the counter goes to -71
    // and restarts at 370. Blocks longer than the interval yield one point each, and the minimum
    // of 1 stops a debt from building up.
    samplesToNextPoint = juce::jmax (1, samplesToNextPoint + displayInterval);
    levelQueue.push (&loudestSincePoint, 1);
    envelopeQueue.push (&envelopeLevel, 1);
    loudestSincePoint = -100.0f;
}
