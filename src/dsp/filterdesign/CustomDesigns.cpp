/*
 * Turns gain, pole and zero parameters into a single section, replacing non-finite values and
 * limiting radii first so that the poles stay inside the unit circle.
 */
#include "dsp/filterdesign/CustomDesigns.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
namespace Custom
{
namespace
{
double finiteOr (double v, double fallback) { return std::isfinite (v) ? v : fallback; }
// 20 dB gives 10; the limits give 1e-6 and 1e6.
double gainOf (double db) { return std::pow (10.0, std::clamp (finiteOr (db, 0.0), -120.0, 120.0) / 20.0); }
} // namespace

namespace Design
{

void OnePole::setParams (const Params& p)
{
    const double g = gainOf (p[1]);
    const double a = std::clamp (finiteOr (p[2], 0.0), -maxPoleRadius, maxPoleRadius);
    const double b = std::clamp (finiteOr (p[3], 0.0), -1.0, 1.0);
    cascade.setNumStages (1);
    // The section subtracts a1 y1, so the pole enters negated: a = 0.5 feeds back +0.5 y1.
    cascade[0] = { g, -g * b, 0.0, -a, 0.0 };
}

void TwoPole::setParams (const Params& p)
{
    const double g = gainOf (p[1]);
    const double rp = std::clamp (finiteOr (p[2], 0.0), 0.0, maxPoleRadius);
    const double tp = finiteOr (p[3], 0.0);
    const double rz = std::clamp (finiteOr (p[4], 0.0), 0.0, 1.0);
    const double tz = finiteOr (p[5], 0.0);
    cascade.setNumStages (1);
    // Radius 0.5 at angle 0 gives a1 = -1 and a2 = 0.25, a double pole at 0.5.
    cascade[0] = { g, -2.0 * g * rz * std::cos (tz), g * rz * rz, -2.0 * rp * std::cos (tp), rp * rp };
}

} // namespace Design
} // namespace Custom
} // namespace Dsp
