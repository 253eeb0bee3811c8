#pragma once

#include <JuceHeader.h>

#include "effects/filters/AutoFilter.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"
#include "params/LockFreeQueue.h"

/** The internal effect "BitCrusher" (type 17): fewer amplitude steps, a sample-and-hold that
    lowers the effective sample rate, Gaussian noise that can follow the signal and is shaped
    by an embedded auto filter, and a mid/side stereo width.

    Parameters, by index: 0 "Enabled" and 1 "Mix" (linked copies of the effect's own),
    2 "Noise" (-100..0 dB, -100 is none), 3 "Bits" (2..24), 4 "Rate Reduction" (shown
    "Rate Redux", hold length 1..200 samples), 5 "Noise Mode" (1: the noise follows the crushed
    signal, 0: constant noise), 6..13 the embedded filter's eight parameters as "Filter ..."
    proxies, 14 "Spread" (0..200 %, 100 leaves the image unchanged).

    The audio thread neither locks nor allocates: the work buffers and the noise array are sized
    when the effect is prepared, and a block longer than that is processed in pieces. Output
    samples reach the editor's goniometer through two lock-free queues, one pair per ten
    samples. */
class BitCrusherProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        noiseIndex,
        bitsIndex,
        rateIndex,
        noiseModeIndex,
        filterEnabledIndex,
        filterMixIndex,
        filterFreqIndex,
        filterResIndex,
        filterLfoFreqIndex,
        filterLfoAmountIndex,
        filterWarpIndex,
        filterPhaseIndex,
        spreadIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 17;

    BitCrusherProcessor();
    ~BitCrusherProcessor() override;

    const juce::String getName() const override { return "BitCrusher"; }
    void releaseResources() override {}
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** Parameter i of the array (never null below numParameters). */
    MidiParam* param (int i) const { return params[i]; }
    /** Parameter i's value in its own units. */
    float valueOf (int i) const { return params[i]->getCurrentValue(); }

    //==========================================================================
    // The signal steps, each on its own so that tests can hold them to their tables.
    /** Moves every sample toward zero onto a multiple of 1 / 2^bits. */
    static void quantise (float* samples, int n, float bits) noexcept;
    /** Sample-and-hold in groups of holdLength samples counted from the block's first sample,
        for the samples firstIndex .. firstIndex + n - 1 of the block; held carries the group's
        value between pieces of one block. Lengths below 2 hold nothing. */
    static void hold (float* samples, int n, int holdLength, int firstIndex, float& held) noexcept;
    /** n values of zero mean and unit variance with the normal distribution (within four
        standard deviations), one 32-bit draw of random each, through a table of the
        distribution's quantiles. */
    static void gaussianNoise (juce::Random& random, float* destination, int n) noexcept;
    /** Mid/side width: w = 1 leaves the image unchanged, 0 gives both channels the mid. */
    static void spread (float* left, float* right, int n, float width) noexcept;

    /** The number of samples one piece of processing holds (the prepared block size, at least
        512); longer blocks are processed in pieces of this length. */
    int getCapacity() const noexcept { return capacity; }

    //==========================================================================
    /** The filter of the noise (never of the crushed signal). */
    EffectInstance<AutoFilterProcessor> filter;
    juce::AudioBuffer<float> signalBuffer;
    juce::AudioBuffer<float> noiseBuffer;
    /** Output samples for the editor's goniometer (audio thread writes, its timer reads). */
    LockFreeQueue leftQueue, rightQueue;
    /** Where in the coming block the next goniometer pair is taken (0..9). */
    int goniometerPhase = 0;

    static constexpr int queueSize = 1000;
    static constexpr int decimation = 10;

private:
    void createParameters();
    void allocate (int samples);
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset, int n,
                       juce::Random& random, float* held);
    void forceRanges();

    int capacity = 0;
    juce::HeapBlock<float> noiseValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherProcessor)
};
