#pragma once

/** The two measures a level meter takes of one channel's block. */
struct BlockLevels
{
    float rms = 0.0f;
    float peak = 0.0f;

    /** Root mean square and largest magnitude of n samples, in one pass of single-precision
        vector lanes (two registers, so eight lanes with SSE or NEON) where the serial double
        sum of juce::AudioBuffer::getRMSLevel adds one sample after the other. For the blocks
        hosts use (up to 4096 samples) the root mean square stays within 1e-5 of the exact
        value, relative; the peak is exact. A block with a NaN sample measures NaN for both;
        n <= 0 measures 0. So the peak is finite exactly when every sample is, and at most a
        limit exactly when every magnitude is: the checks of a block's samples can read it
        instead of passing over the block again. Audio thread: no allocation, no lock. */
    static BlockLevels measure (const float* data, int n) noexcept;

    /** True when every one of n samples has a magnitude of at most limit (a NaN has not); true
        for n <= 0. Audio thread: no allocation, no lock. */
    static bool allWithin (const float* data, int n, float limit) noexcept;

    /** The mean of the squares of n samples in double precision (0 when n <= 0), summed in four
        independent partial sums, two to a register where SSE2 is present, for the measures that
        must be exact (detectors, analysers). Audio thread: no allocation, no lock. */
    static double meanSquare (const float* data, int n) noexcept;
};
