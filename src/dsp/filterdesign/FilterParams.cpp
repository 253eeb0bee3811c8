/*
 * Converts filter parameters between a 0..1 control position and native units such as hertz,
 * decibels or octaves. The free functions form pairs, one for each direction, and forId stores a
 * pair in a ParamInfo beside the labels, range and default. toNativeValue and toControlValue then
 * call through those pointers. Apart from the forward sample rate mapping, the functions do not
 * hold their input to the range, so values that may lie outside it have to go through clamp, which
 * works on native values.
 */
#include "dsp/filterdesign/FilterParams.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
namespace
{
double linearClamp01 (double v) { return std::clamp (v, 0.0, 1.0); }

// Frequencies: 10 Hz to 22040 Hz on a logarithmic control.
double freqToNative (double c) { return 10.0 * std::pow (2204.0, c); }
// The floor keeps the logarithm finite for zero or negative input. The result is then about -3,
// not 0.
double freqToControl (double n) { return std::log (std::max (n, 1e-9) / 10.0) / std::log (2204.0); }

// Resonance and bandwidth in octaves: 2^-4 .. 2^4.
double qToNative (double c) { return std::pow (2.0, -4.0 + 8.0 * c); }
// A value of 1 sits at the middle of the control, and 2 gives (1 + 4) / 8 = 0.625.
double qToControl (double n) { return (std::log2 (std::max (n, 1e-12)) + 4.0) / 8.0; }

// Shelf slope: 2^-2 .. 2^2.
double slopeToNative (double c) { return std::pow (2.0, -2.0 + 4.0 * c); }
double slopeToControl (double n) { return (std::log2 (std::max (n, 1e-12)) + 2.0) / 4.0; }

double sampleRateToNative (double c) { return 11025.0 + linearClamp01 (c) * (192000.0 - 11025.0); }
double sampleRateToControl (double n) { return (n - 11025.0) / (192000.0 - 11025.0); }

double gainToNative (double c) { return -24.0 + 48.0 * c; }
double gainToControl (double n) { return (n + 24.0) / 48.0; }

// Rounds to whole orders from 1 to 50. Order 2 maps to control 1/49, and the added half brings it
// back to 2 even if the product lands just under 1.
double orderToNative (double c) { return 1.0 + std::floor (c * 49.0 + 0.5); }
double orderToControl (double n) { return (n - 1.0) / 49.0; }

double rippleToNative (double c) { return 0.001 + c * (12.0 - 0.001); }
double rippleToControl (double n) { return (n - 0.001) / (12.0 - 0.001); }

double stopToNative (double c) { return 3.0 + c * 57.0; }
double stopToControl (double n) { return (n - 3.0) / 57.0; }

double rolloffToNative (double c) { return -16.0 + c * 20.0; }
double rolloffToControl (double n) { return (n + 16.0) / 20.0; }

double unitToNative (double c) { return c; }
double unitToControl (double n) { return n; }

constexpr double pi = 3.14159265358979323846;
double angleToNative (double c) { return c * pi; }
double angleToControl (double n) { return n / pi; }

double signedToNative (double c) { return 2.0 * c - 1.0; }
double signedToControl (double n) { return (n + 1.0) / 2.0; }
} // namespace

double ParamInfo::toNativeValue (double controlValue) const
{
    // A default-constructed info has no mappings, so values pass through unchanged.
    return native != nullptr ? native (controlValue) : controlValue;
}

double ParamInfo::toControlValue (double nativeValue) const
{
    return control != nullptr ? control (nativeValue) : nativeValue;
}

double ParamInfo::clamp (double nativeValue) const
{
    // Does not round, so an integer parameter can keep a fraction here.
    return std::clamp (nativeValue, lo, hi);
}

ParamInfo ParamInfo::forId (ParamID id)
{
    // The minimum and maximum in each entry have to match its mapping at control 0 and 1: for Q,
    // 2^-4 = 0.0625 and 2^4 = 16.
    switch (id)
    {
        case idSampleRate: return { id, "Fs", "Sample Rate", 11025, 192000, 44100, sampleRateToNative, sampleRateToControl };
        case idFrequency: return { id, "Fc", "Frequency", 10, 22040, 2000, freqToNative, freqToControl };
        case idQ: return { id, "Q", "Resonance", 0.0625, 16, 1, qToNative, qToControl };
        case idBandwidth: return { id, "BW", "Bandwidth (octaves)", 0.0625, 16, 1, qToNative, qToControl };
        case idBandwidthHz: return { id, "BW", "Bandwidth (Hz)", 10, 22040, 1720, freqToNative, freqToControl };
        case idGain: return { id, "Gain", "Gain", -24, 24, -6, gainToNative, gainToControl };
        case idSlope: return { id, "Slope", "Slope", 0.25, 4, 1, slopeToNative, slopeToControl };
        case idOrder: return { id, "Order", "Order", 1, 50, 2, orderToNative, orderToControl, true };
        case idRippleDb: return { id, "Ripple", "Pass Band Ripple", 0.001, 12, 0.01, rippleToNative, rippleToControl };
        case idStopDb: return { id, "Stop", "Stop Band Attenuation", 3, 60, 48, stopToNative, stopToControl };
        case idRolloff: return { id, "W", "Transition Width", -16, 4, 0, rolloffToNative, rolloffToControl };
        case idPoleRho: return { id, "Pd", "Pole Distance", 0, 1, 0.5, unitToNative, unitToControl };
        case idPoleTheta: return { id, "Pa", "Pole Angle", 0, pi, pi / 2, angleToNative, angleToControl };
        case idZeroRho: return { id, "Zd", "Zero Distance", 0, 1, 0.5, unitToNative, unitToControl };
        case idZeroTheta: return { id, "Za", "Zero Angle", 0, pi, pi / 2, angleToNative, angleToControl };
        case idPoleReal: return { id, "A1", "Pole", -1, 1, 0.25, signedToNative, signedToControl };
        case idZeroReal: return { id, "B1", "Zero", -1, 1, -0.25, signedToNative, signedToControl };
        case idUnused:
        default: break;
    }
    // Gives empty labels, the range 0..1 and null mappings.
    return {};
}

} // namespace Dsp
