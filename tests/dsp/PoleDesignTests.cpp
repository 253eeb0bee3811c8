/*
 * Measures filter designs through their complex frequency response and compares the levels with
 * closed formulas and with known landmarks of each family. Most tests build a filter from a family
 * and a type number, set its parameters by identifier and then read the level in dB at chosen
 * frequencies. Frequencies are prewarped first, because the formulas are written for analog
 * filters. The remaining tests design cascades directly to check stability, walk the table of
 * families and types, and process a sine while the parameters jump.
 */
#include "dsp/filterdesign/Designs.h"
#include "dsp/filterdesign/PoleFamilies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
using Dsp::Designs::Family;

// These are the type numbers that Dsp::Designs takes, so they have to agree with its table. They
// are not contiguous: 3 is not used here.
enum Type
{
    lowPass = 1,
    highPass = 2,
    bandPass = 4,
    bandStop = 5,
    lowShelf = 6,
    highShelf = 7,
    bandShelf = 8
};

struct Setting
{
    Dsp::ParamID id;
    double value;
};

// Builds a one-channel filter with its default parameters, then overrides the rate, frequency,
// order and whatever is listed in more. Returns null when the factory has no such family and type,
// so callers that dereference the result must name a valid pair.
std::unique_ptr<Dsp::Filter> make (int family, int type, double fs, double fc, int order, std::initializer_list<Setting> more = {})
{
    std::unique_ptr<Dsp::Filter> f (Dsp::Designs::createPlain (family, type, 1));
    if (f == nullptr)
        return f;
    Dsp::Params p = f->getDefaultParams();
    const auto set = [&] (Dsp::ParamID id, double v) {
        // A parameter the design does not have gives a negative index and is skipped. Tests rely
        // on this to pass one list of settings to several families.
        const int i = f->findParamId (id);
        if (i >= 0)
            p[i] = v;
    };
    set (Dsp::idSampleRate, fs);
    set (Dsp::idFrequency, fc);
    set (Dsp::idOrder, order);
    // The extra settings come after the common ones, so an entry in more would win over the
    // arguments for rate, frequency or order.
    for (const auto& s : more)
        set (s.id, s.value);
    f->doSetParams (p);
    return f;
}

double db (const Dsp::Filter& f, double fs, double hz)
{
    // The response takes the frequency as a fraction of the sample rate, so 0.5 is Nyquist. A
    // response of exactly 0 gives minus infinity here, which is why notches are checked with an
    // upper bound and not with a target value.
    return 20.0 * std::log10 (std::abs (f.response (hz / fs)));
}

/** The prewarped frequency ratio the bilinear designs see. */
double warped (double fs, double hz, double edge)
{
    // The ratio is 1 at the edge and grows faster than the plain one above it: at 44100 Hz with an
    // edge of 1000 Hz, 8000 Hz gives about 8.98 instead of 8.
    return std::tan (pi * hz / fs) / std::tan (pi * edge / fs);
}

// The Chebyshev polynomial of order n. acos is defined only on [-1, 1], so outside that range the
// cosh form takes over, with a negative sign for odd n below -1. For example n = 3 and x = 2 give
// 4 * 8 - 3 * 2 = 26.
double chebyshevT (int n, double x)
{
    if (std::abs (x) <= 1.0)
        return std::cos (n * std::acos (x));
    return (x > 0 || n % 2 == 0 ? 1.0 : -1.0) * std::cosh (n * std::acosh (std::abs (x)));
}

/** The band edges of a band design: tan(pi fl/fs) tan(pi fu/fs) = tan^2(pi fc/fs), fu - fl = bw. */
std::pair<double, double> bandEdges (double fs, double fc, double bw)
{
    // The target is the squared warped centre. The centre is therefore not halfway between the
    // edges: 3000 Hz with a width of 5000 Hz gives edges near 1400 and 6400 Hz, not 500 and 5500.
    const double t0 = std::pow (std::tan (pi * fc / fs), 2.0);
    double lo = 0.0, hi = fc;
    for (int i = 0; i < 200; ++i)
    {
        // Bisection for the lower edge between 0 and fc. A product below the target means the edge
        // is too low, so lo moves up, otherwise hi moves down. This needs fc + bw below fs / 2,
        // where both tangents are positive and rising; 200 halvings go past the precision of a
        // double.
        const double mid = 0.5 * (lo + hi);
        (std::tan (pi * mid / fs) * std::tan (pi * (mid + bw) / fs) < t0 ? lo : hi) = mid;
    }
    return { lo, lo + bw };
}

