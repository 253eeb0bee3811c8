/*
 * Measures each block's level and queues its samples on the audio thread, and offers the windowed
 * transform that the view calls while painting. prepareToPlay_internal derives the size from the
 * sample rate, and setResolution rebuilds the transform, work buffer, window and queue together,
 * since their lengths must agree. The flags and counters that cross between the threads are
 * atomics.
 */
#include "dsp/FFTKiss.h"

#include "dsp/FFTGraphView.h"
#include "framework/BlockLevels.h"

#include <cmath>

FFTProcessor::FFTProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    setResolution (2048);
    initParams();
}

FFTProcessor::~FFTProcessor() = default;

juce::Component* FFTProcessor::createNativeUI()
{
    return new FFTGraphView (this);
}

void FFTProcessor::setResolution (int size, bool)
{
    const juce::ScopedLock sl (getCallbackLock());

    // Subtracting 1 first lets an exact power of two stay as it is: 2048 gives 2048, while 4800
    // becomes 4799, fills to 8191 and gives 8192.
    unsigned int n = (unsigned int) juce::jmax (1, size) - 1u;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    const int newSize = (int) (n + 1u);

    if (newSize == fftSize)
        return;

    fftSize = newSize;
    int order = 0;
    while ((1 << order) < fftSize)
        ++order;
    fft = std::make_unique<juce::dsp::FFT> (order);

    fftWorkBufferSize = 2 * fftSize;
    fftWorkBuffer.allocate ((size_t) fftWorkBufferSize, true);
    spectrum.resize (fftSize);
    sampleQueue.setTotalSize (2 * fftSize);

    windowTable.resize (fftSize);
    // A Hann window, 0 at i = 0 and 1 at fftSize / 2.
    for (int i = 0; i < fftSize; ++i)
        windowTable.set (i, (float) ((1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / fftSize)) * 0.5));
}

void FFTProcessor::prepareToPlay_internal (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
    // At 48 kHz this asks for 4800 and gets 8192, so bins lie about 5.9 Hz apart.
    setResolution ((int) (sampleRate / 10.0));
}

void FFTProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Leaving before lastBlockTime is stamped is what lets the view go inactive after 100 ms.
    if (enabledParam.getCurrentValue() == 0.0f)
        return;
    if (runsOnlyWhileShown && openViews.load (std::memory_order_relaxed) == 0)
        return;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    double level = 0.0;
    if (n > 0 && channels > 0 && ! buffer.hasBeenCleared())
    {
        const auto rms = [&] (int c) { return std::sqrt (BlockLevels::meanSquare (buffer.getReadPointer (c), n)); };
        level = channels >= 2 ? (rms (0) + rms (1)) * 0.5 : rms (0);
    }
    hasSignal = ! (level < 0.00001);
    lastBlockTime = juce::Time::getMillisecondCounter();

    if (n <= 0 || channels <= 0)
        return;

    const float* data = buffer.getReadPointer (0);
    // A block of fftSize or more is cut to its newest fftSize - 1 samples: with n = 10000 and
    // fftSize = 8192, it starts at sample 1809.
    if (n < fftSize)
        sampleQueue.push (data, n);
    else
        sampleQueue.push (data + (n - fftSize + 1), fftSize - 1);
}

void FFTProcessor::calculateFFT (float* samples, juce::Array<std::complex<float>>& out, bool applyWindow)
{
    if (fft == nullptr || samples == nullptr)
        return;

    const int size = fft->getSize();
    if (fftWorkBufferSize != 2 * size)
    {
        fftWorkBufferSize = 2 * size;
        fftWorkBuffer.allocate ((size_t) fftWorkBufferSize, true);
    }

    // The transform works in place, so the copy keeps the caller's samples intact.
    juce::FloatVectorOperations::copy (fftWorkBuffer.get(), samples, 2 * size);
    if (applyWindow && windowTable.size() >= size)
        juce::FloatVectorOperations::multiply (fftWorkBuffer.get(), windowTable.getRawDataPointer(), size);

    fft->performRealOnlyForwardTransform (fftWorkBuffer.get(), true);

    // out is never resized here, so an empty array receives nothing.
    const int count = juce::jmin (size, out.size());
    auto* dest = out.getRawDataPointer();
    for (int i = 0; i < count; ++i)
        dest[i] = { fftWorkBuffer[2 * i], fftWorkBuffer[2 * i + 1] };
}
