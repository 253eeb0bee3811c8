/*
 * Checks the RBJ filter designs against a second calculation of the same formulas and against
 * sines actually filtered. cookbook gives the coefficients for a type number, cookbookMagnitude
 * turns them into a gain, and measuredGain gets a gain from processed audio; designCases supplies
 * the settings to the table-driven tests. The tests build on each other: response is first tied to
 * the formulas, then process is tied to response. The rest cover limits near Nyquist, parameters
 * looked up and copied by id, and the glide of a smoothed design.
 */
#include "dsp/filterdesign/RBJFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Not normalised: a0 stays a separate value. cookbookMagnitude needs only the ratio of the two
// polynomials, so a common factor cancels out.
struct Coeffs
{
    double b0, b1, b2, a0, a1, a2;
};

/** The cookbook's coefficients, written out independently of the module. */
Coeffs cookbook (int type, double fs, double f0, double third, double fourth)
{
    const double w0 = 2 * pi * f0 / fs, c = std::cos (w0), s = std::sin (w0);
    const auto alphaQ = [&] (double q) { return s / (2 * q); };
    // Bandwidth is in octaves. The division by s requires f0 to lie strictly between 0 and half
    // the sample rate.
    const auto alphaBw = [&] (double bw) { return s * std::sinh (std::log (2.0) / 2 * bw * w0 / s); };
    // The type numbers are those that createPlain and createSmoothed take, so a DesignCase can
    // pass one number to both sides.
    switch (type)
    {
        case 1:
        {
            double a = alphaQ (third);
            return { (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + a, -2 * c, 1 - a };
        }
        case 2:
        {
            double a = alphaQ (third);
            return { (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + a, -2 * c, 1 - a };
        }
        // The gain at the centre is (s / 2) / a, so it changes with the bandwidth; the next case
        // puts a itself in the numerator and stays at 1 there.
        case 3:
        {
            double a = alphaBw (third);
            return { s / 2, 0, -s / 2, 1 + a, -2 * c, 1 - a };
        }
        case 4:
        {
            double a = alphaBw (third);
            return { a, 0, -a, 1 + a, -2 * c, 1 - a };
        }
        case 5:
        {
            double a = alphaBw (third);
            return { 1, -2 * c, 1, 1 + a, -2 * c, 1 - a };
        }
        case 6:
        case 7:
        {
            // Dividing by 40 instead of 20 makes A the square root of the gain, which the formulas
            // apply twice: for 9 dB, A is about 1.68 and A * A about 2.82.
            const double A = std::pow (10, third / 40), S = fourth;
            // With a slope of 1 the first term vanishes and a is s / 2 * sqrt (2), whatever the
            // gain.
            const double a = s / 2 * std::sqrt ((A + 1 / A) * (1 / S - 1) + 2), k = 2 * std::sqrt (A) * a;
            if (type == 6)
                return { A * ((A + 1) - (A - 1) * c + k), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - k),
                         (A + 1) + (A - 1) * c + k, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - k };
            return { A * ((A + 1) + (A - 1) * c + k), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - k),
                     (A + 1) - (A - 1) * c + k, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - k };
        }
        case 8:
        {
            const double A = std::pow (10, third / 40), a = alphaBw (fourth);
            return { 1 + a * A, -2 * c, 1 - a * A, 1 + a / A, -2 * c, 1 - a / A };
        }
        // The numerator is the denominator in reverse order, which makes the magnitude 1 at every
        // frequency and leaves only the phase to change.
        case 9:
        {
            double a = alphaQ (third);
            return { 1 - a, -2 * c, 1 + a, 1 + a, -2 * c, 1 - a };
        }
        default: return { 1, 0, 0, 1, 0, 0 };
    }
}