const double rates[] = { 44100.0, 96000.0, 192000.0 };

} // namespace

// Every frequency of the low and high passes against the families' closed forms of |H|^2 on
// the prewarped axis (the bilinear transform maps the analog magnitude exactly).
TEST (PoleDesigns, MagnitudeMatchesClosedFormsAtThreeRates)
{
    struct Case
    {
        int family, type, order;
        double extra; // ripple or stop dB
    } cases[] = {
        { Family::butterworth, lowPass, 1, 0 },
        { Family::butterworth, lowPass, 2, 0 },
        { Family::butterworth, lowPass, 5, 0 },
        { Family::butterworth, lowPass, 8, 0 },
        { Family::butterworth, highPass, 3, 0 },
        { Family::butterworth, highPass, 8, 0 },
        { Family::chebyshevI, lowPass, 3, 1.0 },
        { Family::chebyshevI, lowPass, 4, 0.5 },
        { Family::chebyshevI, lowPass, 8, 3.0 },
        { Family::chebyshevI, highPass, 5, 0.1 },
        { Family::chebyshevII, lowPass, 3, 40 },
        { Family::chebyshevII, lowPass, 6, 60 },
        { Family::chebyshevII, lowPass, 8, 48 },
        { Family::chebyshevII, highPass, 4, 30 },
    };
    // Multiples of the cutoff, placed close together around 1 where a steep filter changes
    // fastest. The highest, 8000 Hz, stays below Nyquist at every rate tested.
    const double fractions[] = { 0.05, 0.3, 0.7, 0.99, 1.0, 1.01, 1.5, 3.0, 8.0 };

    for (const double fs : rates)
        for (const auto& c : cases)
        {
            const double fc = 1000.0;
            // The same number goes in as ripple and as stop level; make() drops the one a family
            // has no parameter for, so a single call serves all the cases.
            auto f = make (c.family, c.type, fs, fc, c.order, { { Dsp::idRippleDb, c.extra }, { Dsp::idStopDb, c.extra } });
            ASSERT_NE (f, nullptr);
            for (const double k : fractions)
            {
                const double hz = fc * k;
                double x = warped (fs, hz, fc);
                // A high pass is the low pass mirrored on the warped axis. The fractions start at
                // 0.05, so x is never 0 when it is inverted.
                if (c.type == highPass)
                    x = 1.0 / x;
                double power = 0;
                if (c.family == Family::butterworth)
                    power = 1.0 / (1.0 + std::pow (x, 2.0 * c.order));
                else if (c.family == Family::chebyshevI)
                    power = 1.0 / (1.0 + (std::pow (10.0, c.extra / 10.0) - 1.0) * std::pow (chebyshevT (c.order, x), 2.0));
                else
                {
                    // For Chebyshev II the cutoff is the edge of the stop band. With 40 dB, e2 is
                    // 1 / 9999, and at x = 1 the power is e2 / (1 + e2) = 1 / 10000, exactly -40
                    // dB.
                    const double e2 = 1.0 / (std::pow (10.0, c.extra / 10.0) - 1.0);
                    const double t = chebyshevT (c.order, 1.0 / x);
                    power = e2 * t * t / (1.0 + e2 * t * t);
                }
                // The floor avoids the logarithm of 0, which the Chebyshev II form would reach at
                // a zero of its polynomial.
                const double expected = 10.0 * std::log10 (std::max (power, 1e-30));
                const double measured = db (*f, fs, hz);
                // Deep in the stop band rounding makes up a larger share of the tiny response, so
                // the tolerance widens from 1e-6 to 1e-2 dB below -100 dB.
                EXPECT_NEAR (measured, std::max (expected, -250.0), expected > -100 ? 1e-6 : 1e-2)
                    << f->getName() << " order " << c.order << " at " << hz << " Hz, fs " << fs;
            }
        }
}

