/*
 * Sweeps a short delay with an embedded LFO and feeds part of the result back. A piece runs
 * through the LFO, the delayed read, the smoothing of the LFO's jumps, the feedback send, the
 * width and the display queues before it is mixed into the buffer. The LFO's output block is
 * reused along the way, first as read steps and then as scratch, so the order of these calls
 * matters.
 */
#include "effects/modulation/Flanger.h"

#include "effects/modulation/ModulatedDelayUI.h"
#include "effects/modulation/ModulationParams.h"

FlangerProcessor::FlangerProcessor()
    : ModulatedDelayEffect (true)
{
    pluginType = typeNumber;
    if (enabledParam.getCurrentValue() != 1.0f)
        enabledParam.updateValue (1.0f, false, 0);
    takenBleps.ensureStorageAllocated (MinBlepGenerator::maxPending);
    blepLeft.buildBlep();
    blepRight.buildBlep();
    lfo.setLoadDefaultPreset (false);
    lfo.waveGenerator.setWaveType (0);

    // The order of these additions sets the indexes that processPiece uses, so the feedback
    // parameter has to stay between Depth and Freq, and the spread parameter last.
    params.add (new MidiParam (mixParam));

    auto* depth = params.add (new MidiParam (*lfo.getControlParameter (1)));
    depth->setName ("Depth");
    depth->setUnits ("ms");
    modulation::forceRange (*depth, 0.025f, 10.0f);
    modulation::setDefault (*depth, 8.0f);
    modulation::setHostDefault (*depth, depth->convertTo0to1 (8.0f));

    addFeedbackParam();

    auto* freq = params.add (new MidiParam (*lfo.getControlParameter (0)));
    freq->setName ("Freq");
    modulation::setRateBlocks (*freq, 0.1f, 10.0f, 0.1f, 1.0f / 64.0f, 4.0f, 0.328930348f, BeatQuantizations::common);
    modulation::setDefault (*freq, 1.0f);
    modulation::setHostDefault (*freq, freq->convertTo0to1 (1.0f));

    auto* warp = params.add (new MidiParam (*lfo.getControlParameter (2)));
    warp->setName ("Warp");

    addSpreadParam();

    lfo.waveGenerator.stereo = true;
    lfo.blepMode = 1; // the LFO queues its jumps for this effect and does not correct itself
    line.leftQueue.setTotalSize (1000);
    line.rightQueue.setTotalSize (1000);

    jassert (params.size() == numParameters);
    initParams();
}

FlangerProcessor::~FlangerProcessor() = default;

void FlangerProcessor::processPiece (juce::AudioBuffer<float>& buffer, int offset, int n)
{
    const double sr = getSampleRate();
    const float f = params[feedbackIndex]->getCurrentValue();
    const float d = params[depthIndex]->getCurrentValue();

    lfo.processInternal (n);
    // Depth is both the centre delay and the factor on the LFO's output: 8 ms at 48 kHz is 384
    // samples.
    const float depthSamples = (float) (sr * d / 1000.0);
    float* lfoChannels[] = { lfo.outputBuffer.getWritePointer (0), lfo.outputBuffer.getWritePointer (1) };
    // Also adds the feedback line's output to buffer, so the dry part mixed below already contains
    // it.
    line.readDelayed (buffer, offset, n, lfoChannels, depthSamples, false);

    // The LFO's jumps, corrected in each wet channel; its queue is emptied every block.
    lfo.waveGenerator.minBlep.getNextBleps (takenBleps);
    if (blepCorrectionOn)
    {
        const auto& g = lfo.waveGenerator;
        const double hz = g.angleDelta * g.sampleRate / juce::MathConstants<double>::twoPi;
        // At 1 Hz and 48 kHz, with the factor at 8, this is 16384 / 48000, about 0.34; from about
        // 2.9 Hz on it stays at 1.
        const float K = (float) juce::jlimit (0.001, 1.0, blepRateFactor * 1024.0 * 2.0 * hz / sr);
        MinBlepGenerator* generators[] = { &blepLeft, &blepRight };
        for (int c = 0; c < 2; ++c)
        {
            auto& gen = *generators[c];
            gen.bandwidth = K;
            if (! takenBleps.isEmpty())
            {
                for (auto& b : takenBleps)
                    b.scale = gen.overSampling * K;
                gen.addBlepArray (takenBleps);
                gen.rescale_bleps_to_buffer (line.wetBuffer.getWritePointer (c), n);
            }
            gen.processBlock (line.wetBuffer.getWritePointer (c), n);
        }
    }

    // Sent before the width is changed, so Spread does not act on the signal in the loop; 50 %
    // Feedback gives a gain of 0.5.
    line.sendFeedbackAndAdvance (n, f / 100.0f, depthSamples);
    const auto* spreadParam = params[spreadIndex];
    // The LFO's block (the read steps) is free again: the width's working space.
    line.spread (n, 2.0f * spreadParam->convertTo0to1 (spreadParam->getCurrentValue()), lfo.outputBuffer.getWritePointer (0));
    line.feedGoniometer (line.wetBuffer.getReadPointer (0), line.wetBuffer.getReadPointer (1), n);

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        float* y = buffer.getWritePointer (c, offset);
        juce::FloatVectorOperations::multiply (y, 0.7f, n);
        juce::FloatVectorOperations::addWithMultiply (y, line.wetBuffer.getReadPointer (c), 0.7f, n);
    }
}

juce::Component* FlangerProcessor::createNativeUI()
{
    return new FlangerUI (this);
}

void FlangerProcessor::saveScene (juce::ValueTree tree)
{
    lfo.saveToTree (tree);
}

void FlangerProcessor::loadScene (juce::ValueTree tree)
{
    lfo.loadFromTree (tree);
    sendChangeMessage();
}
