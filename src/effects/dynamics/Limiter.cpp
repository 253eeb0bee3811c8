/*
 * Blocks are processed in place by three compressor stages, then by a curve that holds the output
 * at the ceiling. The stages belong to this object, and its parameters are linked to theirs, so a
 * change reaches a stage without being copied per block. A stage takes part only once
 * prepareToPlay_internal has given it a sample rate and setPlayHead a play head; until then the
 * signal passes it by. Stage numbers (0 compress, 1 expand, 2 gate) serve the colours and the
 * parameter order, while the audio runs compress, gate, expand.
 */
#include "effects/dynamics/Limiter.h"
#include "params/ParameterSetup.h"

#include "effects/dynamics/LimiterUI.h"

#include <cmath>

namespace
{
using param_setup::setValueInUnits;

} // namespace

LimiterProcessor::LimiterProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    if (enabledParam.getCurrentValue() != 1.0f)
        enabledParam.updateValue (1.0f, true, 0.0);

    using C = CompressorProcessor;
    auto* pre = new MidiParam (*compressStage.param (C::preGainIndex));
    params.add (pre);
    pre->updateValue (0.0f, true, 0.0);
    pre->setName ("Pregain");

    // The row order fixes the parameter indices, because the pregain is added before the loop and
    // the post gain after it. "Exp Attack" is the seventh row and so parameter 7. The editor
    // derives a knob's stage from that index as (7 - 1) / 4 = 1, so moving a row also changes its
    // knob's colour and place.
    const struct
    {
        const char* id;
        CompressorProcessor* stage;
        int index;
    } links[] = {
        { "Comp Threshold", &compressStage, C::thresholdIndex },
        { "Comp Ratio", &compressStage, C::ratioIndex },
        { "Comp Attack", &compressStage, C::attackIndex },
        { "Comp Release", &compressStage, C::releaseIndex },
        { "Exp Threshold", &expandStage, C::thresholdIndex },
        { "Exp Ratio", &expandStage, C::ratioIndex },
        { "Exp Attack", &expandStage, C::attackIndex },
        { "Exp Release", &expandStage, C::releaseIndex },
        { "Gate Threshold", &gateStage, C::thresholdIndex },
        { "Gate Ratio", &gateStage, C::ratioIndex },
        { "Gate Attack", &gateStage, C::attackIndex },
        { "Gate Release", &gateStage, C::releaseIndex },
    };
    for (const auto& l : links)
    {
        auto* p = params.add (new MidiParam (l.id, *l.stage->param (l.index)));
        p->displayFormat = l.stage->param (l.index)->displayFormat;
    }

    auto* post = new MidiParam (*compressStage.param (C::postGainIndex));
    params.add (post);
    post->setName ("Post Gain");

    // The first stage's fixed settings; its soft clip is switched on (the compressor leaves
    // its shapers off until asked).
    setValueInUnits (*compressStage.param (C::attackIndex), 1.0f);
    setValueInUnits (*compressStage.param (C::thresholdIndex), -15.0f);
    setValueInUnits (*compressStage.param (C::ratioIndex), 0.6f);
    setValueInUnits (*compressStage.param (C::releaseIndex), 70.0f);
    setValueInUnits (*compressStage.param (C::lookaheadIndex), 0.0f);
    setValueInUnits (*compressStage.param (C::windowIndex), 256.0f);
    setValueInUnits (*compressStage.param (C::kneeIndex), 0.7f);
    compressStage.param (C::softClipIndex)->setEnabled (true);
    setValueInUnits (*compressStage.param (C::softClipIndex), 1.0f);
    setValueInUnits (*compressStage.param (C::autoReleaseIndex), 1.0f);

    // The mode makes expandStage the upward compressor and gateStage the downward expander. The
    // rebuild flag goes with it, since the curve depends on the mode.
    expandStage.compressorMode = 1;
    expandStage.curveNeedsRebuild = true;
    gateStage.compressorMode = 2;
    gateStage.curveNeedsRebuild = true;
    for (auto* stage : { &compressStage, &expandStage, &gateStage })
    {
        stage->setLoadDefaultPreset (false);
        // The editor shows the stages' histories, never their block levels.
        stage->measuresLevels = false;
    }

    for (auto* p : params)
        p->addListener (this);

    initParams();
}

LimiterProcessor::~LimiterProcessor()
{
    for (auto* p : params)
        p->removeListener (this);
}

// Numbers follow the parameter order, not the order of processing. Any number other than 0 or 1
// gives the gate's colour.
juce::Colour LimiterProcessor::stageColour (int stage)
{
    switch (stage)
    {
        case 0: return juce::Colours::cadetblue;
        case 1: return juce::Colours::goldenrod;
        default: return juce::Colours::darkmagenta;
    }
}

