#pragma once

#include <JuceHeader.h>

#include <atomic>

/** The last measure of an effect's input, kept at the position of each sample within the
    measure, as the stutter and the glitch record it and their editors show it.

    The buffer is allocated once, for the longest measure (maxSeconds), by the effect's
    preparation; the audio thread changes the length in use and the contents, never the
    allocation. The effect publishes it through a handover::SharedRef, so an editor that reads it
    on the message thread never meets freed memory (a torn picture at most). */
struct MeasureRing : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<MeasureRing>;

    /** The longest measure a ring holds (a 4/4 bar at 20 bpm). */
    static constexpr double maxSeconds = 12.0;

    /** Two cleared channels of capacity samples (at least 1), length of them in use. */
    MeasureRing (int capacity, int length);

    /** The samples a ring for sample rate sr holds: maxSeconds of it, and never fewer than the
        44100 of a measure without a host position. */
    static int capacityFor (double sr) noexcept;

    /** Samples in one measure of the position at sample rate sr: the numerator clamped into
        2..20 beats (numerators below 3 count as 2) of 60 / tempo s (0.5 s without a tempo);
        44100 without a rate or a time signature; `previous` for a tempo of 0 (which has no
        measure); at most capacityFor (sr). */
    static int lengthFor (const juce::AudioPlayHead::PositionInfo& position, double sr, int previous) noexcept;

    /** Where in its measure the position lies, 0 <= p < 1: the quarter-note position modulo the
        clamped numerator (2 without a time signature); 0 without a position, for a tempo of 0
        and before the song's start. */
    static double phaseFor (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** The sample of the measure at phase p of a measure of m samples (rounded: a phase computed
        from quarter notes lands a hair below a whole sample as often as above it). */
    static int indexAt (double phase, int m) noexcept;

    /** Copies n samples of the channels both have into the ring from index `at` on, wrapping
        as often as it needs. Audio thread. */
    void write (const juce::AudioBuffer<float>& source, int sourceOffset, int n, int at) noexcept;

    /** The RMS of a channel over the chunks of chunkSize samples that cover count samples from
        `from`, from the chunk powers write() stores: what the editors draw, read without
        touching the samples the audio thread is writing. Any thread. */
    float rmsOver (int channel, int from, int count) const noexcept;

    static constexpr int chunkSize = 64;

    juce::AudioBuffer<float> buffer;
    std::atomic<int> length { 1 };

private:
    /** Stores the mean square of every chunk of the channel that [from, from + count) touches. */
    void storeChunkPowers (int channel, int from, int count) noexcept;

    int numChunks = 0;
    std::unique_ptr<std::atomic<float>[]> chunkPower; // channel * numChunks + chunk
};
