/*
 * Holds a parameter's value and moves it between unquantised, beat and pitch blocks. A value
 * change runs from the store through the time stamp to the listeners, on the calling thread.
 * Changes to ranges, units or quantisation run inside a counted writer span instead, and selecting
 * a beat rule or scale then limits the value to the newly active block, which may start a value
 * change of its own. Listeners are kept in lists that are replaced rather than edited, so a walk
 * in progress keeps its indexes.
 */
#include "params/ParameterValueObject.h"

#include "platform/Platform.h"

#include <cmath>
#include <thread>

ParameterValueObject::ParameterValueObject() = default;

ParameterValueObject::~ParameterValueObject()
{
    // An update still queued would otherwise call back into an object that is already gone.
    cancelPendingUpdate();
    listeners.set (nullptr);
}

ParameterValueObject::RangeWrite::RangeWrite (ParameterValueObject& v) noexcept : vo (v)
{
    // The writer announces itself before it looks for readers, while a reader counts itself in
    // before it looks for writers. With both counters sequentially consistent, at least one side
    // sees the other; the reverse order here would let both proceed.
    vo.rangeWriters.fetch_add (1);
    // Readers spend a few conversions inside their span: this waits for no more than that.
    while (vo.rangeReaders.load() != 0)
        std::this_thread::yield();
}

ParameterValueObject::RangeWrite::~RangeWrite()
{
    // Only the outermost of nested writers gets 1 back from the subtraction, so listeners are told
    // once the ranges are whole. The exchange clears the flag, so one held-back value is not
    // announced by two writers.
    if (vo.rangeWriters.fetch_sub (1) == 1 && vo.valuesHeldBack.exchange (false))
        vo.notifyListeners();
}

juce::uint32 ParameterValueObject::millisecondCounter()
{
    // Going through a 64-bit integer makes the counter wrap modulo 2^32, after about 49.7 days;
    // converting a larger double straight to 32 bits is undefined.
    return (juce::uint32) (juce::int64) platform::get().millisecondCounterHiRes();
}

void ParameterValueObject::setValue (float v)
{
    if (storeValue (v))
        announceValueChange();
}

void ParameterValueObject::setValueWithoutNotifying (float v)
{
    storeValue (v);
}

bool ParameterValueObject::storeValue (float v) noexcept
{
    if (! std::isfinite (v) || v == value.load (std::memory_order_relaxed))
        return false;

    value.store (flushTiny (v), std::memory_order_relaxed);
    return true;
}

void ParameterValueObject::announceValueChange()
{
    // Stamped before the listeners run, so one that reads the change time gets that of this
    // change.
    lastChangeTime.store (millisecondCounter(), std::memory_order_relaxed);
    notifyListeners();
}

void ParameterValueObject::setUnits (const juce::String& u)
{
    if (units == u)
        return;
    // Writers wait for readers but not for each other, so this span can open inside that of
    // setBeatQuant or setPitchQuant.
    const RangeWrite write (*this);
    units = u;
    unQProps.units = u;
}

void ParameterValueObject::setQProps (QuantizeType type, juce::NormalisableRange<float> range, int keySelectable, bool)
{
    const RangeWrite write (*this);
    switch (type)
    {
        case QuantizeType::UnQ:
            unQProps.fullRange = range;
            unQProps.currentRange = range;
            break;
        case QuantizeType::Beat:
            beatProps.isSet = true;
            beatProps.units = "meas";
            beatProps.fullRange = range;
            beatProps.currentRange = range;
            break;
        case QuantizeType::Pitch:
            pitchProps.isSet = true;
            pitchProps.units = "semis";
            pitchProps.fullRange = range;
            pitchProps.currentRange = range;
            pitchProps.key = 0;
            pitchProps.keySelectable = keySelectable != 0;
            break;
        default:
            break;
    }
}

void ParameterValueObject::setQKey (int key)
{
    const RangeWrite write (*this);
    pitchProps.key = key;
}

void ParameterValueObject::setBeatQuant (BeatQuantizations::Beat b)
{
    {
        const RangeWrite write (*this);
        if (b == BeatQuantizations::allInts || b == BeatQuantizations::allIntsToo)
        {
            // Leaves the beat rule, active block and units as they were, and the return skips the
            // clamp too.
            isInteger = true;
            return;
        }

        beatQuant = b;

        if (b != BeatQuantizations::none)
        {
            activeType = QuantizeType::Beat;
            beatProps.isSet = true;
            // Beat and pitch exclude each other: choosing a beat rule drops the scale, as choosing
            // a scale drops the beat rule.
            scale = MusicalScales::none;
            beatProps.units = "meas";
            setUnits ("meas");
        }
        else
        {
            activeType = QuantizeType::UnQ;
            setUnits (unQProps.units);
        }
    }

    // Runs after this method's own span has closed, because it may call listeners, and those may
    // read the ranges.
    clampIntoActiveRange();
}