/** The cookbook's closed form of |H|^2 with phi = sin^2(w / 2). */
double cookbookMagnitude (const Coeffs& k, double fs, double f)
{
    const double phi = std::pow (std::sin (pi * f / fs), 2);
    const auto poly = [phi] (double x0, double x1, double x2) {
        // The squared magnitude of a second-order polynomial on the unit circle. At DC phi is 0
        // and it gives (x0 + x1 + x2)^2; at Nyquist phi is 1 and it reduces to (x0 - x1 + x2)^2.
        return std::pow (x0 + x1 + x2, 2) - 4 * (x0 * x1 + 4 * x0 * x2 + x1 * x2) * phi + 16 * x0 * x2 * phi * phi;
    };
    // At a zero of the filter, rounding can push the numerator slightly below 0, and the square
    // root would then be NaN.
    return std::sqrt (std::max (0.0, poly (k.b0, k.b1, k.b2)) / poly (k.a0, k.a1, k.a2));
}

/** Amplitude of a sine after it went through the filter, measured after the transient. */
double measuredGain (Dsp::Filter& filter, double fs, double f)
{
    // Clears what an earlier measurement left in the memories, as one filter is measured at
    // several frequencies in turn.
    filter.reset();
    const int n = (int) fs;
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
        left[(size_t) i] = right[(size_t) i] = (float) std::sin (2 * pi * f * i / fs);
    float* channels[] = { left.data(), right.data() };
    filter.process (n, channels);
    double sum = 0;
    // Skips the first half second so the transient can die away. The input has amplitude 1, so the
    // square root of twice the mean square is the gain; 100, 2000 and 9000 Hz all complete whole
    // cycles in the half measured.
    for (int i = n / 2; i < n; ++i)
        sum += (double) left[(size_t) i] * left[(size_t) i];
    return std::sqrt (2.0 * sum / (n - n / 2));
}

// labels does double duty: its size is the expected number of parameters, and its entries are the
// expected names in slot order.
struct DesignCase
{
    int type;
    const char* name;
    double third, fourth;
    std::vector<const char*> labels;
};

const std::vector<DesignCase> designCases = {
    { 1, "RBJ Low Pass", 0.707, 0, { "Fs", "Fc", "Q" } },
    { 2, "RBJ High Pass", 2.0, 0, { "Fs", "Fc", "Q" } },
    { 3, "RBJ Band Pass 1", 1.5, 0, { "Fs", "Fc", "BW" } },
    { 4, "RBJ Band Pass 2", 0.5, 0, { "Fs", "Fc", "BW" } },
    { 5, "RBJ Band Stop", 1.0, 0, { "Fs", "Fc", "BW" } },
    { 6, "RBJ Low Shelf", 9.0, 0.8, { "Fs", "Fc", "Gain", "Slope" } },
    { 7, "RBJ High Shelf", -12.0, 1.0, { "Fs", "Fc", "Gain", "Slope" } },
    { 8, "RBJ Band Shelf", 6.0, 2.0, { "Fs", "Fc", "Gain", "BW" } },
    { 9, "RBJ All Pass", 4.0, 0, { "Fs", "Fc", "Q" } },
};
} // namespace

