/*
 * Turns an analog prototype, given as poles and zeros, into a cascade of second-order digital
 * sections. Each prototype root is moved to the wanted band in the s plane, taken to the z plane
 * by the bilinear transform and grouped with others into units of one or two roots. designDigital
 * then matches pole units with zero units, writes one section for each match and scales the result
 * at one reference frequency. A separate root finder for real polynomials works in long double and
 * shares no state with the rest.
 */
#include "dsp/filterdesign/PoleDesign.h"

#include "dsp/filterdesign/RBJ.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
namespace
{
constexpr double pi = 3.14159265358979323846;
using Complex = std::complex<double>;

bool isRealRoot (Complex r)
{
    // The tolerance is relative for magnitudes above 1 and absolute below, so rounding noise in a
    // computed real root does not make it a pair.
    return std::abs (r.imag()) <= 1e-12 * std::max (1.0, std::abs (r));
}

/** Roots of a digital filter: pairs by their upper member, reals on their own. */
struct DigitalRoots
{
    // Doubled because the band responses turn one prototype root into two.
    static constexpr int capacity = 2 * AnalogPrototype::maxRoots;
    Complex pairs[capacity];
    double reals[capacity];
    int numPairs = 0, numReals = 0;

    // One entry stands for two roots; the lower one is implied as the conjugate.
    void addPair (Complex z) { pairs[numPairs++] = z.imag() < 0 ? std::conj (z) : z; }
    void addReal (double x) { reals[numReals++] = x; }
    void add (Complex z)
    {
        if (isRealRoot (z))
            addReal (z.real());
        else
            addPair (z);
    }
};

/** z = (1 + s) / (1 - s); infinity goes to -1. */
Complex bilinear (Complex s)
{
    // Takes s = j tan(pi f / fs) to the unit circle at frequency f: s = 0 gives 1 (DC), and s = j
    // gives j, a quarter of the sample rate. The left half plane lands inside the circle, so
    // stable poles stay stable.
    return (1.0 + s) / (1.0 - s);
}

/** One unit of a section's polynomial: a conjugate pair, two real roots, or one real root. */
struct Unit
{
    Complex root;
    double second = 0;
    int kind = 0; // 0 pair, 1 two reals, 2 single real
    bool used = false;

    double radius() const { return kind == 1 ? std::max (std::abs (root.real()), std::abs (second)) : std::abs (root); }
    void polynomial (double& c1, double& c2) const
    {
        // Coefficients of 1 + c1 z^-1 + c2 z^-2. Real roots 0.5 and 0.25 give c1 = -0.75 and c2 =
        // 0.125; for a pair, std::norm is already the squared magnitude.
        if (kind == 0)
        {
            c1 = -2.0 * root.real();
            c2 = std::norm (root);
        }
        else if (kind == 1)
        {
            c1 = -(root.real() + second);
            c2 = root.real() * second;
        }
        else
        {
            c1 = -root.real();
            c2 = 0.0;
        }
    }
};

// Groups the roots into units and returns their number, sorting r.reals in place. Neighbouring
// reals are joined, so -1, 1, -1 becomes the unit (-1, -1) and a single 1. At most one single unit
// results, when the number of reals is odd.
int makeUnits (DigitalRoots& r, Unit* units)
{
    int n = 0;
    for (int i = 0; i < r.numPairs; ++i)
        units[n++] = { r.pairs[i], 0.0, 0, false };
    std::sort (r.reals, r.reals + r.numReals);
    int i = 0;
    for (; i + 1 < r.numReals; i += 2)
        units[n++] = { Complex (r.reals[i], 0.0), r.reals[i + 1], 1, false };
    if (i < r.numReals)
        units[n++] = { Complex (r.reals[i], 0.0), 0.0, 2, false };
    return n;
}

/** Poles and zeros of one prototype root under the frequency transformation, added to the
    digital roots after the bilinear transform. */
struct Transformer
{
    // Low and high pass use only omega; the band responses use only omega0Squared and width.
    Response response;
    double omega = 1, omega0Squared = 1, width = 1;

