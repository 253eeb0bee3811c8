#pragma once

#include <JuceHeader.h>

#include <vector>

/** Four-times oversampling of up to two channels in two linear-phase half-band stages, for a
    nonlinearity that would otherwise fold its harmonics back into the audible band.

    The first stage (to twice the rate) passes the band up to the input's Nyquist frequency
    less its transition and stops what lies above; the second (to four times) only has to stop
    what would fold onto the band below a quarter of its rate, so its transition is wide and its
    filter short. Each stage is a polyphase FIR run four outputs at a time; on a processor with
    AVX2 and FMA, thirty-two at a time in fused multiply-adds (the same sums, rounded once per
    tap instead of twice). The delay through up() and down() is a whole number of input
    samples (getLatency), the same at every frequency.

    prepare() allocates; up(), down() and reset() never do. Blocks longer than prepared are not
    accepted (the caller cuts them). */
class HalfBandOversampler
{
public:
    static constexpr int factor = 4;

    HalfBandOversampler();

    /** Designs the stages' filters (equiripple, by JUCE's half-band design) and sizes the
        buffers for blocks of up to maxBlock input samples. allowWide false keeps the plain
        path even where the processor could run the wide one. Not on the audio thread. */
    void prepare (int maxBlock, bool allowWide = true);
    /** Whether the stages run the AVX2/FMA path (set by prepare). */
    bool isWide() const noexcept { return wide; }
    /** Whether this processor can run the AVX2/FMA path. */
    static bool wideIsAvailable() noexcept;
    /** Clears every filter's history. */
    void reset() noexcept;

    /** The delay through up() then down(), in input samples. */
    int getLatency() const noexcept { return latency; }
    int getMaxBlock() const noexcept { return maxBlock; }

    /** Oversamples n samples of two channels; the result (4 n samples per channel) is in
        getOversampled (c) until the next call. */
    void up (const float* left, const float* right, int n) noexcept;
    float* getOversampled (int channel) noexcept { return oversampled[(size_t) channel].data(); }
    /** Brings the 4 n oversampled samples back to n samples per channel into out. */
    void down (float* left, float* right, int n) noexcept;

private:
    /** One half-band stage: its filter split into the even and odd taps, reversed, each padded
        to the same length, and per channel the histories of the way up and of the way down. */
    struct Stage
    {
        std::vector<float> evenTaps, oddTaps;
        int length = 0; // taps per phase
        struct Channel
        {
            std::vector<float> upHistory, downEven, downOdd;
        };
        Channel channels[2];
        /** Each phase's outputs of one call, side by side, for the wide path. */
        std::vector<float> phaseOut[2];
        bool wide = false;

        void design (float transitionWidth, float stopbandDb, int extraDelay);
        void allocate (int maxInput);
        void reset() noexcept;
        /** n inputs at the lower rate to 2 n outputs. */
        void up (int channel, const float* in, float* out, int n) noexcept;
        /** 2 n inputs at the higher rate to n outputs. */
        void down (int channel, const float* in, float* out, int n) noexcept;
        int delay = 0; // of the way up and of the way down each, in samples at the higher rate

        struct Tap
        {
            int index = 0;
            float value = 0.0f;
        };
        bool evenIsDelay = false, oddIsDelay = false;
        Tap evenDelay, oddDelay;
        void run (bool isDelay, Tap tap, const std::vector<float>& taps, const float* src, float* out, int stride, int n, float gain,
                  bool add) const noexcept;
        /** out[i] = gain * the phase's sum at src + i (the delay phase: its one tap). */
        void runPhase (bool isDelay, Tap tap, const std::vector<float>& taps, const float* src, float* out, int n, float gain) const noexcept;
    };

    Stage first, second;
    std::vector<float> middle[2], oversampled[2];
    int maxBlock = 0;
    int latency = 0;
    bool wide = false;

    JUCE_DECLARE_NON_COPYABLE (HalfBandOversampler)
};
