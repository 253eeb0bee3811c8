/*
 * Computes the left-half-plane poles, and the finite zeros, of normalised low pass and low shelf
 * prototypes. Butterworth and Chebyshev roots come from closed formulas, elliptic ones from Jacobi
 * functions evaluated by the Landen struct, and Bessel and Legendre ones from tables of polynomial
 * roots. The tables are function-local statics shared by all callers, filled on first use or ahead
 * of time by prepareTables. Each prototype function clears its output, clamps the order, adds one
 * member per conjugate pair and leaves the default gain of 1 at 0 rad/s unless it sets another.
 */
#include "dsp/filterdesign/PoleFamilies.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
namespace Prototypes
{
namespace
{
constexpr double pi = 3.14159265358979323846;
using Complex = std::complex<double>;

int limitOrder (int order, int highest)
{
    return std::clamp (order, 1, highest);
}

// The clamp bounds the amplitude to 1e-15 .. 1e15, so the powers and quotients the shelves form
// from it neither overflow nor reach 0.
double amplitude (double gainDb)
{
    return std::pow (10.0, std::clamp (gainDb, -300.0, 300.0) / 20.0);
}

/** e = sqrt(10^(dB/10) - 1), kept away from 0. */
double epsilonForDb (double db)
{
    // expm1 keeps the digits that 10^(dB/10) - 1 would lose for a small dB. A ripple of 1 dB gives
    // e = sqrt(0.2589) = 0.509; 0 dB gives the floor of 1e-15, so callers can divide by e.
    return std::sqrt (std::max (std::expm1 (std::log (10.0) * db / 10.0), 1e-30));
}

// Angles measured from the imaginary axis. Order 4 has 22.5 and 67.5 degrees for k = 1, 2; order 3
// has 30 and 90, the last one being the real root. Letting k run to (order + 1) / 2 covers the
// upper half plane and that real root.
double angle (int k, int order)
{
    return (2.0 * k - 1.0) * pi / (2.0 * order);
}

/** The left-half-plane roots of 1 + e^2 T_n^2(s / j): the Chebyshev I poles. */
void chebyshevRoots (int order, double e, bool inverted, AnalogPrototype::Roots& out)
{
    // The poles lie on an ellipse with semi-axes sinh(a) along the real and cosh(a) along the
    // imaginary axis; a smaller e gives a larger a and moves them away from the imaginary axis.
    const double a = std::asinh (1.0 / e) / order;
    for (int k = 1; k <= (order + 1) / 2; ++k)
    {
        const double t = angle (k, order);
        Complex p (-std::sinh (a) * std::sin (t), std::cosh (a) * std::cos (t));
        // For an odd order the last angle is pi / 2, whose computed cosine is about 6e-17 rather
        // than 0. With a tiny e, cosh(a) can magnify that until the root would no longer pass as
        // real, so the imaginary part is set to exactly 0.
        if (2 * k - 1 == order)
            p = Complex (p.real(), 0.0);
        // Inversion keeps the sign of the real part, so the pole stays in the left half plane. It
        // flips the imaginary part, which is harmless because Roots::add accepts either member of
        // a pair.
        out.add (inverted ? 1.0 / p : p);
    }
}

/** The left-half-plane roots of 1 + (w / r)^2n: Butterworth poles on a circle of radius r. */
void butterworthRoots (int order, double radius, AnalogPrototype::Roots& out)
{
    for (int k = 1; k <= (order + 1) / 2; ++k)
    {
        const double t = angle (k, order);
        out.add (2 * k - 1 == order ? Complex (-radius, 0.0) : radius * Complex (-std::sin (t), std::cos (t)));
    }
}

//==============================================================================
// Jacobi elliptic functions by the descending Landen sequence (arguments in units of K).
struct Landen
{
    double v[32];
    int count = 0;
    double k = 0;

    // Each step replaces the modulus by (k / (1 + k'))^2, which shrinks quadratically: from k =
    // 0.8, k' = 0.6 it gives 0.25, 0.016, 6.5e-5, 1.1e-9 and 2.8e-19, and stops with count = 5.
    // The complement is a separate argument because deriving it from a modulus near 1 would lose
    // its digits.
    Landen (double modulus, double complement)
    {
        k = modulus;
        double kk = modulus, kc = complement;
        while (count < 32)
        {
            kk = std::pow (kk / (1.0 + kc), 2.0);
            v[count++] = kk;
            if (kk < 1e-16)
                break;
            // The factored form avoids squaring kk first, which would round away the difference
            // from 1 when kk is close to 1.
            kc = std::sqrt ((1.0 - kk) * (1.0 + kk));
        }
    }