TEST (RBJDesigns, MagnitudeMatchesCookbookAtTableOfFrequencies)
{
    const double frequencies[] = { 20, 60, 200, 440, 1000, 1500, 3000, 7000, 12000, 18000, 21000 };
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& dc : designCases)
        {
            // A smoothed design jumps to its first parameters, so response can be compared right
            // after doSetParams without processing the 1024-sample transition.
            std::unique_ptr<Dsp::Filter> f (Dsp::RBJ::createSmoothed (dc.type, 2, 1024));
            ASSERT_NE (f, nullptr);
            EXPECT_EQ (f->getName(), dc.name);
            ASSERT_EQ (f->getNumParams(), (int) dc.labels.size());
            for (int i = 0; i < f->getNumParams(); ++i)
                EXPECT_STREQ (f->getParamInfo (i).getLabel(), dc.labels[(size_t) i]) << dc.name << " " << i;

            Dsp::Params p = f->getDefaultParams();
            p[0] = fs;
            p[1] = 1500;
            p[2] = dc.third;
            // Only the shelves and the band shelf have a fourth parameter; the others end at slot
            // 2.
            if (f->getNumParams() > 3)
                p[3] = dc.fourth;
            f->doSetParams (p);

            const Coeffs k = cookbook (dc.type, fs, 1500, dc.third, dc.fourth);
            for (double hz : frequencies)
            {
                const double expected = cookbookMagnitude (k, fs, hz);
                // The fixed part of the tolerance matters at a notch, which the band stop has at
                // the probed 1500 Hz: an error of 1e-15 in the squared gain grows to about 3e-8
                // under the square root.
                EXPECT_NEAR (std::abs (f->response (hz / fs)), expected, 1e-7 + 1e-9 * expected)
                    << dc.name << " at " << hz << " Hz, fs " << fs;
            }
        }
    }
}

TEST (RBJDesigns, ProcessedSinesFollowTheResponse)
{
    const double fs = 48000;
    for (const auto& dc : designCases)
    {
        std::unique_ptr<Dsp::Filter> f (Dsp::RBJ::createPlain (dc.type, 2));
        Dsp::Params p = f->getDefaultParams();
        p[0] = fs;
        p[1] = 2000;
        p[2] = dc.third;
        if (f->getNumParams() > 3)
            p[3] = dc.fourth;
        f->doSetParams (p);
        // One frequency below, one at and one above the 2000 Hz the design is set to.
        for (double hz : { 100.0, 2000.0, 9000.0 })
            EXPECT_NEAR (measuredGain (*f, fs, hz), std::abs (f->response (hz / fs)), 2e-3) << dc.name << " " << hz;
    }
}

TEST (RBJDesigns, CookbookLandmarks)
{
    const double fs = 48000, f0 = 1000;
    // Builds a fresh filter for each reading, so no check depends on an earlier one. A fourth
    // value passed for a three-parameter type is ignored.
    const auto mag = [&] (int type, double third, double fourth, double hz) {
        std::unique_ptr<Dsp::Filter> f (Dsp::RBJ::createPlain (type, 1));
        Dsp::Params p = f->getDefaultParams();
        p[0] = fs;
        p[1] = f0;
        p[2] = third;
        if (f->getNumParams() > 3) p[3] = fourth;
        f->doSetParams (p);
        return std::abs (f->response (hz / fs));
    };
    EXPECT_NEAR (mag (1, 4.0, 0, 0.0), 1.0, 1e-9); // low pass: unity at DC
    EXPECT_NEAR (mag (1, 4.0, 0, f0), 4.0, 1e-9);  // and Q at the cutoff
    EXPECT_NEAR (mag (1, 4.0, 0, fs / 2), 0.0, 1e-9);
    EXPECT_NEAR (mag (2, 0.5, 0, f0), 0.5, 1e-9); // high pass: Q at the cutoff
    EXPECT_NEAR (mag (2, 0.5, 0, fs / 2), 1.0, 1e-9);
    EXPECT_NEAR (mag (4, 1.0, 0, f0), 1.0, 1e-9);     // constant 0 dB peak
    EXPECT_NEAR (mag (5, 1.0, 0, f0), 0.0, 1e-9);     // notch
    EXPECT_NEAR (mag (9, 3.0, 0, 4321.0), 1.0, 1e-9); // all pass
    // A low shelf has its whole gain at DC and none at Nyquist; for the high shelf further down
    // the full gain is at Nyquist.
    EXPECT_NEAR (20 * std::log10 (mag (6, 12.0, 1.0, 0.0)), 12.0, 1e-6);
    EXPECT_NEAR (20 * std::log10 (mag (6, 12.0, 1.0, fs / 2)), 0.0, 1e-6);
    EXPECT_NEAR (20 * std::log10 (mag (7, -9.0, 1.0, fs / 2)), -9.0, 1e-6);
    EXPECT_NEAR (20 * std::log10 (mag (8, 6.0, 1.0, f0)), 6.0, 1e-6);
}

