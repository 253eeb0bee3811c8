// The rack's audio callback: input gain, record loop, the serial chain of slots with their
// wet/dry ramps and meters, the chain's master mix and the pad feed.
#include "shell/XYPad.h"

#include "shell/EffectHost.h"
#include "shell/PluginEffects.h"

#include <cmath>

namespace
{
bool inGesture (const MidiParam& p)
{
    return p.valueObject != nullptr && (bool) p.valueObject->gesture.getValue();
}

/** The slot meters: rise at once to a louder block, then 0.96/0.04 (RMS) and 0.8/0.2 (peak). */
void meterSlot (ChannelLevels& rms, ChannelLevels& peak, const juce::AudioBuffer<float>& audio)
{
    const int channels = juce::jmin (audio.getNumChannels(), ChannelLevels::maxChannels);
    const int n = audio.getNumSamples();
    rms.widenTo (channels);
    peak.widenTo (channels);

    for (int c = 0; c < channels; ++c)
    {
        double sum = 0.0;
        float top = 0.0f;
        if (n > 0)
        {
            const float* data = audio.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                sum += (double) data[i] * (double) data[i];
                top = juce::jmax (top, std::abs (data[i]));
            }
        }
        double r = n > 0 ? std::sqrt (sum / (double) n) : 0.0;
        r = std::isfinite (r) ? juce::jmin (r, 1.0) : 0.0;
        const double p = std::isfinite (top) ? juce::jlimit (0.0, 1.0, (double) top) : 0.0;

        double storedRms = juce::jmax ((double) rms.get (c), r);
        storedRms = 0.96 * storedRms + 0.04 * r;
        rms.set (c, std::abs (storedRms) <= 1.0e-8 ? 0.0f : (float) storedRms);

        double storedPeak = juce::jmax ((double) peak.get (c), p);
        storedPeak = 0.8 * storedPeak + 0.2 * p;
        peak.set (c, storedPeak < 1.0e-5 ? 0.0f : (float) storedPeak);
    }
}
} // namespace

void BrimvaleProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getSampleRate() == 0.0 || getExistingEffectsHost() == nullptr)
        return;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n <= 0 || channels <= 0)
        return;

    // The block is worked on in workBuffer, which preparation sized; only a longer block grows it.
    workBuffer.setSize (channels, n, false, false, true);
    for (int c = 0; c < channels; ++c)
        workBuffer.copyFrom (c, 0, buffer, c, 0, n);

    // Input gain.
    {
        const float db = valueOf (*getControlParameter (inputGainIndex));
        const float g = db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
        if (g != 1.0f)
            workBuffer.applyGain (0, n, g);
    }

    if (valueOf (*getControlParameter (recAutoIndex)) > 0.0f)
        runRecordLoop();

    auto& host = *getExistingEffectsHost();
    const bool enabled = valueOf (host.fxEnable) != 0.0f;

    if (enabled || host.chainMix.getCurrentValue() != 0.0f)
    {
        host.dryBuffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            host.dryBuffer.copyFrom (c, 0, workBuffer, c, 0, n);

        chainMidi.clear();

        for (int slotIndex = 0; slotIndex < host.slots.size(); ++slotIndex)
        {
            auto* slot = host.getSlot (slotIndex);
            if (slot == nullptr || slot->effect == nullptr)
                continue;
            auto& node = *slot->effect;

            // A slot whose lock is held elsewhere (its plug-in being replaced, or its state
            // being read for a save) lets the signal through for this block; the audio thread
            // never waits for it. Everything of the slot (its plug-in, MIDI learn, live mode) is
            // read under the lock.
            const juce::ScopedTryLock sl (node.slotLock);
            if (! sl.isLocked() || node.getPlugin() == nullptr)
                continue;

            slotMidi.clear();
            slotMidi.addEvents (midi, 0, -1, 0);
            plugMidi.clear();
            plugMidi.addEvents (midi, 0, -1, 0);

            // MIDI learn of the slot's own parameters.
            node.mixParam.processMidi (plugMidi, slotMidi, juce::String(), -1.0f);
            node.enabledParam.processMidi (plugMidi, slotMidi, juce::String(), -1.0f);
            for (int i = 0; i < node.getNumParams(); ++i)
                if (auto* p = node.getControlParameter (i))
                    p->processMidi (plugMidi, slotMidi, juce::String(), -1.0f);

            // Live mode: the slot is on exactly while one of its parameters is being moved.
            if (valueOf (node.liveParam) != 0.0f && ! inGesture (node.enabledParam))
            {
                float held = 0.0f;
                for (int i = 0; i < node.getNumParams() && held == 0.0f; ++i)
                    if (auto* p = node.getControlParameter (i))
                        if (p->valueObject != node.enabledParam.valueObject && inGesture (*p))
                            held = 1.0f;
                if (valueOf (node.enabledParam) != held)
                    node.enabledParam.updateValue (held, true, 0.0);
            }

            {
                // The plug-in processes exactly this block's samples; the dry signal is delayed
                // by the plug-in's latency so that the slot's mix stays in phase (and a block the
                // plug-in skips keeps the slot's timing).
                auto processed = node.processSlot (workBuffer, n, plugMidi);
                node.dryDelay.process (workBuffer, n);
                if (processed.getNumChannels() == 0)
                    continue;

                for (const auto meta : plugMidi)
                    if (meta.samplePosition < n)
                        slotMidi.addEvent (meta.data, meta.numBytes, meta.samplePosition);

                float w = valueOf (node.enabledParam) != 0.0f ? node.mixParam.getValue() : 0.0f;
                if (node.isNativeEffect())
                    if (auto* internal = dynamic_cast<InternalPlugin*> (node.getPlugin()))
                        if (internal->isLoading())
                            w = 0.0f;

                node.wetMix.setTargetValue (w);
                const float w0 = node.wetMix.getCurrentValue();
                node.wetMix.skip (n);
                const float w1 = node.wetMix.getCurrentValue();

                const int mixed = juce::jmin (2, channels, processed.getNumChannels());
                for (int c = 0; c < mixed; ++c)
                {
                    workBuffer.applyGainRamp (c, 0, n, 1.0f - w0, 1.0f - w1);
                    workBuffer.addFromWithRamp (c, 0, processed.getReadPointer (c), n, w0, w1);
                }

                if (slotIndex < maxSceneSlots)
                    meterSlot (slotLevels[(size_t) slotIndex].outputRms, slotLevels[(size_t) slotIndex].outputPeak, processed);
            }

            for (const auto meta : slotMidi)
                if (meta.samplePosition < n)
                    chainMidi.addEvent (meta.data, meta.numBytes, meta.samplePosition);
        }

        // The chain's master mix, ramped across the block, with the dry signal delayed by as
        // much as the slots delayed the wet one.
        host.chainDryDelay.process (host.dryBuffer, n);
        const float t = enabled ? host.fxMix.getValue() : 0.0f;
        const float s0 = host.chainMix.getCurrentValue();
        host.chainMix.setTargetValue (t);
        host.chainMix.skip (n);
        const float s1 = host.chainMix.getCurrentValue();
        for (int c = 0; c < channels; ++c)
        {
            workBuffer.applyGainRamp (c, 0, n, s0, s1);
            workBuffer.addFromWithRamp (c, 0, host.dryBuffer.getReadPointer (c), n, 1.0f - s0, 1.0f - s1);
        }
        host.chainMix.reset (0);
        host.chainMix.setCurrentAndTargetValue (t);

        midi.clear();
        midi.addEvents (chainMidi, 0, n, 0);
    }
    else
    {
        // The chain is off: the signal keeps the latency the rack reports.
        host.chainDryDelay.process (workBuffer, n);
    }

    // The pad view's pace: one sample in 50.
    {
        const int p = scopePhase;
        if (n - p >= 50)
        {
            const float* left = workBuffer.getReadPointer (0);
            const float* right = channels > 1 ? workBuffer.getReadPointer (1) : nullptr;
            for (int k = 0; k < (n - p) / 50; ++k)
            {
                const int at = p + 50 * k;
                const float v = right != nullptr ? 0.5f * (left[at] + right[at]) : left[at];
                padQueue.push (&v, 1);
            }
        }
        scopePhase = (p + n) % 50;
    }

    buffer.copyFrom (0, 0, workBuffer, 0, 0, n);
    if (channels > 1)
        buffer.copyFrom (1, 0, workBuffer, 1, 0, n);
}
