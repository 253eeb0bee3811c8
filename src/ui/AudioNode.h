#pragma once

#include <JuceHeader.h>

#include "params/MidiParam.h"
#include "services/MySharedData.h"
#include "ui/ChannelLevels.h"

#include <memory>

/** The output stage of one processing node: "Volume", "Pan", "Solo" and "Mute", the left and
    right gains derived from them once per block, and four per-channel levels that the
    node's owner stores on the audio thread and level meters read.

    A change of Volume, Pan or Mute glides to its new gain over 10 ms, carried on from block to
    block, so that moving a control never clicks at block boundaries. Only channels 0 (left)
    and 1 (right) have gains; further channels pass unscaled. */
class AudioNode : public juce::Value::Listener
{
public:
    AudioNode();
    ~AudioNode() override;

    void valueChanged (juce::Value&) override {}

    /** Sets the left and right gain targets for the coming block from the four parameters. */
    void calculateCurrentVolume();
    /** Scales channel 0 by the left and channel 1 by the right gain, each gliding from where it
        stood towards its target. Nothing happens while the node's sample rate is 0. */
    void applyCurrentVolumeTo (juce::AudioBuffer<float>& buffer);
    /** Sizes the node's buffer and glide for its processor's rate and block size (when
        preparing, so that the audio thread finds them ready). A node never prepared runs at
        the shared rate and block size. */
    void prepareNode (double sampleRate, int blockSize);

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::AudioBuffer<float> nodeBuffer;
    float outputGain = 1.0f;
    /** While set, both gains aim at 0 (the gate and glitch effects drive it). */
    bool silenced = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> leftGain, rightGain;
    /** Two channels from the start, so that a meter has both to show. */
    ChannelLevels inputRms { 2 }, inputPeak { 2 }, outputRms { 2 }, outputPeak { 2 };
    int nodeBlockSize = 0;
    std::unique_ptr<MidiParam> volumeParam;
    std::unique_ptr<MidiParam> panParam;
    int nodeIndex = 0;
    std::unique_ptr<MidiParam> muteParam;
    std::unique_ptr<MidiParam> soloParam;

    /** The gains a node aims at for these parameter values (pan normalised 0..1). */
    static std::pair<float, float> targetGains (float volumeDb, float panNormalised, bool muted, float outputGain);

private:
    void preamble();
    double nodeRate() const noexcept;
    int rampLength = -1;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (AudioNode)
};

/** Counts the nodes constructed in the process; each node takes the next number. */
extern int nodeNumber;
