/*
 * Delays the input by an amount that an embedded LFO keeps moving. Each piece of a block is
 * written into a circular line, the LFO's output is turned into per-sample read steps, the
 * resampler fills the wet block from them, and dry and wet are summed. The last base delay and LFO
 * offset carry over, so each piece reads on from where the previous one ended. Preparation must
 * come first, since it sizes the buffers and sets the piece limit.
 */
#include "effects/modulation/Chorus.h"

#include "effects/modulation/ChorusUI.h"
#include "effects/modulation/ModulationParams.h"

#include <cmath>

ChorusProcessor::ChorusProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    delayLine.setSize (2, 2048);
    delayLine.clear();
    wetBuffer.setSize (2, 512);
    wetBuffer.clear();
    takenBleps.ensureStorageAllocated (MinBlepGenerator::maxPending);
    blepLeft.buildBlep();
    blepRight.buildBlep();

    lfo.waveGenerator.stereo = true;
    lfo.blepMode = 1; // the LFO queues its jumps for this effect and does not correct itself
    lfo.setLoadDefaultPreset (false);

    // Parameters must be added in the order of ParameterIndex, because processing looks them up by
    // index; the assertion at the end checks only their number.
    params.add (new MidiParam (mixParam));

    auto* freq = params.add (new MidiParam (*lfo.getControlParameter (0)));
    freq->setName ("Freq");
    modulation::setRateBlocks (*freq, 0.1f, 10.0f, freq->getValue(), 0.125f, 2.0f, 0.43067655f, BeatQuantizations::common);
    modulation::setDefault (*freq, 0.25f);
    modulation::setHostDefault (*freq, freq->convertTo0to1 (0.25f));

    auto* delay = params.add (new MidiParam ("Delay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    delay->setUnits ("ms");
    modulation::forceRange (*delay, 10.0f, 40.0f);
    modulation::setDefault (*delay, 25.0f);
    modulation::setHostDefault (*delay, 0.5f);

    auto* depth = params.add (new MidiParam (*lfo.getControlParameter (1)));
    depth->setName ("Depth");
    modulation::forceRange (*depth, 0.0f, 100.0f);
    modulation::setDefault (*depth, 50.0f);
    modulation::setHostDefault (*depth, 0.5f);

    auto* stereo = params.add (new MidiParam ("Stereo", juce::NormalisableRange<float> (0.0f, 1.0f)));
    stereo->setUnits ("");
    stereo->getValueObject()->isInteger = true;
    stereo->midiMode = 1;

    lastDelaySamples = 0.0f;
    jassert (params.size() == numParameters);
    initParams();
}

ChorusProcessor::~ChorusProcessor() = default;

void ChorusProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is not passed to the base class, which so keeps its last one, but the LFO
    // is given it.
    if (newPlayHead != nullptr && newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void ChorusProcessor::parameterValueChanged (int index, float)
{
    // Any thread: only the LFO's plain stereo switch is written.
    if (index == stereoIndex)
        lfo.waveGenerator.stereo = params[stereoIndex]->getCurrentValue() != 0.0f;
}

void ChorusProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // The largest piece that processBlock_internal hands on; the wet block and the LFO are sized
    // for it here.
    capacity = juce::jmax (512, blockSize);
    wetBuffer.setSize (2, capacity, false, false, false);
    wetBuffer.clear();
    const int length = juce::jmax (2048, (int) sampleRate);
    delayLine.setSize (2, length, false, false, false);
    delayLine.clear();
    lineLength = length;
    resampler.prepareToPlay ((int) sampleRate);
    lfo.prepareToPlay (sampleRate, capacity);
}

void ChorusProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // A capacity of 0 means not yet prepared; in both cases the buffer keeps its input and the
    // delay line stands still.
    if (valueOf (enabledParam) == 0.0f || capacity == 0)
        return;
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;

    // A block longer than prepared, or than a quarter of the line, runs in pieces: the write
    // never laps the read and nothing is reallocated here.
    const int piece = juce::jmin (capacity, delayLine.getNumSamples() / 4);
    // With a capacity of 512 and a one-second line at 48 kHz, a block of 1300 samples runs as 512,
    // 512 and 276.
    for (int offset = 0; offset < n; offset += piece)
        processPiece (buffer, offset, juce::jmin (piece, n - offset));
}

