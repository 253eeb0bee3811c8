#include "effects/distortion/Vocoder.h"
#include "params/ParameterSetup.h"

#include "effects/distortion/VocoderUI.h"

#include <algorithm>
#include <cmath>

namespace
{
using param_setup::forceRange;

constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** The magnitude of the Hann window's main lobe at x bins from its centre, 1 at the centre,
    0 from 2 bins on. */
inline float hannLobe (float x) noexcept
{
    const float a = std::abs (x);
    if (a >= 2.0f)
        return 0.0f;
    if (a < 1.0e-4f)
        return 1.0f;
    const float pix = juce::MathConstants<float>::pi * a;
    return std::sin (pix) / (pix * (1.0f - a * a));
}

/** An angle brought into -pi..pi. */
inline float wrapped (float a) noexcept
{
    return a - twoPi * std::floor (a / twoPi + 0.5f);
}
} // namespace

Vocoder::Vocoder()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    analyser.setLoadDefaultPreset (false);

    params.add (new MidiParam (mixParam));
    auto* shift = params.add (new MidiParam ("Pitch Shift", juce::NormalisableRange<float> (0.0f, 1.0f)));
    forceRange (*shift, -24.0f, 24.0f);
    shift->setUnits ("semis");
    shift->valueObject->getActiveProps().defaultValue = 0.5f;
    shift->setHostDefault (0.5f);
    if (shift->getCurrentValue() != 0.0f)
        shift->updateValue (shift->convertTo0to1 (0.0f), true, 0.0);

    for (auto* p : params)
        p->addListener (this);

    pluginType = typeNumber;
    initParams();
}

Vocoder::~Vocoder()
{
    for (auto* p : params)
        p->removeListener (this);
}

juce::Component* Vocoder::createNativeUI()
{
    return new VocoderUI (this);
}

void Vocoder::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void Vocoder::parameterValueChanged (int, float)
{
    // Tells an open editor; a change of these parameters does not mark the preset changed.
    if (sharedData->getSampleRate() != 0.0)
        changeMessageFromAnyThread();
}

int Vocoder::frameSizeFor (double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    int n = 256;
    while (n < 0.04 * rate && n < (1 << 15))
        n *= 2;
    return n;
}

void Vocoder::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    analyser.prepareToPlay (sampleRate, blockSize);
    frameSize = frameSizeFor (sampleRate);
    analyser.setResolution (frameSize);
    hop = frameSize / 4;

    const auto n = (size_t) frameSize;
    inputFrame.assign (n, 0.0f);
    work.assign (2 * n, 0.0f);
    for (auto* v : { &magnitude, &previousPhase, &trueFrequency, &accumulatedPhase })
        v->assign (n / 2 + 1, 0.0f);
    accumulator.assign (n, 0.0f);
    outputHop.assign ((size_t) hop, 0.0f);
    // The first frame is due after one hop of input; until then the output is silent.
    inputFill = frameSize - hop;
    outputRead = 0;

    reportLatencyFromAnyThread (frameSize);
}

void Vocoder::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (frameSize == 0 || n <= 0 || buffer.getNumChannels() <= 0 || analyser.fft == nullptr || analyser.fftSize != frameSize)
        return;

    const float ratio = (float) std::pow (2.0, (double) valueOf (*params[pitchShiftIndex]) / 12.0);
    float* out = buffer.getWritePointer (0);
    for (int i = 0; i < n; ++i)
    {
        const float x = out[i];
        out[i] = outputHop[(size_t) outputRead];
        inputFrame[(size_t) inputFill++] = x;
        if (++outputRead == hop)
            outputRead = 0;
        if (inputFill == frameSize)
        {
            processFrame (ratio);
            std::copy (inputFrame.begin() + hop, inputFrame.end(), inputFrame.begin());
            inputFill = frameSize - hop;
            outputRead = 0;
        }
    }
    for (int c = 1; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, buffer, 0, 0, n);
}