    void transformAndAdd (Complex p, bool pair, DigitalRoots& out) const
    {
        switch (response)
        {
            case Response::lowPass:
                addOne (omega * p, pair, out);
                break;
            case Response::highPass:
                // A root at s = 0 goes to infinity under omega / p, which is z = -1; handling it
                // here avoids the division.
                if (std::abs (p) < 1e-300)
                    out.addReal (-1.0);
                else
                    addOne (omega / p, pair, out);
                break;
            case Response::bandPass:
                quadratic (p * width, pair, out);
                break;
            case Response::bandStop:
                // As p goes to 0, one root of the quadratic goes to 0 and the other to infinity,
                // which are z = 1 and z = -1.
                if (std::abs (p) < 1e-300)
                {
                    out.addReal (1.0);
                    out.addReal (-1.0);
                }
                else
                    quadratic (width / p, pair, out);
                break;
        }
    }

    /** A prototype zero at infinity. */
    void addInfinity (DigitalRoots& out) const
    {
        // Infinity stays at infinity for the low pass and moves to 0 for the high pass. The band
        // pass sends it to both, and the band stop to the conjugate pair at the centre, which
        // makes the notch.
        switch (response)
        {
            case Response::lowPass: out.addReal (-1.0); break;
            case Response::highPass: out.addReal (1.0); break;
            case Response::bandPass:
                out.addReal (1.0);
                out.addReal (-1.0);
                break;
            case Response::bandStop: out.addPair (bilinear (Complex (0.0, std::sqrt (omega0Squared)))); break;
        }
    }

private:
    static void addOne (Complex s, bool pair, DigitalRoots& out)
    {
        const Complex z = bilinear (s);
        if (pair)
            out.addPair (z);
        else
            out.addReal (z.real());
    }

    /** Roots of s^2 - b s + omega0^2 (b = p B for the band pass, B / p for the band stop). */
    void quadratic (Complex b, bool pair, DigitalRoots& out) const
    {
        const Complex root = std::sqrt (b * b - 4.0 * omega0Squared);
        const Complex s1 = (b + root) * 0.5, s2 = (b - root) * 0.5;
        // The conjugate prototype root would give the conjugates of s1 and s2, so two stored pairs
        // cover all four roots.
        if (pair)
        {
            out.addPair (bilinear (s1));
            out.addPair (bilinear (s2));
        }
        else
        {
            // A real root gives a real quadratic: two real roots or one pair.
            const double disc = (b * b - 4.0 * omega0Squared).real();
            // With omega0Squared = 1, b = -3 gives 5 and two real roots, while b = -1 gives -3 and
            // the pair -0.5 +/- 0.866j. In the second case s2 is the conjugate of s1 and must not
            // be added again.
            if (disc >= 0)
            {
                out.addReal (bilinear (Complex (s1.real(), 0.0)).real());
                out.addReal (bilinear (Complex (s2.real(), 0.0)).real());
            }
            else
                out.addPair (bilinear (s1));
        }
    }
};
} // namespace

// Add a conjugate pair once, by either member; adding both would store it twice. Roots beyond
// maxRoots are dropped silently.
void AnalogPrototype::Roots::add (std::complex<double> root)
{
    if (isRealRoot (root))
    {
        if (numReals < maxRoots)
            reals[numReals++] = root.real();
    }
    else if (numPairs < maxRoots)
        pairs[numPairs++] = root.imag() < 0 ? std::conj (root) : root;
}

