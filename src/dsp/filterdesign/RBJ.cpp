#include "dsp/filterdesign/RBJ.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{

double usableSampleRate (double sampleRate)
{
    return (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 44100.0;
}

double limitFrequency (double sampleRate, double frequency)
{
    const double fs = usableSampleRate (sampleRate);
    const double lowest = fs * 1.0e-6;
    if (! std::isfinite (frequency))
        return frequency > 0 ? fs * maxFrequencyFraction : lowest;
    return std::clamp (frequency, lowest, fs * maxFrequencyFraction);
}

namespace RBJ
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** The hyperbolic sine, cheaper than the library's: a series below 1/2 (its first term left
    out is below 1e-16 of the sum there), the exponential's halves above, where they lose no
    more than two bits to their difference. */
double hyperbolicSine (double x)
{
    if (std::abs (x) < 0.5)
    {
        const double x2 = x * x;
        const double series = 1.0 + x2 * (1.0 / 6 + x2 * (1.0 / 120 + x2 * (1.0 / 5040 + x2 * (1.0 / 362880 + x2 * (1.0 / 39916800 + x2 * (1.0 / 6227020800.0))))));
        return x * series;
    }
    const double e = std::exp (x);
    return 0.5 * (e - 1.0 / e);
}

struct Angle
{
    double w0, cs, sn;

    Angle (double sampleRate, double frequency)
    {
        const double fs = usableSampleRate (sampleRate);
        w0 = 2.0 * pi * limitFrequency (fs, frequency) / fs;
        cs = std::cos (w0);
        sn = std::sin (w0);
    }

    double alphaForQ (double q) const { return sn / (2.0 * std::max (q, 1e-6)); }

    double alphaForBandwidth (double octaves) const
    {
        // Very wide bands near Nyquist would overflow the hyperbolic sine (and leave no
        // coefficients at all): its argument is limited where alpha is huge anyway.
        return sn * hyperbolicSine (std::min (std::log (2.0) / 2.0 * std::max (octaves, 1e-6) * w0 / sn, 30.0));
    }
};

/** A = 10^(dB/40): the cookbook's amplitude for shelves and peaks. */
double amplitude (double gainDb) { return std::pow (10.0, gainDb / 40.0); }

/** The shelves' alpha for a slope S; a slope too steep for the gain is limited to the
    steepest one that still has real coefficients. */
double shelfAlpha (const Angle& a, double A, double slope)
{
    const double s = std::max (slope, 1e-6);
    const double root = (A + 1.0 / A) * (1.0 / s - 1.0) + 2.0;
    return a.sn / 2.0 * std::sqrt (std::max (root, 0.0));
}
} // namespace

namespace Design
{

void LowPass::setParams (const Params& p)
{
    const Angle a (p[0], p[1]);
    const double alpha = a.alphaForQ (p[2]);
    setStage (1 + alpha, -2 * a.cs, 1 - alpha, (1 - a.cs) / 2, 1 - a.cs, (1 - a.cs) / 2);
}

void HighPass::setParams (const Params& p)
{
    const Angle a (p[0], p[1]);
    const double alpha = a.alphaForQ (p[2]);
    setStage (1 + alpha, -2 * a.cs, 1 - alpha, (1 + a.cs) / 2, -(1 + a.cs), (1 + a.cs) / 2);
}

void BandPass1::setParams (const Params& p)
{
    const Angle a (p[0], p[1]);
    const double alpha = a.alphaForBandwidth (p[2]);
    setStage (1 + alpha, -2 * a.cs, 1 - alpha, a.sn / 2, 0, -a.sn / 2);
}

void BandPass2::setParams (const Params& p)
{
    const Angle a (p[0], p[1]);
    const double alpha = a.alphaForBandwidth (p[2]);
    setStage (1 + alpha, -2 * a.cs, 1 - alpha, alpha, 0, -alpha);
}

void BandStop::setParams (const Params& p)
{
    const Angle a (p[0], p[1]);
    const double alpha = a.alphaForBandwidth (p[2]);
    setStage (1 + alpha, -2 * a.cs, 1 - alpha, 1, -2 * a.cs, 1);
}

void LowShelf::setParams (const Params& p)
{
    const Angle a (p[0], p[1]);
    const double A = amplitude (p[2]);
    const double alpha = shelfAlpha (a, A, p[3]);
    const double sq = 2 * std::sqrt (A) * alpha;
    setStage ((A + 1) + (A - 1) * a.cs + sq,
              -2 * ((A - 1) + (A + 1) * a.cs),
              (A + 1) + (A - 1) * a.cs - sq,
              A * ((A + 1) - (A - 1) * a.cs + sq),
              2 * A * ((A - 1) - (A + 1) * a.cs),
              A * ((A + 1) - (A - 1) * a.cs - sq));
}

void HighShelf::setParams (const Params& p)
{
    const Angle a (p[0], p[1]);
    const double A = amplitude (p[2]);
    const double alpha = shelfAlpha (a, A, p[3]);
    const double sq = 2 * std::sqrt (A) * alpha;
    setStage ((A + 1) - (A - 1) * a.cs + sq,
              2 * ((A - 1) - (A + 1) * a.cs),
              (A + 1) - (A - 1) * a.cs - sq,
              A * ((A + 1) + (A - 1) * a.cs + sq),
              -2 * A * ((A - 1) + (A + 1) * a.cs),
              A * ((A + 1) + (A - 1) * a.cs - sq));
}

void BandShelf::setParams (const Params& p)
{
    const Angle a (p[0], p[1]);
    const double A = amplitude (p[2]);
    const double alpha = a.alphaForBandwidth (p[3]);
    setStage (1 + alpha / A, -2 * a.cs, 1 - alpha / A, 1 + alpha * A, -2 * a.cs, 1 - alpha * A);
}

void AllPass::setParams (const Params& p)
{
    const Angle a (p[0], p[1]);
    const double alpha = a.alphaForQ (p[2]);
    setStage (1 + alpha, -2 * a.cs, 1 - alpha, 1 - alpha, -2 * a.cs, 1 + alpha);
}

} // namespace Design
} // namespace RBJ
} // namespace Dsp