void ChorusProcessor::processPiece (juce::AudioBuffer<float>& buffer, int offset, int n)
{
    const double sr = getSampleRate();
    const int L = delayLine.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    // At 48 kHz a Delay of 25 ms gives 1200 samples, and half Depth gives an excursion of 10 ms x
    // 0.5 = 240 samples, before the LFO's own amplitude scales it again.
    const double D = params[delayIndex]->getCurrentValue() / 1000.0 * sr;
    const double Dmin = params[delayIndex]->getValueObject()->getCurrentRange().start;
    const double depthNorm = params[depthIndex]->convertTo0to1 (params[depthIndex]->getCurrentValue());
    const double depth = Dmin * depthNorm / 1000.0 * sr;

    if (wetBuffer.getNumSamples() != n)
        wetBuffer.setSize (2, n, false, false, true);
    if (! wetBuffer.hasBeenCleared())
        wetBuffer.clear();

    const float Di = (float) (int) D;
    // Keeps the read behind the write while the LFO stays within -1..1: at 48 kHz, 10 ms and full
    // Depth, delay and excursion are both 480 samples, so 479 is used.
    const float depthUsed = (float) (Di > depth ? depth : Di - 1.0f);

    // The block into the line (a mono block feeds both of its channels).
    int w = writePosition.load();
    if (w < L)
    {
        const int first = juce::jmin (n, L - w);
        for (int c = 0; c < 2; ++c)
        {
            const int source = juce::jmin (c, channels - 1);
            delayLine.copyFrom (c, w, buffer, source, offset, first);
            if (first < n)
                delayLine.copyFrom (c, 0, buffer, source, offset + first, n - first);
        }
    }

    lfo.processInternal (n);
    const float last = lastDelaySamples.load();
    float* steps[2];
    float start[2];
    for (int c = 0; c < 2; ++c)
    {
        float* x = lfo.outputBuffer.getWritePointer (c);
        juce::FloatVectorOperations::multiply (x, depthUsed, n);

        // The position where the previous piece's steps ended, so it has to be taken before
        // lastLfoOffset is overwritten below. One wrap is enough, as the delay is far shorter than
        // the line.
        double s = (double) w - last + lastLfoOffset[c].load();
        if (s >= L)
            s -= L;
        else if (s < 0.0)
            s += L;
        start[c] = (float) s;

        // Spreads a change of the base delay over the piece: from 1200 to 1248 samples with n =
        // 512, each step loses 0.09375 and the read falls 48 samples further behind.
        const float glide = (last - Di) / (float) n;
        float previous = (float) lastLfoOffset[c].load();
        lastLfoOffset[c] = x[n - 1];
        for (int i = 0; i < n; ++i)
        {
            const float v = x[i];
            // The differences add up to the change of the LFO offset, so after n steps the read
            // stands at w + n - Di plus the new lastLfoOffset, which is the next piece's start.
            x[i] = 1.0f + (v - previous) + glide;
            previous = v;
        }
        steps[c] = x;
    }

    resampler.resampleFromCircularBuffer (delayLine, wetBuffer, steps, start, n);

    // The LFO's queued jumps are taken every block, so its queue never fills up with stale
    // entries, whether or not they are corrected here.
    lfo.waveGenerator.minBlep.getNextBleps (takenBleps);
    if (blepCorrectionOn && ! takenBleps.isEmpty())
    {
        const auto& g = lfo.waveGenerator;
        const double f = g.angleDelta * g.sampleRate / juce::MathConstants<double>::twoPi;
        // The bandwidth follows the LFO's rate in Hz: at 0.25 Hz and 48 kHz, with the factor at 8,
        // it is 8 x 256 x 2 x 0.25 / 48000, about 0.021.
        const float K = (float) juce::jlimit (0.001, 1.0, blepRateFactor * 256.0 * 2.0 * f / sr);
        MinBlepGenerator* generators[] = { &blepLeft, &blepRight };
        for (int c = 0; c < 2; ++c)
        {
            auto& gen = *generators[c];
            gen.bandwidth = K;
            for (auto& b : takenBleps)
                b.scale = gen.overSampling * K;
            gen.addBlepArray (takenBleps);
            gen.rescale_bleps_to_buffer (wetBuffer.getWritePointer (c), n);
        }
    }
    if (blepCorrectionOn)
    {
        // Run without new jumps too, so that corrections begun in an earlier piece can go on.
        blepLeft.processBlock (wetBuffer.getWritePointer (0), n);
        blepRight.processBlock (wetBuffer.getWritePointer (1), n);
    }

    for (int c = 0; c < channels; ++c)
    {
        float* y = buffer.getWritePointer (c, offset);
        juce::FloatVectorOperations::multiply (y, 0.7f, n);
        juce::FloatVectorOperations::addWithMultiply (y, wetBuffer.getReadPointer (c), 0.7f, n);
    }

    // Stored last, because the start and the glide above need the previous piece's delay.
    lastDelaySamples = Di;
    writePosition = (w + n) % L;
}

juce::Component* ChorusProcessor::createNativeUI()
{
    return new ChorusUI (this);
}

void ChorusProcessor::saveScene (juce::ValueTree tree)
{
    lfo.saveToTree (tree);
}

void ChorusProcessor::loadScene (juce::ValueTree tree)
{
    lfo.loadFromTree (tree);
    sendChangeMessage();
}