void designDigital (const AnalogPrototype& prototype, Response response, double sampleRate, double frequency,
                    double widthHz, Cascade& out)
{
    const double fs = usableSampleRate (sampleRate);
    const double fc = limitFrequency (fs, frequency);

    Transformer t;
    t.response = response;
    double normal = 0.0; // the digital frequency (/ fs) of the pinned point
    if (response == Response::lowPass || response == Response::highPass)
    {
        // Prewarping: the tangent cancels the frequency warping of the bilinear transform, so the
        // prototype's point at s = j lands exactly on fc.
        t.omega = std::tan (pi * fc / fs);
        // The low pass puts the prototype's infinity at Nyquist and its zero frequency at DC; the
        // high pass swaps them.
        const bool atNyquist = (response == Response::lowPass) == prototype.normalAtInfinity;
        normal = atNyquist ? 0.5 : 0.0;
    }
    else
    {
        // These angles are pi f / fs, half the digital angle, as the tangents below need.
        const double lowest = pi * 1.0e-6, highest = pi * maxFrequencyFraction;
        // A non-finite width falls back to the minimum, which is 0.48 Hz at 48000 Hz.
        const double w = std::isfinite (widthHz) ? std::max (widthHz, fs * 1.0e-5) : fs * 1.0e-5;
        const double d = std::min (pi * w / fs, highest - lowest);
        // Finds edges a and b that lie d apart and satisfy tan(a) tan(b) = tan^2(pi fc / fs),
        // which keeps the band centred on fc after warping. With fs = 48000, fc = 12000 and a
        // width of 4800, d is 0.1 pi and the sum 0.5 pi, so the edges are 9600 and 14400 Hz.
        const double sum = std::acos (std::clamp (std::cos (d) * std::cos (2.0 * pi * fc / fs), -1.0, 1.0));
        double a = (sum - d) * 0.5, b = (sum + d) * 0.5;
        // Pinning an edge gives up the exact width and centre, but the small gap keeps b above a
        // and so the width positive.
        if (a < lowest)
        {
            a = lowest;
            b = std::max (b, a + 1e-9);
        }
        if (b > highest)
        {
            b = highest;
            a = std::min (a, b - 1e-9);
        }
        const double lo = std::tan (a), hi = std::tan (b);
        t.omega0Squared = lo * hi;
        t.width = hi - lo;
        // Taken from the final edges, since pinning may have moved the centre away from fc.
        const double centre = std::atan (std::sqrt (t.omega0Squared)) / pi;
        // The band pass maps the prototype's zero frequency to the centre and its infinity to DC
        // and Nyquist; the band stop does the reverse.
        const bool atCentre = (response == Response::bandPass) != prototype.normalAtInfinity;
        normal = atCentre ? centre : 0.0;
    }

    DigitalRoots poles, zeros;
    for (int i = 0; i < prototype.poles.numPairs; ++i)
        t.transformAndAdd (prototype.poles.pairs[i], true, poles);
    for (int i = 0; i < prototype.poles.numReals; ++i)
        t.transformAndAdd (prototype.poles.reals[i], false, poles);
    for (int i = 0; i < prototype.zeros.numPairs; ++i)
        t.transformAndAdd (prototype.zeros.pairs[i], true, zeros);
    for (int i = 0; i < prototype.zeros.numReals; ++i)
        t.transformAndAdd (prototype.zeros.reals[i], false, zeros);
    // A prototype with fewer zeros than poles has the remaining ones at infinity. For a low pass
    // without zeros, each becomes z = -1.
    for (int i = prototype.zeros.count(); i < prototype.poles.count(); ++i)
        t.addInfinity (zeros);

    Unit poleUnits[Cascade::maxStages], zeroUnits[Cascade::maxStages]; // at most 100 roots each
    const int numPoleUnits = makeUnits (poles, poleUnits);
    const int numZeroUnits = makeUnits (zeros, zeroUnits);

    // Sections in the order of their poles' angles (then radii), each with the nearest zeros
    // of the same size: a design that moves a little keeps each pole pair in the same section,
    // so a glide between two designs moves every section's coefficients only a little.
    int order[Cascade::maxStages];
    for (int i = 0; i < numPoleUnits; ++i)
        order[i] = i;
    std::sort (order, order + numPoleUnits, [&] (int x, int y) {
        const Unit& a = poleUnits[x];
        const Unit& b = poleUnits[y];
        // Pairs come first, then double reals, then the single real, so a first-order section ends
        // up last.
        if (a.kind != b.kind)
            return a.kind < b.kind;
        const double ta = std::arg (a.root), tb = std::arg (b.root);
        if (ta != tb)
            return ta < tb;
        return a.radius() > b.radius();
    });

    const int stages = std::min (numPoleUnits, Cascade::maxStages);
    out.setNumStages (stages);
    for (int s = 0; s < stages; ++s)
    {
        const Unit& p = poleUnits[order[s]];
        const bool single = p.kind == 2;
        int best = -1;
        double bestDistance = 0;
        for (int z = 0; z < numZeroUnits; ++z)
        {
            // Each zero unit is used once, and a single real zero goes only with a single real
            // pole. Pairs and double reals may be mixed, since both are second order.
            if (zeroUnits[z].used || (zeroUnits[z].kind == 2) != single)
                continue;
            const double distance = std::abs (zeroUnits[z].root - p.root);
            if (best < 0 || distance < bestDistance)
            {
                best = z;
                bestDistance = distance;
            }
        }

        // If no zero unit of the right size is left, b1 and b2 stay 0 and the numerator is
        // constant.
        double a1, a2, b1 = 0, b2 = 0;
        p.polynomial (a1, a2);
        if (best >= 0)
        {
            zeroUnits[best].used = true;
            zeroUnits[best].polynomial (b1, b2);
        }
        auto& stage = out[s];
        stage.b0 = 1.0;
        stage.b1 = b1;
        stage.b2 = b2;
        stage.a1 = a1;
        stage.a2 = a2;

        // Each section near unity at the pinned point keeps the intermediate levels sensible.
        const double g = std::abs (stage.response (normal));
        // A section with a zero or a pole at the pinned point has no usable gain there and keeps
        // its scale.
        if (std::isfinite (g) && g > 1e-300)
        {
            stage.b0 /= g;
            stage.b1 /= g;
            stage.b2 /= g;
        }
    }

    // Corrects what the separate scalings left over and applies normalGain, all in the first
    // section. Only the magnitude is matched, not the sign.
    const double total = std::abs (out.response (normal));
    if (stages > 0 && std::isfinite (total) && total > 1e-300)
    {
        const double k = prototype.normalGain / total;
        out[0].b0 *= k;
        out[0].b1 *= k;
        out[0].b2 *= k;
    }
}

