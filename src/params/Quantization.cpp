/*
 * Rounds a parameter value either to a length in measures or up to a degree of a musical scale.
 * The length side works on the magnitude in double precision, builds a result from powers of two
 * or whole numbers by rule, and puts the sign back at the end. The pitch side searches a 12-bit
 * degree mask upwards from the note given. Nothing is remembered between calls.
 */
#include "params/Quantization.h"

#include <cmath>

namespace BeatQuantizations
{
namespace
{
// Nearest power of two, halves of the exponent going away from zero; 0 for 0.
double nearestPowerOfTwo (double a)
{
    if (a <= 0.0)
        return 0.0;
    return std::pow (2.0, std::round (std::log2 (a)));
}

// The smallest power of two 2^m with a <= 1.1 * 2^m (strict: a above the boundary moves up).
double powerAbove (double a, bool inclusive)
{
    const double p = nearestPowerOfTwo (a);
    const bool up = inclusive ? (a >= 1.1 * p) : (a > 1.1 * p);
    return up ? 2.0 * p : p;
}
} // namespace

float quantize (Beat b, float v)
{
    double a = std::abs ((double) v);
    if (v != 0.0f && a < 1.0 / 256.0)
        a = 0.0;

    double r = 0.0;
    const double whole = std::trunc (a);

    switch ((int) b)
    {
        case dotted: r = 0.75 * powerAbove (a, false); break;
        case straight: r = nearestPowerOfTwo (a); break;
        case triplets: r = powerAbove (a, false) * 2.0 / 3.0; break;
        case common:
        {
            if (a == 0.0)
            {
                r = 0.0;
                break;
            }
            // q is the power of two the length belongs under, and the share of q picks the family:
            // with q = 1, 0.6 gives the triplet 2/3, 0.7 the dotted 0.75 and 0.9 the straight 1.
            const double q = powerAbove (a, true);
            if (a <= 0.68 * q)
                r = 2.0 * q / 3.0;
            else if (a <= 0.8 * q)
                r = 0.75 * q;
            else
                r = q;
            break;
        }
        case nextEven: r = 2.0 * std::floor (whole / 2.0) + 2.0; break;
        case evenCeiling:
        {
            const double u = std::trunc (a - 1.0);
            r = whole - std::fmod (u, 2.0) + 1.0;
            break;
        }
        case nearestWhole:
            // Up to 1 the result is the rounded reciprocal, so 0.25 gives 4, while 2.6 gives 3.
            if (a > 1.0)
                r = std::round (a);
            else
                r = (double) std::round (1.0f / (float) a); // a of 0 gives an infinite value
            break;
        case fivePlusOne: r = 5.0 * std::floor (whole / 5.0) + 1.0; break;
        default:
            // Returns here, past the sign step below, so -0.3 gives 0.3.
            return std::abs (v);
    }

    return (float) (v < 0.0f ? -r : r);
}
} // namespace BeatQuantizations

namespace MusicalScales
{
const std::array<NamedScale, 18>& allScales()
{
    static const std::array<NamedScale, 18> scales { {
        { none, "none" },
        { semis, "semis" },
        { major, "major" },
        { minor, "minor" },
        { majPent, "maj pent" },
        { minPent, "min pent" },
        { majBlue, "maj blue" },
        { minBlue, "min blue" },
        { spanish, "spanish" },
        { gypsy, "gypsy" },
        { mixolydian, "mixolydian" },
        { dorian, "dorian" },
        { phrygian, "phrygian" },
        { locrian, "locrian" },
        { wholeTone, "whole tone" },
        { diminished, "diminished" },
        { halfDim, "half Dim" },
        { melMinorAsc, "Mel Minor Asc" },
    } };
    return scales;
}

float quantize (int scaleMask, int key, float v)
{
    if (scaleMask <= 1)
        return v;

    const int degrees = scaleMask & 0xfff;
    if (degrees == 0)
        return v;

    const float t = std::trunc (v);
    // fmod keeps the sign of its argument, so 12 is added before the second modulo: note 0 in key
    // 3 gives -3, then degree 9.
    const int d = (((int) std::fmod ((double) t - key, 12.0)) + 12) % 12;

    int s = -1;
    for (int k = d; k < 12; ++k)
        if ((degrees >> k) & 1)
        {
            s = k;
            break;
        }

    // No degree is left in this octave, so the lowest one of the next is taken: 70 in key 0 with
    // majPent has d = 10 and s = 12, giving 72.
    if (s < 0)
        for (int k = 0; k < 12; ++k)
            if ((degrees >> k) & 1)
            {
                s = k + 12;
                break;
            }

    return t - (float) d + (float) s;
}
} // namespace MusicalScales
