#pragma once

#include "dsp/filterdesign/Cascade.h"

#include <complex>

namespace Dsp
{

/** An analog prototype: poles and zeros of a low pass (or low shelf) normalised to the edge
    frequency 1 rad/s, each conjugate pair held once (by its member of positive imaginary
    part) and real roots on their own. Zeros that are not listed lie at infinity. */
struct AnalogPrototype
{
    static constexpr int maxRoots = 50;

    struct Roots
    {
        std::complex<double> pairs[maxRoots];
        double reals[maxRoots];
        int numPairs = 0, numReals = 0;

        int count() const { return 2 * numPairs + numReals; }
        void clear() { numPairs = numReals = 0; }
        /** Adds a root of a real polynomial: a real one (imaginary part below the tolerance)
            or a pair (either member may be given). */
        void add (std::complex<double> root);
    };

    Roots poles, zeros;
    /** Where the gain is pinned: at 0 rad/s or (true) at infinity, and the gain there. */
    bool normalAtInfinity = false;
    double normalGain = 1.0;

    void clear()
    {
        poles.clear();
        zeros.clear();
        normalAtInfinity = false;
        normalGain = 1.0;
    }
};

/** The responses an analog prototype is turned into. */
enum class Response
{
    lowPass,
    highPass,
    bandPass,
    bandStop
};

/** Turns a prototype into second-order sections of a digital filter: the frequency
    transformation of the response (prewarped, so that the prototype's edge lands exactly on
    the given frequencies), then the bilinear transform. For the band responses the band's
    edges fl < fu satisfy tan(pi fl / fs) tan(pi fu / fs) = tan^2(pi fc / fs) and fu - fl =
    widthHz, so the prototype's 0 rad/s lands exactly on fc. Every frequency is limited below
    Nyquist. Sections are formed pole pair by pole pair, each with the nearest zeros, and the
    gain at the prototype's pinned point is met exactly. No allocation. */
void designDigital (const AnalogPrototype& prototype, Response response, double sampleRate, double frequency,
                    double widthHz, Cascade& out);

/** Roots of the real polynomial c[0] + c[1] x + ... + c[degree] x^degree (Aberth's method in
    extended precision, each root then polished with Newton's method); degree <= 64. Returns
    the number of roots found (degree, unless the leading coefficient is 0). */
int findPolynomialRoots (const long double* coefficients, int degree, std::complex<long double>* roots);

} // namespace Dsp
