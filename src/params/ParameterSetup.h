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

/** The skew of the full and the current range (not symmetric). */
inline void setSkew (MidiParam& p, float skew)
{
    auto& props = p.valueObject->getActiveProps();
    props.fullRange.skew = skew;
    props.fullRange.symmetricSkew = false;
    props.currentRange.skew = skew;
    props.currentRange.symmetricSkew = false;
}

/** The full and the current range become min..max (the skew kept), the value clamped into it. */
inline void forceRange (MidiParam& p, float min, float max)
{
    auto& props = p.valueObject->getActiveProps();
    const float skew = props.fullRange.skew;
    props.fullRange = juce::NormalisableRange<float> (min, max);
    props.fullRange.skew = skew;
    p.setRange (min, max);
    props.currentRange = props.fullRange;

    // setRange returns early when the current range was already min..max: clamp here as well.
    const float v = p.valueObject->getValue();
    if (const float limited = juce::jlimit (min, max, v); limited != v)
        p.valueObject->setValue (limited);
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
    p.valueObject->getActiveProps().defaultValue = normalised;
}
} // namespace param_setup