// The landmarks each family is defined by, at the cutoff and across its bands.
TEST (PoleDesigns, FamilyLandmarksAtThreeRates)
{
    for (const double fs : rates)
    {
        const double fc = 2000.0;
        for (int order : { 2, 3, 6, 9 })
        {
            // -3.01 dB at the cutoff for the monotonic families.
            for (int family : { Family::butterworth, Family::bessel, Family::legendre })
            {
                auto f = make (family, lowPass, fs, fc, order);
                EXPECT_NEAR (db (*f, fs, fc), -3.0103, 1e-3) << f->getName() << " order " << order << " fs " << fs;
                EXPECT_NEAR (db (*f, fs, 0.0), 0.0, 1e-9) << f->getName();
                auto h = make (family, highPass, fs, fc, order);
                EXPECT_NEAR (db (*h, fs, fc), -3.0103, 1e-3) << h->getName() << " order " << order;
            }

            // Chebyshev I and elliptic: the pass band swings between 0 and -ripple, -ripple at
            // the edge; elliptic: at most -stop beyond the stop edge, and reaching it.
            for (const double ripple : { 0.1, 1.0, 3.0 })
            {
                for (int family : { Family::chebyshevI, Family::elliptic })
                {
                    const double rolloff = -1.0;
                    auto f = make (family, lowPass, fs, fc, order, { { Dsp::idRippleDb, ripple }, { Dsp::idRolloff, rolloff } });
                    EXPECT_NEAR (db (*f, fs, fc), -ripple, 1e-6) << f->getName() << " order " << order;
                    // hi starts far below any real level so that the first point replaces it; lo
                    // can start at 0 because the ripple always reaches below that. The sweep
                    // includes both 0 Hz and the cutoff.
                    double lo = 0, hi = -1e9;
                    for (int i = 0; i <= 400; ++i)
                    {
                        const double g = db (*f, fs, fc * i / 400.0);
                        lo = std::min (lo, g);
                        hi = std::max (hi, g);
                    }
                    EXPECT_NEAR (lo, -ripple, 1e-3) << f->getName() << " order " << order << " ripple " << ripple;
                    EXPECT_NEAR (hi, 0.0, 1e-3) << f->getName() << " order " << order;

                    if (family == Family::elliptic)
                    {
                        // The elliptic stop level is not set as a parameter here. It follows from
                        // the order, the ripple and the rolloff, so the expected depth has to be
                        // computed for each combination.
                        const double stop = Dsp::Prototypes::ellipticStopDb (order, ripple, rolloff);
                        const double edge = Dsp::Prototypes::ellipticStopEdge (rolloff);
                        // The stop edge is a ratio on the warped axis. Multiplying the tangent of
                        // the cutoff by it and taking the arctangent undoes the warping and gives
                        // the edge in Hz.
                        const double stopHz = std::atan (std::tan (pi * fc / fs) * edge) * fs / pi;
                        double top = -1e9;
                        for (int i = 0; i <= 2000; ++i)
                        {
                            const double hz = stopHz + (fs * 0.4999 - stopHz) * i / 2000.0;
                            top = std::max (top, db (*f, fs, hz));
                        }
                        // The first sweep point is the stop edge itself, so top gets up to about
                        // -stop there. The upper bound then catches any lobe further out that
                        // rises above that level.
                        EXPECT_LE (top, -stop + 1e-6) << "order " << order << " ripple " << ripple;
                        EXPECT_NEAR (top, -stop, 0.05) << "order " << order << " ripple " << ripple;
                        EXPECT_NEAR (db (*f, fs, stopHz), -stop, 1e-4);
                    }
                }

                // Chebyshev II: flat pass band, -stop at the edge and at most -stop beyond.
                for (const double stop : { 30.0, 60.0 })
                {
                    // Here fc marks where the stop band begins, so the level at fc is -stop and
                    // not the -3 dB of the monotonic families.
                    auto f = make (Family::chebyshevII, lowPass, fs, fc, order, { { Dsp::idStopDb, stop } });
                    EXPECT_NEAR (db (*f, fs, fc), -stop, 1e-6);
                    double top = -1e9;
                    for (int i = 0; i <= 2000; ++i)
                        top = std::max (top, db (*f, fs, fc + (fs * 0.4999 - fc) * i / 2000.0));
                    EXPECT_NEAR (top, -stop, 1e-3) << "order " << order;
                }
            }
        }
    }
}

