#pragma once

#include <JuceHeader.h>

#include "effects/filters/AutoFilter.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

#include <memory>

/** The internal effect "Delay" (type 4): two delay lines whose times are measured in bars of
    the host's tempo, each with its level, feedback, offset of the whole echo train, stereo
    position and a band-pass auto filter on its output, mixed with the dry signal by the Wet
    and Dry levels.

    Parameters, by index: 0 "Enabled" (linked copy of the effect's own), 1 "Wet", 2 "Dry", then
    nine per line (line 1 at 3..11, line 2 at 12..20): "Gain n", "Feedback n", "Time n",
    "Offset n", "Pan n", "Sweep n" (shown "Freq n"), "Res n", "LFO F n", "LFO Amt n", the last
    four proxies of the line filter's Freq, Res, LFO Freq and LFO Amp.

    A pause of more than half a second between blocks while playing live (a stopped transport,
    a bypass) clears the lines, so that old echoes do not come back; an offline render keeps
    them however long it stalls.

    The audio thread computes the delay times from the tempo, Time, Offset and the prepared
    sample rate at the start of every block, so they are right from the first block and no
    other thread writes them. Buffers are sized while preparing; a block longer than the
    prepared length is processed in pieces, so the audio thread never allocates. */
class DelayProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,
        wetIndex,
        dryIndex,
        firstLineIndex
    };

    /** A line's parameters, counted from its first (line n starts at firstLineIndex + 9 (n - 1)). */
    enum LineParameter
    {
        gainOffset = 0,
        feedbackOffset,
        timeOffset,
        offsetOffset,
        panOffset,
        freqOffset,
        resOffset,
        lfoFreqOffset,
        lfoAmountOffset,
        parametersPerLine
    };

    static constexpr int numParameters = firstLineIndex + 2 * parametersPerLine;
    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 4;
    /** Seconds of audio each line holds. */
    static constexpr double lineSeconds = 10.0;
    /** A pause between two blocks longer than this (whole milliseconds) clears the lines. */
    static constexpr juce::int64 pauseThatClearsMs = 500;
    /** Samples between two designs of a line filter while it glides. */
    static constexpr int lineFilterGlideInterval = 64;

    static constexpr int lineParameter (int line, LineParameter p) { return firstLineIndex + parametersPerLine * line + (int) p; }

    struct DelayLine
    {
        EffectInstance<AutoFilterProcessor> filter;
        float previousFeedback = 0.0f;
        double delaySamples = 1000.0;
        double offsetSamples = 0.0;
        double previousDelaySamples = 1000.0;
        juce::AudioBuffer<float> delayBuffer;
        juce::AudioBuffer<float> tapBuffer;
        double writePosition = 0.0;
        double previousOutputGain[2] { 0.0, 0.0 };
        juce::MidiBuffer filterMidi;
    };

    DelayProcessor();
    ~DelayProcessor() override;

    const juce::String getName() const override { return "Delay"; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 10.0; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float newValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** Converts Time and Offset of both lines into samples at the prepared rate and the
        transport's tempo and metre (audio thread, or while preparing). Delay plus offset is
        kept within what the line holds. */
    void recalculateDelayTimes();

    MidiParam* param (int i) const { return params[i]; }
    float valueOf (int i) const { return at (i)->getCurrentValue(); }

    /** Line 0 and line 1. They lie inside the delay, so that its teardown finds their filters. */
    juce::Array<DelayLine*> lines;
    float previousDryGain = 0.0f;
    double lastTempo = 120.0;
    /** The clock (whole milliseconds) when the last block began: at construction until then. */
    juce::int64 lastBlockTimeMs = 0;

    /** The number of samples processed in one piece (the prepared block size, at least 512). */
    int getCapacity() const noexcept { return capacity; }

private:
    /** Parameter i: during a block from the array published when it began (the processing
        wrapper's read scope keeps it alive), else looked up. */
    MidiParam* at (int i) const { return blockParams != nullptr ? blockParams[i] : params[i]; }

    MidiParam* const* blockParams = nullptr;
    DelayLine lineStore[2];
    void createParameters();
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset, int n);
    double tempoNow() const;
    /** The platform's monotonic clock in whole milliseconds (no lock, no allocation). */
    static juce::int64 clockMs() noexcept;

    int capacity = 512;
    double preparedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
