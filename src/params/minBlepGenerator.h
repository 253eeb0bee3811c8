#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <vector>

/** Removes most of the aliasing of a waveform that jumps (a saw's reset, a square's edge, a
    hard-synced restart) by adding minimum-phase band-limited step and ramp residuals into the
    samples after each jump.

    Each jump is queued as a BlepOffset; processBlock() adds the corrections into a block and
    ages the queue. The two correction tables are built once per process and shared.

    Threads: the audio thread queues, processes and rescales; clear() may come from the
    message or load-save thread. The queue is guarded by a critical section which the audio
    thread only ever tries to take (a block that finds it held skips its corrections), and the
    queue's storage is reserved up front so that the audio thread never allocates. */
class MinBlepGenerator
{
public:
    /** One queued correction. */
    struct BlepOffset
    {
        /** Samples from the jump to the first sample of the next block to process: minus the
            jump's position inside the coming block (3.4 samples in gives -3.4). */
        float offset = 0.0f;
        /** Table positions per sample (overSampling x bandwidth when queued). */
        float scale = 0.0f;
        /** Size of the jump in value: the value before the jump minus the value after it. */
        float stepMagnitude = 0.0f;
        /** Size of the jump in slope (0 for none). */
        float rampMagnitude = 0.0f;
    };

    MinBlepGenerator();

    /** Builds the shared tables once per process; later calls return at once. */
    void buildBlep();

    /** Drops every pending correction and forgets the last block. */
    void clear();

    /** Queues a correction; its scale becomes overSampling x bandwidth. */
    void addBlep (BlepOffset b) noexcept;
    /** Queues corrections unchanged. */
    void addBlepArray (const juce::Array<BlepOffset>& bleps) noexcept;

    /** Returns the pending corrections and empties the queue. */
    juce::Array<BlepOffset> getNextBleps();
    /** The same without allocating while dest has room: dest is emptied first. */
    void getNextBleps (juce::Array<BlepOffset>& dest) noexcept;

    /** Adds the queued corrections into n samples and ages the queue by n. */
    void processBlock (float* samples, int n) noexcept;

    /** Re-measures each queued jump in a block of other audio; the float is not used. */
    void rescale_bleps_to_buffer (float* samples, int n, float unused = 0.0f) noexcept;

    int getNumPending() const noexcept;

    // The shared tables: the residual of a band-limited step (1 - the step: it starts near 1
    // and ends at 0) and of a band-limited ramp (starts and ends at 0).
    static juce::Array<float> minBlepArray;
    static juce::Array<float> minBlepDerivArray;

    float overSampling = 8.0f;
    int zeroCrossings = 10;
    std::atomic<float> lastSample { 0.0f };
    std::atomic<float> lastSlope { 0.0f };
    /** Fraction of full bandwidth, 0.001 to 1; a smaller value stretches a correction. */
    float bandwidth = 0.5f;

    /** Entries the queue holds before new ones are dropped. */
    static constexpr int maxPending = 256;

private:
    static float readTable (const juce::Array<float>& table, float position) noexcept;

    std::vector<BlepOffset> blepQueue;
    juce::CriticalSection queueLock;

    JUCE_DECLARE_NON_COPYABLE (MinBlepGenerator)
};
