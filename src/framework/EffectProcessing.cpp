// The processing wrapper every internal effect runs its audio through.
#include "framework/EffectProcessing.h"

#include "framework/InternalPlugin.h"

#include "framework/BlockLevels.h"
#include "framework/MasterChainHooks.h"

#include <cmath>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
/** The meter law: rise at once to a louder block, fall back by 0.95 per block. A block that
    measures as no number (a NaN sample) counts as silence, so the meter never sticks at NaN. */
inline float meterStep (float stored, float measure)
{
    const double x = std::isnan (measure) ? 0.0 : juce::jlimit (0.0, 1.0, (double) measure);
    double v = juce::jmax ((double) stored, x);
    v = 0.95 * v + 0.05 * x;
    return v < 0.00001 ? 0.0f : (float) v;
}

/** The activity value of a MIDI event, or a negative number when it has none. Read from the
    event's bytes: a juce::MidiMessage of a long system-exclusive event would allocate. */
inline float midiActivity (const juce::MidiMessageMetadata& event)
{
    const auto* raw = event.data;
    if (event.numBytes < 3)
        return -1.0f;
    const auto status = raw[0] & 0xf0;
    if (status == 0x90 && raw[2] != 0)
        return (float) raw[2] / 127.0f;
    if (status == 0xa0 || status == 0xb0)
        return (float) raw[2] / 127.0f;
    if (status == 0xe0)
        return (float) (raw[1] | (raw[2] << 7)) / 16129.0f;
    return -1.0f;
}

/** AudioBuffer::makeCopyOf (avoiding reallocation), each channel in one vector copy where
    that copies sample by sample. */
void copyBlock (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& src) noexcept
{
    dest.setSize (src.getNumChannels(), src.getNumSamples(), false, false, true);
    if (src.hasBeenCleared())
    {
        dest.clear();
        return;
    }
    for (int c = 0; c < src.getNumChannels(); ++c)
        juce::FloatVectorOperations::copy (dest.getWritePointer (c), src.getReadPointer (c), src.getNumSamples());
    dest.setNotClear();
}
} // namespace

//==============================================================================
void EffectProcessing::prepare (double sampleRate, int samplesPerBlock)
{
    const juce::ScopedLock sl (owner.getCallbackLock());

    owner.setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);

    const int dryLength = 2 * juce::jmax (1, samplesPerBlock);
    if (dryCopy.getNumChannels() != 2 || dryCopy.getNumSamples() != dryLength)
        dryCopy.setSize (2, dryLength);

    // The MIDI scratch buffers are sized here so that the audio thread does not allocate
    // for ordinary amounts of MIDI.
    midiCopy.ensureSize (4096);
    effectMidi.ensureSize (4096);
    learnScratch.ensureSize (1024);

    if (owner.isMasterProcessor())
    {
        // Set for good: in Bitwig Studio parameters report their gestures differently.
        if (juce::PluginHostType().isBitwigStudio())
            DawSupportsSyncAutomation = true;

        owner.sharedData->setProcessingSpec (sampleRate, samplesPerBlock);
        owner.audioNode.prepareNode (sampleRate, samplesPerBlock);
        owner.masterDryDelay.prepare (2, owner.masterDryDelay.getDelay());

        if (auto* host = owner.masterChain.get())
            MasterChainHooks::get().setProcessingSpec (*host, sampleRate, samplesPerBlock);
    }

    // The transport this processor owns runs at its rate; a rack's transport, which an effect
    // in a slot runs on, has the rack's.
    if (&owner.getTransport() == &owner.ownTransport)
        owner.ownTransport.automation.setSampleRate (sampleRate);
    owner.handContextToParams();

    // The automators' display queues and tables are sized here, never while they run.
    for (int i = 0; i < owner.getNumParams(); ++i)
        if (auto* p = owner.getControlParameter (i))
            if (auto* automator = dynamic_cast<ParameterAutomator*> (p->automator.get()))
                automator->prepare (sampleRate);

    owner.prepareToPlay_internal (sampleRate, samplesPerBlock);
}


