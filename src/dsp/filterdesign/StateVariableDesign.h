#pragma once

#include "dsp/filterdesign/Filter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Dsp
{

/** One second-order section as a trapezoidal state-variable filter: the section's analog
    equivalent (through the inverse bilinear transform) 1 / (s^2 / g^2 + k s / g + 1) with
    the high-pass, band-pass and low-pass outputs mixed by m0, m1 and m2. Its two memories are
    the integrators' states, which keep their meaning when the coefficients move: a section
    that changes quickly (a glide across decades in a few samples) does not ring out the way
    a direct form does. */
struct SvfStage
{
    double g = 1, k = 2, m0 = 0, m1 = 0, m2 = 1;

    /** The same response as a direct-form section (poles inside the unit circle). */
    static SvfStage fromBiquad (const BiquadStage& b)
    {
        const double d2 = 1.0 - b.a1 + b.a2, d1 = 2.0 * (1.0 - b.a2), d0 = 1.0 + b.a1 + b.a2;
        const double n2 = b.b0 - b.b1 + b.b2, n1 = 2.0 * (b.b0 - b.b2), n0 = b.b0 + b.b1 + b.b2;
        SvfStage s;
        if (! (d2 > 0.0 && d1 > 0.0 && d0 > 0.0))
        {
            s.m0 = s.m1 = s.m2 = 0.0; // not a stable section: silence rather than a runaway
            return s;
        }
        const double a0 = d0 / d2, a1 = d1 / d2;
        s.g = std::sqrt (a0);
        s.k = a1 / s.g;
        s.m0 = n2 / d2;
        s.m1 = n1 / d2 / s.g;
        s.m2 = n0 / d2 / a0;
        return s;
    }
};

/** A state-variable section as one step of its state equations: with the memories s1, s2,
    y = d x + c1 s1 + c2 s2, s1' = b1 x + a11 s1 + a12 s2, s2' = b2 x + a21 s1 + a22 s2. The
    two memories are updated independently of each other, which keeps the step short. */
struct SvfStep
{
    double d = 1, c1 = 0, c2 = 0, b1 = 0, a11 = 0, a12 = 0, b2 = 0, a21 = 0, a22 = 0;

    static SvfStep from (const SvfStage& s)
    {
        const double g = s.g, h = 1.0 / (1.0 + g * (g + s.k));
        // The three outputs by (x, s1, s2): hp = h (x - (g + k) s1 - s2), bp = g hp + s1,
        // lp = g bp + s2; the memories advance as s1' = 2 bp - s1, s2' = 2 lp - s2.
        const double hx = h, h1 = -h * (g + s.k), h2 = -h;
        const double bx = g * hx, b1_ = g * h1 + 1.0, b2_ = g * h2;
        const double lx = g * bx, l1 = g * b1_, l2 = g * b2_ + 1.0;
        SvfStep t;
        t.d = s.m0 * hx + s.m1 * bx + s.m2 * lx;
        t.c1 = s.m0 * h1 + s.m1 * b1_ + s.m2 * l1;
        t.c2 = s.m0 * h2 + s.m1 * b2_ + s.m2 * l2;
        t.b1 = 2.0 * bx;
        t.a11 = 2.0 * b1_ - 1.0;
        t.a12 = 2.0 * b2_;
        t.b2 = 2.0 * lx;
        t.a21 = 2.0 * l1;
        t.a22 = 2.0 * l2 - 1.0;
        return t;
    }
};

struct SvfState
{
    double s1 = 0, s2 = 0;

    void reset() { s1 = s2 = 0; }
    BRIMVALE_DSP_INLINE double process (double x, const SvfStep& t)
    {
        const double y = t.d * x + t.c1 * s1 + t.c2 * s2;
        const double n1 = t.b1 * x + (t.a11 * s1 + t.a12 * s2);
        const double n2 = t.b2 * x + (t.a21 * s1 + t.a22 * s2);
        s1 = n1;
        s2 = n2;
        return y;
    }
};

/** A settled state-variable section of a stereo filter, for running several filters' sections
    as one cascade (see SvfCascade): its step and the memories of its two channels. */
struct SvfSection
{
    const SvfStep* step = nullptr;
    SvfState* left = nullptr;
    SvfState* right = nullptr;
};

/** A gliding filter of a design (as SmoothedFilterDesign: the first parameters apply at once,
    every later change glides linearly from the values reached over transitionSamples, the
    design recomputed every controlInterval samples) whose sections run as state-variable
    filters and whose glides move the state-variable coefficients sample by sample. */
template <class DesignClass, int Channels>
class SmoothedStateVariableDesign : public FilterDesign<DesignClass, Channels, DirectFormII>
{
    using Base = FilterDesign<DesignClass, Channels, DirectFormII>;

public:
    static constexpr int controlInterval = 16;

    explicit SmoothedStateVariableDesign (int transitionSamples)
        : transitionLength (transitionSamples > 0 ? transitionSamples : 0)
    {
        current = this->parameterBlock;
        convert (this->design.getCascade(), target);
        copyStages (target, running);
    }

    int getTransitionSamples() const { return transitionLength; }
    int getRemainingTransitionSamples() const { return remaining; }

    void reset() override
    {
        for (auto& channel : memories)
            for (auto& m : channel)
                m.reset();
    }

    using Filter::doSetParams;
    void doSetParams (const Params& parameters) override
    {
        Base::doSetParams (parameters);
        convert (this->design.getCascade(), target);
        if (! applied || transitionLength == 0)
        {
            applied = true;
            current = parameters;
            remaining = 0;
            copyStages (target, running);
        }
        else
        {
            remaining = transitionLength;
        }
    }

    void process (int numSamples, float* const* channels) override
    {
        int done = 0;
        if (remaining > 0)
        {
            double step[maxParameters];
            const double t = 1.0 / remaining;
            for (int i = 0; i < DesignClass::NumParams; ++i)
                step[i] = (this->parameterBlock[i] - current[i]) * t;

            while (remaining > 0 && done < numSamples)
            {
                const int stretch = std::min ({ controlInterval, remaining, numSamples - done });
                remaining -= stretch;
                if (remaining == 0)
                    current = this->parameterBlock;
                else
                    for (int i = 0; i < DesignClass::NumParams; ++i)
                        current[i] += step[i] * stretch;
                transitionDesign.setParams (current);
                convert (transitionDesign.getCascade(), next);
                glide (channels, done, stretch);
                done += stretch;
            }
            if (remaining == 0)
                copyStages (target, running);
        }

        if (numSamples > done)
            settled (channels, done, numSamples - done);

        for (auto& channel : memories)
            for (int i = 0; i < running.count; ++i)
            {
                if (channel[i].s1 > -1e-30 && channel[i].s1 < 1e-30)
                    channel[i].s1 = 0;
                if (channel[i].s2 > -1e-30 && channel[i].s2 < 1e-30)
                    channel[i].s2 = 0;
            }
    }

    int getSettledSections (SvfSection* out, int room) override
    {
        if constexpr (Channels != 2)
        {
            return -1;
        }
        else
        {
            if (remaining > 0 || running.count > room)
                return -1;
            for (int i = 0; i < running.count; ++i)
            {
                steps[i] = SvfStep::from (running.stage[i]);
                out[i] = { &steps[i], &memories[0][i], &memories[1][i] };
            }
            return running.count;
        }
    }

    Filter* clone() const override
    {
        auto* f = new SmoothedStateVariableDesign (transitionLength);
        f->doSetParams (this->parameterBlock);
        f->tag = this->tag;
        return f;
    }

private:
    struct Stages
    {
        SvfStage stage[Cascade::maxStages];
        int count = 0;
    };

    void convert (const Cascade& c, Stages& out)
    {
        const int n = c.getNumStages();
        for (int i = out.count; i < n; ++i)
            out.stage[i] = pass (i);
        out.count = n;
        for (int i = 0; i < n; ++i)
            out.stage[i] = SvfStage::fromBiquad (c[i]);
    }

    /** A section that comes into use starts as a pass-through with cleared memories. */
    SvfStage pass (int i)
    {
        for (auto& channel : memories)
            channel[i].reset();
        SvfStage s;
        s.m0 = 1.0;
        s.m1 = 2.0;
        s.m2 = 1.0; // hp + 2 bp + lp = 1 for k = 2
        return s;
    }

    void copyStages (const Stages& from, Stages& to)
    {
        for (int i = to.count; i < from.count; ++i)
            to.stage[i] = pass (i);
        to.count = from.count;
        for (int i = 0; i < from.count; ++i)
            to.stage[i] = from.stage[i];
    }

    void glide (float* const* channels, int offset, int count)
    {
        if (next.count > running.count)
            for (int i = running.count; i < next.count; ++i)
                running.stage[i] = pass (i);
        running.count = next.count;
        const int stages = next.count;
        // The state equations of the two designs, and their coefficients moving linearly from
        // one to the other (both ends exact; the designs lie a control interval apart).
        SvfStep d[Cascade::maxStages];
        const double k = 1.0 / count;
        for (int i = 0; i < stages; ++i)
        {
            steps[i] = SvfStep::from (running.stage[i]);
            const SvfStep to = SvfStep::from (next.stage[i]);
            const auto& a = steps[i];
            d[i] = { (to.d - a.d) * k, (to.c1 - a.c1) * k, (to.c2 - a.c2) * k, (to.b1 - a.b1) * k, (to.a11 - a.a11) * k,
                     (to.a12 - a.a12) * k, (to.b2 - a.b2) * k, (to.a21 - a.a21) * k, (to.a22 - a.a22) * k };
        }
        for (int n = 0; n < count; ++n)
        {
            for (int i = 0; i < stages; ++i)
            {
                auto& t = steps[i];
                t.d += d[i].d;
                t.c1 += d[i].c1;
                t.c2 += d[i].c2;
                t.b1 += d[i].b1;
                t.a11 += d[i].a11;
                t.a12 += d[i].a12;
                t.b2 += d[i].b2;
                t.a21 += d[i].a21;
                t.a22 += d[i].a22;
            }
            for (int c = 0; c < Channels; ++c)
                if (channels[c] != nullptr)
                {
                    double x = (double) channels[c][offset + n];
                    for (int i = 0; i < stages; ++i)
                        x = memories[c][i].process (x, steps[i]);
                    channels[c][offset + n] = (float) x;
                }
        }
        // The last sample ran at next's coefficients: keep them exactly.
        copyStages (next, running);
    }

    void settled (float* const* channels, int offset, int count)
    {
        const int stages = running.count;
        for (int i = 0; i < stages; ++i)
            steps[i] = SvfStep::from (running.stage[i]);

#if defined(__SSE2__)
        if constexpr (Channels == 2)
        {
            if (channels[0] != nullptr && channels[1] != nullptr)
            {
                for (int done = 0; done < count; done += stretchCapacity)
                    settledStereo (channels[0] + offset + done, channels[1] + offset + done, std::min (stretchCapacity, count - done), stages);
                return;
            }
        }
#endif
        for (int c = 0; c < Channels; ++c)
            if (channels[c] != nullptr)
            {
                auto* m = memories[c];
                float* data = channels[c] + offset;
                for (int n = 0; n < count; ++n)
                {
                    double x = (double) data[n];
                    for (int i = 0; i < stages; ++i)
                        x = m[i].process (x, steps[i]);
                    data[n] = (float) x;
                }
            }
    }

#if defined(__SSE2__)
    /** The settled sections for two channels at once, one in each half of a register, section
        by section over the stretch (the same state equations as the scalar step, taken two
        samples at a time; the results agree with it to rounding). */
    void settledStereo (float* left, float* right, int count, int stages)
    {
        if (stages == 0)
            return;
        for (int i = 0; i < stages; ++i)
        {
            const auto& t = steps[i];
            // Two samples per turn: s[n + 2] = A^2 s[n] + A B x[n] + B x[n + 1], and both
            // outputs from s[n]. The recursion then waits on itself once per two samples.
            const double q11 = t.a11 * t.a11 + t.a12 * t.a21, q12 = t.a11 * t.a12 + t.a12 * t.a22;
            const double q21 = t.a21 * t.a11 + t.a22 * t.a21, q22 = t.a21 * t.a12 + t.a22 * t.a22;
            const double ab1 = t.a11 * t.b1 + t.a12 * t.b2, ab2 = t.a21 * t.b1 + t.a22 * t.b2;
            const double ca1 = t.c1 * t.a11 + t.c2 * t.a21, ca2 = t.c1 * t.a12 + t.c2 * t.a22, cb = t.c1 * t.b1 + t.c2 * t.b2;

            const __m128d d = _mm_set1_pd (t.d), c1 = _mm_set1_pd (t.c1), c2 = _mm_set1_pd (t.c2);
            const __m128d b1 = _mm_set1_pd (t.b1), a11 = _mm_set1_pd (t.a11), a12 = _mm_set1_pd (t.a12);
            const __m128d b2 = _mm_set1_pd (t.b2), a21 = _mm_set1_pd (t.a21), a22 = _mm_set1_pd (t.a22);
            const __m128d Q11 = _mm_set1_pd (q11), Q12 = _mm_set1_pd (q12), Q21 = _mm_set1_pd (q21), Q22 = _mm_set1_pd (q22);
            const __m128d AB1 = _mm_set1_pd (ab1), AB2 = _mm_set1_pd (ab2);
            const __m128d CA1 = _mm_set1_pd (ca1), CA2 = _mm_set1_pd (ca2), CB = _mm_set1_pd (cb);
            auto& l = memories[0][i];
            auto& r = memories[1][i];
            __m128d s1 = _mm_set_pd (r.s1, l.s1), s2 = _mm_set_pd (r.s2, l.s2);
            const auto input = [&] (int n) {
                return i == 0 ? _mm_set_pd ((double) right[n], (double) left[n]) : _mm_set_pd (stageRight[n], stageLeft[n]);
            };
            const auto store = [&] (int n, __m128d y) {
                stageLeft[n] = _mm_cvtsd_f64 (y);
                stageRight[n] = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
            };
            int n = 0;
            for (; n + 2 <= count; n += 2)
            {
                const __m128d x0 = input (n), x1 = input (n + 1);
                const __m128d y0 = _mm_add_pd (_mm_mul_pd (d, x0), _mm_add_pd (_mm_mul_pd (c1, s1), _mm_mul_pd (c2, s2)));
                const __m128d y1 = _mm_add_pd (_mm_add_pd (_mm_mul_pd (d, x1), _mm_mul_pd (CB, x0)), _mm_add_pd (_mm_mul_pd (CA1, s1), _mm_mul_pd (CA2, s2)));
                const __m128d f1 = _mm_add_pd (_mm_mul_pd (AB1, x0), _mm_mul_pd (b1, x1));
                const __m128d f2 = _mm_add_pd (_mm_mul_pd (AB2, x0), _mm_mul_pd (b2, x1));
                const __m128d n1 = _mm_add_pd (f1, _mm_add_pd (_mm_mul_pd (Q11, s1), _mm_mul_pd (Q12, s2)));
                const __m128d n2 = _mm_add_pd (f2, _mm_add_pd (_mm_mul_pd (Q21, s1), _mm_mul_pd (Q22, s2)));
                s1 = n1;
                s2 = n2;
                store (n, y0);
                store (n + 1, y1);
            }
            if (n < count)
            {
                const __m128d x = input (n);
                const __m128d y = _mm_add_pd (_mm_mul_pd (d, x), _mm_add_pd (_mm_mul_pd (c1, s1), _mm_mul_pd (c2, s2)));
                const __m128d n1 = _mm_add_pd (_mm_mul_pd (b1, x), _mm_add_pd (_mm_mul_pd (a11, s1), _mm_mul_pd (a12, s2)));
                const __m128d n2 = _mm_add_pd (_mm_mul_pd (b2, x), _mm_add_pd (_mm_mul_pd (a21, s1), _mm_mul_pd (a22, s2)));
                s1 = n1;
                s2 = n2;
                store (n, y);
            }
            l.s1 = _mm_cvtsd_f64 (s1);
            r.s1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (s1, s1));
            l.s2 = _mm_cvtsd_f64 (s2);
            r.s2 = _mm_cvtsd_f64 (_mm_unpackhi_pd (s2, s2));
        }
        for (int n = 0; n < count; ++n)
        {
            left[n] = (float) stageLeft[n];
            right[n] = (float) stageRight[n];
        }
    }
#endif

    int transitionLength = 0;
    int remaining = 0;
    bool applied = false;
    Params current;
    DesignClass transitionDesign;
    Stages target, next, running;
    SvfStep steps[Cascade::maxStages];
    SvfState memories[(size_t) Channels][Cascade::maxStages];
#if defined(__SSE2__)
    /** One stretch of both channels between sections; longer stretches go in pieces. */
    static constexpr int stretchCapacity = 256;
    double stageLeft[stretchCapacity], stageRight[stretchCapacity];
#endif
};

} // namespace Dsp
