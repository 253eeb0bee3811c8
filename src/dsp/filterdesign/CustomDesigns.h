#pragma once

#include "dsp/filterdesign/Cascade.h"
#include "dsp/filterdesign/FilterParams.h"

namespace Dsp
{
namespace Custom
{

/** The largest pole radius the custom designs use: a pole on or outside the unit circle
    would never decay, so the radius is limited just inside it. */
constexpr double maxPoleRadius = 0.9999;

namespace Design
{

/** One real pole and one real zero: H(z) = g (1 - b z^-1) / (1 - a z^-1), g from the gain in
    dB. Parameters: 0 sample rate (unused), 1 gain, 2 pole a, 3 zero b. */
class OnePole
{
public:
    static constexpr ParamID ids[] = { idSampleRate, idGain, idPoleReal, idZeroReal };
    static constexpr int NumParams = 4;
    static const char* getName() { return "Custom One-Pole"; }
    static ParamInfo getParamInfo (int index) { return index >= 0 && index < NumParams ? ParamInfo::forId (ids[index]) : ParamInfo(); }
    void setParams (const Params& p);
    const Cascade& getCascade() const { return cascade; }

private:
    Cascade cascade;
};

/** A conjugate pole pair and a conjugate zero pair by radius and angle:
    H(z) = g (1 - 2 rz cos tz z^-1 + rz^2 z^-2) / (1 - 2 rp cos tp z^-1 + rp^2 z^-2).
    Parameters: 0 sample rate (unused), 1 gain, 2 pole radius, 3 pole angle, 4 zero radius,
    5 zero angle. */
class TwoPole
{
public:
    static constexpr ParamID ids[] = { idSampleRate, idGain, idPoleRho, idPoleTheta, idZeroRho, idZeroTheta };
    static constexpr int NumParams = 6;
    static const char* getName() { return "Custom Two-Pole"; }
    static ParamInfo getParamInfo (int index) { return index >= 0 && index < NumParams ? ParamInfo::forId (ids[index]) : ParamInfo(); }
    void setParams (const Params& p);
    const Cascade& getCascade() const { return cascade; }

private:
    Cascade cascade;
};

} // namespace Design
} // namespace Custom
} // namespace Dsp