void Vocoder::processFrame (float ratio) noexcept
{
    const int N = frameSize, P = hop, bins = N / 2;
    const float* window = analyser.windowTable.getRawDataPointer();
    float* w = work.data();

    for (int i = 0; i < N; ++i)
        w[i] = inputFrame[(size_t) i] * window[i];
    std::fill (w + N, w + 2 * N, 0.0f);
    analyser.fft->performRealOnlyForwardTransform (w, true);

    // Analysis: each bin's true frequency (in bins) from its phase advance over one hop.
    const float expected = twoPi * (float) P / (float) N;
    for (int k = 0; k <= bins; ++k)
    {
        const float re = w[2 * k], im = w[2 * k + 1];
        const float mag = std::hypot (re, im);
        magnitude[(size_t) k] = mag;
        if (mag < 1.0e-5f)
        {
            // A quiet bin starts its phase tracking afresh.
            previousPhase[(size_t) k] = 0.0f;
            trueFrequency[(size_t) k] = (float) k;
            continue;
        }
        const float phase = std::atan2 (im, re);
        const float d = wrapped (phase - previousPhase[(size_t) k] - expected * (float) k);
        previousPhase[(size_t) k] = phase;
        trueFrequency[(size_t) k] = (float) k + d / expected;
    }

    if (ratio == 1.0f)
    {
        // Unshifted, every bin keeps its magnitude and its phase follows its own frequency:
        // the frame comes back as it went in.
        for (int m = 0; m <= bins; ++m)
        {
            const float r = magnitude[(size_t) m];
            const float theta = wrapped (accumulatedPhase[(size_t) m] + expected * trueFrequency[(size_t) m]);
            accumulatedPhase[(size_t) m] = r == 0.0f ? 0.0f : theta;
            w[2 * m] = r * std::cos (theta);
            w[2 * m + 1] = r * std::sin (theta);
        }
    }
    else
    {
        // Each peak of the spectrum is a windowed tone: it is drawn again at its frequency
        // times the ratio as the window would show it there (the main lobe's shape and the
        // phase that turns by half a turn per bin), its phase advancing by its new frequency.
        // So a shifted tone keeps its level and the overlapped frames still sum evenly.
        std::fill (w, w + 2 * (bins + 1), 0.0f);
        const float halfTurnPerBin = juce::MathConstants<float>::pi * (float) (N - 1) / (float) N;
        for (int k = 1; k < bins; ++k)
        {
            const float mag = magnitude[(size_t) k];
            if (mag < 1.0e-5f || mag < magnitude[(size_t) k - 1] || mag <= magnitude[(size_t) k + 1])
                continue;
            const float f = trueFrequency[(size_t) k];
            const float lobeAtPeak = hannLobe ((float) k - f);
            if (lobeAtPeak < 0.05f)
                continue;
            const float amplitude = mag / lobeAtPeak;
            const float g = f * ratio;
            const int centre = (int) std::floor (g + 0.5f);
            if (centre < 0 || centre > bins)
                continue;
            // The tone's phase at the frame's start, carried by the bin it lands on.
            const float start = wrapped (accumulatedPhase[(size_t) centre] + expected * g);
            for (int m = juce::jmax (0, centre - 2); m <= juce::jmin (bins, centre + 2); ++m)
            {
                const float lobe = hannLobe ((float) m - g);
                if (lobe <= 0.0f)
                    continue;
                const float phase = start + halfTurnPerBin * (g - (float) m);
                w[2 * m] += amplitude * lobe * std::cos (phase);
                w[2 * m + 1] += amplitude * lobe * std::sin (phase);
            }
            accumulatedPhase[(size_t) centre] = start;
        }
        // Bins that carry no tone this frame start afresh.
        for (int m = 0; m <= bins; ++m)
            if (w[2 * m] == 0.0f && w[2 * m + 1] == 0.0f)
                accumulatedPhase[(size_t) m] = 0.0f;
    }
    w[1] = 0.0f; // the DC and Nyquist bins are real
    w[2 * bins + 1] = 0.0f;
    std::fill (w + 2 * (bins + 1), w + 2 * N, 0.0f);
    analyser.fft->performRealOnlyInverseTransform (w);

    // Overlap-add under the window; four overlapped squared Hann windows sum to 1.5.
    constexpr float overlapGain = 1.0f / 1.5f;
    for (int i = 0; i < N; ++i)
        accumulator[(size_t) i] += w[i] * window[i] * overlapGain;
    std::copy (accumulator.begin(), accumulator.begin() + P, outputHop.begin());
    std::copy (accumulator.begin() + P, accumulator.end(), accumulator.begin());
    std::fill (accumulator.end() - P, accumulator.end(), 0.0f);
}
