#include "effects/space/Delay.h"
#include "params/ParameterSetup.h"

#include "effects/space/DelayUI.h"

#include "framework/BlockLevels.h"
#include "platform/Platform.h"

#include <cmath>

namespace
{
using param_setup::forceRange;
using param_setup::setSkew;
using param_setup::setStoredDefault;
using param_setup::setValueInUnits;

/** 10^(dB / 20), 0 at or below -100 dB. */
float gainOf (float db) { return db <= -100.0f ? 0.0f : std::pow (10.0f, db * 0.05f); }

float skewFor (float min, float max, float centre)
{
    return (float) (std::log (0.5) / std::log ((double) (centre - min) / (double) (max - min)));
}

/** Index i brought into 0 .. length - 1. */
inline int wrap (juce::int64 i, int length)
{
    const auto r = (int) (i % length);
    return r < 0 ? r + length : r;
}
} // namespace

DelayProcessor::DelayProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    if (enabledParam.getValue() != 1.0f)
        enabledParam.updateValue (1.0f, true, 0.0);
    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue (1.0f, true, 0.0);

    lastBlockTimeMs = clockMs();
    createParameters();
    initParams();
}

DelayProcessor::~DelayProcessor() = default;

void DelayProcessor::createParameters()
{
    params.add (new MidiParam (enabledParam));

    auto makeOwn = [this] (const juce::String& name) {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        params.add (p);
        return p;
    };

    for (const char* name : { "Wet", "Dry" })
    {
        auto* p = makeOwn (name);
        p->setUnits ("dB");
        forceRange (*p, -80.0f, 0.0f);
        setSkew (*p, 3.0f);
        setStoredDefault (*p, juce::String (name) == "Wet" ? 0.7f : 1.0f);
    }

    for (int n = 1; n <= 2; ++n)
    {
        auto* line = &lineStore[n - 1];
        lines.add (line);
        line->filter.setLoadDefaultPreset (false);
        const juce::String number (n);

        auto* gain = makeOwn ("Gain " + number);
        gain->setUnits ("dB");
        gain->setRange (-80.0f, 0.0f);
        setValueInUnits (*gain, -10.0f);
        setSkew (*gain, skewFor (-80.0f, 0.0f, -12.0f));
        setStoredDefault (*gain, (-6.0f + 80.0f) / 80.0f);

        auto* feedback = makeOwn ("Feedback " + number);
        feedback->setUnits ("%");
        feedback->setRange (0.0f, 100.0f);
        setValueInUnits (*feedback, 0.5f);
        setStoredDefault (*feedback, 0.0f);

        auto* time = makeOwn ("Time " + number);
        setSkew (*time, 0.4f);
        time->setUnits ("meas");
        time->setRange (1.0f / 64.0f, 1.0f);
        time->updateValue (0.25f, true, 0.0);
        time->valueObject->setQProps (QuantizeType::Beat, juce::NormalisableRange<float> (1.0f / 64.0f, 1.0f, 0.0f, 0.4f), 0);
        time->valueObject->setBeatQuant (BeatQuantizations::common);
        setStoredDefault (*time, 0.25f);

        auto* offset = makeOwn ("Offset " + number);
        offset->setUnits ("meas");
        forceRange (*offset, 0.0f, 1.0f);
        offset->updateValue (0.0f, true, 0.0);
        offset->valueObject->setQProps (QuantizeType::Beat, juce::NormalisableRange<float> (0.0f, 1.0f), 0);
        offset->valueObject->setBeatQuant (BeatQuantizations::common);
        setStoredDefault (*offset, 0.0f);

        auto* pan = makeOwn ("Pan " + number);
        pan->setUnits ("%");
        pan->setRange (-100.0f, 100.0f);
        setValueInUnits (*pan, 0.0f);
        setStoredDefault (*pan, 0.5f);

        auto& f = line->filter;
        auto* sweep = new MidiParam ("Sweep " + number, *f.getControlParameter (2));
        params.add (sweep);
        sweep->setName ("Freq " + number);
        sweep->setUnits ("Hz");

        auto* res = new MidiParam ("Res " + number, *f.getControlParameter (3));
        params.add (res);
        res->setName ("Res " + number);
        setValueInUnits (*res, 0.5f);

        auto* lfoRate = new MidiParam ("LFO F " + number, *f.getControlParameter (4));
        params.add (lfoRate);
        lfoRate->setName ("LFO F " + number);
        lfoRate->setUnits ("meas");
        forceRange (*lfoRate, 1.0f / 64.0f, 2.0f);

        auto* lfoAmount = new MidiParam ("LFO Amt " + number, *f.getControlParameter (5));
        params.add (lfoAmount);
        lfoAmount->setName ("LFO Amt " + number);

        line->delayBuffer.setSize (2, 10240);
        line->delayBuffer.clear();
        line->tapBuffer.setSize (2, 512);
        line->tapBuffer.clear();
        if (f.enabledParam.getValue() != 1.0f)
            f.enabledParam.updateValue (1.0f, true, 0.0);
        // The constant-peak band-pass. Its LFO keeps it gliding: a design every 64 samples
        // (the coefficients move linearly between them) sounds as one every 16 does, for a
        // quarter of the designs.
        f.glideInterval = lineFilterGlideInterval;
        f.createFilter (4);
        // The line filters' spectra and LFO waves are drawn only while an editor shows them.
        f.analyser.runsOnlyWhileShown = true;
        f.lfo.waveGenerator.graphValuesOnlyWhileShown = true;
    }

    setValueInUnits (*params[lineParameter (0, freqOffset)], 3000.0f);
    setValueInUnits (*params[lineParameter (0, timeOffset)], 0.5f);
    setValueInUnits (*params[lineParameter (1, freqOffset)], 18000.0f);
    params[lineParameter (1, resOffset)]->updateValue (0.2f, true, 0.0);
    setValueInUnits (*params[lineParameter (1, timeOffset)], 0.25f);

    paramGroups.add ({ firstLineIndex, firstLineIndex + parametersPerLine - 1, "Line 1" });
    paramGroups.add ({ firstLineIndex + parametersPerLine, numParameters - 1, "Line 2" });
    jassert (params.size() == numParameters);
}