TEST (RBJDesigns, NoDesignAtOrAboveNyquist)
{
    // 20 kHz is past half of 22.05 and 32 kHz: the design is limited below it and stays stable.
    for (double fs : { 22050.0, 32000.0, 44100.0 })
    {
        for (int type = 1; type <= 9; ++type)
        {
            std::unique_ptr<Dsp::Filter> f (Dsp::RBJ::createPlain (type, 1));
            // Goes from a frequency that only some of the rates can hold, through Nyquist and the
            // sample rate itself, to one far beyond them all.
            for (double hz : { 20000.0, fs / 2, fs, 1e9 })
            {
                Dsp::Params p = f->getDefaultParams();
                p[0] = fs;
                p[1] = hz;
                // Types 6 to 8 take a gain in dB here, the others a Q or a bandwidth, so the two
                // groups get different extremes.
                p[2] = type >= 6 && type <= 8 ? 24.0 : 16.0;
                if (f->getNumParams() > 3) p[3] = type == 8 ? 0.0625 : 4.0;
                f->doSetParams (p);
                f->reset();
                std::vector<float> x (8192, 0.0f);
                // A pulse every seventh sample over a negative level: it has a constant part and
                // harmonics up the band, so it excites low and high designs alike.
                for (size_t i = 0; i < x.size(); ++i)
                    x[i] = (i % 7 == 0) ? 1.0f : -0.3f;
                float* ch[] = { x.data() };
                f->process ((int) x.size(), ch);
                float peak = 0;
                for (float v : x)
                {
                    ASSERT_TRUE (std::isfinite (v)) << type << " " << fs << " " << hz;
                    peak = std::max (peak, std::abs (v));
                }
                // 24 dB is a factor of about 16, so 200 leaves room for ringing while an output
                // that keeps growing would go past it.
                EXPECT_LT (peak, 200.0f) << type << " " << fs << " " << hz;
            }
        }
    }
    // A request above the limit becomes a fixed fraction of the sample rate; 20 kHz at 48 kHz is
    // under it and comes back unchanged.
    EXPECT_DOUBLE_EQ (Dsp::limitFrequency (22050, 20000), 22050 * Dsp::maxFrequencyFraction);
    EXPECT_DOUBLE_EQ (Dsp::limitFrequency (48000, 20000), 20000);
}