juce::Component* LimiterProcessor::createNativeUI()
{
    return new LimiterUI (this);
}

void LimiterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the last one stays in use here and in the stages.
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    // Handed on even if this object already had it, because runStages passes over a stage without
    // a play head.
    for (auto* stage : { &compressStage, &expandStage, &gateStage })
        stage->setPlayHead (newPlayHead);
}

// Runs at the end of a processed block as well as on preparing, so a changed lookahead is picked
// up while playing. The host hears only of a changed sum: stage delays of 64, 0 and 0 report 64
// once, and later blocks with the same sum report nothing.
void LimiterProcessor::updateLatency()
{
    // The stages' delays add up (each delays by its lookahead).
    const int total = compressStage.getLatencySamples() + gateStage.getLatencySamples() + expandStage.getLatencySamples();
    if (total != reportedLatency)
    {
        reportedLatency = total;
        reportLatencyFromAnyThread (total);
    }
}

void LimiterProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    for (auto* stage : { &compressStage, &expandStage, &gateStage })
        stage->prepareToPlay (sampleRate, blockSize);
    monoPair.setSize (2, juce::jmax (1, blockSize));
    noMidi.ensureSize (16);
    // No sum of delays is -1, so the next call reports even an unchanged latency.
    reportedLatency = -1;
    updateLatency();
}

void LimiterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Switched off, the block leaves exactly as it came, without the ceiling too.
    if (enabledParam.getValueObject() != nullptr && enabledParam.getCurrentValue() == 0.0f)
        return;
    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() == 1)
    {
        // Allocates only when a block is longer than the prepared size; the old content is not
        // kept, as both channels are overwritten next.
        if (monoPair.getNumSamples() < n)
            monoPair.setSize (2, n, false, false, true);
        // A view of monoPair's memory that is exactly n samples long, so the stages don't process
        // the rest of a larger buffer.
        juce::AudioBuffer<float> pair (monoPair.getArrayOfWritePointers(), 2, n);
        pair.copyFrom (0, 0, buffer, 0, 0, n);
        pair.copyFrom (1, 0, buffer, 0, 0, n);
        runStages (pair);
        buffer.copyFrom (0, 0, pair, 0, 0, n);
    }
    else
    {
        runStages (buffer);
    }
    applyCeiling (buffer);
    updateLatency();
}

void LimiterProcessor::runStages (juce::AudioBuffer<float>& buffer)
{
    // The stages' own processing with their parameters' automation, without the rest of the
    // wrapper: this effect's wrapper has measured the block, checked it for bad samples and
    // holds the audio thread's read scope. A stage reading its settings is passed over.
    const int n = buffer.getNumSamples();
    // The gate comes before the expand stage, so it judges quiet passages at their level before
    // that stage lifts them.
    for (auto* stage : { &compressStage, &gateStage, &expandStage })
    {
        if (stage->getSampleRate() == 0.0 || stage->getPlayHead() == nullptr || stage->isLoading() || stage->isSaving())
            continue;
        stage->processMidiAndAutomation (n, noMidi);
        stage->processBlock_internal (buffer, noMidi);
    }
}

// Linear up to the knee, then a tanh that starts with slope 1, so the curve has no corner there.
// With k = 0.7 and room = 0.3, an input of 1.0 gives 0.7 + 0.3 * tanh (1) = 0.93, and 2.0 gives
// just under 1. The sign is put back at the end.
float LimiterProcessor::limitToCeiling (float x) noexcept
{
    constexpr float k = ceilingKnee * ceiling, room = ceiling - k;
    const float a = std::abs (x);
    // Written as a negation so that a NaN, for which every comparison is false, is returned as it
    // is.
    if (! (a > k))
        return x;
    const float y = k + room * std::tanh ((a - k) / room);
    return x < 0.0f ? -y : y;
}

void LimiterProcessor::applyCeiling (juce::AudioBuffer<float>& buffer) const noexcept
{
    const int n = buffer.getNumSamples();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* s = buffer.getWritePointer (c);
        // The larger of the negated minimum and the maximum is the channel's peak: a range of -0.9
        // to 0.5 gives 0.9, which is above 0.7 and needs the curve. Skipping a channel below the
        // knee changes nothing in the result, as the curve returns such samples unaltered.
        const auto range = juce::FloatVectorOperations::findMinAndMax (s, n);
        if (juce::jmax (-range.getStart(), range.getEnd()) <= ceilingKnee * ceiling)
            continue; // nothing near the ceiling in this channel
        for (int i = 0; i < n; ++i)
            s[i] = limitToCeiling (s[i]);
    }
}
