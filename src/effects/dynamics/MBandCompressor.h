#pragma once

#include <JuceHeader.h>

#include "effects/dynamics/Compressor.h"
#include "effects/eq/MultiBandEQ.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

#include <array>

/** The internal effect "Multiband Compressor" (type 3): the three-band equaliser's crossovers
    split the input into Lo (below 300 Hz), Mid (300 to 2200 Hz) and Hi (above 2200 Hz); each
    band runs through a compressor of its own, with its own settings and dry/wet mix, and the
    three are summed. With the compressors idle the bands sum to an all-pass of the input.

    Parameters, by index: 0 "Lo Mix", 1 "Mid Mix", 2 "Hi Mix" (each band's compressor mix),
    then for Lo (3..10), Mid (11..18) and Hi (19..26): Threshold, Ratio, Attack, Release,
    Lookahead, Window, Gain (the stage's post gain) and Knee. Every parameter has an id of its
    own ("Lo Threshold", ...), so a state or preset restores each band.

    The bands are kept in line: when the stages' lookaheads differ, the bands with less are
    delayed to the longest, which is the latency the effect reports. The audio thread neither
    allocates nor locks: the band buffers and delay lines are sized when the effect is
    prepared, and a longer block is processed in pieces. */
class MBandCompressorProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 3;
    static constexpr int numBands = 3;
    static constexpr int parametersPerBand = 8;
    enum Band
    {
        lo = 0,
        mid,
        hi
    };

    MBandCompressorProcessor();
    ~MBandCompressorProcessor() override;

    const juce::String getName() const override { return "Multiband Compressor"; }
    bool hasEditor() const override { return true; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;

    /** The compressor of a band. */
    CompressorProcessor& stage (int band) noexcept { return band == lo ? loStage : (band == mid ? midStage : hiStage); }
    /** The index of a band's first compressor parameter (its threshold). */
    static constexpr int firstParameterOf (int band) noexcept { return numBands + band * parametersPerBand; }
    /** The left-channel output level (linear RMS) of a band's compressor for its last block. */
    float outputLevelOf (int band) noexcept;

    EffectInstance<CompressorProcessor> hiStage, midStage, loStage;
    EffectInstance<MultiBandEQProcessor> bandSplitter;

private:
    void createParameters();
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;

    /** A whole-sample delay of two channels with room made while preparing. */
    struct Delay
    {
        juce::AudioBuffer<float> ring;
        int writePos = 0;
        void prepare (int room);
        void process (juce::AudioBuffer<float>& buffer, int n, int samples) noexcept;
    };

    /** A band: its signal, its dry copy for the band's mix, and the lines that delay the
        compressed signal to the longest lookahead and the dry copy to that too. */
    struct BandPath
    {
        juce::AudioBuffer<float> buffer, dry;
        Delay wetLine, dryLine;
        float mix = 1.0f;
    };
    std::array<BandPath, numBands> paths;
    int preparedBlock = 0;
    int reportedLatency = 0;
    juce::MidiBuffer noMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorProcessor)
};