//==============================================================================
void DelayProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    for (auto* line : lines)
        line->filter.setPlayHead (newPlayHead); // and on to its LFO and analyser
}

void DelayProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    if (sampleRate <= 0.0)
        return;

    preparedRate = sampleRate;
    capacity = juce::jmax (512, blockSize);
    const int length = (int) (lineSeconds * sampleRate);
    for (auto* line : lines)
    {
        // A rate that keeps the length keeps the echoes.
        if (line->delayBuffer.getNumSamples() != length)
        {
            line->delayBuffer.setSize (2, length);
            line->delayBuffer.clear();
            line->writePosition = 0.0;
        }
        if (line->tapBuffer.getNumSamples() != capacity)
        {
            line->tapBuffer.setSize (2, capacity);
            line->tapBuffer.clear();
        }
        line->filterMidi.ensureSize (2048);
        line->filter.setLoadDefaultPreset (false);
        line->filter.prepareToPlay (sampleRate, capacity);
    }

    // The times at this rate from the first block on; a changed time is not crossfaded from
    // one the lines never played.
    recalculateDelayTimes();
    for (auto* line : lines)
        line->previousDelaySamples = line->delaySamples;
    lastTempo = tempoNow();
}

juce::int64 DelayProcessor::clockMs() noexcept
{
    return (juce::int64) std::floor (platform::get().millisecondCounterHiRes());
}

double DelayProcessor::tempoNow() const
{
    const auto bpm = getTransport().position.getBpm();
    return bpm.hasValue() && *bpm > 0.0 ? *bpm : 120.0;
}

void DelayProcessor::recalculateDelayTimes()
{
    if (lines.size() < 2 || preparedRate <= 0.0)
        return;

    const float samplesPerMs = (float) preparedRate / 1000.0f;
    const auto& position = getTransport().position;
    const double tempo = tempoNow();
    double beats = 4.0;
    if (auto sig = position.getTimeSignature(); sig.hasValue() && sig->numerator > 0)
        beats = (double) sig->numerator;

    auto toMs = [&] (int index) {
        auto* p = at (index);
        const double v = p->getCurrentValue();
        const auto units = p->getLabel();
        if (units == "meas")
            return v * (beats * 60.0 / tempo) * 1000.0;
        if (units == "Hz")
            return v != 0.0 ? 1000.0 / v : 0.0;
        if (units == "sec")
            return v * 1000.0;
        return v;
    };

    for (int n = 0; n < 2; ++n)
    {
        auto& line = *lines[n];
        double delay = toMs (lineParameter (n, timeOffset)) * samplesPerMs;
        double offset = toMs (lineParameter (n, offsetOffset)) * samplesPerMs;

        // Delay plus offset stays within what the line holds, with room for one piece.
        const double room = (double) juce::jmax (0, line.delayBuffer.getNumSamples() - capacity);
        if (! std::isfinite (delay) || delay < 0.0)
            delay = 0.0;
        if (! std::isfinite (offset) || offset < 0.0)
            offset = 0.0;
        offset = juce::jmin (offset, juce::jmax (0.0, room - (double) capacity));
        delay = juce::jmin (delay, juce::jmax (0.0, room - offset));
        line.delaySamples = delay;
        line.offsetSamples = offset;
    }
}

