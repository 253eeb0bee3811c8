#pragma once

#include <JuceHeader.h>

#include "framework/InternalPlugin.h"
#include "params/LockFreeQueue.h"
#include "ui/ChannelLevels.h"

#include <array>
#include <memory>

/** The whole rack as one audio effect: the processor the host instantiates.

    On top of the effect framework it holds the rack's 14 host parameters (in the order of
    Parameter), the eight control points of the XY pad, the automation record loop, the queue
    that paces the pad view and the buffer the block is processed in. It is the master
    processor and owns the effects chain. */
class BrimvaleProcessor : public InternalPlugin
{
public:
    /** The parameter index: the order of the host, of links and of the scene. */
    enum Parameter
    {
        inputGainIndex = 0,
        mixIndex = 1,
        engageIndex = 2,
        xIndex = 3,
        yIndex = 4,
        firstControlIndex = 5, // "Control 1" .. "Control 8" are 5 .. 12
        lastControlIndex = 12,
        recAutoIndex = 13,
        numParameters = 14
    };

    static constexpr int numControlPoints = 8;
    static constexpr int numRecordSteps = 100;
    /** The most slots a scene holds. */
    static constexpr int maxSceneSlots = 12;
    /** The slot parameters a control point can address (the control index gives each slot 50). */
    static constexpr int maxSlotParameters = 50;

    /** One control point of the XY pad: which slot parameter it drives and how the pad
        position turns into its value. Point i drives processor parameter i + 5. */
    struct ControlPoint
    {
        bool enabled = false;
        int plugIndex = 0;
        int paramIndex = 0;
        float start_x = 0.0f;
        float start_y = 0.0f;
        float end_x = 0.5f;
        float end_y = 0.5f;
        bool radial = true;
        bool invert = false;

        /** The record point i starts with. */
        static ControlPoint defaultFor (int i);
    };

    BrimvaleProcessor();
    ~BrimvaleProcessor() override;

    //==========================================================================
    const juce::String getName() const override { return "Brimvale"; }
    /** The rack's one program is the preset it opens with; hosts list it under this name (an
        LV2 host reads it from the bundle's presets). */
    const juce::String getProgramName (int index) override { return index == 0 ? getDefaultPresetName() : juce::String(); }
    void releaseResources() override {}
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    /** An offline render of the rack is one of every slot: internal effects take the mode at
        their next block, hosted plug-ins when they are next prepared. Any thread (the host's
        audio thread among them). */
    void setNonRealtime (bool offline) noexcept override;

protected:
    /** A host may delete the rack on a thread of its own while the message thread delivers a
        change of the chain to it: the rack stops listening to its chain, holding the message
        thread, before any of its destructors runs. */
    void detachMessageThreadCallbacks() override;

public:
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    void parameterGestureChanged (int index, bool starting) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==========================================================================
    // XY morph
    /** The normalised value control point `point` gives its control parameter at the pad's
        current position, swept across the control parameter's current range. */
    float calculate_CP_Value (int point);
    /** Makes control parameter `parameter` (5..12) drive parameter `index` of the slot its
        point names, and tells hosts the value the control takes with it; -1 does nothing.
        Message thread. */
    void linkControlToParam (Parameter parameter, int index);

    /** Message thread: reports the sum of the slots' latencies to the host and delays every dry
        path of the rack by as much (each slot's, the chain's and the rack's own mix). */
    void updateLatency();
    /** Message thread: what a change of the chain asks for: the latency updated, and every
        control value linked again to the slot parameter its point names, keeping its colour. */
    void followChain();

    /** The record loop's clear command: every step back to Engage 0, X and Y 0.5. */
    void clearRecordLoop();

    /** The chain; created when the processor has none yet. */
    EffectsHost& chain();

    MidiParam* parameter (int index) { return getControlParameter (index); }

    //==========================================================================
    // The arithmetic behind the morph, the loop and the scene (no processor state)
    /** The influence 0..1 of a point at pad position (x, y) in pad coordinates (y grows
        downwards): 1 at the start, falling to 0 at the point's length, inverted when asked.
        A point whose start and end coincide gives 1 exactly at its start and 0 elsewhere;
        a position or point that is not finite gives 0. */
    static float pointInfluence (const ControlPoint& point, float x, float y);

    /** v (0..1) mapped into the block's current range, limited to its full range and mapped
        back to 0..1 through the full range. */
    static float sweepAcrossCurrentRange (float v, const ParameterValueObject::QProps& block);

    /** The loop step a musical position falls in. */
    struct LoopStep
    {
        int index = 0;         // 0 .. 98
        float fraction = 0.0f; // 0 .. 1 towards step index + 1
    };
    /** The step for a time signature num/den, a position in quarter notes and a loop length
        in bars. A signature that gives no loop length (none at all, or a denominator below 4)
        stays at step 0. */
    static LoopStep loopStepFor (int numerator, int denominator, double ppq, int loopBars);

    /** A block as text: each byte as two lower-case hex digits, bytes separated by a blank. */
    static juce::String toHexText (const juce::MemoryBlock& block);

    /** Writes a point's ten scene properties (colour as lower-case ARGB hex). */
    static void writeControlPoint (juce::ValueTree node, const ControlPoint& point, juce::Colour colour);
    /** Reads them back into point and colour, keeping current values where a property is
        missing: coordinates that are not finite become those of fallback, then every
        coordinate is limited to 0..1; the slot index is limited to the scene's slots and the
        parameter index to what a slot can address. */
    static void readControlPoint (const juce::ValueTree& node, ControlPoint& point, juce::Colour& colour,
                                  const ControlPoint& fallback);

    //==========================================================================
    // Members
    juce::Array<float> recordedX, recordedY, recordedEngage;
    int loopBars = 2;
    LockFreeQueue padQueue;
    int scopePhase = 0;
    juce::OwnedArray<ControlPoint> controlPoints;
    juce::AudioBuffer<float> workBuffer;

    /** The output levels of the first slots (processed audio before it is mixed into the
        chain), per channel, read by the slot meters without a lock. */
    struct SlotLevels
    {
        ChannelLevels outputRms, outputPeak;
    };
    std::array<SlotLevels, maxSceneSlots> slotLevels;

    /** Set by the first editor of the process, which sends the usage report. */
    static inline bool pinged = false;

private:
    void runRecordLoop();
    void engageChanged (float value);
    void padMoved();
    /** Engage's and the pad's reactions: at once on the message thread; from the audio thread
        (host automation, the record loop) through the mailbox, one waiting of each kind. */
    enum RackMail
    {
        mailEngageChanged = firstSubclassMail,
        mailPadMoved
    };
    void reactFromAnyThread (RackMail kind);
    void handleMailboxEntry (int kind) override;
    void setControlGestures (bool starting, bool enabledPointsOnly);
    static float normalisedOf (MidiParam& p) { return p.getValue(); }

    std::unique_ptr<EffectsHost> ownedChain;
    // The normalised Engage and Rec Auto values the processor last reacted to (or a state load
    // restored).
    std::atomic<float> lastEngage { 0.0f }, lastRecAuto { 0.0f };
    std::atomic<bool> engageReactionPending { false }, padReactionPending { false };
    juce::AudioPlayHead* storedPlayHead = nullptr;
    juce::MidiBuffer slotMidi, plugMidi, chainMidi;

    JUCE_DECLARE_NON_COPYABLE (BrimvaleProcessor)
};
