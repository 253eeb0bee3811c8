#include "effects/space/VaveVidod.h"

#include "effects/space/VaveVidodUI.h"
#include "framework/BlockLevels.h"
#include "params/ParameterSetup.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
using param_setup::setSkew;
using param_setup::setStoredDefault;
using param_setup::setValueInUnits;

float decibelsToGain (float db) noexcept { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }
} // namespace

VaveVidodProcessor::VaveVidodProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;

    auto* mix = new MidiParam (mixParam);
    params.add (mix);
    setStoredDefault (*mix, 0.85f);

    auto* push = new MidiParam (*compressor.param (CompressorProcessor::preGainIndex));
    params.add (push);
    push->setName ("Push");

    auto* preDelay = new MidiParam ("PreDelay", juce::NormalisableRange<float> (0.0f, 1.0f));
    params.add (preDelay);
    preDelay->setRange (0.0f, (float) maxPreDelayMs);
    preDelay->setUnits ("ms");
    setSkew (*preDelay, param_setup::skewFor (0.0f, (float) maxPreDelayMs, 15.0f));
    setValueInUnits (*preDelay, 0.0f);
    setStoredDefault (*preDelay, 0.0f);

    // The bands from the top down.
    const struct
    {
        int index;
        const char* name;
    } bands[] = { { MultiBandEQProcessor::hiIndex, "Hi" },
                  { MultiBandEQProcessor::midHiIndex, "Mid Hi" },
                  { MultiBandEQProcessor::midIndex, "Mid" },
                  { MultiBandEQProcessor::lowIndex, "Lo" } };
    for (const auto& b : bands)
    {
        auto* p = new MidiParam (*toneEQ.getControlParameter (b.index));
        params.add (p);
        p->setName (b.name);
    }

    auto* out = new MidiParam (*audioNode.volumeParam);
    params.add (out);
    out->setName ("Out");
    setStoredDefault (*out, out->convertTo0to1 (0.0f));

    toneEQ.setLoadDefaultPreset (false);
    compressor.setLoadDefaultPreset (false);
    using C = CompressorProcessor;
    setValueInUnits (*compressor.param (C::thresholdIndex), -16.0f);
    setValueInUnits (*compressor.param (C::ratioIndex), 0.75f);
    setValueInUnits (*compressor.param (C::autoReleaseIndex), 1.0f);
    setValueInUnits (*compressor.param (C::feedbackIndex), 1.0f);
    setValueInUnits (*compressor.param (C::softClipIndex), 1.0f);
    setValueInUnits (*compressor.param (C::postGainIndex), 0.0f);
    setValueInUnits (*compressor.param (C::lookaheadIndex), 0.0f);
    setLoadDefaultPreset (false);

    jassert (params.size() == numParameters);
    initParams();

    loadPreset ("Jfk Underpass");
}

VaveVidodProcessor::~VaveVidodProcessor() = default;

//==============================================================================
void VaveVidodProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    convolver.setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead); // and on to its detector filter
    toneEQ.setPlayHead (newPlayHead);     // and on to its analyser
}

void VaveVidodProcessor::updateLatency()
{
    // The wet path's delay; the dry part is mixed in undelayed, so this is zero with the
    // compressor's lookahead off (as it is set here).
    const int total = convolver.getLatencySamples() + compressor.getLatencySamples();
    if (total != reportedLatency)
    {
        reportedLatency = total;
        reportLatencyFromAnyThread (total);
    }
}

void VaveVidodProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    if (sampleRate <= 0.0)
        return;

    preparedRate = sampleRate;
    const int length = juce::jmax (1, (int) (sampleRate * 0.5));
    capacity = juce::jmax (1, juce::jmin (length, juce::jmax (512, blockSize)));
    if (wetBuffer.getNumChannels() != 2 || wetBuffer.getNumSamples() != capacity)
        wetBuffer.setSize (2, capacity);

    for (InternalPlugin* member : { (InternalPlugin*) &convolver, (InternalPlugin*) &compressor, (InternalPlugin*) &toneEQ })
    {
        member->setLoadDefaultPreset (false);
        member->prepareToPlay (sampleRate, capacity);
    }

    if (preDelayBuffer.getNumChannels() != 2 || preDelayBuffer.getNumSamples() != length)
        preDelayBuffer.setSize (2, length);
    preDelayBuffer.clear();
    if (preDelayWritePos >= length)
        preDelayWritePos = 0;

    lastOutGain = decibelsToGain (valueOf (outIndex));
    reportedLatency = -1;
    updateLatency();
}

