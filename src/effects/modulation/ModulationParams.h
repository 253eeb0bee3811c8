#pragma once

#include <JuceHeader.h>

#include "params/MidiParam.h"
#include "params/ParameterSetup.h"

/** Parameter set-up and transport arithmetic that the modulation effects (chorus, flanger,
    vibrato, tremolo, ring modulator) share. */
namespace modulation
{
using param_setup::forceRange;
using param_setup::skewFor;

/** Writes a value (in the parameter's units) only when the shared value differs from it. */
inline void setDefault (MidiParam& p, float valueInUnits) { param_setup::setValueInUnits (p, valueInUnits); }
/** The normalised default the host is told, on the active block. */
inline void setHostDefault (MidiParam& p, float normalised) { param_setup::setStoredDefault (p, normalised); }

/** Gives a rate parameter its unquantised range lo..hi Hz with a normalised value, then the beat
    block beatLo..beatHi (skew) with the beat rule, which makes the beat block active ("meas")
    and clamps the value into it. */
void setRateBlocks (MidiParam& p, float lo, float hi, float normalisedValue, float beatLo, float beatHi,
                    float beatSkew, BeatQuantizations::Beat rule);

/** Samples in one bar of the position at sample rate sr: sr x N x 60 / tempo with N the
    numerator clamped into 2..20 (values below 3 count as 2), 120 bpm without a tempo; 44100
    when the rate is 0 or the position carries no time signature. A tempo of 0 (or one that is
    not finite) has no bar: then `previous` comes back. */
int barLength (const juce::AudioPlayHead::PositionInfo& position, double sr, int previous) noexcept;
} // namespace modulation
