#pragma once

#include <JuceHeader.h>

#include "framework/InternalPlugin.h"
#include "params/LockFreeQueue.h"

#include <complex>
#include <memory>

/** The spectrum analyser that filter and equaliser effects embed: it never changes the audio;
    each block it measures the level and hands channel-0 samples to its spectrum view through a
    lock-free queue. The transform itself runs on the message thread, in the view, through
    calculateFFT.

    Members used by the view and by embedders are public. */
class FFTProcessor : public InternalPlugin
{
public:
    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override { return "FFT Processor"; }
    bool hasEditor() const override { return true; }
    void releaseResources() override {}
    void* getPlatformSpecificData() override { return nullptr; }
    juce::Component* createNativeUI() override;

    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Sets the transform size to the next power of two at or above size (the flag is not
        used). Holds the processor's callback lock; allocates, so never on the audio thread. */
    void setResolution (int size, bool = false);

    /** Transforms 2 x fftSize floats from samples (the signal then zeros), windowed when asked,
        and copies the fftSize complex results into out (which holds fftSize entries). Entries
        0 .. fftSize / 2 are the non-negative frequencies. Message thread. */
    void calculateFFT (float* samples, juce::Array<std::complex<float>>& out, bool applyWindow);

    std::unique_ptr<juce::dsp::FFT> fft;
    int fftSize = 0;
    juce::HeapBlock<float> fftWorkBuffer;
    int fftWorkBufferSize = 0;
    juce::Array<std::complex<float>> spectrum;
    juce::Array<float> windowTable;
    juce::Array<float> displayLevels;
    LockFreeQueue sampleQueue;
    juce::AudioBuffer<float> readBuffer;
    std::atomic<bool> hasSignal { false };
    std::atomic<juce::uint32> lastBlockTime { 0 };
    /** The spectrum views open on this analyser (each counts itself in and out, message thread). */
    std::atomic<int> openViews { 0 };
    /** Set by an embedder whose analyser an editor rarely shows: the block is then measured and
        queued only while a view is open. It never changes the audio either way. */
    bool runsOnlyWhileShown = false;

    /** The analyser's own type number. */
    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 12;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