    /** cd(u K, k). */
    Complex cd (Complex u) const { return ascend (std::cos (u * (pi / 2.0))); }
    /** sn(u K, k). */
    Complex sn (Complex u) const { return ascend (std::sin (u * (pi / 2.0))); }

    /** u with cd(u K, k) = w. */
    Complex acd (Complex w) const
    {
        // Undoes ascend one step at a time, first modulus to last, until the modulus is
        // practically 0 and cd has become a cosine, which acos inverts. Each step needs the
        // modulus before it, hence k itself for n = 0.
        for (int n = 0; n < count; ++n)
        {
            const double previous = n == 0 ? k : v[n - 1];
            w = w / (1.0 + std::sqrt (1.0 - w * w * previous * previous)) * (2.0 / (1.0 + v[n]));
        }
        return std::acos (w) * (2.0 / pi);
    }
    /** u with sn(u K, k) = w. */
    Complex asn (Complex w) const { return 1.0 - acd (w); }

private:
    // Starts from the plain cosine or sine, valid at the vanishing last modulus, and climbs back
    // to k. The values must be applied from last to first.
    Complex ascend (Complex w) const
    {
        for (int n = count; --n >= 0;)
            w = (1.0 + v[n]) * w / (1.0 + v[n] * w * w);
        return w;
    }
};

/** The selectivity k = 1 / stop edge and its complement, exact for a stop edge near 1. */
void selectivity (double rolloff, double& k, double& kc)
{
    // 1 - k^2 is formed from the excess itself, as (ws - 1)(ws + 1) / ws^2, so no digits cancel
    // when the stop edge is close to 1. A roll-off of 0 gives ws = 2, k = 0.5 and kc = 0.866.
    const double excess = std::pow (2.0, std::clamp (rolloff, -40.0, 20.0)); // stop edge - 1
    const double ws = 1.0 + excess;
    k = 1.0 / ws;
    kc = std::sqrt (excess * (ws + 1.0)) / ws;
}

// Solves the degree equation: k1 = k^n times the product of sn^4 at the odd multiples of K / n. k1
// is the ratio of the pass band's e to the stop band's, so a smaller value means more attenuation.
// For order 1 the loop is empty and k1 = k.
double discrimination (int order, double k, double kc)
{
    const Landen l (k, kc);
    double k1 = std::pow (k, (double) order);
    for (int i = 1; i <= order / 2; ++i)
        k1 *= std::pow (std::abs (l.sn ((2.0 * i - 1.0) / order)), 4.0);
    return k1;
}

//==============================================================================
struct Table
{
    // Indexed by the order itself: row n holds n roots, both members of each pair included, and
    // row 0 is not filled.
    Complex roots[maxTableOrder + 1][maxTableOrder];
};

void fillBessel (Table& t)
{
    for (int n = 1; n <= maxTableOrder; ++n)
    {
        // Reverse Bessel polynomial: a_k = (2n - k)! / (2^(n - k) k! (n - k)!), a_n = 1.
        long double c[maxTableOrder + 1];
        // Built downwards from the leading 1 by the ratio of neighbouring coefficients, so no
        // factorials are needed. For n = 2 this gives 1, 3, 3, that is s^2 + 3 s + 3.
        c[n] = 1;
        for (int k = n; k >= 1; --k)
            c[k - 1] = c[k] * (long double) (2 * n - k + 1) * k / (2.0L * (n - k + 1));
        std::complex<long double> r[maxTableOrder];
        findPolynomialRoots (c, n, r);

        // Scale to -3.01 dB at 1 rad/s: |H(jw)|^2 = prod |p|^2 / |jw - p|^2 falls monotonically.
        const auto power = [&] (double w) {
            long double g = 1;
            for (int i = 0; i < n; ++i)
                g *= std::norm (r[i]) / std::norm (std::complex<long double> (0, w) - r[i]);
            return (double) g;
        };
        // power is 1 at 0 and falls with w, so bisection closes in on the half-power point; 200
        // halvings exhaust the precision of a double. For n = 2 it ends at 1.3617, and dividing
        // the roots -1.5 +- 0.866j by that gives -1.1016 +- 0.636j.
        double lo = 0.0, hi = 4.0 * n + 4.0;
        for (int i = 0; i < 200; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (power (mid) > 0.5 ? lo : hi) = mid;
        }
        const double w3 = 0.5 * (lo + hi);
        for (int i = 0; i < n; ++i)
            t.roots[n][i] = Complex ((double) r[i].real(), (double) r[i].imag()) / w3;
    }
}

/** Polynomials in long double, lowest coefficient first. */
struct Poly
{
    // Must start at 0, because the polynomials are built up with +=. The highest degree stored is
    // maxTableOrder, reached by the antiderivative.
    long double c[2 * maxTableOrder + 4] = {};
    int degree = 0;
};

void fillLegendre (Table& t)
{
    // Legendre polynomials P_0 .. P_13 in monomials.
    constexpr int maxP = maxTableOrder / 2 + 2;
    Poly P[maxP];
    P[0].c[0] = 1;
    P[1].c[1] = 1;
    P[1].degree = 1;
    // The recurrence (i + 1) P_(i+1) = (2i + 1) x P_i - i P_(i-1), with the multiplication by x
    // done as an index shift. The first pass gives P_2 = 1.5 x^2 - 0.5.
    for (int i = 1; i + 1 < maxP; ++i)
    {
        Poly& next = P[i + 1];
        next.degree = i + 1;
        for (int j = 0; j <= i; ++j)
            next.c[j + 1] += (2.0L * i + 1) * P[i].c[j] / (i + 1);
        for (int j = 0; j <= i - 1; ++j)
            next.c[j] -= (long double) i * P[i - 1].c[j] / (i + 1);
    }

    for (int n = 1; n <= maxTableOrder; ++n)
    {
        // L_n(w^2) = integral from -1 to 2 w^2 - 1 of Q(x)^2 (odd n) or (x + 1) Q(x)^2 (even n),
        // Q = sum of (2i + 1) P_i over i <= k (every i for odd n, those of k's parity for even
        // n); scaled so that L_n(1) = 1.
        const bool odd = (n % 2) == 1;
        // Chosen so that the integral has degree n: 2k + 1 for odd n, and 2k + 2 for even n, where
        // the factor x + 1 adds one. Orders 5 and 4 have k = 2 and k = 1.
        const int k = odd ? (n - 1) / 2 : (n - 2) / 2;
        Poly q;
        q.degree = k;
        for (int i = 0; i <= k; ++i)
            if (odd || (i % 2) == (k % 2))
                for (int j = 0; j <= i; ++j)
                    q.c[j] += (2.0L * i + 1) * P[i].c[j];

        Poly f;
        f.degree = 2 * k;
        for (int i = 0; i <= k; ++i)
            for (int j = 0; j <= k; ++j)
                f.c[i + j] += q.c[i] * q.c[j];
        if (! odd)
        {
            Poly g;
            g.degree = f.degree + 1;
            for (int i = 0; i <= f.degree; ++i)
            {
                g.c[i] += f.c[i];
                g.c[i + 1] += f.c[i];
            }
            f = g;
        }

        // Antiderivative A, then L(y) = A(y) - A(-1), a polynomial in y = 2 w^2 - 1 of degree n.
        Poly l;
        l.degree = n;
        for (int i = 0; i <= f.degree; ++i)
            l.c[i + 1] = f.c[i] / (i + 1);
        long double atMinusOne = 0, atOne = 0;
        // Horner's scheme at -1 and +1 together. These are w = 0 and w = 1, so subtracting the
        // first and dividing by the difference pins L to 0 at 0 rad/s and to 1 at the edge, the
        // half-power point.
        for (int i = n; i >= 0; --i)
        {
            atMinusOne = atMinusOne * -1.0L + l.c[i];
            atOne = atOne + l.c[i];
        }
        l.c[0] -= atMinusOne;
        const long double scale = atOne - atMinusOne;
        long double d[maxTableOrder + 1];
        for (int i = 0; i <= n; ++i)
            d[i] = l.c[i] / scale;
        // The zeros of 1 + L are the poles of the power response 1 / (1 + L). For n = 2 the
        // polynomial is (y + 1)^2 / 4 + 1 with roots y = -1 +- 2j, so w^2 = +-j and s = -0.707 +-
        // 0.707j, the same as Butterworth.
        d[0] += 1.0L; // 1 + L(y)

        std::complex<long double> y[maxTableOrder];
        findPolynomialRoots (d, n, y);
        for (int i = 0; i < n; ++i)
        {
            // w^2 = (y + 1) / 2 and s^2 = -w^2: the root of negative real part.
            const Complex w2 ((double) ((y[i].real() + 1) / 2), (double) (y[i].imag() / 2));
            // std::sqrt returns the root with a real part of at least 0, so the sign is flipped to
            // get the stable one. Each y yields one s, which makes n poles in all.
            Complex s = std::sqrt (-w2);
            if (s.real() > 0)
                s = -s;
            t.roots[n][i] = s;
        }
    }
}

const Table& besselTable()
{
    // A local static is initialised once even if several threads arrive together; the others wait
    // until the table is complete, and afterwards it is read without being changed.
    static const Table table = [] {
        Table t;
        fillBessel (t);
        return t;
    }();
    return table;
}

const Table& legendreTable()
{
    static const Table table = [] {
        Table t;
        fillLegendre (t);
        return t;
    }();
    return table;
}

void fromTable (const Table& t, int order, AnalogPrototype& out)
{
    out.clear();
    const int n = limitOrder (order, maxTableOrder);
    for (int i = 0; i < n; ++i)
    {
        // The root finder can leave a tiny imaginary part on a real root. The relative tolerance
        // of 1e-12 catches it before the sign test, which would otherwise drop the root or count
        // it as a pair, changing the filter's order.
        const Complex p = t.roots[n][i];
        // Each pair is found twice (once per member): keep the upper one only.
        if (std::abs (p.imag()) <= 1e-12 * std::max (1.0, std::abs (p)))
            out.poles.add (Complex (p.real(), 0.0));
        else if (p.imag() > 0)
            out.poles.add (p);
    }
}
} // namespace

void prepareTables()
{
    besselTable();
    legendreTable();
}

void butterworth (int order, AnalogPrototype& out)
{
    out.clear();
    butterworthRoots (limitOrder (order, maxOrder), 1.0, out.poles);
}

void butterworthShelf (int order, double gainDb, AnalogPrototype& out)
{
    out.clear();
    const int n = limitOrder (order, maxOrder);
    const double g = amplitude (gainDb);
    // Poles and zeros share their angles and differ in radius. With n = 2 and g = 4 the radii are
    // 0.707 and 1.414, so the gain at 0 rad/s is (1.414 / 0.707)^2 = 4. A gain of 0 dB makes both
    // radii 1 and the roots cancel; a cut puts the zeros inside the poles.
    butterworthRoots (n, std::pow (g, -0.5 / n), out.poles);
    butterworthRoots (n, std::pow (g, 0.5 / n), out.zeros);
    out.normalGain = g;
}

void chebyshevI (int order, double rippleDb, AnalogPrototype& out)
{
    out.clear();
    const int n = limitOrder (order, maxOrder);
    const double e = epsilonForDb (rippleDb);
    chebyshevRoots (n, e, false, out.poles);
    // T_n(0)^2 is 1 for even n, so such a response starts at the bottom of its ripple: 0.891 for 1
    // dB. For odd n it is 0 and the gain there is 1.
    out.normalGain = (n % 2) == 0 ? 1.0 / std::sqrt (1.0 + e * e) : 1.0;
}

void chebyshevIShelf (int order, double gainDb, double rippleDb, AnalogPrototype& out)
{
    out.clear();
    const int n = limitOrder (order, maxOrder);
    const double e = epsilonForDb (rippleDb), g = amplitude (gainDb);
    // The poles solve 1 + G F^2 = 0 and the zeros 1 + F^2 / G = 0, hence e scaled by sqrt(G) one
    // way and the other. The gain is pinned at infinity, where it is 1 for any order, whereas at 0
    // rad/s it depends on the parity of n.
    chebyshevRoots (n, e * std::sqrt (g), false, out.poles);
    chebyshevRoots (n, e / std::sqrt (g), false, out.zeros);
    out.normalAtInfinity = true;
    out.normalGain = 1.0;
}

void chebyshevII (int order, double stopDb, AnalogPrototype& out)
{
    out.clear();
    const int n = limitOrder (order, maxOrder);
    // The reciprocal makes the stop band's ripple peaks reach exactly -stopDb: 40 dB gives e =
    // 0.01.
    const double e = 1.0 / epsilonForDb (stopDb);
    chebyshevRoots (n, e, true, out.poles);
    // The zeros are the reciprocals of the roots of T_n. For odd n the middle root is 0, whose
    // zero lies at infinity and is not listed; order 3 has just the pair at 1.155 rad/s.
    for (int k = 1; k <= n / 2; ++k)
        out.zeros.add (Complex (0.0, 1.0 / std::cos (angle (k, n))));
}

void chebyshevIIShelf (int order, double gainDb, double stopDb, AnalogPrototype& out)
{
    out.clear();
    const int n = limitOrder (order, maxOrder);
    const double e = 1.0 / epsilonForDb (stopDb), g = amplitude (gainDb);
    chebyshevRoots (n, e / std::sqrt (g), true, out.poles);
    chebyshevRoots (n, e * std::sqrt (g), true, out.zeros);
    out.normalGain = g;
}

// Uses the same clamp as selectivity; the two must agree, or the edge reported here would differ
// from the one designed.
double ellipticStopEdge (double rolloff)
{
    return 1.0 + std::pow (2.0, std::clamp (rolloff, -40.0, 20.0));
}

double ellipticStopDb (int order, double rippleDb, double rolloff)
{
    double k, kc;
    selectivity (rolloff, k, kc);
    const double e = epsilonForDb (rippleDb);
    const double k1 = discrimination (limitOrder (order, maxOrder), k, kc);
    // e / k1 is the stop band's counterpart of e. Order 1 with roll-off 0 and e = 1 has k1 = 0.5
    // and reaches 10 log10(5) = 6.99 dB.
    return 10.0 * std::log10 (1.0 + std::pow (e / k1, 2.0));
}

void elliptic (int order, double rippleDb, double rolloff, AnalogPrototype& out)
{
    out.clear();
    const int n = limitOrder (order, maxOrder);
    double k, kc;
    selectivity (rolloff, k, kc);
    const double e = epsilonForDb (rippleDb);
    const double k1 = std::max (discrimination (n, k, kc), 1e-300);

    const Landen l (k, kc);
    // Two moduli are in play: l1, at the discrimination k1, serves to find the shift v0 that the
    // ripple demands, and l, at the selectivity k, then places the roots.
    const Landen l1 (k1, std::sqrt ((1.0 - k1) * (1.0 + k1)));
    // v0 solves sn(j v0 n K1, k1) = j / e.
    const Complex v0 = Complex (0.0, -1.0) * l1.asn (Complex (0.0, 1.0 / e)) / (double) n;
    const Complex j (0.0, 1.0);

    for (int i = 1; i <= n / 2; ++i)
    {
        const double u = (2.0 * i - 1.0) / n;
        Complex p = j * l.cd (u - j * v0);
        // Mirrors a pole across the imaginary axis if it came out on the right, keeping its
        // imaginary part.
        if (p.real() > 0)
            p = -std::conj (p);
        out.poles.add (p);
        // cd(u) lies strictly between 0 and 1 for these u, so the zero is finite and beyond the
        // stop edge 1 / k.
        const double zeta = l.cd (u).real();
        out.zeros.add (Complex (0.0, 1.0 / (k * zeta)));
    }
    if ((n % 2) == 1)
    {
        // The odd order's remaining root, at u = 1, where cd turns into sn. It is real in theory,
        // so any rounding left in the imaginary part is discarded. Its zero lies at infinity and
        // is not added.
        const Complex p = j * l.sn (j * v0);
        out.poles.add (Complex (-std::abs (p.real()), 0.0));
    }
    out.normalGain = (n % 2) == 0 ? 1.0 / std::sqrt (1.0 + e * e) : 1.0;
}

// Just copies roots from the table, so the order is clamped to 25 here, not to 50.
void bessel (int order, AnalogPrototype& out)
{
    fromTable (besselTable(), order, out);
}

void legendre (int order, AnalogPrototype& out)
{
    fromTable (legendreTable(), order, out);
}

} // namespace Prototypes
} // namespace Dsp
