#include "effects/dynamics/Compressor.h"
#include "params/ParameterSetup.h"

#include "effects/dynamics/CompressorUI.h"

#include <cmath>

namespace
{
using param_setup::setSkew;
using param_setup::setValueInUnits;

struct ParameterSpec
{
    const char* id;
    const char* shownName; // null: the id
    const char* units;     // null: none
    float start, end;
    float value;
    bool toggle;
    bool defaultZero;
};

// Parameters 0 to 18, in index order.
const ParameterSpec parameterSpecs[] {
    { "PreGain", "Pre", "dB", 0.0f, 20.0f, 0.0f, false, false },
    { "Threshold", nullptr, "dB", -48.0f, 0.0f, -15.0f, false, false },
    { "Ratio", nullptr, nullptr, 0.0f, 1.0f, 0.5f, false, false },
    { "Attack", nullptr, "ms", 0.01f, 400.0f, 1.0f, false, false },
    { "Release", nullptr, "ms", 0.1f, 5000.0f, 10.0f, false, false },
    { "Knee", nullptr, nullptr, 0.0f, 1.0f, 0.5f, false, false },
    { "Lookahead", nullptr, "ms", 0.0f, 10.0f, 0.0f, false, false },
    { "Window", nullptr, "Samp", 1.0f, 1000.0f, 256.0f, false, false },
    { "PostGain", "Post", "dB", 0.0f, 24.0f, 0.0f, false, false },
    { "AutoMakeup", "Auto", nullptr, 0.0f, 1.0f, 0.0f, true, true },
    { "Sidechain", nullptr, nullptr, 0.0f, 1.0f, 0.0f, true, true },
    { "Mid Side Mode", nullptr, nullptr, 0.0f, 4.0f, 0.0f, false, true },
    { "Stereo Link", nullptr, "%", 0.0f, 100.0f, 0.0f, false, true },
    { "AutoRelease", "Auto", nullptr, 0.0f, 1.0f, 0.0f, true, true },
    { "Feedback Mode", "Feedback", nullptr, 0.0f, 1.0f, 0.0f, true, true },
    { "Use Peak", "Peak", nullptr, 0.0f, 1.0f, 0.0f, true, true },
    { "Soft Clip", nullptr, "%", 0.0f, 100.0f, 0.0f, false, true },
    { "Saturation", nullptr, "%", 0.0f, 100.0f, 0.0f, false, true },
    { "TanH Saturation", nullptr, "%", 0.0f, 100.0f, 0.0f, false, true },
};

juce::Path sidechainIcon (bool withKey)
{
    juce::Path path;
    path.addArrow ({ 10.0f, 0.0f, 10.0f, 20.0f }, 1.0f, 5.0f, 4.0f);
    if (withKey)
    {
        path.addLineSegment ({ 22.0f, 0.0f, 22.0f, 6.0f }, 1.0f);
        path.addArrow ({ 22.0f, 6.0f, 14.0f, 10.0f }, 1.0f, 5.0f, 4.0f);
    }
    return path;
}
} // namespace

CompressorProcessor::CompressorProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true).withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    lookaheadBuffer.setSize (2, 441);
    lookaheadBuffer.clear();

    pluginType = 37;
    if (enabledParam.getValue() != 1.0f)
        enabledParam.updateValue (1.0f, true, 0.0);

    for (int i = 0; i < (int) std::size (parameterSpecs); ++i)
    {
        const auto& s = parameterSpecs[i];
        auto* p = new MidiParam (s.id, juce::NormalisableRange<float> (0.0f, 1.0f));
        params.add (p);
        if (s.shownName != nullptr)
            p->setName (s.shownName);
        if (i == feedbackIndex)
            p->midiMode = 1;
        p->setRange (s.start, s.end);
        if (s.units != nullptr)
            p->setUnits (s.units);
        if (i != thresholdIndex)
            setValueInUnits (*p, s.value);
        if (i == attackIndex || i == releaseIndex)
            setSkew (*p, 0.1f);
        if (s.toggle)
            p->midiMode = 1;
        if (s.defaultZero)
            p->valueObject->getDefaultProps().defaultValue = 0.0f;
        if (i == midSideIndex)
            p->valueObject->isInteger = true;
        if (i == sidechainIndex)
        {
            p->valueObject->iconPath = sidechainIcon (false);
            p->valueObject->activeIconPath = sidechainIcon (true);
            p->isTwoWaySwitch = true;
        }
        if (i == autoReleaseIndex) p->valueObject->colour = juce::Colours::purple;
        if (i == feedbackIndex) p->valueObject->colour = juce::Colours::green;
        if (i == usePeakIndex) p->valueObject->colour = juce::Colours::whitesmoke;
        if (i == softClipIndex) p->valueObject->colour = juce::Colours::yellow;
        if (i >= softClipIndex)
            p->setEnabled (false);
    }

    // Every editor that shows the ratio shows it as one ("2.0:1"), from the first value it
    // shows; linked copies take the format from here.
    params[ratioIndex]->displayFormat = ":1";

    params.add (new MidiParam (detectorFilter.enabledParam));
    params.add (new MidiParam (*detectorFilter.getControlParameter (2))); // "Freq"
    params.add (new MidiParam (*detectorFilter.getControlParameter (3))); // "Res"

    detectorFilter.setLoadDefaultPreset (false);
    if (auto* lfoAmount = detectorFilter.getControlParameter (5))
        lfoAmount->setValue (0.0f);
    // The detector equaliser's spectrum and LFO wave are drawn only by an editor showing them:
    // they measure nothing for the sound, so they run only then.
    detectorFilter.analyser.runsOnlyWhileShown = true;
    detectorFilter.lfo.waveGenerator.graphValuesOnlyWhileShown = true;

    params.add (new MidiParam (mixParam));
    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue (1.0f, true, 0.0);

    setValueInUnits (*params[thresholdIndex], -15.0f);

    for (auto* p : params)
        p->addListener (this);

    copyParameters();
    curveNeedsRebuild = true;
    initParams();
}