// Band pass and band stop: 0 dB (or the notch) at the centre, -3.01 dB at both band edges.
// Shelves: the full gain at their end, half the gain (in dB) at the frequency, 0 dB at the far
// end; the band shelf likewise around its centre.
TEST (PoleDesigns, BandAndShelfShapes)
{
    for (const double fs : rates)
        for (int order : { 1, 2, 4, 7 })
            for (const double bw : { 100.0, 1000.0, 5000.0 })
            {
                const double fc = 3000.0;
                // The widest case needs 3000 + 5000 = 8000 Hz, which is below Nyquist at the
                // lowest rate, as bandEdges requires.
                const auto [fl, fu] = bandEdges (fs, fc, bw);
                auto bp = make (Family::butterworth, bandPass, fs, fc, order, { { Dsp::idBandwidthHz, bw } });
                EXPECT_NEAR (db (*bp, fs, fc), 0.0, 1e-6) << "order " << order << " bw " << bw << " fs " << fs;
                EXPECT_NEAR (db (*bp, fs, fl), -3.0103, 1e-4);
                EXPECT_NEAR (db (*bp, fs, fu), -3.0103, 1e-4);
                // The hardest case is order 1 with the widest band, which is still at roughly -45
                // dB at 10 Hz.
                EXPECT_LT (db (*bp, fs, 10.0), -20.0);

                auto bs = make (Family::butterworth, bandStop, fs, fc, order, { { Dsp::idBandwidthHz, bw } });
                EXPECT_LT (db (*bs, fs, fc), -100.0);
                EXPECT_NEAR (db (*bs, fs, fl), -3.0103, 1e-4);
                EXPECT_NEAR (db (*bs, fs, fu), -3.0103, 1e-4);
                EXPECT_NEAR (db (*bs, fs, 0.0), 0.0, 1e-9);

                for (const double gain : { -12.0, 6.0, 18.0 })
                {
                    auto ls = make (Family::butterworth, lowShelf, fs, fc, order, { { Dsp::idGain, gain } });
                    EXPECT_NEAR (db (*ls, fs, 0.0), gain, 1e-6);
                    EXPECT_NEAR (db (*ls, fs, fc), gain / 2, 1e-6);
                    // The far end of a low shelf is Nyquist, and that of the high shelf below is 0
                    // Hz, so the two sets of checks mirror each other.
                    EXPECT_NEAR (db (*ls, fs, fs / 2), 0.0, 1e-6);

                    auto hs = make (Family::butterworth, highShelf, fs, fc, order, { { Dsp::idGain, gain } });
                    EXPECT_NEAR (db (*hs, fs, fs / 2), gain, 1e-6);
                    EXPECT_NEAR (db (*hs, fs, fc), gain / 2, 1e-6);
                    EXPECT_NEAR (db (*hs, fs, 0.0), 0.0, 1e-6);

                    auto bsh = make (Family::butterworth, bandShelf, fs, fc, order, { { Dsp::idGain, gain }, { Dsp::idBandwidthHz, bw } });
                    EXPECT_NEAR (db (*bsh, fs, fc), gain, 1e-6);
                    EXPECT_NEAR (db (*bsh, fs, fl), gain / 2, 1e-4);
                    EXPECT_NEAR (db (*bsh, fs, fu), gain / 2, 1e-4);
                    EXPECT_NEAR (db (*bsh, fs, 0.0), 0.0, 1e-6);

                    // The Chebyshev shelves: 0 dB at their far end, the full gain at the shelf
                    // for Chebyshev II (and odd-order Chebyshev I).
                    auto c1 = make (Family::chebyshevI, lowShelf, fs, fc, order, { { Dsp::idGain, gain }, { Dsp::idRippleDb, 1.0 } });
                    EXPECT_NEAR (db (*c1, fs, fs / 2), 0.0, 1e-6);
                    if (order % 2 == 1)
                        EXPECT_NEAR (db (*c1, fs, 0.0), gain, 1e-6);
                    auto c2 = make (Family::chebyshevII, highShelf, fs, fc, order, { { Dsp::idGain, gain }, { Dsp::idStopDb, 40.0 } });
                    EXPECT_NEAR (db (*c2, fs, fs / 2), gain, 1e-6);
                }
            }
}