//==============================================================================
void EffectProcessing::updateLevels (ChannelLevels& rms, ChannelLevels& peak, const juce::AudioBuffer<float>& buffer)
{
    const int channels = juce::jmin (buffer.getNumChannels(), ChannelLevels::maxChannels);
    const int n = buffer.getNumSamples();
    rms.widenTo (channels);
    peak.widenTo (channels);

    const bool clear = buffer.hasBeenCleared();
    for (int c = 0; c < channels; ++c)
    {
        const auto measured = clear ? BlockLevels() : BlockLevels::measure (buffer.getReadPointer (c), n);
        rms.set (c, meterStep (rms.get (c), measured.rms));
        peak.set (c, meterStep (peak.get (c), measured.peak));
        measuredPeaks[(size_t) c] = measured.peak;
    }
    numMeasuredPeaks = channels;
}

void EffectProcessing::guardAgainstRunaway (juce::AudioBuffer<float>& buffer, int knownPeaks)
{
    if (buffer.hasBeenCleared())
        return;

    // A NaN fails the test as well as a sample beyond 20. A channel whose peak the meters took
    // of this very block is judged by it: the peak is the largest magnitude exactly, and a NaN
    // when the block has one.
    constexpr float limit = 20.0f;
    const int n = buffer.getNumSamples();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const bool within = c < knownPeaks ? measuredPeaks[(size_t) c] <= limit
                                           : BlockLevels::allWithin (buffer.getReadPointer (c), n, limit);
        if (! within)
            buffer.clear (c, 0, n);
    }
}

bool EffectProcessing::isFinite (const float* data, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    // A sample is an infinity or a NaN when its exponent bits are all set: four samples at a
    // time, in integer lanes.
    const __m128i exponent = _mm_set1_epi32 (0x7f800000);
    __m128i bad = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4)
    {
        const __m128i bits = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (data + i));
        bad = _mm_or_si128 (bad, _mm_cmpeq_epi32 (_mm_and_si128 (bits, exponent), exponent));
    }
    if (_mm_movemask_epi8 (bad) != 0)
        return false;
#endif
    for (; i < n; ++i)
        if (! std::isfinite (data[i]))
            return false;
    return true;
}

bool EffectProcessing::isFinite (const juce::AudioBuffer<float>& buffer, int knownPeaks) const noexcept
{
    if (buffer.hasBeenCleared())
        return true;
    // The meters' peak of a channel is finite exactly when all its samples are.
    const int n = buffer.getNumSamples();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (c < knownPeaks ? ! std::isfinite (measuredPeaks[(size_t) c]) : ! isFinite (buffer.getReadPointer (c), n))
            return false;
    return true;
}


//==============================================================================
void EffectProcessing::copyHostPosition()
{
    auto* head = owner.getPlayHead();
    if (head == nullptr)
        return;

    const auto host = head->getPosition();
    if (! host.hasValue())
        return;

    auto& shared = owner.ownTransport.position;

    if (const auto sig = host->getTimeSignature())
        shared.setTimeSignature (*sig);

    if (const auto bpm = host->getBpm())
        shared.setBpm (*bpm);
    else if (const auto stored = shared.getBpm())
        shared.setBpm (*stored);
    else
        shared.setBpm (120.0);

    shared.setIsPlaying (host->getIsPlaying());
    shared.setIsRecording (host->getIsRecording());
    shared.setIsLooping (host->getIsLooping());

    const double ppq = host->getPpqPosition().orFallback (lastPpqPosition);
    shared.setPpqPosition (ppq);
    shared.setPpqPositionOfLastBarStart (host->getPpqPositionOfLastBarStart().orFallback (0.0));

    shared.setFrameRate (host->getFrameRate());
    shared.setTimeInSeconds (host->getTimeInSeconds());
    shared.setTimeInSamples (host->getTimeInSamples());

    lastPpqPosition = ppq;
}

void EffectProcessing::advanceFreeRunningPosition (int numSamples)
{
    // Kept in double precision (and whole samples in 64 bits): a single-precision sum stops
    // counting exact samples after a few minutes and detunes the quarter-note steps after an
    // hour or two of free running.
    auto& shared = owner.ownTransport.position;
    const double rate = owner.getSampleRate();

    const juce::int64 samples = shared.getTimeInSamples().orFallback (0) + numSamples;
    const double start = shared.getPpqPosition().orFallback (0.0);
    lastPpqPosition = start;

    const double beatsPerSecond = shared.getBpm().hasValue() ? *shared.getBpm() / 60.0 : 2.0;
    const double ppq = rate > 0.0 ? start + (double) numSamples * beatsPerSecond / rate : start;

    shared.setTimeInSamples (samples);
    shared.setPpqPosition (ppq);
    shared.setIsPlaying (true);

    if (rate > 0.0)
        shared.setTimeInSeconds ((double) samples / rate);
}

