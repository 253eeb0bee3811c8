// The processor calls of InternalPlugin that the processing wrapper serves, and the mailbox
// through which the audio thread asks the message thread for work.
#include "framework/InternalPlugin.h"

//==============================================================================
void InternalPlugin::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    processing.prepare (sampleRate, samplesPerBlock);
}

void InternalPlugin::handContextToParams()
{
    const double rate = getSampleRate();
    const auto* automation = &getTransport().automation;
    for (auto* p : params)
        if (p != nullptr)
            p->setProcessingContext (rate, automation);
}

void InternalPlugin::prepareToPlayFromSharedSetup()
{
    // The shared rate is the host's once the master is prepared; 44100 only stands in while
    // nothing has been prepared yet (a floor would detune effects at 22.05 or 32 kHz).
    const double sharedRate = sharedData->getSampleRate();
    const int sharedBlock = sharedData->getBlockSize();
    const double rate = sharedRate > 0.0 ? sharedRate : 44100.0;
    const int block = sharedBlock > 0 ? sharedBlock : 512;
    prepareToPlay (rate, block);
}

bool InternalPlugin::postToMessageThread (int kind) noexcept
{
    return mailbox->post (selfReference(), kind);
}

void InternalPlugin::changeMessageFromAnyThread() noexcept
{
    if (MessageThreadMailbox::isMessageThread())
    {
        sendChangeMessage();
        return;
    }
    if (! changeMessagePending.exchange (true))
        if (! postToMessageThread (mailChangeMessage))
            changeMessagePending = false;
}

void InternalPlugin::reportLatencyFromAnyThread (int samples) noexcept
{
    pendingLatency.store (samples);
    if (MessageThreadMailbox::isMessageThread())
        setLatencySamples (samples);
    else
        postToMessageThread (mailLatencyChanged);
}

void InternalPlugin::handleMailboxEntry (int kind)
{
    switch (kind)
    {
        case mailLoadDefaultPreset:
            // Asked for by the first block; a preset that became current meanwhile stays, and
            // so does a state restored meanwhile (whatever its preset's name).
            if (presetSession.isDefaultPresetStillWanted() && getCurrentPresetName().isEmpty())
                loadPreset (getDefaultPresetName());
            break;
        case mailNextPreset:
            nextPreset();
            break;
        case mailPreviousPreset:
            prevPreset();
            break;
        case mailLatencyChanged:
            setLatencySamples (pendingLatency.load());
            break;
        case mailMarkDirty:
        {
            auto& loadSave = *loadSaveThread;
            loadSave.dirtyMarkPending = false;
            // A state load or save that began after the change was asked for decides the mark.
            const bool sameGeneration = loadSave.dirtyMarkGeneration.load() == loadSave.loadSaveGeneration.load();
            if (sameGeneration && ! isLoading() && ! isSaving() && ! isDirty())
                setDirty (true);
            break;
        }
        case mailChangeMessage:
            changeMessagePending = false;
            sendChangeMessage();
            break;
        case mailFavouritesRead:
        {
            settings.takeFavouritesRead();
            sendChangeMessage();
            break;
        }
        default:
            break;
    }
}

//==============================================================================
void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processing.process (buffer, midi);
}

int InternalPlugin::programChangeStep (int& lastProgram, int number) noexcept
{
    return EffectProcessing::programChangeStep (lastProgram, number);
}

void InternalPlugin::processMidiAndAutomation (int numSamples, juce::MidiBuffer& midi)
{
    processing.processMidiAndAutomation (numSamples, midi);
}

void InternalPlugin::mixToBuffer (juce::AudioBuffer<float>& buffer)
{
    processing.mixToBuffer (buffer);
}

void InternalPlugin::keepDryCopy (const juce::AudioBuffer<float>& block)
{
    processing.keepDryCopy (block);
}
