/*
 * Turns Volume, Pan, Mute, the silenced flag and outputGain into one gain per stereo side and
 * applies both with a short linear glide. For each block, calculateCurrentVolume sets the targets
 * first, then applyCurrentVolumeTo moves the gains towards them while scaling. Both begin with
 * preamble, which keeps the buffer size and glide length in step with the rate and block size.
 */
#include "ui/AudioNode.h"

#include "ui/Style.h"

#include <cmath>

int nodeNumber = 0;

namespace
{
MidiParam* makeLevelParam (const char* id, float start, float end, float neutral, const char* units, float skew)
{
    auto* p = new MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f));
    p->setRange (start, end);
    // This must stay a reference: the skew set through it has to be in place before convertTo0to1
    // below. For Volume, 0 dB on -80 to 6 with skew 4 gives (80 / 86)^4, about 0.75; Pan's 0 gives
    // 0.5.
    auto& range = p->valueObject->getFullRange();
    range.skew = skew;
    p->setUnits (units);
    if (p->valueObject->getValue() != neutral)
        p->valueObject->setValue (neutral);
    // The default is the normalised position of the neutral value on the range the host
    // sees (skew included), so that a host's "reset to default" returns to it.
    p->valueObject->getDefaultProps().defaultValue = range.convertTo0to1 (neutral);
    return p;
}

MidiParam* makeSwitchParam (const char* id)
{
    auto* p = new MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f));
    p->valueObject->setValue (0.0f);
    p->midiMode = 1;
    p->valueObject->getDefaultProps().defaultValue = 0.0f;
    return p;
}
} // namespace

AudioNode::AudioNode()
{
    nodeIndex = nodeNumber++;

    volumeParam.reset (makeLevelParam ("Volume", -80.0f, 6.0f, 0.0f, "dB", 4.0f));
    panParam.reset (makeLevelParam ("Pan", -100.0f, 100.0f, 0.0f, "%", 1.0f));
    soloParam.reset (makeSwitchParam ("Solo"));
    soloParam->setName ("S");
    muteParam.reset (makeSwitchParam ("Mute"));

    nodeBuffer.setSize (2, 512);

    // The look-and-feel is there before any parameter takes its colours from it.
    auto& style = StyleSheet::installIfMissing();
    muteParam->valueObject->iconPath = style.getIcon (StyleSheet::muteIcon).getPath();
    muteParam->valueObject->colour = style.findColour (StyleSheet::yellowColourId);
    soloParam->valueObject->colour = style.findColour (StyleSheet::lightBlueColourId);
}

AudioNode::~AudioNode()
{
    soloParam.reset();
    muteParam.reset();
    panParam.reset();
    volumeParam.reset();
}

std::pair<float, float> AudioNode::targetGains (float volumeDb, float panNormalised, bool muted, float gainFactor)
{
    if (muted)
        return { 0.0f, 0.0f };

    // The clamp keeps both divisions finite. Centre (0.5) gives 3 - 3 / 0.5 = -3 dB on each side,
    // and 0.25 gives -1 dB left and -9 dB right. At 0.01 the right side reaches -297 dB, below the
    // -100 dB floor, so its gain is exactly 0.
    const double p = juce::jlimit (0.01, 0.99, (double) panNormalised);
    const double leftDb = 3.0 - 3.0 / (1.0 - p);
    const double rightDb = 3.0 - 3.0 / p;
    auto gainOf = [] (double db) { return db > -100.0 ? std::pow (10.0, db / 20.0) : 0.0; };
    const double volume = gainOf (volumeDb);
    return { (float) (gainOf (leftDb) * volume * gainFactor),
             (float) (gainOf (rightDb) * volume * gainFactor) };
}

void AudioNode::prepareNode (double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    preparedBlockSize = blockSize;
    preamble();
}

double AudioNode::nodeRate() const noexcept
{
    return preparedRate > 0.0 ? preparedRate : sharedData->getSampleRate();
}

void AudioNode::preamble()
{
    const double sr = nodeRate();
    const int bs = preparedBlockSize > 0 ? preparedBlockSize : sharedData->getBlockSize();

    // The buffer grows but never shrinks here, so nodeBlockSize can exceed the block: it stays 512
    // for blocks of 256.
    if (nodeBuffer.getNumSamples() < bs)
        nodeBuffer.setSize (2, bs, true, true, true);
    nodeBlockSize = nodeBuffer.getNumSamples();

    // The glide lasts 10 ms; it is only re-timed when the rate changes, so that a glide in
    // progress carries on into the next block.
    const int ramp = (int) std::floor ((double) (juce::int64) sr * 0.01);
    if (ramp != rampLength)
    {
        rampLength = ramp;
        // At 48000 Hz the ramp is 480 steps. A new length ends a running glide at its target, and
        // the targets survive the reset.
        const float left = leftGain.getTargetValue(), right = rightGain.getTargetValue();
        leftGain.reset (juce::jmax (0, ramp));
        rightGain.reset (juce::jmax (0, ramp));
        leftGain.setCurrentAndTargetValue (left);
        rightGain.setCurrentAndTargetValue (right);
    }
}

void AudioNode::calculateCurrentVolume()
{
    preamble();

    const bool muted = silenced || (muteParam->valueObject != nullptr && muteParam->valueObject->getValue() != 0.0f);
    // Volume is read in dB and Pan normalised, the forms targetGains takes.
    const auto [left, right] = targetGains (volumeParam->valueObject->getValue(), panParam->getValue(), muted, outputGain);

    for (auto* s : { &leftGain, &rightGain })
    {
        const float target = s == &leftGain ? left : right;
        if (rampLength <= 0)
            s->setCurrentAndTargetValue (target);
        else
            s->setTargetValue (target);
    }
}

// Call once per block: each call moves the glides on by the buffer's length. A 480-step glide
// spends 256 steps in one block of 256 and the other 224 in the next.
void AudioNode::applyCurrentVolumeTo (juce::AudioBuffer<float>& buffer)
{
    preamble();

    if (nodeRate() == 0.0)
        return;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (channels > 0)
        leftGain.applyGain (buffer.getWritePointer (0), n);
    else
        leftGain.skip (n);

    if (channels > 1)
        rightGain.applyGain (buffer.getWritePointer (1), n);
    else
        rightGain.skip (n);
}
