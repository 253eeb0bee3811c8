#pragma once

#include <JuceHeader.h>

#include "dsp/LiveResampler.h"

#include <atomic>
#include <vector>

/** One harmonic shaper: turns a signal into its harmonic of order k with the Chebyshev
    polynomial T_k (T_k (cos a) = cos (k a)), run on a copy of the block oversampled 2k times
    so that the new harmonics do not fold back, then low-passed at the input's Nyquist frequency
    (a second-order Butterworth designed by setOrder) and brought back to the input rate.
    Input beyond -1..1 is limited to it first.

    The rate conversion is the five-point Lagrange interpolators' while useInterpolators is set
    (as constructed), else the resamplers' linear one, each continuous from block to block.

    setOrder may come from any thread; it designs under the shaper's lock. The audio thread
    only ever tries that lock: a block that finds it held (an order change in progress) passes
    unchanged. prepare() sizes the buffers of both conversions; process() never allocates. */
class ChebyshevWaveShaper
{
public:
    ChebyshevWaveShaper();
    ~ChebyshevWaveShaper();

    /** Stores the order, whatever it is (process() shapes orders of 1 or more and passes a
        block unchanged for the others), clears what is kept at the oversampled rate (the
        filter state, the return conversions) and, for an order of 1 or more, designs the
        low-pass: r = 1 / (2k), cutoff r / 2 of the oversampled rate (at least 0.001),
        K = 1 / tan (pi cutoff), D = 1 + sqrt2 K + K^2, b = (1, 2, 1) / D,
        a1 = 2 (1 - K^2) / D, a2 = (1 - sqrt2 K + K^2) / D. */
    void setOrder (int k);
    int getOrder() const noexcept { return order.load(); }

    /** Sizes the buffers for blocks of up to maxBlock samples at the current order (and up to
        order maxOrder later) and resets the interpolators, the resamplers and the filter. */
    void prepare (int maxBlock, int maxOrder = 8);

    /** Shapes up to two channels of the block in place, converting the way useInterpolators
        says when the block begins; a block longer than prepared is shaped in pieces. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** T_k (x) by the three-term recurrence. */
    static float chebyshev (int k, float x) noexcept;

    /** The sum of weights[k] T_k (x) for k = 0 .. highestOrder, by one pass of the same
        recurrence (a bank of shapers on one signal costs one evaluation per sample). */
    static float weightedSum (const float* weights, int highestOrder, float x) noexcept
    {
        float previous = 1.0f, current = x;
        float sum = weights[0] + (highestOrder >= 1 ? weights[1] * x : 0.0f);
        const float twoX = 2.0f * x;
        for (int k = 2; k <= highestOrder; ++k)
        {
            const float next = twoX * current - previous;
            previous = current;
            current = next;
            sum += weights[k] * current;
        }
        return sum;
    }

    /** x[i] = weightedSum (weights, highestOrder, x[i] limited to -1..1) for i below n, eight
        samples at a time in fused multiply-adds (so rounded a little differently). False, and
        nothing done, on a processor without AVX2 and FMA. */
    static bool weightedSumWide (const float* weights, int highestOrder, float* x, int n) noexcept;
    static bool wideIsAvailable() noexcept;

    struct Coefficients
    {
        double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    };
    Coefficients getCoefficients() const noexcept;

    juce::AudioBuffer<float> workBuffer;
    /** Five-point Lagrange rate conversion: up-sampling of channels 0 and 1, then
        down-sampling of channels 0 and 1. */
    juce::LagrangeInterpolator interpolators[4];
    /** Linear rate conversion (resampleToNewPlaySpeed) of both channels: 0 up, 1 down. */
    LiveResampler resamplers[2];
    /** Which of the two conversions process() uses; may be changed from any thread. */
    std::atomic<bool> useInterpolators { true };

private:
    /** Input samples each resampler call reads before the piece, so that its low-pass, which
        starts from silence at every call, has settled when the piece begins. */
    static constexpr int resamplerLeadIn = 6;

    void shapePiece (float* const* channels, int numChannels, int n, int k, bool interpolate) noexcept;
    void resamplePiece (float* const* channels, int numChannels, int n, int k) noexcept;
    /** The polynomial and the low-pass over n oversampled samples of channel c, in place. */
    void shapeOversampled (float* w, int n, int c, int k) noexcept;
    /** Resets the return interpolators (and, when upToo, the up ones) for the current order. */
    void resetInterpolators (bool upToo) noexcept;
    void clearResamplerHistory() noexcept;

    std::atomic<int> order { 0 };
    std::atomic<double> b0 { 0 }, b1 { 0 }, b2 { 0 }, a0 { 1 }, a1 { 0 }, a2 { 0 };
    /** x1, x2, y1, y2 per channel. */
    std::vector<double> state;
    int channelCount = 2;
    int preparedBlock = 0;
    /** Resampler path: the input with its last lead-in samples before it, the shaped
        oversampled samples the next piece's return reads before its own, and the returned
        piece after its lead-in. */
    juce::AudioBuffer<float> inputWithHistory, shapedHistory, returned;
    bool lastPassInterpolated = true;
    juce::CriticalSection shaperLock;

    JUCE_DECLARE_NON_COPYABLE (ChebyshevWaveShaper)
};
