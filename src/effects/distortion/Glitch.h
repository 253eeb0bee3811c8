#pragma once

#include <JuceHeader.h>

#include "dsp/ProbabilitySequencer.h"
#include "effects/distortion/MeasureRing.h"
#include "effects/filters/AutoFilter.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"
#include "params/AudioThreadHandover.h"
#include "ui/AudioNode.h"
#include "ui/ChannelLevels.h"

/** The internal effect "Glitch Machine" (type 11): it records the last measure of its input
    and, at each sixteenth of the host's bar, decides by the chance of that step whether to
    repeat a slice of the recording, starting at the step just recorded. A repeat plays the
    slice "Repeats" times, each pass "Decay" dB quieter, backwards by "Reverse Chance" and
    transposed by "Pitch Shift" by "Pitch Chance", the transposition gliding back by "Pitch
    Ramp". The repeats pass through an embedded band-pass auto filter and an output node (Pan)
    and are mixed with the dry input at the "Dry" and "Wet" levels.

    Parameters, by index: 0 "Enabled" (linked copy), 1 "Dry" and 2 "Wet" (-80..0 dB),
    3 "Length" (1/64..1 measure), 4 "Repeats" (1..16), 5 "Decay" (0..3 dB a pass), 6 "Pan"
    (the node's), 7 "Reverse Chance" and 8 "Pitch Chance" (%), 9 "Pitch Shift" (-12..12
    semitones), 10 "Pitch Ramp" (%), 11..18 the filter's eight parameters as "Filter ..."
    proxies; "Filter Enabled" at 0 takes the filter out of the repeats' path and "Filter Mix"
    blends the filtered repeats with the unfiltered ones.

    The capture ring and the work buffers are sized when the effect is prepared (the ring for
    the longest measure MeasureRing holds); the audio thread neither allocates nor locks, and a
    block longer than prepared runs in pieces. The editor reads the ring through the published
    MeasureRing, and the slice, read position, sequencer and levels as plain values. No
    latency. */
class GlitchProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,
        dryIndex,
        wetIndex,
        lengthIndex,
        repeatsIndex,
        decayIndex,
        panIndex,
        reverseIndex,
        pitchChanceIndex,
        pitchShiftIndex,
        pitchRampIndex,
        filterEnabledIndex,
        filterMixIndex,
        filterFreqIndex,
        filterResIndex,
        filterLfoFreqIndex,
        filterLfoAmountIndex,
        filterWarpIndex,
        filterPhaseIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 11;
    /** Samples between two designs of the filter while it glides slowly. */
    static constexpr int filterGlideInterval = 128;

    GlitchProcessor();
    ~GlitchProcessor() override;

    const juce::String getName() const override { return "Glitch Machine"; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override;
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    MidiParam* param (int i) const { return params[i]; }

    /** The squares' sum and the largest magnitude of a channel's piece, as its meter takes them. */
    struct ChannelMeasure
    {
        float sum = 0.0f, peak = 0.0f;
    };

    /** The capture ring as the editor reads it (see MeasureRing). */
    MeasureRing::Ptr getMeasureRing() const { return MeasureRing::Ptr (capture.get()); }
    int getSliceStart() const noexcept { return sliceStart.load (std::memory_order_relaxed); }
    int getSliceEnd() const noexcept { return sliceEnd.load (std::memory_order_relaxed); }
    double getReadPosition() const noexcept { return shownReadPosition.load (std::memory_order_relaxed); }
    int getPassCount() const noexcept { return passCount; }
    float getPlaybackRate() const noexcept { return playbackRate; }

    AudioNode node;
    EffectInstance<AutoFilterProcessor> filter;
    /** The reverse and pitch draws (the step draws are the sequencer's). */
    juce::Random random;
    ProbabilitySequencer sequencer;
    /** The dry and wet meters' levels, stored by the audio thread, read by the editor. */
    ChannelLevels dryLevels { 2 }, wetLevels { 2 };
    /** Set before preparing: every block takes the plain, one-step-at-a-time paths that the
        fused and vector paths reproduce (what those are checked against). */
    bool plainPaths = false;

private:
    void createParameters();
    void forceShapes();
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, MeasureRing& ring, int offset, int n);
    void startRepeat (int step, int N, int L);
    void filterWet (juce::AudioBuffer<float>& wet, juce::MidiBuffer& midi);
    /** Updates the levels from n samples of the channels and returns their largest magnitude. */
    float meter (const juce::AudioBuffer<float>& b, int channels, int n, ChannelLevels& levels) const noexcept;
    /** The same from the squares' sums and peaks of the first `channels` channels. */
    float storeLevels (const ChannelMeasure* measures, int channels, int n, ChannelLevels& levels) const noexcept;
    /** Moves the meter levels towards the RMS of a piece of n samples of each channel. */
    void moveLevels (const float* rms, int n, ChannelLevels& levels) const noexcept;
    float gainOf (int index) const noexcept;

    handover::SharedRef<MeasureRing> capture;
    juce::AudioBuffer<float> wetBuffer, unfiltered;
    int capacity = 0;
    double rate = 0.0;
    bool prepared = false;

    // The block being processed, as its pieces share it.
    int blockLength = 0, blockStep = 0, measureLength = 44100, previousClock = 0, writeIndex = 0;
    double phaseSamples = 0.0, blockStartRate = 1.0;
    float lastRate = 1.0f, dryFrom = 0.0f, dryTo = 0.0f, wetFrom = 0.0f, wetTo = 0.0f;
    bool played = false;
    float wetTailPeak = 0.0f;
    /** The parameters' values in their units, as the block began. */
    struct
    {
        float length = 0.5f, repeats = 8.0f, decay = 0.2f, reverseChance = 0.0f, pitchChance = 0.0f, pitchShift = 0.0f, ramp = 50.0f;
    } settings;

    std::atomic<int> sliceStart { 0 }, sliceEnd { 0 };
    std::atomic<double> shownReadPosition { 0.0 };
    double readPosition = 0.0;
    int currentSliceStart = 0, currentSliceEnd = 0;
    int passCount = 0;
    float playbackRate = 1.0f, baseRate = 1.0f;
    float previousDry = 0.0f, previousWet = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
