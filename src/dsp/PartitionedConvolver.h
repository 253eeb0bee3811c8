#pragma once

#include <JuceHeader.h>

#include <complex>
#include <memory>
#include <vector>

/** Convolution of one or two channels with an impulse response, without latency.

    The impulse is cut into pieces of growing size: its first headLength taps are applied
    directly, sample by sample; the rest is covered by stages of uniformly partitioned
    overlap-save convolution whose partition size grows eightfold from stage to stage
    (128, 1024, 8192 samples; the largest stage takes every remaining partition). A stage of
    partition size N starts N samples into the impulse, so its output is due only after the
    input block it needs is complete: nothing has to be computed ahead and the output is never
    delayed. The frequency-domain sums of a stage over its older partitions are spread over the
    frames of its period, so that a block at the end of a period only transforms.

    The transforms are complex ones of twice the partition size, the left channel in the real
    and the right in the imaginary part; they run on FFTW's single-precision library when the
    machine has it (opened at run time) and on JUCE's own FFT otherwise. The direct taps and
    the spectral multiply-adds run eight lanes wide with fused multiply-adds on processors
    with AVX2 and FMA (checked at run time), four lanes wide otherwise.

    An object is built with all its memory (on any thread but the audio thread) and is then
    used by one audio thread at a time: process and clearState never allocate, lock or wait.
    It is a reference-counted object so that it can be published to the audio thread through
    handover::SharedRef and released on the message thread. */
class PartitionedConvolver : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PartitionedConvolver>;

    /** Taps applied directly. */
    static constexpr int headLength = 128;
    /** The processing frame: stages start their work at multiples of it. */
    static constexpr int frameLength = 128;
    /** Partition size of the first stage and the largest partition size. */
    static constexpr int firstPartition = 128;
    static constexpr int largestPartition = 8192;
    /** Partitions of every stage but the last. */
    static constexpr int partitionsPerStage = 7;

    /** The code that runs: the fastest the machine has (AVX2 and FMA kernels when the
        processor has them, FFTW when it is installed), or the plain one any x86-64 machine
        runs (SSE2 kernels and JUCE's FFT). Both give the same result to rounding. */
    enum class Paths
    {
        fastest,
        plain
    };

    /** Partitions impulse (one or two channels, at least one sample) for a signal at
        sampleRate. A mono impulse serves both channels. Allocates. */
    PartitionedConvolver (const juce::AudioBuffer<float>& impulse, double sampleRate, Paths paths = Paths::fastest);
    ~PartitionedConvolver() override;

    /** Convolves numSamples samples of numChannels channels (at most two are processed; the
        others are left as they are). input and output may be the same arrays. */
    void process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;

    /** Forgets the signal heard so far (the impulse stays). */
    void clearState() noexcept;

    int getImpulseLength() const noexcept { return impulseLength; }
    int getNumImpulseChannels() const noexcept { return numImpulseChannels; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** The delay the convolution adds: none. */
    static constexpr int getLatency() noexcept { return 0; }

    /** One stage of the partitioning, for reports. */
    struct StageLayout
    {
        int partitionSize = 0, offset = 0, partitions = 0;
    };
    std::vector<StageLayout> getLayout() const;
    /** Floating-point operations per sample of one channel of a stereo pair, averaged over the
        longest period: direct taps, spectral multiply-adds and its half of the transforms
        (counted as 5 n log2 n for a complex transform of n points). */
    double flopsPerSample() const;

    /** Impulse preparation: drops the samples below -80 dB at both ends (over all channels) and
        scales the impulse so that its loudest channel has an energy of 1/64. Allocates. */
    static juce::AudioBuffer<float> trimAndNormalise (const juce::AudioBuffer<float>& impulse);
    /** Scales impulse so that its loudest channel has an energy of 1/64 (silence stays). */
    static void normalise (juce::AudioBuffer<float>& impulse);
    /** The impulse resampled from rate `from` to rate `to` (a copy when they are equal).
        Allocates. */
    static juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& impulse, double from, double to);

private:
    struct ChannelState
    {
        std::vector<float> fdlRe, fdlIm;         // partitions x (N + 1): past input spectra
        std::vector<float> pendingRe, pendingIm; // N + 1: sum over the older partitions
        int newest = 0;                          // slot of the latest spectrum
    };

    /** A complex transform of one size: FFTW's when the machine has it, else JUCE's. */
    class Transform;

    struct Stage
    {
        int N = 0, offset = 0, partitions = 0, framesPerPeriod = 1, partitionsPerSlice = 0;
        std::unique_ptr<Transform> fft;
        std::vector<float> kernelRe[2], kernelIm[2]; // partitions x (N + 1), per impulse channel
        ChannelState state[2];
        std::vector<std::complex<float>> transformStorage; // both transform buffers, with room to align them
        std::complex<float>* timeData = nullptr;           // 2N points, 64-byte aligned
        std::complex<float>* freqData = nullptr;           // 2N points, 64-byte aligned
        std::vector<float> accRe[2], accIm[2];
    };

    void runStages (int numChannels) noexcept;
    void slice (Stage& s, int channel, int sliceIndex) noexcept;
    /** The stage's block for both channels at once: left and right are the real and imaginary
        parts of one complex transform each way. */
    void compute (Stage& s, int channels) noexcept;

    const double sampleRate;
    const bool wide; // the AVX2 and FMA kernels run
    int impulseLength = 0, numImpulseChannels = 1, headTaps = 0;
    std::vector<float> head[2];    // head taps, per impulse channel
    std::vector<float> history[2]; // headLength - 1 past samples + one frame, per channel
    std::vector<float> inputRing[2];
    std::vector<float> outputRing[2]; // stage contributions, by time
    int inputMask = 0, outputMask = 0;
    std::vector<Stage> stages;
    juce::int64 clock = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartitionedConvolver)
};
