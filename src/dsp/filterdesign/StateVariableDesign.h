#pragma once

#include "dsp/filterdesign/Filter.h"

#include <algorithm>
#include <cmath>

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

struct SvfState
{
    double s1 = 0, s2 = 0;

    void reset() { s1 = s2 = 0; }
    BRIMVALE_DSP_INLINE double process (double x, const SvfStage& c, double h)
    {
        const double hp = (x - (c.k + c.g) * s1 - s2) * h;
        const double v1 = c.g * hp;
        const double bp = v1 + s1;
        s1 = bp + v1;
        const double v2 = c.g * bp;
        const double lp = v2 + s2;
        s2 = lp + v2;
        return c.m0 * hp + c.m1 * bp + c.m2 * lp;
    }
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
        SvfStage d[Cascade::maxStages];
        const double k = 1.0 / count;
        for (int i = 0; i < stages; ++i)
        {
            const auto& a = running.stage[i];
            const auto& b = next.stage[i];
            d[i] = { (b.g - a.g) * k, (b.k - a.k) * k, (b.m0 - a.m0) * k, (b.m1 - a.m1) * k, (b.m2 - a.m2) * k };
        }
        for (int n = 0; n < count; ++n)
        {
            double h[Cascade::maxStages];
            for (int i = 0; i < stages; ++i)
            {
                auto& s = running.stage[i];
                s.g += d[i].g;
                s.k += d[i].k;
                s.m0 += d[i].m0;
                s.m1 += d[i].m1;
                s.m2 += d[i].m2;
                h[i] = 1.0 / (1.0 + s.g * (s.g + s.k));
            }
            for (int c = 0; c < Channels; ++c)
                if (channels[c] != nullptr)
                {
                    double x = (double) channels[c][offset + n];
                    for (int i = 0; i < stages; ++i)
                        x = memories[c][i].process (x, running.stage[i], h[i]);
                    channels[c][offset + n] = (float) x;
                }
        }
        // The last sample ran at next's coefficients: keep them exactly.
        copyStages (next, running);
    }

    void settled (float* const* channels, int offset, int count)
    {
        const int stages = running.count;
        double h[Cascade::maxStages];
        for (int i = 0; i < stages; ++i)
            h[i] = 1.0 / (1.0 + running.stage[i].g * (running.stage[i].g + running.stage[i].k));
        for (int c = 0; c < Channels; ++c)
            if (channels[c] != nullptr)
            {
                auto* m = memories[c];
                float* data = channels[c] + offset;
                for (int n = 0; n < count; ++n)
                {
                    double x = (double) data[n];
                    for (int i = 0; i < stages; ++i)
                        x = m[i].process (x, running.stage[i], h[i]);
                    data[n] = (float) x;
                }
            }
    }

    int transitionLength = 0;
    int remaining = 0;
    bool applied = false;
    Params current;
    DesignClass transitionDesign;
    Stages target, next, running;
    SvfState memories[(size_t) Channels][Cascade::maxStages];
};

} // namespace Dsp
