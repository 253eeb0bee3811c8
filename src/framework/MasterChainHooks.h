#pragma once

#include <JuceHeader.h>
#include <functional>

class CustomPlayHead;
class EffectsHost;
class MidiParam;

/** Where the base of the internal effects reaches what the shell builds for the master
    processor: the chain of effect slots the master owns, and the windows of hosted plug-ins.

    The shell sets every hook once, from a static initialiser in the chain's own source, before
    any processor becomes the master (installHooks in shell/MasterChain). While they are unset
    a processor gets no chain and has no windows to close. Message thread. */
struct MasterChainHooks
{
    /** A new chain with no slots that takes the given callback lock around its slot changes and
        hands the rack's own transport to the plug-ins it loads. */
    std::function<EffectsHost*(const juce::CriticalSection& callbackLock, CustomPlayHead& rackTransport)> createChain;
    /** Deletes a chain that createChain made. */
    std::function<void (EffectsHost*)> deleteChain;
    /** The chain's change messages (a slot changed what it holds). */
    std::function<juce::ChangeBroadcaster&(EffectsHost&)> broadcasterOf;
    /** Names the master's new chain and fills it up to its first four slots. */
    std::function<void (EffectsHost&)> setUpMasterChain;
    /** A parameter's name, prefixed with the name of the plug-in in each of the first four slots
        whose parameters include it. */
    std::function<juce::String (EffectsHost&, MidiParam*, const juce::String& name)> nameParameter;
    /** Loads a plug-in into the first slot that holds none, or else into a new last slot. */
    std::function<void (EffectsHost&, juce::PluginDescription&)> loadIntoChain;
    /** Prepares the chain's slots at the rack's sample rate and block size. */
    std::function<void (EffectsHost&, double sampleRate, int blockSize)> setProcessingSpec;
    /** Hands the play head to the plug-in of every slot. */
    std::function<void (EffectsHost&, juce::AudioPlayHead&)> followPlayHead;
    /** Deletes the window of every hosted plug-in and every floating panel on the desktop. */
    std::function<void()> closePluginWindows;

    /** The one set of hooks of the process. */
    static MasterChainHooks& get();
};