CompressorProcessor::~CompressorProcessor()
{
    for (auto* p : params)
        p->removeListener (this);
}

//==============================================================================
float CompressorProcessor::valueOf (int index) const
{
    return params[index]->valueObject->getValue();
}

float CompressorProcessor::normalisedOf (int index) const
{
    return params[index]->getValue();
}

void CompressorProcessor::updateTimes()
{
    const handover::ReadScope scope;
    updateTimes (params.begin());
}

void CompressorProcessor::updateTimes (MidiParam* const* p)
{
    const auto& position = getTransport().position;
    double tempo = 120.0, beats = 4.0;
    if (auto bpm = position.getBpm(); bpm.hasValue() && *bpm != 0.0)
        tempo = *bpm;
    if (auto sig = position.getTimeSignature(); sig.hasValue() && sig->numerator != 0)
        beats = (double) sig->numerator;
    const double measureMs = 1000.0 * 60.0 * beats / tempo;

    auto toMs = [&] (int index) {
        const float v = valueIn (p, index);
        return p[index]->getLabel() == "meas" ? (float) (v * measureMs) : v;
    };
    attackMs = toMs (attackIndex);
    releaseMs = toMs (releaseIndex);
}

void CompressorProcessor::copyParameters()
{
    const handover::ReadScope scope;
    copyParameters (params.begin());
}

void CompressorProcessor::copyParameters (MidiParam* const* p)
{
    thresholdDb = valueIn (p, thresholdIndex);
    ratioValue = valueIn (p, ratioIndex);
    windowSize = juce::jmax (1.0f, valueIn (p, windowIndex));
    // The knee follows its parameter directly, whether or not a curve graph is showing.
    kneeAmount = juce::jlimit (0.0f, 1.0f, p[kneeIndex]->getValue());
    feedbackOn = valueIn (p, feedbackIndex) != 0.0f ? 1 : 0;
}

void CompressorProcessor::updateLatency()
{
    // The same delay the lookahead line applies, so host compensation lines up exactly. The
    // audio thread takes the lookahead once per block and reports a change through the mailbox.
    reportedLookahead = getLookaheadSamples();
    setLatencySamples (reportedLookahead);
}

void CompressorProcessor::rebuildGainCurve()
{
    if (! curveNeedsRebuild.exchange (false))
        return;

    if (curveModel == nullptr)
        curveModel = std::make_unique<CompressorDsp>();
    auto& model = *curveModel;
    model.thresholdDb = valueOf (thresholdIndex);
    model.ratioValue = valueOf (ratioIndex);
    model.kneeAmount = juce::jlimit (0.0f, 1.0f, normalisedOf (kneeIndex));
    model.compressorMode = compressorMode.load();
    model.curveNeedsRebuild = true;
    model.rebuildGainCurve();
    gainCurve = model.gainCurve;
}

void CompressorProcessor::publishDisplayLevels() noexcept
{
    displayLevels.input.store (inputLevel, std::memory_order_relaxed);
    displayLevels.output.store (outputLevel, std::memory_order_relaxed);
    displayLevels.envelope.store (detectorEnvelope[0], std::memory_order_relaxed);
    displayLevels.rightEnvelope.store (detectorEnvelope[1], std::memory_order_relaxed);
    displayLevels.shaperActivity.store (shaperActivity, std::memory_order_relaxed);
}

