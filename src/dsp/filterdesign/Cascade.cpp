/*
 * Normalises second-order sections and evaluates a chain of them: the chain's response is the
 * product of its sections' responses, and one unstable section in use makes the chain unstable.
 */
#include "dsp/filterdesign/Cascade.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{

void BiquadStage::set (double a0, double na1, double na2, double nb0, double nb1, double nb2)
{
    const double scale = 1.0 / a0;
    b0 = nb0 * scale;
    b1 = nb1 * scale;
    b2 = nb2 * scale;
    a1 = na1 * scale;
    a2 = na2 * scale;
}

std::complex<double> BiquadStage::response (double normalisedFrequency) const
{
    const double w = 2.0 * 3.14159265358979323846 * normalisedFrequency;
    // z1 stands for z^-1 on the unit circle; at frequency 0.5 it is -1, so the numerator becomes
    // b0 - b1 + b2.
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = b0 + b1 * z1 + b2 * z2;
    const std::complex<double> den = 1.0 + a1 * z1 + a2 * z2;
    return num / den;
}

bool BiquadStage::isStable() const
{
    // Jury's conditions for z^2 + a1 z + a2.
    return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}

void Cascade::setNumStages (int n)
{
    // The clamp keeps the loops over numStages inside the fixed array.
    numStages = std::clamp (n, 0, maxStages);
}

std::complex<double> Cascade::response (double normalisedFrequency) const
{
    // Starts at 1, so an empty chain counts as a pass-through.
    std::complex<double> r (1.0, 0.0);
    for (int i = 0; i < numStages; ++i)
        r *= stages[i].response (normalisedFrequency);
    return r;
}

bool Cascade::isStable() const
{
    for (int i = 0; i < numStages; ++i)
        if (! stages[i].isStable())
            return false;
    return true;
}

} // namespace Dsp
