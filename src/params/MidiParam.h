#pragma once

#include "params/AutomatorLink.h"
#include "params/MidiLearner.h"
#include "params/ParameterValueObject.h"

#include <JuceHeader.h>
#include <atomic>
#include <memory>

/** Set by the effect framework when the host synchronises automation itself (Bitwig Studio):
    parameters then begin host gestures from the shared gesture switch and end them 100 ms after
    their last change, instead of calling the host directly. */
extern std::atomic<bool> DawSupportsSyncAutomation;

/** The one parameter type: a host-automatable ranged parameter, a MIDI-learnable control, and a
    listener of the shared ParameterValueObject that holds its value, ranges and quantisation.
    Several MidiParams may share one value object (they are linked): moving one moves all, and
    each tells its own host and its own editor.

    Every change goes through updateValue, from any thread. Off the message thread it writes
    atomics only: host notifications, host gestures, change messages and the write of the
    parameter's state node are handed to the message thread (through the lock-free mailbox,
    guarded by weak references). The value object is read under the audio-thread hand-over
    (see AudioThreadHandover.h). */
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  public juce::Timer
{
public:
    /** A parameter with its own new value object whose unquantised full and current ranges are
        range; host id id (version hint 828). */
    MidiParam (juce::String id, juce::NormalisableRange<float> range);
    /** A linked copy of other: same id and display name, sharing its value object. */
    MidiParam (MidiParam& other);
    /** A linked parameter under a new id (other's when empty), sharing other's value object and
        its save scope. */
    MidiParam (juce::String id, MidiParam& other);
    ~MidiParam() override;

    /** The learner's display name and inversion flag (the framework's own fields of the same
        names are not the parameter's). */
    using MidiLearner::name;
    using MidiLearner::inverted;

    //==============================================================================
    /** The one way the system sets a parameter: normalised (host view, inversion applied) through
        the active block's ranges and quantisation into the value object, the automator's base
        or the modulation base. notify tells the host and sends a change message. A value that is
        not finite is ignored. */
    void updateValue (float normalised, bool notify, double time);

    /** The host's write (its wrappers call this): ignored while host writes are held. */
    void setValue (float newValue) override;
    float getValue() const override;
    /** The automator's base value while automating, otherwise getValue(). */
    float getAutomationBaseValue() const;

    /** Tells the host and the parameter's listeners of getValue(), later, on the message thread.
        While a notification waits, further requests join it. */
    void notifyHost();

    /** Sets the shared enable switch (at once on the message thread, shortly after from any
        other thread) and sends a change message. */
    void setEnabled (bool on);
    bool isEnabled() const;

    void startGesture();
    void endGesture();

    bool isAutomating() const noexcept { return automator != nullptr && automator->isRunningFor (this); }
    bool isModulating() const noexcept { return modBase.load() != -1.0f; }
    bool isRegistered() const noexcept { return getParameterIndex() != -1; }

    ParameterValueObject* getValueObject() const noexcept { return valueObject.get(); }
    /** The value in the parameter's own units (0 without a value object). */
    float getCurrentValue() const noexcept { return valueObject != nullptr ? valueObject->getValue() : 0.0f; }

    //==============================================================================
    // Ranges as the system uses them
    /** The full range of the value the parameter holds now (a linked parameter's own). */
    const juce::NormalisableRange<float>& getValueRange() const noexcept;
    /** Between a number in the units of the value held now and 0..1 (limited, snapped to its
        full range). These hide RangedAudioParameter's forms on purpose: those go through
        getNormalisableRange, the range declared to hosts, and are what host formats call. */
    float convertTo0to1 (float v) const noexcept;
    float convertFrom0to1 (float normalised) const noexcept;
    /** Fixes the range hosts are told to the one the parameter has now. Called once by the
        processor that registers the parameter, before any host sees it; later calls change
        nothing. */
    void declareHostRange() noexcept;

    //==============================================================================
    // Links, ranges and modulation
    void linkToParam (MidiParam* other, bool copyName, bool unused = false);
    void setParam (ParameterValueObject* v);
    void setRange (float min, float max);
    void setUnits (const juce::String& u);
    void setQProps (QuantizeType type, juce::NormalisableRange<float> range, int keySelectable, bool unused = false);
    void setQKey (int key);
    void setMod (float amount);
    void endMod (bool ramp);
    /** The effect framework's once-per-block step of the modulation ramp (audio thread). */
    void advanceModRamp (int numSamples);

    /** While one is alive on a thread, the values parameters take on that thread are not
        reported to the host: a read of the stored settings restores values, it is no edit, and
        a report arriving late (on the plug-in's own message thread) could meet a host that is
        setting the instance up or tearing it down. The host reads the values when it asks. */
    /** Stops every mailbox entry and posted call still waiting for this parameter: its
        processor calls it, in a MessageThreadMailbox::DeliveryPause, as its destruction
        begins, before the parameters themselves go. */
    void stopMailboxDelivery() noexcept { masterReference.clear(); }

    struct ScopedHostReportsHeld
    {
        ScopedHostReportsHeld() noexcept;
        ~ScopedHostReportsHeld() noexcept;
        bool previous;
    };

    /** The sample rate a parameter without a processor of its own uses for the modulation
        ramp's length (0 before anything sets it). */
    static void setProcessSampleRate (double sampleRate) noexcept;
    static double getProcessSampleRate() noexcept;

    /** What the processor that owns the parameter hands it when it is prepared or moves to
        another rack: its sample rate (0: none, the process-wide rate is used) and the transport
        its automator follows (null: the process-wide one). Any thread. */
    void setProcessingContext (double sampleRate, const AutomationTransport* transport) noexcept;
    /** The owner's sample rate, or the process-wide one while the owner has given none. */
    double getSampleRate() const noexcept;
    const AutomationTransport* getAutomationTransport() const noexcept { return automationTransport.load (std::memory_order_acquire); }

    //==============================================================================
    // Scene and settings nodes (defined with the parameter's state code)
    /** Writes the parameter's scene node (ranges, units, quantisation, value, automator) under tree. */
    void saveScene (juce::ValueTree tree);
    /** Restores the parameter from its scene node under tree (created when missing). */
    void loadScene (juce::ValueTree tree);
    /** Reads the parameter's node of the per-effect settings tree: MIDI map, inversion and, for
        save scopes 1 and 2, the scene kept there. */
    void loadSettings (juce::ValueTree settings);

    /** A change message from any thread (the automator's step runs on the audio thread). */
    using MidiLearner::sendChangeMessageFromAnyThread;

    //==============================================================================
    // MidiLearner
    void onMidiMatched (float value, double time) override;
    int getMidiValue() override;

    // juce::Timer
    void timerCallback() override;

    // juce::AudioProcessorParameter
    juce::String getName (int maximumStringLength) const override;
    /** The default hosts reset the parameter to, normalised: the value object's stored
        default, unless setHostDefault gave one. */
    float getDefaultValue() const override;
    /** For a parameter whose stored default is a linear position on a skewed range (which an
        editor's reset turns into the skewed position): the normalised position hosts get. */
    void setHostDefault (float normalised) noexcept { hostDefault.store (juce::jlimit (0.0f, 1.0f, normalised)); }
    /** The range hosts were told: the one the parameter had when its processor registered it
        (declareHostRange), whatever it is linked to or how its range is edited later. A host
        format that converts a host's number through this range (LV2) stays on the scale it
        declared; the value the host moves is the normalised one, which drives whatever the
        parameter holds. Before registration: the range of the value held now. */
    const juce::NormalisableRange<float>& getNormalisableRange() const override;
    float getValueForText (const juce::String& text) const override;
    juce::String getLabel() const override;
    bool isDiscrete() const override { return false; }
    bool isBoolean() const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return meta; }
    juce::String getCurrentValueAsText() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    bool isOrientationInverted() const override { return MidiLearner::inverted; }

    // ParameterValueObject::Listener, juce::Value::Listener
    void PVO_Changed (ParameterValueObject& v) override;
    void valueChanged (juce::Value& v) override;

    //==============================================================================
    /** The parameter's state node: its value as the host sees it, and the scene node of the
        last load. Only the message thread touches it: writes from other threads and the nodes
        that loads on the load-save thread read are handed to it (see adoptStateNode). */
    juce::ValueTree paramState { "paramState" };
    /** The shared value object, replaced by links (message thread or load-save thread) while
        the audio thread reads it: the old one is released through the audio-thread hand-over. */
    handover::SharedRef<ParameterValueObject> valueObject;
    std::atomic<float> modBase { -1.0f };
    bool meta = false;
    float modDepth = 0.5f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> modRamp { 0.0f };
    int modRampLength = 0;
    std::atomic<bool> modEnding { false };
    int saveScope = 0;
    /** The automator, attached from the message thread or a load while blocks read it. */
    AutomatorSlot automator;
    std::atomic<juce::uint32> lastChangeMs { std::numeric_limits<juce::uint32>::max() };
    int midiMode = 0;

    /** How an editor formats the value (":1" for a ratio, "1/" for a reciprocal); empty by default. */
    juce::String displayFormat;
    /** Set by the processor that registered the parameter while it restores a state: a host
        write arriving meanwhile was made against the state being replaced (and, for a linked
        control, against the slot parameter it drove then), so it is dropped. */
    std::atomic<bool> hostWritesHeld { false };
    /** Set by an effect that modulates this parameter from its audio thread every block: the
        modulated value is then written without notifications or change messages (nothing is
        posted to the message thread). Hosts see the base value anyway (getValue()); the audio
        readers of the value object see the modulated one; editors repaint on their own timers. */
    bool quietModulation = false;
    /** A switch whose two states are both modes: its off state is coloured like an on state. */
    bool isTwoWaySwitch = false;