//==============================================================================
void EffectProcessing::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    // Never prepared: audio and MIDI pass unchanged.
    if (owner.getSampleRate() == 0.0)
        return;

    const auto startTicks = juce::Time::getHighResolutionTicks();
    const int n = buffer.getNumSamples();
    if (n == 0)
        return;

    // Counted before anything below reads what a state load writes (see waitForBlocksBegunBefore).
    blocksBegun.fetch_add (1, std::memory_order_seq_cst);
    const juce::ScopeGuard ended { [this] { blocksEnded.fetch_add (1, std::memory_order_seq_cst); } };

    // Everything published for the audio thread (value objects, listener lists, parameter
    // arrays) stays alive until this callback returns.
    const handover::ReadScope readScope;

    // The input's meters also tell the checks below what the block's samples are: nothing
    // changes the buffer before they run.
    updateLevels (owner.audioNode.inputRms, owner.audioNode.inputPeak, buffer);
    const int inputPeaks = numMeasuredPeaks;

    if (owner.getPlayHead() == nullptr)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    if (owner.isMasterProcessor())
    {
        // Whether a preset is current already is asked on the message thread: the metadata
        // tree is the message thread's.
        if (owner.getLoadDefaultPreset() && ! owner.isLoading() && ! owner.isSaving() && owner.askForDefaultPreset())
            owner.postToMessageThread (InternalPlugin::mailLoadDefaultPreset);

        owner.ownTransport.applyRequests();
        if (followHost.load (std::memory_order_relaxed))
            copyHostPosition();
        else
            advanceFreeRunningPosition (n);

        owner.ownTransport.publish();
    }

    // While a state loads, the load-save thread writes what MIDI learn, the automators and the
    // modulation read (ranges, mappings, automators, oscillators): none of them runs, and the
    // block stays silent.
    if (owner.isLoading() || owner.isSaving())
    {
        midi.clear();
        if (! owner.audioNode.nodeBuffer.hasBeenCleared())
            owner.audioNode.nodeBuffer.clear();
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    // The effect gets the incoming events unchanged; the host gets back only what lies in
    // the block.
    effectMidi.clear();
    effectMidi.addEvents (midi, 0, -1, 0);
    processMidiAndAutomation (n, effectMidi);
    midi.clear();

    if (owner.isMasterProcessor())
        guardAgainstRunaway (buffer, inputPeaks);

    // An effect given a block with a sample that is no number (or is infinite) runs on silence
    // instead and gives silence, so that nothing inside it is left holding the bad value.
    const bool badInput = ! owner.isMasterProcessor() && ! isFinite (buffer, inputPeaks);
    if (badInput)
        buffer.clear();

    // Only the master mixes its dry signal back in (below).
    if (owner.isMasterProcessor())
        copyBlock (dryCopy, buffer);

    owner.processBlock_internal (buffer, effectMidi);

    if (badInput)
        buffer.clear();

    if (owner.isMasterProcessor())
    {
        guardAgainstRunaway (buffer, 0);
        owner.masterDryDelay.process (dryCopy, n);
        mixToBuffer (buffer);
    }

    midi.addEvents (effectMidi, 0, n, 0);

    // Output MIDI activity, by the same law as the input's.
    {
        float x = 0.0f;
        for (const auto meta : midi)
        {
            const float v = midiActivity (meta);
            if (v >= 0.0f)
                x = v;
        }
        if (midi.isEmpty())
        {
            if (midiOutLevel > 0.0f)
            {
                midiOutLevel *= 0.9f;
                if (midiOutLevel < 0.1f)
                    midiOutLevel = 0.0f;
            }
        }
        else
        {
            midiOutLevel = x > midiOutLevel ? x : 0.9f * midiOutLevel + 0.1f * x;
            if (midiOutLevel < 0.05f)
                midiOutLevel = 0.0f;
        }
    }

    updateLevels (owner.audioNode.outputRms, owner.audioNode.outputPeak, buffer);

    const double rate = owner.getSampleRate();
    if (n > 64 && rate > 0.0)
    {
        const double elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
        cpuLoad.store ((float) (elapsed / ((double) n / rate)));
    }
}