//==============================================================================
void VaveVidodProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (feedbackMuted.load (std::memory_order_relaxed))
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }
    if (n == 0 || buffer.getNumChannels() == 0 || preDelayBuffer.getNumSamples() == 0 || preparedRate <= 0.0)
        return; // not prepared yet: passed through

    const float outGain = decibelsToGain (valueOf (outIndex));
    juce::MidiBuffer none; // empty: constructing it allocates nothing
    for (int start = 0; start < n; start += capacity)
        processPiece (buffer, start == 0 ? midi : none, start, juce::jmin (capacity, n - start));

    // The output gain, ramped over the block from the last one.
    const int channels = buffer.getNumChannels();
    for (int c = 0; c < channels; ++c)
        buffer.applyGainRamp (c, 0, n, lastOutGain, outGain);
    lastOutGain = outGain;

    // One measure per channel serves the meter, the not-a-number guard and the loudness.
    const int measured = juce::jmin (2, channels);
    double meanSquares[2] {};
    bool finite = true;
    for (int c = 0; c < channels; ++c)
    {
        const double ms = BlockLevels::meanSquare (buffer.getReadPointer (c), n);
        if (c < measured)
            meanSquares[c] = ms;
        if (! std::isfinite (ms))
        {
            finite = false;
            if (c >= measured)
                break;
        }
    }

    // Levels for the meter.
    for (int c = 0; c < measured; ++c)
    {
        const double rho = buffer.hasBeenCleared() ? 0.0 : std::sqrt (meanSquares[c]);
        const float r = std::isfinite (rho) ? (float) rho : 0.0f;
        const float old = outputLevels[c].load (std::memory_order_relaxed);
        outputLevels[c].store (r > old ? r : old * 0.9f + r * 0.1f, std::memory_order_relaxed);
    }

    // A block that is not a number anywhere starts the wet path again from silence.
    if (! finite)
    {
        convolver.clearConvolutionState();
        preDelayBuffer.clear();
        buffer.clear();
        return;
    }

    const double rho0 = std::sqrt (meanSquares[0]);
    if (rho0 <= 1.0)
        loudBlockCount = 0;

    for (int c = 0; c < measured; ++c)
        softClipInPlace (buffer.getWritePointer (c), n);
}

void VaveVidodProcessor::softClipInPlace (float* x, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    // The same arithmetic four samples at a time: +-1 where |x| >= 1, the cubic inside, and
    // 0 for what is not a number (no comparison holds for it).
    const __m128 one = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f);
    const __m128 third = _mm_set1_ps (1.0f / 3.0f), oneAndHalf = _mm_set1_ps (1.5f);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_loadu_ps (x + i);
        const __m128 above = _mm_cmpge_ps (v, one), below = _mm_cmple_ps (v, minusOne);
        const __m128 inside = _mm_and_ps (_mm_cmpgt_ps (v, minusOne), _mm_cmplt_ps (v, one));
        const __m128 cubic = _mm_mul_ps (oneAndHalf, _mm_sub_ps (v, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (v, v), v), third)));
        const __m128 y = _mm_or_ps (_mm_or_ps (_mm_and_ps (above, one), _mm_and_ps (below, minusOne)), _mm_and_ps (inside, cubic));
        _mm_storeu_ps (x + i, y);
    }
#endif
    for (; i < n; ++i)
        x[i] = softClip (x[i]);
}

void VaveVidodProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n)
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), 2, n);
    if (channels == 2)
    {
        // The convolver reads the input and writes the wet part (this block's read scope
        // keeps its engine alive).
        const float* in[2] = { buffer.getReadPointer (0, start), buffer.getReadPointer (1, start) };
        convolver.process (in, wet.getArrayOfWritePointers(), 2, n);
    }
    else
    {
        // A mono input leaves the right side silent.
        wet.copyFrom (0, 0, buffer, 0, start, n);
        wet.clear (1, 0, n);
        convolver.process (wet.getArrayOfReadPointers(), wet.getArrayOfWritePointers(), 2, n);
    }

    // Pre-delay: written at t, read d samples behind it (a fractional delay counts as the next
    // whole sample). The line is at least as long as a piece.
    const int S = preDelayBuffer.getNumSamples();
    const int t = preDelayWritePos;
    const float ms = juce::jlimit (0.0f, (float) maxPreDelayMs, valueOf (preDelayIndex));
    const float d = ms * (float) preparedRate / 1000.0f;
    const int firstIn = juce::jmin (n, S - t);
    const int r = ((int) ((float) t - d + (float) S)) % S;
    const int firstOut = juce::jmin (n, S - r);
    for (int c = 0; c < 2; ++c)
    {
        preDelayBuffer.copyFrom (c, t, wet, c, 0, firstIn);
        if (firstIn < n)
            preDelayBuffer.copyFrom (c, 0, wet, c, firstIn, n - firstIn);
        if (r == t)
            continue; // no delay: what was just written is what would be read
        wet.copyFrom (c, 0, preDelayBuffer, c, r, firstOut);
        if (firstOut < n)
            wet.copyFrom (c, firstOut, preDelayBuffer, c, 0, n - firstOut);
    }
    preDelayWritePos = (t + n) % S;

    toneEQ.processBlock (wet, midi);
    compressor.processBlock (wet, midi);

    // Dry and wet by Mix; the wet part stays out while a state loads or saves.
    const float m = juce::jlimit (0.0f, 1.0f, valueOf (mixIndex) / 100.0f);
    const float w = isLoading() || isSaving() ? 0.0f : m;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, start), 1.0f - m, n);
        if (c < 2)
            juce::FloatVectorOperations::addWithMultiply (buffer.getWritePointer (c, start), wet.getReadPointer (c), w, n);
    }
}

//==============================================================================
void VaveVidodProcessor::uploadAssets (bool)
{
    const juce::File f (juce::File::isAbsolutePath (convolver.getImpulsePath()) ? juce::File (convolver.getImpulsePath()) : juce::File());
    // Only an impulse kept in the system's own folders is shared, never another file of the
    // user's that a preset happened to name.
    if (f == juce::File() || ! ConvolutionProcessor::isInImpulseFolders (f) || f.getSize() > maxUploadBytes)
        return;
    if ((int) userData.getProperty ("id", -1) == -1)
        return;

    const auto reply = getApiAdaptor().uploadAudioClip (f.getFileNameWithoutExtension(), getName(), f);
    if (! reply.failed)
        addAssetMetaData (reply.tree);
}

juce::Component* VaveVidodProcessor::createNativeUI()
{
    return new VaveVidodUI (this);
}

void VaveVidodProcessor::loadScene (juce::ValueTree tree)
{
    // The preset's asset is the impulse; a state without one falls back to the impulse its
    // scene names.
    auto impulse = getAssetFile();
    if (impulse != juce::File() && ! impulse.existsAsFile())
        impulse = juce::File();
    if (impulse == juce::File())
        impulse = ConvolutionProcessor::resolveScenePath (tree.getProperty ("convFile").toString());

    convolver.resetConvolution();
    if (impulse != juce::File())
        convolver.loadImpulseFromFile (impulse);

    toneEQ.loadFromTree (tree);
    if (auto* vo = mixParam.getValueObject())
        vo->isInteger = true;

    // The asset child is made when an asset arrives (an empty one added here would make a
    // restored state differ from the state it was restored from).
    if (! getPresetMetaData().isValid())
        refreshPresetMeta (false);
    changeMessageFromAnyThread();
}

void VaveVidodProcessor::saveScene (juce::ValueTree tree)
{
    const auto path = convolver.getImpulsePath();
    const juce::File f (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    if (f != juce::File() && f.existsAsFile())
        tree.setProperty ("convFile", ConvolutionProcessor::scenePathFor (f), nullptr);
    toneEQ.saveToTree (tree);
}