// Bessel: the group delay stays flat through the pass band (where Butterworth's does not);
// Legendre: a monotonic pass band that falls faster than Butterworth's beyond the cutoff.
TEST (PoleDesigns, BesselDelayAndLegendreSlope)
{
    // Group delay as a central difference of the phase over 0.02 Hz. arg() wraps at pi, so the
    // difference is brought back into -pi to pi before dividing by the step in radians per sample.
    // A pure delay of 10 samples lowers the phase by 10 times that step and so returns 10.
    const auto groupDelay = [] (const Dsp::Filter& f, double fs, double hz) {
        const double h = 0.01;
        const double p1 = std::arg (f.response ((hz - h) / fs)), p2 = std::arg (f.response ((hz + h) / fs));
        double d = p2 - p1;
        while (d > pi)
            d -= 2 * pi;
        while (d < -pi)
            d += 2 * pi;
        return -d / (2 * pi * 2 * h / fs); // samples
    };

    for (const double fs : rates)
        for (int order : { 3, 5, 8 })
        {
            const double fc = fs / 100.0;
            auto bessel = make (Family::bessel, lowPass, fs, fc, order);
            auto butter = make (Family::butterworth, lowPass, fs, fc, order);
            // The reference delay is taken at 2 percent of the cutoff and not at 0 Hz. At 44100 Hz
            // that is 8.82 Hz, which keeps both points of the difference on the positive side.
            const double d0 = groupDelay (*bessel, fs, fc * 0.02);
            const double b0 = groupDelay (*butter, fs, fc * 0.02);
            EXPECT_NEAR (groupDelay (*bessel, fs, fc * 0.5) / d0, 1.0, 0.02) << "order " << order;
            EXPECT_GT (std::abs (groupDelay (*butter, fs, fc * 0.8) / b0 - 1.0), 0.1) << "order " << order;

            auto legendre = make (Family::legendre, lowPass, fs, fc, order);
            // Starts from the level at 0 Hz. Each of the 200 steps up to twice the cutoff may not
            // exceed the one before, apart from a margin for rounding.
            double last = 1.0;
            for (int i = 1; i <= 200; ++i)
            {
                const double g = std::abs (legendre->response (fc * i / 100.0 / fs));
                EXPECT_LE (g, last + 1e-12) << "order " << order << " at step " << i;
                last = g;
            }
            EXPECT_LT (db (*legendre, fs, fc * 1.5), db (*butter, fs, fc * 1.5) - 0.5) << "order " << order;
        }
}