//==============================================================================
int EffectProcessing::programChangeStep (int& lastProgram, int number) noexcept
{
    int step = 0;
    if (lastProgram != -1)
    {
        if (number > lastProgram && number <= lastProgram + 10)
            step = 1;
        else if (number < lastProgram && number >= lastProgram - 10)
            step = -1;
    }
    lastProgram = number;
    return step;
}

void EffectProcessing::waitForBlocksBegunBefore() const noexcept
{
    // One processor's blocks follow each other: once as many have ended as had begun, the one
    // running at the call (if any) is over.
    const auto begun = blocksBegun.load (std::memory_order_seq_cst);
    while (blocksEnded.load (std::memory_order_seq_cst) < begun)
        std::this_thread::yield();
}

void EffectProcessing::processMidiAndAutomation (int numSamples, juce::MidiBuffer& midi)
{
    // The registered parameters, walked in the array copy published now: one scope for the
    // whole step (nested in the callback's, where it costs nothing) instead of a scope for each
    // look-up of each parameter. An effect's parameter array is its own, read as it is.
    const handover::ReadScope readScope;
    auto registered = owner.params.published();
    registered.size = juce::jmin (registered.size, owner.numRegistered);

    if (midi.isEmpty())
    {
        if (midiInLevel > 0.0f)
        {
            midiInLevel *= 0.9f;
            if (midiInLevel < 0.1f)
                midiInLevel = 0.0f;
        }
    }
    else
    {
        float x = 0.0f;
        for (const auto meta : midi)
        {
            const float v = midiActivity (meta);
            if (v >= 0.0f)
                x = v;

            // Only short events are looked at further (and only they fit the recent-MIDI ring);
            // their messages keep their bytes inside.
            if (! owner.isMasterProcessor() || meta.numBytes > 3)
                continue;

            const auto message = meta.getMessage();
            if (message.isProgramChange())
            {
                const int step = programChangeStep (lastProgramChange, message.getProgramChangeNumber());
                if (step > 0)
                    owner.postToMessageThread (InternalPlugin::mailNextPreset);
                else if (step < 0)
                    owner.postToMessageThread (InternalPlugin::mailPreviousPreset);
            }

            recentMidi.add (message);
        }

        midiInLevel = x > midiInLevel ? x : 0.9f * midiInLevel + 0.1f * x;
        if (midiInLevel < 0.05f)
            midiInLevel = 0.0f;

        for (auto* p : registered)
            if (p != nullptr)
                p->processMidi (midi, learnScratch, juce::String(), p->getValue());
        learnScratch.clear();
    }

    for (auto* p : registered)
    {
        if (p != nullptr)
        {
            runAutomatorStep (*p, numSamples);
            runModulationStep (*p, numSamples);
        }
    }
}

//==============================================================================
void EffectProcessing::mixToBuffer (juce::AudioBuffer<float>& buffer)
{
    if (owner.isLoading() || owner.isSaving() || dryCopy.getNumChannels() == 0)
        return;

    float wet = InternalPlugin::valueOf (owner.mixParam) / 100.0f;
    if (InternalPlugin::valueOf (owner.enabledParam) == 0.0f)
        wet = 0.0f;

    const float prev = mixSmoother.getCurrentValue();
    mixSmoother.setCurrentAndTargetValue (wet);

    const int n = juce::jmin (buffer.getNumSamples(), dryCopy.getNumSamples());
    const int channels = juce::jmin (buffer.getNumChannels(), dryCopy.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        buffer.applyGainRamp (c, 0, n, prev, wet);
        buffer.addFromWithRamp (c, 0, dryCopy.getReadPointer (c), n, 1.0f - prev, 1.0f - wet);
    }

    owner.audioNode.calculateCurrentVolume();
    owner.audioNode.applyCurrentVolumeTo (buffer);
}

//==============================================================================
void EffectProcessing::runAutomatorStep (MidiParam& p, int numSamples)
{
    if (p.isAutomating())
        p.automator->runAutomationBlock (numSamples);
}

void EffectProcessing::runModulationStep (MidiParam& p, int numSamples)
{
    p.advanceModRamp (numSamples);
}
