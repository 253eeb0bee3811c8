#pragma once

#include <JuceHeader.h>

class MidiParam;
class ObjectWithParamArray;

/** What a chain slot needs of an internal effect: building one from its type number, the
    effect's own switch, mix and live parameters, its parameter array and change broadcaster,
    stopping its background work before it is deleted, and its default preset.

    The process's bridge reaches the effect framework's InternalPlugin and its factory; tests
    may install their own stand-ins. */
class NativeEffectBridge
{
public:
    virtual ~NativeEffectBridge() = default;

    /** The parts of an internal effect a slot links to; all null for anything else. */
    struct Parts
    {
        MidiParam* enabled = nullptr;
        MidiParam* mix = nullptr;
        MidiParam* live = nullptr;
        ObjectWithParamArray* params = nullptr;
        juce::ChangeBroadcaster* broadcaster = nullptr;

        bool isValid() const noexcept { return params != nullptr; }
    };

    /** A new internal effect of that type (owned by the caller), or null. */
    virtual juce::AudioPluginInstance* create (int type) = 0;
    virtual Parts partsOf (juce::AudioPluginInstance& effect) = 0;
    /** Stops the effect's load-save work and waits for it; called before the effect is deleted,
        with no lock of the slot held. */
    virtual void stopBackgroundWork (juce::AudioPluginInstance& effect) = 0;
    /** Whether a fresh choice of the effect loads its default preset. */
    virtual bool loadsDefaultPreset (juce::AudioPluginInstance& effect) = 0;
    virtual void loadDefaultPreset (juce::AudioPluginInstance& effect) = 0;

    /** The process's bridge. */
    static NativeEffectBridge& get();
    /** Replaces the process's bridge (null restores the framework's); returns the previous one.
        Message thread, while no slot is loading. */
    static NativeEffectBridge* install (NativeEffectBridge* bridge);
};