// Finds all roots at once by the Aberth method. Coefficients run from the constant term upwards,
// and roots needs room for degree entries. The return value is the number of roots written, which
// is lower than degree if leading coefficients are zero: {2, -3, 1, 0} with degree 3 gives the two
// roots 1 and 2.
int findPolynomialRoots (const long double* coefficients, int degree, std::complex<long double>* roots)
{
    using C = std::complex<long double>;
    while (degree > 0 && coefficients[degree] == 0)
        --degree;
    // The limit matches the 65 coefficients of the local array.
    if (degree <= 0 || degree > 64)
        return 0;

    long double a[65];
    for (int i = 0; i <= degree; ++i)
        a[i] = coefficients[i] / coefficients[degree];

    // Horner's scheme for the monic polynomial and its derivative. dp must be updated first
    // because it needs the previous p.
    const auto evaluate = [&] (C z, C& p, C& dp) {
        p = 1;
        dp = 0;
        for (int i = degree - 1; i >= 0; --i)
        {
            dp = dp * z + p;
            p = p * z + a[i];
        }
    };

    // The constant term of a monic polynomial is the product of the root magnitudes, so this is
    // their geometric mean. A zero constant term would put all starting points on one spot, hence
    // the fallback to 1.
    long double radius = std::pow (std::fabs (a[0]), 1.0L / degree);
    if (! (radius > 0) || ! std::isfinite ((double) radius))
        radius = 1;
    // The 0.4 turn breaks the symmetry about the real axis. Without it, degree 2 would start at
    // two real points and real coefficients could not move them to a complex pair.
    for (int k = 0; k < degree; ++k)
        roots[k] = std::polar (radius, (long double) (2.0 * pi * k / degree + 0.4));

    for (int iteration = 0; iteration < 2000; ++iteration)
    {
        long double largest = 0;
        for (int k = 0; k < degree; ++k)
        {
            C p, dp;
            evaluate (roots[k], p, dp);
            if (p == C (0))
                continue;
            const C ratio = p / dp;
            C sum = 0;
            // The sum pushes this estimate away from the others, so two of them do not settle on
            // the same simple root.
            for (int j = 0; j < degree; ++j)
                if (j != k)
                    sum += 1.0L / (roots[k] - roots[j]);
            const C step = ratio / (1.0L - ratio * sum);
            // Happens when two estimates coincide or a divisor vanishes; the estimate is left
            // alone for this pass.
            if (! std::isfinite ((double) std::abs (step)))
                continue;
            roots[k] -= step;
            largest = std::max (largest, std::abs (step) / std::max (1.0L, std::abs (roots[k])));
        }
        // Repeated roots converge slowly, so the pass limit may end the loop before this does.
        if (largest < 1e-18L)
            break;
    }

    // Polishes each root with three plain Newton steps, independent of the others. A zero
    // derivative, as at an exact double root, skips the step.
    for (int k = 0; k < degree; ++k)
        for (int i = 0; i < 3; ++i)
        {
            C p, dp;
            evaluate (roots[k], p, dp);
            if (dp != C (0))
            {
                const C step = p / dp;
                if (std::isfinite ((double) std::abs (step)))
                    roots[k] -= step;
            }
        }
    return degree;
}

} // namespace Dsp