TEST (FilterParameters, IdsLookupAndCopyAcrossDesigns)
{
    std::unique_ptr<Dsp::Filter> lp (Dsp::RBJ::createSmoothed (1, 1, 1024));
    std::unique_ptr<Dsp::Filter> shelf (Dsp::RBJ::createSmoothed (6, 2, 1024));
    EXPECT_EQ (lp->findParamId (Dsp::idSampleRate), 0);
    EXPECT_EQ (lp->findParamId (Dsp::idQ), 2);
    // -1 means that the design has no such parameter.
    EXPECT_EQ (lp->findParamId (Dsp::idGain), -1);
    EXPECT_EQ (shelf->findParamId (Dsp::idSlope), 3);

    lp->setParam (0, 96000);
    lp->setParam (1, 30000); // beyond the Fc range: clamped when copied
    lp->setParam (2, 3.0);
    // Values are matched by id, not by slot: slot 2 is Q in the low pass but Gain in the shelf, so
    // the 3.0 must not arrive there.
    shelf->copyParamsFrom (lp.get());
    EXPECT_EQ (shelf->getParam (0), 96000);
    EXPECT_EQ (shelf->getParam (1), 22040);
    EXPECT_EQ (shelf->getParam (2), -6); // Gain: not in the low pass, the design's default
    EXPECT_EQ (shelf->getParam (3), 1);  // Slope default

    // Control-to-native mappings the effects rely on.
    EXPECT_NEAR (lp->getParamInfo (2).toNativeValue (0.5), 1.0, 1e-12);
    EXPECT_NEAR (lp->getParamInfo (2).toNativeValue (1.0), 16.0, 1e-12);
    EXPECT_NEAR (shelf->getParamInfo (2).toNativeValue (0.0), -24.0, 1e-12);
    EXPECT_NEAR (lp->getParamInfo (1).toNativeValue (1.0), 22040.0, 1e-9);
    // The two mappings have to undo each other, or a control would shift when its value is read
    // back.
    EXPECT_NEAR (lp->getParamInfo (1).toControlValue (lp->getParamInfo (1).toNativeValue (0.3)), 0.3, 1e-12);
    for (int type = 1; type <= 9; ++type)
    {
        std::unique_ptr<Dsp::Filter> f (Dsp::RBJ::createPlain (type, 1));
        // The lookup by type number must agree with the filter itself, so that parameters can be
        // described without building one.
        for (int i = 0; i < f->getNumParams(); ++i)
            EXPECT_EQ (Dsp::RBJ::getParamInfo (type, i).getId(), f->getParamInfo (i).getId());
    }
    // Types run from 1 to 9. Outside them the lookup still returns an info, marked unused, while
    // the factory returns null, which callers have to check for.
    EXPECT_EQ (Dsp::RBJ::getParamInfo (12, 0).getId(), Dsp::idUnused);
    EXPECT_EQ (Dsp::RBJ::createSmoothed (0, 2, 1024), nullptr);
    EXPECT_EQ (Dsp::RBJ::createSmoothed (10, 2, 1024), nullptr);
}

TEST (SmoothedDesign, FirstApplyJumpsLaterChangesGlide)
{
    Dsp::SmoothedFilterDesign<Dsp::RBJ::Design::LowPass, 1> f (1024);
    Dsp::Params p = f.getDefaultParams();
    p[0] = 48000;
    p[1] = 1000;
    p[2] = 1;
    f.doSetParams (p);
    // With no earlier setting to glide from, the first one is in force at once.
    EXPECT_EQ (f.getRemainingTransitionSamples(), 0);
    EXPECT_EQ (f.getTransitionParams()[1], 1000);

    f.setParam (1, 3000);
    EXPECT_EQ (f.getRemainingTransitionSamples(), 1024);
    std::vector<float> x (256, 0.0f);
    float* ch[] = { x.data() };
    f.process (256, ch);
    EXPECT_EQ (f.getRemainingTransitionSamples(), 768);
    // A quarter of the transition covers a quarter of the way from 1000 to 3000, which is 1500.
    EXPECT_NEAR (f.getTransitionParams()[1], 1000 + 2000 * 256.0 / 1024, 1e-6);

    // A new target restarts the glide from where it stands.
    f.setParam (1, 2500);
    // The count starts over at its full length instead of keeping the 768 that were left. The new
    // glide sets out from 1500, so 256 samples later it stands at 1750.
    EXPECT_EQ (f.getRemainingTransitionSamples(), 1024);
    f.process (256, ch);
    EXPECT_NEAR (f.getTransitionParams()[1], 1500 + 1000 * 256.0 / 1024, 1e-6);
    std::vector<float> rest (1024, 0.0f);
    float* ch2[] = { rest.data() };
    // Only 768 samples of the glide are left, so it ends inside this block and the last 256
    // samples run on the target design.
    f.process (1024, ch2);
    EXPECT_EQ (f.getRemainingTransitionSamples(), 0);
    // Compared exactly: the end of a glide has to land on the target itself, not on a sum of steps
    // close to it.
    EXPECT_EQ (f.getTransitionParams()[1], 2500);
    EXPECT_NEAR (std::abs (f.response (2500.0 / 48000)), 1.0, 1e-9); // the target design, Q 1
}
