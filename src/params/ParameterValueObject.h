#pragma once

#include "params/AudioThreadHandover.h"
#include "params/Quantization.h"

#include <JuceHeader.h>
#include <atomic>
#include <limits>

/** The value that one or more linked parameters share: one float in the parameter's own units,
    the three range blocks (unquantised, beat, pitch) with the active one, the units text, the
    look the controls give the parameter, the enable and gesture switches and the listeners.

    The value is an atomic, written on the audio thread and the message thread; listeners are
    called synchronously on whichever thread made the change. The listener list is published
    through the audio-thread hand-over: adding or removing a listener replaces the whole list,
    so a notification running on the audio thread walks a list that stays alive.

    Ranges, units and quantisation are plain fields guarded by a reader count and a writer
    count. Every change of them after set-up (an editor on the message thread, a state load on
    the load-save thread) runs inside a RangeWrite, which waits until the readers at work have
    left and keeps new ones out until it ends. Readers that may run beside a writer (the audio
    thread, host automation) open a RangeRead, which never waits: while a writer works it
    reports the ranges inconsistent and the reader falls back (a parameter holds a host value
    back and applies it when the writer ends; see MidiParam). */
class ParameterValueObject : public juce::ReferenceCountedObject,
                             public juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    /** One quantisation block. */
    struct QProps
    {
        bool isSet = false;
        juce::NormalisableRange<float> fullRange { 0.0f, 1.0f };
        juce::NormalisableRange<float> currentRange { 0.0f, 1.0f };
        int key = 0;
        bool keySelectable = false;
        juce::String units;
        float defaultValue = 0.0f; // normalised
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void PVO_Changed (ParameterValueObject& changed) = 0;
    };

    ParameterValueObject();
    ~ParameterValueObject() override;

    //==============================================================================
    /** Stores v (magnitudes up to 1e-8 as 0), stamps the change time and tells every listener,
        the last added first. An equal value, or one that is not finite, changes nothing. */
    void setValue (float v);
    /** Stores v as setValue does, but stamps nothing and tells no listener: for a value that an
        effect moves on its audio thread every block (a modulation), which its readers take from
        getValue() when they need it. */
    void setValueWithoutNotifying (float v);
    /** The two halves of setValue, for a caller that stores inside a RangeRead (so that a
        writer changing the ranges next finds the value stored and can limit it) and tells the
        listeners once out of it: storeValue stores v as setValue does and returns whether the
        value changed; announceValueChange then stamps the change time and tells every listener. */
    bool storeValue (float v) noexcept;
    void announceValueChange();
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }

    /** While one of the linked parameters modulates the value (moves it every block around a
        base): that base in the value's units, which every linked parameter saves; NaN
        otherwise. Written by the modulating parameter only. */
    std::atomic<float> modulationBase { std::numeric_limits<float>::quiet_NaN() };

    /** Sets the units in force and those of the unquantised block; no notification. */
    void setUnits (const juce::String& u);

    /** Sets up one block (see QuantizeType); does not select it. */
    void setQProps (QuantizeType type, juce::NormalisableRange<float> range, int keySelectable, bool unused = false);
    void setQKey (int key);

    /** Selects a beat rule: 6 and 9 only mark the value whole-numbered, 0 returns to the
        unquantised block, others select the beat block (units "meas"). */
    void setBeatQuant (BeatQuantizations::Beat b);
    /** Selects a scale mask: 1 returns to the unquantised block, others select the pitch block. */
    void setPitchQuant (MusicalScales::Scale s);
    /** The value v (in the active block's units) rounded by the selected beat rule, or else moved
        to the selected scale; changes nothing. */
    float quantizeValue (float v) const;

    /** The active block's current range becomes a copy of its full range; the value stays. */
    void resetToMaxRange();

    /** The block selected by activeType (2 pitch, 1 beat, anything else unquantised). */
    QProps& getActiveProps() noexcept;
    const QProps& getActiveProps() const noexcept;
    juce::NormalisableRange<float>& getCurrentRange() noexcept { return getActiveProps().currentRange; }
    juce::NormalisableRange<float>& getFullRange() noexcept { return getActiveProps().fullRange; }
    const juce::NormalisableRange<float>& getFullRange() const noexcept { return getActiveProps().fullRange; }

    /** The normalised default chosen by the selections: the beat block's while a beat rule is
        chosen, else the unquantised block's while no scale is chosen, else the pitch block's. */
    float getDefaultValue() const noexcept;
    QProps& getDefaultProps() noexcept;

    void add_PVO_Listener (Listener* l);
    void remove_PVO_Listener (Listener* l);
    int getNumListeners() const noexcept;

    /** Tells every listener, the last added first; a listener removed meanwhile (by itself or
        by another) is skipped. Never allocates or locks. */
    void notifyListeners();

    void handleAsyncUpdate() override;

    //==============================================================================
    /** A reader's span over the ranges, units and quantisation. Never allocates, locks or waits. */
    class RangeRead
    {
    public:
        explicit RangeRead (const ParameterValueObject& v) noexcept : vo (v)
        {
            vo.rangeReaders.fetch_add (1);
            consistent = vo.rangeWriters.load() == 0;
        }
        ~RangeRead() noexcept { vo.rangeReaders.fetch_sub (1); }
        /** False while a writer is at work: the fields may be half written. */
        bool isConsistent() const noexcept { return consistent; }

    private:
        const ParameterValueObject& vo;
        bool consistent = false;
        JUCE_DECLARE_NON_COPYABLE (RangeRead)
    };

    /** A writer's span (message thread or load-save thread; never the audio thread): waits for
        the readers at work to leave, keeps new readers out until it ends, and then tells the
        listeners when a reader held a value back meanwhile. Writers may nest; a RangeRead must
        not be open on the same thread. */
    class RangeWrite
    {
    public:
        explicit RangeWrite (ParameterValueObject& v) noexcept;
        ~RangeWrite();

    private:
        ParameterValueObject& vo;
        JUCE_DECLARE_NON_COPYABLE (RangeWrite)
    };

    /** A reader that met a writer held a value back: the writer's end notifies the listeners.
        Returns false when the writer has already ended (the reader then applies it itself). */
    bool noteValueHeldBack() noexcept
    {
        valuesHeldBack.store (true);
        return rangeWriters.load() != 0;
    }

    //==============================================================================
    juce::Path iconPath;
    juce::Path activeIconPath;
    juce::FillType iconFill { juce::Colours::transparentBlack }, iconStroke { juce::Colours::white };
    juce::FillType activeIconFill { juce::Colours::transparentBlack }, activeIconStroke { juce::Colours::white };
    juce::Colour colour { juce::Colours::white };
    juce::String units;
    BeatQuantizations::Beat beatQuant = BeatQuantizations::none;
    MusicalScales::Scale scale = MusicalScales::none;
    bool isInteger = false;
    QProps pitchProps, unQProps, beatProps;
    QuantizeType activeType = QuantizeType::UnQ;
    struct ListenerList : public juce::ReferenceCountedObject
    {
        juce::Array<Listener*> items;
    };
    handover::SharedRef<ListenerList> listeners;
    std::atomic<float> value { 0.0f };
    juce::Value gesture { juce::var (false) };
    juce::Value enabled { juce::var (true) };
    std::atomic<juce::uint32> lastChangeTime { 0 };

    /** The millisecond counter the value's change times are taken from (the platform clock). */
    static juce::uint32 millisecondCounter();

    /** v with magnitudes up to 1e-8 flushed to 0. */
    static float flushTiny (float v) noexcept { return (v >= -1.0e-8f && v <= 1.0e-8f) ? 0.0f : v; }

private:
    void clampIntoActiveRange();

    mutable std::atomic<int> rangeReaders { 0 };
    std::atomic<int> rangeWriters { 0 };
    std::atomic<bool> valuesHeldBack { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterValueObject)
    JUCE_DECLARE_NON_COPYABLE (ParameterValueObject)
};
