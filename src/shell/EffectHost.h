#pragma once

#include <JuceHeader.h>

#include "framework/DryDelayLine.h"
#include "params/MidiParam.h"
#include "params/ObjectWithParamArray.h"
#include "services/MySharedData.h"
#include "shell/PluginEffects.h"

/** The chain of effect slots of the master processor, in chain order, with the chain-wide
    "FX Mix" and "FX Enable" parameters, the smoother of the chain's wet level and the buffer
    that keeps the chain's dry input.

    Slots are only appended (addEffect), never removed, inserted or reordered, so a slot's
    position is its number everywhere. The audio thread walks the slots without a lock of the
    host: room for maxSlots slots is reserved at construction, and a slot is appended under the
    processor's callback lock when the owner has handed it over (setCallbackLock), so the array
    never moves under the chain run. */
class EffectsHost : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public ObjectWithParamArray
{
public:
    EffectsHost();
    ~EffectsHost() override;

    /** The most slots a stored scene holds. */
    static constexpr int maxSlots = 12;

    /** Slot parameter i of slot s is addressed from outside as 2000 + 50 s + i. */
    static constexpr int firstControlIndex = 2000;
    static constexpr int controlsPerSlot = 50;

    /** Slot parameter of a control index; null when the slot or the parameter does not exist. */
    MidiParam* getControlParameter (int index) override;
    /** "hmmm" for any index of a slot without a plug-in; the parameter's name otherwise; empty
        when the slot or the parameter does not exist. */
    juce::String getControlParameterName (int index) override;

    virtual juce::Array<int> getListOfControls() { return {}; }
    virtual juce::Component* createCustomControl (int) { return nullptr; }
    virtual void focus() {}
    virtual juce::Array<juce::Component*> buildUIArray() { return {}; }

    /** Re-broadcasts every slot's change message. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Appends one slot (message thread or load-save thread). Nothing when the calling thread
        has been asked to stop and so cannot take the message-manager lock. */
    void addEffect();

    /** The processor's callback lock, taken around every append (the owner sets it once). */
    void setCallbackLock (const juce::CriticalSection* lock) noexcept { callbackLock = lock; }

    //==========================================================================
    // What the rack that owns the chain hands to its slots
    /** The rack's transport, which every slot's plug-in gets as its play head (the owner sets
        it once); the process-wide one while there is no owner. */
    void setRackTransport (CustomPlayHead* t) noexcept { rackTransport = t; }
    CustomPlayHead& getRackTransport() const noexcept { return rackTransport != nullptr ? *rackTransport : sharedData->playHead; }
    /** The rate and block size the rack was prepared with; slots are prepared with them. */
    void setProcessingSpec (double sampleRate, int blockSize) noexcept;
    /** The rack's rate; the shared one while the rack has not been prepared, 44100 while
        nothing has. */
    double getSampleRate() const noexcept;
    /** The rack's block size, likewise (512 while nothing has been prepared). */
    int getBlockSize() const noexcept;
    /** Whether the host renders the rack offline; every slot's plug-in is told the same. */
    void setNonRealtime (bool offline) noexcept;
    bool isNonRealtime() const noexcept;

    int getNumSlots() const noexcept { return slots.size(); }
    /** Slot s, or null (any thread; no reference count is touched). */
    PluginReferencer* getSlot (int s) const noexcept { return juce::isPositiveAndBelow (s, slots.size()) ? slots.getObjectPointerUnchecked (s) : nullptr; }

    /** How many hosts the process has constructed. */
    static int effectsHostCount;

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::Value displayName;
    juce::ValueTree uiState { "UIState" };
    MidiParam fxMix;
    MidiParam fxEnable;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> chainMix;
    juce::AudioBuffer<float> dryBuffer;
    /** The chain's dry signal, delayed by the sum of the slots' latencies before the chain's
        master mix (and the whole signal, while the chain does not run). */
    DryDelayLine chainDryDelay;
    juce::String chainName;
    juce::ReferenceCountedArray<PluginReferencer> slots;

private:
    /** The slot and parameter a control index addresses; false when below the first index. */
    static bool decode (int index, int& slot, int& param) noexcept;

    const juce::CriticalSection* callbackLock = nullptr;
    CustomPlayHead* rackTransport = nullptr;
    std::atomic<double> rackSampleRate { 0.0 };
    std::atomic<int> rackBlockSize { 0 };
    std::atomic<bool> rackNonRealtime { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsHost)
    JUCE_DECLARE_NON_COPYABLE (EffectsHost)
};
