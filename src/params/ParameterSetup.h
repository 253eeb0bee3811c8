#pragma once

#include "params/MidiParam.h"

#include <JuceHeader.h>

#include <cmath>

/** The steps an effect's constructor takes to give a parameter its range, skew, default and
    first value, shared by every effect. Each acts on the parameter's active block. */
namespace param_setup
{
/** The skew that puts `centre` of min..max at mid-travel. */
inline float skewFor (float min, float max, float centre)
{
    return (float) (std::log (0.5) / std::log ((double) (centre - min) / (double) (max - min)));
}

/** True when r is exactly min..max with the given skew, continuous and not symmetric. */
inline bool isPlainRange (const juce::NormalisableRange<float>& r, float min, float max, float skew) noexcept
{
    return r.start == min && r.end == max && r.skew == skew && r.interval == 0.0f && ! r.symmetricSkew;
}

/** The skew of the full and the current range (not symmetric). The ranges are written inside
    the value object's writer span (readers on other threads never see them half written), and
    not at all when they already have it. */
inline void setSkew (MidiParam& p, float skew)
{
    auto& vo = *p.valueObject;
    auto& props = vo.getActiveProps();
    const auto holds = [skew] (const juce::NormalisableRange<float>& r) { return r.skew == skew && ! r.symmetricSkew; };
    if (holds (props.fullRange) && holds (props.currentRange))
        return;
    const ParameterValueObject::RangeWrite write (vo);
    props.fullRange.skew = skew;
    props.fullRange.symmetricSkew = false;
    props.currentRange.skew = skew;
    props.currentRange.symmetricSkew = false;
}

/** The full and the current range become min..max with the given skew, the value clamped into
    them. Written inside the value object's writer span, and not at all when the ranges are
    already those: a state load that restores them writes nothing. */
inline void forceRange (MidiParam& p, float min, float max, float skew)
{
    auto& vo = *p.valueObject;
    auto& props = vo.getActiveProps();
    if (! (isPlainRange (props.fullRange, min, max, skew) && isPlainRange (props.currentRange, min, max, skew)))
    {
        const ParameterValueObject::RangeWrite write (vo);
        props.fullRange = juce::NormalisableRange<float> (min, max);
        props.fullRange.skew = skew;
        p.setRange (min, max); // tells the parameter's listeners when the current range moved
        props.currentRange = props.fullRange;
    }

    // setRange returns early when the current range was already min..max: clamp here as well.
    const float v = vo.getValue();
    if (const float limited = juce::jlimit (min, max, v); limited != v)
        vo.setValue (limited);
}

/** The full and the current range become min..max (the full range's skew kept), the value
    clamped into it. */
inline void forceRange (MidiParam& p, float min, float max)
{
    forceRange (p, min, max, p.valueObject->getActiveProps().fullRange.skew);
}

/** Sets the value in the parameter's units (telling the host), unless it holds it already. */
inline void setValueInUnits (MidiParam& p, float v)
{
    if (p.valueObject->getValue() != v)
        p.updateValue (p.convertTo0to1 (v), true, 0.0);
}

/** The normalised default that hosts and editors reset the parameter to. */
inline void setStoredDefault (MidiParam& p, float normalised)
{
    auto& vo = *p.valueObject;
    if (vo.getActiveProps().defaultValue == normalised)
        return;
    const ParameterValueObject::RangeWrite write (vo);
    vo.getActiveProps().defaultValue = normalised;
}
} // namespace param_setup