void DelayProcessor::parameterValueChanged (int index, float newValue)
{
    // Only atomics here (hosts call this on their audio thread too): the audio thread takes
    // the times from the parameters at its next block.
    markChangedFromAnyThread (index, newValue);
    changeMessageFromAnyThread();
}

//==============================================================================
void DelayProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || lines.size() < 2 || preparedRate <= 0.0 || lines[0]->delayBuffer.getNumSamples() <= capacity)
        return;

    blockParams = params.size() >= numParameters ? params.begin() : nullptr;

    // Tempo, metre, Time, Offset and the rate as they are for this block.
    recalculateDelayTimes();
    lastTempo = tempoNow();

    // After a pause the old echoes would come back where they stopped; an offline render that
    // stalls keeps its tail.
    const auto now = clockMs();
    if (now - lastBlockTimeMs > pauseThatClearsMs && ! isNonRealtime())
        for (auto* line : lines)
            line->delayBuffer.clear();
    lastBlockTimeMs = now;

    juce::MidiBuffer none; // empty: constructing it allocates nothing
    for (int offset = 0; offset < n; offset += capacity)
        processPiece (buffer, offset == 0 ? midi : none, offset, juce::jmin (capacity, n - offset));
    blockParams = nullptr;

    // Runaway guard: a block whose first channel is not a number or louder than 50 RMS clears
    // the lines and the block.
    const double sum = buffer.hasBeenCleared() ? 0.0 : BlockLevels::meanSquare (buffer.getReadPointer (0), n) * n;
    const double rms = std::sqrt (sum / n);
    if (! std::isfinite (rms) || rms > 50.0)
    {
        for (auto* line : lines)
        {
            line->delayBuffer.clear();
            line->tapBuffer.clear();
            line->previousFeedback = 0.0f;
            line->previousOutputGain[0] = line->previousOutputGain[1] = 0.0;
            line->filter.reset();
        }
        buffer.clear();
    }
}

void DelayProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n)
{
    const int inputs = juce::jmin (2, buffer.getNumChannels());

    // Write every line's input.
    for (auto* line : lines)
    {
        const int L = line->delayBuffer.getNumSamples();
        const int w = (int) line->writePosition;
        if (w >= L)
            continue;
        const int first = juce::jmin (n, L - w);
        for (int c = 0; c < inputs; ++c)
        {
            line->delayBuffer.copyFrom (c, w, buffer, c, start, first);
            if (first < n)
                line->delayBuffer.copyFrom (c, 0, buffer, c, start + first, n - first);
        }
    }

    // Dry, ramped from the last block's gain.
    const float dry = gainOf (valueOf (dryIndex));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.applyGainRamp (c, start, n, previousDryGain, dry);
    previousDryGain = dry;

    const float wet = gainOf (valueOf (wetIndex));

    for (int index = 0; index < lines.size(); ++index)
    {
        auto& line = *lines[index];
        const float level = gainOf (valueOf (lineParameter (index, gainOffset))) * wet;
        if (level < 1.0e-5f)
            continue; // an inaudible line costs nothing and holds its place

        const int L = line.delayBuffer.getNumSamples();
        auto* panParam = at (lineParameter (index, panOffset));
        const float p = juce::jlimit (0.0f, 1.0f, panParam->convertTo0to1 (panParam->getCurrentValue()));
        const float panGain[2] { gainOf (-3.0f * std::pow (2.0f * p, 3.0f)), gainOf (-3.0f * std::pow (2.0f - 2.0f * p, 3.0f)) };

        if (line.delaySamples < n)
            line.delaySamples = n; // the shortest delay is one block
        const auto D = (juce::int64) line.delaySamples;
        const auto O = (juce::int64) line.offsetSamples;
        const auto P = (juce::int64) line.previousDelaySamples;
        const auto W = (juce::int64) line.writePosition;
        const bool changed = line.delaySamples != line.previousDelaySamples;
        line.writePosition = (double) wrap (W + n, L);

        // The circular line in at most two straight runs: fn (position in the line, position in
        // the piece, length).
        auto runs = [L, n] (juce::int64 from, auto&& fn) {
            const int first = wrap (from, L);
            const int firstLength = juce::jmin (n, L - first);
            fn (first, 0, firstLength);
            if (firstLength < n)
                fn (0, firstLength, n - firstLength);
        };
        // The gain of a ramp from a to b over the piece, at sample k of it.
        auto rampAt = [n] (float a, float b, int k) { return a + (b - a) * (float) k / (float) n; };

        const float g0 = changed ? 0.0f : 1.0f;
        for (int c = 0; c < 2; ++c)
        {
            runs (W - D - O, [&] (int at, int k, int length) {
                line.tapBuffer.copyFrom (c, k, line.delayBuffer, c, at, length);
            });
            if (changed)
            {
                line.tapBuffer.applyGainRamp (c, 0, n, g0, 1.0f);
                // The old tap fades out over the piece while the new one fades in.
                runs (W - P - O, [&] (int at, int k, int length) {
                    line.tapBuffer.addFromWithRamp (c, k, line.delayBuffer.getReadPointer (c, at), length,
                                                    rampAt (1.0f, 0.0f, k), rampAt (1.0f, 0.0f, k + length));
                });
            }
        }
        line.previousDelaySamples = line.delaySamples;

        // Feedback of the unfiltered tap: echoes follow at D + O, 2D + O, ...
        const float fb = valueOf (lineParameter (index, feedbackOffset)) / 100.0f;
        const float fbBefore = line.previousFeedback;
        for (int c = 0; c < 2; ++c)
            runs (W - O, [&] (int at, int k, int length) {
                line.delayBuffer.addFromWithRamp (c, at, line.tapBuffer.getReadPointer (c, k), length,
                                                  rampAt (fbBefore, fb, k), rampAt (fbBefore, fb, k + length));
            });
        line.previousFeedback = fb;

        // The line's filter, on the tap in place, with its own copy of the block's events.
        juce::AudioBuffer<float> tapView (line.tapBuffer.getArrayOfWritePointers(), 2, n);
        line.filterMidi.clear();
        line.filterMidi.addEvents (midi, 0, -1, 0);
        line.filter.processEmbedded (tapView, line.filterMidi);

        // Out: both tap channels summed, panned (the wet gain counts in the level and once
        // more here).
        line.tapBuffer.addFrom (0, 0, line.tapBuffer, 1, 0, n);
        for (int c = 0; c < inputs; ++c)
        {
            const float target = panGain[c] * level * wet;
            buffer.addFromWithRamp (c, start, line.tapBuffer.getReadPointer (0), n, (float) line.previousOutputGain[c], target);
            line.previousOutputGain[c] = target;
        }
    }
}

//==============================================================================
juce::Component* DelayProcessor::createNativeUI()
{
    return new DelayUI (this);
}

void DelayProcessor::loadScene (juce::ValueTree tree)
{
    for (int n = 0; n < lines.size(); ++n)
    {
        auto& line = *lines[n];
        line.previousOutputGain[0] = line.previousOutputGain[1] = 0.0;
        auto child = tree.getChildWithName ("filter" + juce::String (n));
        if (child.isValid())
            line.filter.loadFromTree (child);
        else
            line.filter.loadFromTree (tree); // an older state: the filter's state lies in the delay's own
    }

    if (auto mix = tree.getChildWithName ("Mix"); mix.isValid() && mix.hasProperty ("value"))
        params[wetIndex]->updateValue (juce::jlimit (0.0f, 1.0f, (float) mix.getProperty ("value") / 100.0f), true, 0.0);

    // A state from a version whose Wet ran from 0 gets today's Wet and Dry set-up.
    if (params[wetIndex]->valueObject->getActiveProps().currentRange.start == 0.0f)
    {
        for (int index : { (int) wetIndex, (int) dryIndex })
        {
            auto& p = *params[index];
            forceRange (p, -80.0f, 0.0f);
            p.setUnits ("dB");
            setSkew (p, 3.0f);
            setStoredDefault (p, index == wetIndex ? 0.7f : 1.0f);
        }
    }

    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue (1.0f, true, 0.0);
    for (auto* line : lines)
        if (line->filter.analyser.enabledParam.getValue() != 1.0f)
            line->filter.analyser.enabledParam.updateValue (1.0f, true, 0.0);
}

void DelayProcessor::saveScene (juce::ValueTree tree)
{
    for (int n = 0; n < lines.size(); ++n)
    {
        auto child = tree.getOrCreateChildWithName ("filter" + juce::String (n), nullptr);
        child.removeAllChildren (nullptr);
        lines[n]->filter.saveToTree (child);
    }
}