// Every design of every family at every order keeps its poles inside the unit circle, at
// every rate from 22.05 to 192 kHz and at frequencies up to (and beyond) Nyquist.
TEST (PoleDesigns, EveryDesignAndOrderIsStableAtEveryRate)
{
    const double sampleRates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    int designs = 0;
    // The loop counts through the Family values and the order limit below compares them with
    // bessel, so this test depends on the order of that enum.
    for (int family = Family::butterworth; family <= Family::legendre; ++family)
    {
        int types[9];
        const int numTypes = Dsp::Designs::getTypes (family, types);
        const int maxOrder = family >= Family::bessel ? 25 : 50;
        for (int t = 0; t < numTypes; ++t)
        {
            auto f = make (family, types[t], 44100, 1000, 2);
            ASSERT_NE (f, nullptr);
            // The order parameter must advertise the same maximum that the loop below runs to;
            // otherwise the loop would miss orders or go outside the range.
            EXPECT_EQ ((int) f->getParamInfo (f->findParamId (Dsp::idOrder)).getMax(), maxOrder) << f->getName();
            for (int order = 1; order <= maxOrder; ++order)
                for (const double fs : sampleRates)
                    for (const double fc : { 10.0, 1000.0, 15000.0, 22040.0, 1.0e6 })
                        for (const double width : { 10.0, 1720.0, 22040.0 })
                        {
                            // 22040 Hz lies 10 Hz under Nyquist at 44100 Hz but above it at 22050
                            // Hz, and 1.0e6 Hz is above it at every rate. The design has to turn
                            // such values into stable sections too.
                            Dsp::Params p = f->getDefaultParams();
                            const auto set = [&] (Dsp::ParamID id, double v) {
                                if (const int i = f->findParamId (id); i >= 0)
                                    p[i] = v;
                            };
                            set (Dsp::idSampleRate, fs);
                            set (Dsp::idFrequency, fc);
                            set (Dsp::idOrder, order);
                            set (Dsp::idBandwidthHz, width);
                            set (Dsp::idGain, 24.0);
                            set (Dsp::idRippleDb, 0.01);
                            Dsp::Cascade c;
                            ASSERT_TRUE (Dsp::Designs::design (family, types[t], p, c));
                            ++designs;
                            bool finite = true;
                            // Coefficients are checked for being finite on their own, since NaN
                            // makes ordered comparisons false and a stability test alone could
                            // overlook it.
                            for (int i = 0; i < c.getNumStages(); ++i)
                                for (double v : { c[i].b0, c[i].b1, c[i].b2, c[i].a1, c[i].a2 })
                                    finite = finite && std::isfinite (v);
                            ASSERT_TRUE (finite && c.isStable()) << f->getName() << " order " << order << " fs " << fs << " fc " << fc << " width " << width;
                            // A low or high pass or shelf of order n has n poles, two to a
                            // section: order 5 needs 3. Designs with a bandwidth have twice the
                            // poles and so need n sections.
                            const int expectedStages = (f->findParamId (Dsp::idBandwidthHz) >= 0) ? order : (order + 1) / 2;
                            ASSERT_EQ (c.getNumStages(), expectedStages) << f->getName() << " order " << order;
                        }
        }
    }
    // Guards against loops that hardly run, for example if getTypes returned 0; each order of one
    // type contributes 75 designs.
    EXPECT_GT (designs, 100000);
}

// The custom designs: their sections are the poles and zeros given, a pole on the unit
// circle is pulled just inside it.
TEST (PoleDesigns, CustomDesigns)
{
    struct Case
    {
        // Both types start with the sample rate and the gain in dB. Type 2 goes on with a real
        // pole and a real zero, type 1 with radius and angle of a pole pair and then of a zero
        // pair. A pole at 0.5 gives 1 / (1 - 0.5) at 0 Hz, and a zero angle of pi / 2 at 48000 Hz
        // falls on 12000 Hz.
        int type;
        std::vector<double> values; // in parameter order
        double hz, expectedDb;
    } cases[] = {
        { 2, { 48000, 6.0, 0.5, 0.0 }, 0.0, 6.0 + 20 * std::log10 (1.0 / 0.5) },
        { 2, { 48000, 0.0, 0.0, 1.0 }, 0.0, -400.0 },
        { 2, { 48000, 0.0, 0.0, -1.0 }, 24000.0, -400.0 },
        { 1, { 48000, 0.0, 0.0, 0.0, 1.0, pi / 2 }, 12000.0, -400.0 },
        { 1, { 48000, -6.0, 0.0, 0.0, 0.0, 0.0 }, 5000.0, -6.0 },
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<Dsp::Filter> f (Dsp::Designs::createPlain (Family::custom, c.type, 1));
        Dsp::Params p;
        for (size_t i = 0; i < c.values.size(); ++i)
            p[(int) i] = c.values[i];
        f->doSetParams (p);
        const double g = db (*f, 48000, c.hz);
        // An expected level below -300 stands for a null. Rounding, as in pi / 2, can leave a
        // small residue there, so the check only asks for less than -120 dB.
        if (c.expectedDb < -300)
            EXPECT_LT (g, -120.0) << f->getName();
        else
            EXPECT_NEAR (g, c.expectedDb, 1e-9) << f->getName();
        EXPECT_EQ (f->findParamId (Dsp::idFrequency), -1);
    }

    for (int type : { 1, 2 })
    {
        std::unique_ptr<Dsp::Filter> f (Dsp::Designs::createPlain (Family::custom, type, 1));
        Dsp::Params p = f->getDefaultParams();
        p[2] = 1.0; // pole radius (two-pole) or real pole (one-pole) on the unit circle
        Dsp::Cascade c;
        ASSERT_TRUE (Dsp::Designs::design (Family::custom, type, p, c));
        EXPECT_TRUE (c.isStable()) << f->getName();
    }
}