//==============================================================================
void CompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    detectorFilter.setPlayHead (newPlayHead);
}

bool CompressorProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    const int in = layout.getMainInputChannels(), out = layout.getMainOutputChannels();
    return in >= 2 && in <= 4 && out >= 2 && out <= 4;
}

void CompressorProcessor::prepareToPlay_internal (double sampleRate, int samplesPerBlock)
{
    // The rate and block size only: a play configuration of two ins and two outs would switch
    // off the sidechain bus.
    setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
    copyParameters();
    lookaheadMs = valueOf (lookaheadIndex);
    updateTimes();
    detectorFilter.prepareToPlay (sampleRate, samplesPerBlock);
    prepare (sampleRate, samplesPerBlock);
    // The detector and the pre and make-up gains' ramps start from rest, as in a new instance,
    // so that the output after preparing never depends on what was processed before.
    resetDetector();
    lastPreGain = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        makeupGain[c].setCurrentAndTargetValue (0.0f);
        historyCounter[c] = 0;
    }
    updateLatency();
}

void CompressorProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue); // marks the preset changed

    if (sharedData->getSampleRate() == 0.0)
        return;

    // Hosts call this on their audio thread as well: the settings the DSP reads are taken
    // from the parameters once per block on the audio thread (processBlock_internal), so here
    // only atomics are written.
    if (parameterIndex == thresholdIndex || parameterIndex == ratioIndex || parameterIndex == kneeIndex)
        curveNeedsRebuild = true;

    changeMessageFromAnyThread();
}

void CompressorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Per-block settings read straight from the parameters: the DSP's settings are written on
    // this thread only. The parameter array published now stays alive for the block (the
    // processing wrapper holds a read scope around it), so it is looked up once.
    MidiParam* const* p = params.begin();
    if (p == nullptr)
        return;
    copyParameters (p);
    updateTimes (p);
    enabled = enabledParam.getValue() != 0.0f;
    preGainDb = valueIn (p, preGainIndex);
    postGainDb = valueIn (p, postGainIndex);
    sidechainOn = valueIn (p, sidechainIndex) != 0.0f;
    stereoLink = p[stereoLinkIndex]->getValue();
    usePeak = valueIn (p, usePeakIndex) != 0.0f;
    autoRelease = valueIn (p, autoReleaseIndex) != 0.0f;
    autoMakeup = p[autoMakeupIndex]->getValue() > 0.0f;
    auto shaperAmount = [p] (int index) {
        return p[index]->isEnabled() ? juce::jmax (0.0f, p[index]->getValue()) : 0.0f;
    };
    softClipAmount = shaperAmount (softClipIndex);
    saturationAmount = shaperAmount (saturationIndex);
    tanhAmount = shaperAmount (tanhIndex);
    playing = getTransport().position.getIsPlaying();

    // The lookahead is taken once per block, on this thread only, and the delay it gives is
    // what the host is told (from the message thread).
    lookaheadMs = valueIn (p, lookaheadIndex);
    if (const int d = getLookaheadSamples(); d != reportedLookahead)
    {
        reportedLookahead = d;
        reportLatencyFromAnyThread (d);
    }

    historyRate = requestedHistoryRate.load (std::memory_order_relaxed);

    if (! beginBlock (buffer))
    {
        publishDisplayLevels();
        return;
    }
    if (valueIn (p, detectorEnabledIndex) != 0.0f)
        detectorFilter.processEmbedded (detectorBuffer, midi);
    finishBlock (buffer);
    publishDisplayLevels();
    if (detectorWasReset)
        detectorFilter.reset();
}

juce::Component* CompressorProcessor::createNativeUI()
{
    return new CompressorUI (this);
}

//==============================================================================
void CompressorProcessor::loadScene (juce::ValueTree state)
{
    compressorMode = (int) state.getProperty ("compressorMode", 0);
    midCompBy = (int) state.getProperty ("midCompBy", 0);
    sideCompBy = (int) state.getProperty ("sideCompBy", 0);
    useMidSideMode = (bool) state.getProperty ("useMidSideMode", false);
    curveNeedsRebuild = true;
}

void CompressorProcessor::saveScene (juce::ValueTree state)
{
    state.setProperty ("compressorMode", compressorMode.load(), nullptr);
    state.setProperty ("midCompBy", midCompBy, nullptr);
    state.setProperty ("sideCompBy", sideCompBy, nullptr);
    state.setProperty ("useMidSideMode", useMidSideMode, nullptr);
}
