#include "dsp/LiveResampler.h"

#include <cmath>

LiveResampler::LiveResampler() = default;

bool LiveResampler::askedToExit() noexcept
{
    // Looked up once per thread: the framework's lookup takes a lock shared by all threads
    // (and allocates on a thread's first call), which an audio thread must not do every block.
    thread_local juce::Thread* const thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}

void LiveResampler::FirstOrderLowPass::processInPlace (float* x, int n) noexcept
{
    float s = state;
    for (int i = 0; i < n; ++i)
    {
        const float y = b0 * x[i] + s;
        s = b1 * x[i] - a1 * y;
        x[i] = y;
    }
    // Flushed: no denormal arithmetic on a decaying state.
    state = std::abs (s) <= 1e-8f ? 0.0f : s;
}

void LiveResampler::prepareToPlay (int newSampleRate)
{
    readFraction = 0.0f;
    if (newSampleRate == 0)
        return;
    sampleRate = (float) newSampleRate;
    filterSpeed = 0.0f;
    refreshCoefficients (1.0f);
    resetFilters();
}

void LiveResampler::refreshCoefficients (float newSpeed) noexcept
{
    speed = newSpeed;
    if (newSpeed == filterSpeed || ! std::isfinite (newSpeed) || newSpeed <= 0.0f || sampleRate <= 0.0f)
        return;
    filterSpeed = newSpeed;

    const double cutoff = newSpeed <= 1.0f ? 0.5 * newSpeed * sampleRate : 0.5 * sampleRate / newSpeed;
    FirstOrderLowPass design;
    if (cutoff < 0.4999 * sampleRate)
    {
        // The bilinear low-pass at the cutoff: (n, n) over (n + 1, n - 1), a0 normalised.
        const double n = std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
        design.b0 = (float) (n / (n + 1.0));
        design.b1 = design.b0;
        design.a1 = (float) ((n - 1.0) / (n + 1.0));
    }
    // At the Nyquist frequency the low-pass is the identity (its pole and zero cancel at -1):
    // kept exact rather than as a marginal pole.
    for (auto& f : antiAliasFilters)
    {
        f.b0 = design.b0;
        f.b1 = design.b1;
        f.a1 = design.a1;
    }
}

void LiveResampler::resetFilters() noexcept
{
    for (auto& f : antiAliasFilters)
        f.state = 0.0f;
    readFraction = 0.0f;
    for (auto& h : history)
        h[0] = h[1] = 0.0f;
}

void LiveResampler::resampleToNewPlaySpeed (juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out)
{
    const int inLength = in.getNumSamples(), outLength = out.getNumSamples();
    if (outLength <= 0 || inLength <= 0)
        return;

    const float s = (float) (inLength - 1) / (float) outLength;
    refreshCoefficients (s);
    resetFilters();

    const int inChannels = juce::jmin (2, in.getNumChannels());
    const int outChannels = juce::jmin (2, out.getNumChannels(), in.getNumChannels());

    if (filteringEnabled && s > 1.0001f)
        for (int c = inChannels; --c >= 0;)
        {
            if (askedToExit())
                return;
            antiAliasFilters[c].processInPlace (in.getWritePointer (c), inLength);
        }

    for (int c = outChannels; --c >= 0;)
    {
        const float* x = in.getReadPointer (c);
        float* y = out.getWritePointer (c);
        for (int j = 0; j < outLength; ++j)
        {
            if ((j & 255) == 0 && askedToExit())
                return;
            const double p = (double) j * s;
            const int hi = (int) std::ceil (p);
            if (hi >= inLength)
                break;
            const int lo = (int) p;
            const float w = (float) (p - lo);
            y[j] = x[lo] + w * (x[hi] - x[lo]);
        }
    }

    if (filteringEnabled && s <= 1.0001f)
        for (int c = outChannels; --c >= 0;)
        {
            if (askedToExit())
                return;
            antiAliasFilters[c].processInPlace (out.getWritePointer (c), outLength);
        }
}

void LiveResampler::resampleFromCircularBuffer (const juce::AudioBuffer<float>& line, juce::AudioBuffer<float>& out,
                                                float* const* steps, const float* startPositions, int n) noexcept
{
    const int length = line.getNumSamples();
    const int channels = juce::jmin (2, out.getNumChannels(), line.getNumChannels());
    n = juce::jmin (n, out.getNumSamples());
    if (steps == nullptr || startPositions == nullptr || channels <= 0 || length <= 0)
        return;

    if (n <= 0)
    {
        // Nothing to read: the speed stays as it was (there is no mean of no steps).
        for (int c = 0; c < channels; ++c)
            readFraction = (float) (startPositions[c] - std::floor (startPositions[c]));
        return;
    }

    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += std::abs (steps[0][k]);
    speed = (float) (sum / n);

    const double L = length;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = line.getReadPointer (c);
        const float* d = steps[c];
        float* y = out.getWritePointer (c);
        double p = startPositions[c];
        float fraction = readFraction;

        // A read that cannot reach either end of the line (the usual case) needs no wrapping.
        double travel = 0.0;
        for (int k = 0; k < n; ++k)
            travel += std::abs (d[k]);
        if (p - travel >= 0.0 && p + travel + 1.0 < L)
        {
            for (int k = 0; k < n; ++k)
            {
                const int i = (int) p;
                fraction = (float) (p - i);
                const float a = x[i];
                y[k] = a + fraction * (x[i + 1] - a);
                p += d[k];
            }
            readFraction = fraction;
            continue;
        }

        for (int k = 0; k < n; ++k)
        {
            if (p >= L)
                p -= L;
            else if (p < 0.0)
                p += L;
            if (! (p >= 0.0 && p < L))
            {
                readFraction = fraction;
                return; // more than one line length outside it (or not a number)
            }

            int i = (int) p;
            if (i >= length)
                i = length - 1;
            fraction = (float) (p - i);
            // The two samples around the position, whichever way the read moves: the same value
            // at the same position forwards and backwards.
            const float a = x[i];
            const float b = x[i + 1 < length ? i + 1 : 0];
            y[k] = fraction == 0.0f ? a : a + fraction * (b - a);
            p += d[k];
        }
        readFraction = fraction;
    }
}