// The menus of the choosers: 44 entries over eight families, every one a design.
TEST (PoleDesigns, MenuTableBuildsEveryEntry)
{
    int entries = 0;
    for (int family = 1; family <= Dsp::Designs::numFamilies; ++family)
    {
        int types[9];
        const int n = Dsp::Designs::getTypes (family, types);
        for (int i = 0; i < n; ++i, ++entries)
        {
            std::unique_ptr<Dsp::Filter> f (Dsp::Designs::createSmoothed (family, types[i], 2, 1024));
            ASSERT_NE (f, nullptr) << family << "/" << types[i];
            EXPECT_EQ (f->getNumChannels(), 2);
            EXPECT_EQ (f->getNumParams(), Dsp::Designs::getNumParams (family, types[i]));
            EXPECT_STRNE (Dsp::Designs::getTypeName (family, types[i]), "");
        }
        // Type 10 exists in no family, and the factory answers with null instead of a filter.
        EXPECT_EQ (Dsp::Designs::createPlain (family, 10, 1), nullptr);
    }
    EXPECT_EQ (entries, 44);
    // The same type number can carry a different name in another family, so a name needs both
    // numbers.
    EXPECT_STREQ (Dsp::Designs::getTypeName (1, 4), "Band Pass 2");
    EXPECT_STREQ (Dsp::Designs::getTypeName (2, 4), "Band Pass");
    EXPECT_FALSE (Dsp::Designs::isValid (5, 6));
}

// A gliding design that jumps across decades of frequency, width and gain every few
// milliseconds stays near the level its gains allow: its sections glide as state-variable
// filters (a direct form rings out to hundreds of times the input here).
TEST (PoleDesigns, FastGlidesStayNearTheGainsLevel)
{
    for (int type : { lowShelf, highShelf, bandShelf, lowPass, bandPass })
        for (double fs : { 44100.0, 192000.0 })
        {
            std::unique_ptr<Dsp::Filter> f (Dsp::Designs::createSmoothed (Family::butterworth, type, 2, 50));
            Dsp::Params p = f->getDefaultParams();
            const auto set = [&] (Dsp::ParamID id, double v) {
                if (const int i = f->findParamId (id); i >= 0)
                    p[i] = v;
            };
            set (Dsp::idSampleRate, fs);
            // The low pass gets order 8, which makes four sections that glide together; the other
            // types have order 2.
            set (Dsp::idOrder, type == lowPass ? 8 : 2);
            f->doSetParams (p);
            std::mt19937 random (3);
            std::uniform_real_distribution<double> u (0.0, 1.0);
            float peak = 0.0f;
            for (int n = 0; n < 100000; ++n)
            {
                if (n % 64 == 0)
                {
                    // About a third of the jumps go to the ends of the ranges, with each parameter
                    // picking its own end. The frequency runs from 10 to 22040 Hz on a logarithmic
                    // scale, so v = 0.5 gives about 469 Hz.
                    const bool extreme = u (random) < 0.3;
                    const auto v = [&] { return extreme ? (u (random) < 0.5 ? 0.0 : 1.0) : u (random); };
                    set (Dsp::idFrequency, 10.0 * std::pow (2204.0, v()));
                    set (Dsp::idBandwidthHz, 10.0 + 22030.0 * v());
                    set (Dsp::idGain, -15.0 + 30.0 * v());
                    f->doSetParams (p);
                }
                // The filter works in place on one sample at a time, so x[0] holds the input
                // before the call and the output after it.
                float x[2] = { (float) (0.5 * std::sin (n * 0.1)), 0.0f };
                float* channels[] = { &x[0], &x[1] };
                f->process (1, channels);
                peak = std::max (peak, std::abs (x[0]));
            }
            EXPECT_LT (peak, 25.0f) << f->getName() << " at " << fs; // 0.5 at +15 dB is 2.8
        }
}