void ParameterValueObject::setPitchQuant (MusicalScales::Scale s)
{
    {
        const RangeWrite write (*this);
        scale = s;

        if (s == MusicalScales::none)
        {
            activeType = QuantizeType::UnQ;
            setUnits (unQProps.units);
        }
        else
        {
            pitchProps.isSet = true;
            activeType = QuantizeType::Pitch;
            pitchProps.units = "semis";
            setUnits ("semis");
            beatQuant = BeatQuantizations::none;
        }
    }

    clampIntoActiveRange();
}

void ParameterValueObject::clampIntoActiveRange()
{
    const auto& r = getActiveProps().currentRange;
    const float v = getValue();
    // A reversed range yields its start: with start 5 and end 2, a value of 7 is cut to 5 and a
    // value of 3 is raised to 5. With 0 to 4, 7 becomes 4.
    const float clamped = v < r.start ? r.start : juce::jmin (v, juce::jmax (r.start, r.end));
    if (clamped != v)
        setValue (clamped);
}

float ParameterValueObject::quantizeValue (float v) const
{
    // The beat rule comes first; the scale is consulted only when no beat rule is selected.
    if (beatQuant != BeatQuantizations::none)
        return BeatQuantizations::quantize (beatQuant, v);
    return MusicalScales::quantize (scale, pitchProps.key, v);
}

void ParameterValueObject::resetToMaxRange()
{
    const RangeWrite write (*this);
    auto& props = getActiveProps();
    props.currentRange = props.fullRange;
}

ParameterValueObject::QProps& ParameterValueObject::getActiveProps() noexcept
{
    switch ((int) activeType)
    {
        case QuantizeType::Pitch: return pitchProps;
        case QuantizeType::Beat: return beatProps;
        default: return unQProps;
    }
}

const ParameterValueObject::QProps& ParameterValueObject::getActiveProps() const noexcept
{
    return const_cast<ParameterValueObject*> (this)->getActiveProps();
}

ParameterValueObject::QProps& ParameterValueObject::getDefaultProps() noexcept
{
    if (beatQuant != BeatQuantizations::none)
        return beatProps;
    if (scale == MusicalScales::none)
        return unQProps;
    return pitchProps;
}

float ParameterValueObject::getDefaultValue() const noexcept
{
    return const_cast<ParameterValueObject*> (this)->getDefaultProps().defaultValue;
}

int ParameterValueObject::getNumListeners() const noexcept
{
    const handover::ReadScope scope;
    auto* list = listeners.get();
    return list != nullptr ? list->items.size() : 0;
}

void ParameterValueObject::add_PVO_Listener (Listener* l)
{
    auto* current = listeners.get();
    if (l == nullptr || (current != nullptr && current->items.contains (l)))
        return;

    // The published list is copied, never edited, since a notification on another thread may be
    // walking it.
    juce::ReferenceCountedObjectPtr<ListenerList> fresh (new ListenerList());
    if (current != nullptr)
        fresh->items = current->items;
    fresh->items.add (l);
    listeners.set (fresh.get());
}

void ParameterValueObject::remove_PVO_Listener (Listener* l)
{
    auto* current = listeners.get();
    if (current == nullptr || ! current->items.contains (l))
        return;

    juce::ReferenceCountedObjectPtr<ListenerList> fresh (new ListenerList());
    fresh->items = current->items;
    fresh->items.removeFirstMatchingValue (l);
    listeners.set (fresh.get());
}

void ParameterValueObject::notifyListeners()
{
    const handover::ReadScope scope;

    // Walked from the last to the first over the list published when the walk began; a
    // listener that is no longer in the list published now (it removed itself, or one after
    // it, while being told) is skipped.
    auto* list = listeners.get();
    if (list == nullptr)
        return;

    for (int i = list->items.size() - 1; i >= 0; --i)
    {
        auto* l = list->items.getUnchecked (i);
        auto* now = listeners.get();
        // With A, B and C listed, C is told first; if it removes B, the new list lacks B, so B is
        // skipped and A is still told. One added during the walk waits for the next notification.
        // While the list is unchanged, the pointer comparison saves the search.
        if (l != nullptr && now != nullptr && (now == list || now->items.contains (l)))
            l->PVO_Changed (*this);
    }
}

void ParameterValueObject::handleAsyncUpdate()
{
    // JUCE runs this on the message thread and merges triggers that arrive before it into one
    // call; the change time is not touched.
    notifyListeners();
}
