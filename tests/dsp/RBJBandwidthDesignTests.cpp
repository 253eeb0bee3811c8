#include "dsp/filterdesign/RBJ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

// The designs given a bandwidth in octaves take their alpha from a hyperbolic sine of their
// own. Held here against the cookbook's formulas with the library's functions, for the four
// band designs x bandwidths x frequencies x sample rates, on both sides of where the hyperbolic
// sine changes method. Bound: every coefficient within 1e-14 of the section's largest one, and the
// first within 1e-14 of itself; a series term off by one part in ten million, or the series'
// last term left out, breaks it.
namespace
{
constexpr double pi = 3.14159265358979323846;

struct Expected
{
    double b0, b1, b2, a1, a2;
};

/** The cookbook section for a design number (3..5, 8) with the library's sine and cosine. */
Expected cookbook (int type, double rate, double frequency, double octaves, double gainDb)
{
    const double w0 = 2.0 * pi * Dsp::limitFrequency (rate, frequency) / rate;
    const double cs = std::cos (w0), sn = std::sin (w0);
    const double alpha = sn * std::sinh (std::min (std::log (2.0) / 2.0 * octaves * w0 / sn, 30.0));
    const double A = std::pow (10.0, gainDb / 40.0);
    double a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha, b0 = 0, b1 = 0, b2 = 0;
    switch (type)
    {
        case 3: b0 = sn / 2, b2 = -sn / 2; break;
        case 4: b0 = alpha, b2 = -alpha; break;
        case 5: b0 = 1, b1 = -2 * cs, b2 = 1; break;
        default:
            a0 = 1 + alpha / A, a2 = 1 - alpha / A;
            b0 = 1 + alpha * A, b1 = -2 * cs, b2 = 1 - alpha * A;
            break;
    }
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

template <class D>
Dsp::BiquadStage designed (double rate, double frequency, double octaves, double gainDb)
{
    Dsp::Params p;
    p[0] = rate;
    p[1] = frequency;
    if (D::NumParams == 4)
    {
        p[2] = gainDb;
        p[3] = octaves;
    }
    else
    {
        p[2] = octaves;
    }
    D d;
    d.setParams (p);
    return d.getCascade()[0];
}

struct Band
{
    int type;
    Dsp::BiquadStage (*design) (double, double, double, double);
};

const Band bands[] = {
    { 3, &designed<Dsp::RBJ::Design::BandPass1> },
    { 4, &designed<Dsp::RBJ::Design::BandPass2> },
    { 5, &designed<Dsp::RBJ::Design::BandStop> },
    { 8, &designed<Dsp::RBJ::Design::BandShelf> },
};
} // namespace

TEST (RBJBandwidthDesigns, CoefficientsMatchTheCookbook)
{
    // 1.44 and 1.45 octaves put the hyperbolic sine's argument just below and above 1/2 at low
    // frequencies; 40 octaves near Nyquist reach the limit of its argument.
    const double octaves[] = { 1e-6, 0.01, 0.1, 0.5, 1.0, 1.44, 1.45, 2.0, 4.0, 10.0, 40.0 };
    const double frequencies[] = { 5.0, 100.0, 1000.0, 6000.0, 15000.0, 21000.0, 90000.0 };
    const double rates[] = { 22050.0, 48000.0, 192000.0 };
    for (const auto& band : bands)
        for (const double rate : rates)
            for (const double f : frequencies)
                for (const double bw : octaves)
                {
                    const auto e = cookbook (band.type, rate, f, bw, -7.5);
                    const auto s = band.design (rate, f, bw, -7.5);
                    const double scale = std::max ({ std::abs (e.b0), std::abs (e.b1), std::abs (e.b2), std::abs (e.a1), std::abs (e.a2), 1e-300 });
                    const double worst = std::max ({ std::abs (s.b0 - e.b0), std::abs (s.b1 - e.b1), std::abs (s.b2 - e.b2), std::abs (s.a1 - e.a1), std::abs (s.a2 - e.a2) });
                    const auto name = "type " + std::to_string (band.type) + ", " + std::to_string (rate) + " Hz, at " + std::to_string (f) + " Hz, " + std::to_string (bw) + " octaves";
                    EXPECT_LE (worst, 1e-14 * scale) << name;
                    // The first coefficient of each is alpha's (or the sine's) over a0 alone.
                    EXPECT_LE (std::abs (s.b0 - e.b0), 1e-14 * std::abs (e.b0)) << name;
                }
}
