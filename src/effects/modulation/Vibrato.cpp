/*
 * Sets up the parameters and the LFO on top of the shared modulated delay, and replaces each piece
 * of audio with the delayed signal. A piece goes through a fixed order: run the LFO, read the
 * delay line at the moved positions, feed back and advance, set the width, then copy the result
 * out. The parameters are added in index order, with the base class's feedback and spread helpers
 * called at their places in it.
 */
#include "effects/modulation/Vibrato.h"

#include "effects/modulation/ModulatedDelayUI.h"
#include "effects/modulation/ModulationParams.h"

VibratoProcessor::VibratoProcessor()
    : ModulatedDelayEffect (false)
{
    pluginType = typeNumber;
    if (enabledParam.getCurrentValue() != 1.0f)
        enabledParam.updateValue (1.0f, false, 0);
    lfo.setLoadDefaultPreset (false);
    lfo.waveGenerator.setWaveType (0);

    params.add (new MidiParam (mixParam));

    auto* depth = params.add (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)));
    depth->setUnits ("ms");
    modulation::forceRange (*depth, 0.05f, 10.0f);
    modulation::setDefault (*depth, 5.0f);
    depth->getValueObject()->setQProps (QuantizeType::Beat,
                                        juce::NormalisableRange<float> (1.0f / 256.0f, 0.5f, 0.0f, 0.988723814f), 0);
    depth->getValueObject()->setBeatQuant (BeatQuantizations::common);
    // 0.25 lies inside both the millisecond range and the beat range set above.
    modulation::setDefault (*depth, 0.25f);
    modulation::setHostDefault (*depth, depth->convertTo0to1 (0.25f));

    addFeedbackParam();

    auto* freq = params.add (new MidiParam (*lfo.getControlParameter (0)));
    freq->setName ("Freq");
    modulation::setRateBlocks (*freq, 0.1f, 10.0f, 0.1f, 1.0f / 64.0f, 2.0f, 1.0f, BeatQuantizations::common);
    modulation::setDefault (*freq, 0.25f);
    modulation::setHostDefault (*freq, freq->convertTo0to1 (0.25f));

    auto* warp = params.add (new MidiParam (*lfo.getControlParameter (2)));
    warp->setName ("Skew");

    addSpreadParam();

    lfo.waveGenerator.stereo = false;
    lfo.blepMode = 0;

    jassert (params.size() == numParameters);
    initParams();
}

VibratoProcessor::~VibratoProcessor() = default;

void VibratoProcessor::processPiece (juce::AudioBuffer<float>& buffer, int offset, int n)
{
    const float f = params[feedbackIndex]->getCurrentValue();
    const float d = params[depthIndex]->getCurrentValue();

    lfo.processInternal (n);
    // Milliseconds to samples: 5 ms at 48000 Hz is 240.
    const float depthSamples = (float) (d * getSampleRate() / 1000.0);
    float* lfoChannels[] = { lfo.outputBuffer.getWritePointer (0), lfo.outputBuffer.getWritePointer (1) };
    // The read comes before the line advances, and needs the LFO's samples still intact.
    line.readDelayed (buffer, offset, n, lfoChannels, depthSamples, true);
    line.sendFeedbackAndAdvance (n, f / 100.0f, depthSamples);
    // The LFO's block (the read steps) is free again: the width's working space.
    line.spread (n, params[spreadIndex]->getCurrentValue() / 100.0f, lfo.outputBuffer.getWritePointer (0));

    const int channels = buffer.getNumChannels();
    // The wet signal has two channels, so further ones repeat them: channel 2 takes the left,
    // channel 3 the right.
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, offset, line.wetBuffer, c % 2, 0, n);

    // The buffer already holds the delayed signal here, so that is what the goniometer gets; a
    // mono buffer passes null for the right side.
    line.feedGoniometer (buffer.getReadPointer (0, offset), channels > 1 ? buffer.getReadPointer (1, offset) : nullptr, n);
}

juce::Component* VibratoProcessor::createNativeUI()
{
    return new VibratoUI (this);
}

void VibratoProcessor::saveScene (juce::ValueTree tree)
{
    lfo.saveToTree (tree);
}

void VibratoProcessor::loadScene (juce::ValueTree tree)
{
    lfo.loadFromTree (tree);
    sendChangeMessage();
}