private:
    juce::NormalisableRange<float> hostRange;
    std::atomic<float> hostDefault { -1.0f };
    std::atomic<bool> hostRangeDeclared { false };
    std::atomic<double> ownerSampleRate { 0.0 };
    std::atomic<const AutomationTransport*> automationTransport { nullptr };

protected:
    enum ParamMail
    {
        mailHostNotify = 100,
        mailStartGesture = 101,
        mailEndGesture = 102,
        mailEnable = 103,
        mailDisable = 104,
        mailWriteState = 105,
        mailAdoptState = 106
    };

    void handleMailboxEntry (int kind) override;

private:
    void attachTo (ParameterValueObject* v);
    void detach();
    void applyModulatedValue();
    void writeStateNodeFromAnyThread();
    /** Makes fresh (a node no other thread holds) the state node: at once on the message
        thread, otherwise handed over to it. A node handed over and not yet taken is replaced. */
    void adoptStateNode (juce::ValueTree fresh);
    /** Message thread: the node handed over last, if any, becomes the state node. */
    void takeHandedOverStateNode();
    void syncGestureChanged();
    /** Sets the modulation base (normalised; -1 for none) and tells the value object, whose
        other linked parameters then save the base instead of the moving value. */
    void storeModBase (float normalised) noexcept;
    float fullRangeValueFor (float normalised) const;

    /** Holds a value back that arrived while a writer changed the ranges (see
        ParameterValueObject::RangeWrite); applied when the writer ends. */
    void holdBack (float normalised, bool notify) noexcept;
    void applyHeldBackValue();

    std::atomic<float> heldBackValue { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<bool> heldBackNotify { false };
    /** The last normalised value read through consistent ranges: what getValue answers while a
        writer changes them. */
    mutable std::atomic<float> lastConsistentValue { 0.0f };
    std::atomic<bool> hostNotifyPending { false };
    std::atomic<bool> stateWritePending { false };
    /** A state node handed to the message thread by a load on another thread (owned here). */
    std::atomic<juce::ValueTree*> handedOverState { nullptr };
    bool syncGestureOpen = false;
    juce::SpinLock modLock;

    MidiParam& operator= (const MidiParam&) = delete;
};
