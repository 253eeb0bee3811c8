#pragma once

#include "dsp/filterdesign/BiquadPairs.h"
#include "dsp/filterdesign/Cascade.h"
#include "dsp/filterdesign/FilterParams.h"

#include <algorithm>
#include <complex>
#include <string>
#include <type_traits>

namespace Dsp
{

struct SvfSection;

/** A filter addressed through its parameter descriptions: a design (which parameters it has
    and how they become coefficients), its current parameter block, and the running state of
    its channels.

    Thread use: one thread owns a filter at a time. Parameters, reset and process are not
    guarded; code that hands a filter between threads must do so itself. */
class Filter
{
public:
    virtual ~Filter() = default;

    virtual std::string getName() const = 0;
    virtual int getNumParams() const = 0;
    virtual ParamInfo getParamInfo (int index) const = 0;
    virtual int getNumChannels() const = 0;

    /** Clears the state of every channel. */
    virtual void reset() = 0;
    /** Filters numSamples of each channel in place (getNumChannels() pointers). */
    virtual void process (int numSamples, float* const* channels) = 0;
    /** Response of the target design at a normalised frequency (frequency / sample rate). */
    virtual std::complex<double> response (double normalisedFrequency) const = 0;
    /** Applies a parameter block to the design (the block also becomes getParams()). */
    virtual void doSetParams (const Params& parameters) = 0;
    /** A new filter of the same design, channels and parameters, with cleared state. */
    virtual Filter* clone() const = 0;
    /** For a filter that glides: the samples between two designs during a slow glide (at
        least 1); others ignore it. Clones keep it. */
    virtual void setGlideInterval (int samples) { (void) samples; }
    /** For a stereo filter that runs state-variable sections and is not gliding: writes its
        sections (at most room) for an owner that runs them together with other filters' and
        returns their number. -1 for any other filter, which only runs through process(). */
    virtual int getSettledSections (SvfSection* out, int room)
    {
        (void) out;
        (void) room;
        return -1;
    }

    /** Applies the filter's own parameter block, after writing into it with params(). */
    void doSetParams() { doSetParams (Params (parameterBlock)); }

    Params getDefaultParams() const;
    const Params& getParams() const { return parameterBlock; }
    /** The parameter block for direct writes; follow them with doSetParams(). */
    Params& params() { return parameterBlock; }
    double getParam (int index) const { return parameterBlock[index]; }

    void setParam (int index, double nativeValue);
    void setParams (const Params& parameters) { doSetParams (parameters); }

    /** The index of the parameter with this id, searched from the last index down; -1 if the
        design has none. */
    int findParamId (int paramId) const;
    /** Sets the parameter with this id when the design has it; false when it has not. */
    bool setParamById (int paramId, double nativeValue);

    /** Takes the design's defaults, then every parameter whose id the other filter also has,
        limited to this design's range, and applies them. */
    void copyParamsFrom (const Filter* other);

    /** A number the owner keeps with the filter (for instance the design number it was made
        for), so that it travels with the filter between threads; clones copy it. */
    int tag = 0;

protected:
    Params parameterBlock;
};

/** A filter of one design over a fixed number of channels with the given state form. */
template <class DesignClass, int Channels, class StateType = DirectFormII>
class FilterDesign : public Filter
{
public:
    FilterDesign() { doSetParams (getDefaultParams()); }

    std::string getName() const override { return DesignClass::getName(); }
    int getNumParams() const override { return DesignClass::NumParams; }
    ParamInfo getParamInfo (int index) const override { return DesignClass::getParamInfo (index); }
    int getNumChannels() const override { return Channels; }

    void reset() override
    {
        for (auto& s : state)
            s.reset();
    }

    void process (int numSamples, float* const* channels) override
    {
        for (int c = 0; c < Channels; ++c)
            if (channels[c] != nullptr)
                state[c].process (numSamples, channels[c], design.getCascade());
    }

    std::complex<double> response (double normalisedFrequency) const override
    {
        return design.getCascade().response (normalisedFrequency);
    }

    using Filter::doSetParams;
    void doSetParams (const Params& parameters) override
    {
        parameterBlock = parameters;
        design.setParams (parameterBlock);
    }

    Filter* clone() const override
    {
        auto* f = new FilterDesign();
        f->doSetParams (parameterBlock);
        f->tag = tag;
        return f;
    }

    const Cascade& getCascade() const { return design.getCascade(); }

protected:
    DesignClass design;
    CascadeState<StateType> state[(size_t) Channels];
};

/** A filter whose parameter changes glide: the first parameters applied take effect at once;
    every later change restarts a linear glide of all parameters, from the values reached so
    far to the new ones, over transitionSamples samples.

    During a glide the design is recomputed at control rate, every controlInterval samples
    (at the parameters the glide reaches at the end of that stretch), and the coefficients move
    linearly from one design to the next sample by sample; the sections' memories carry on
    unchanged. So a glide costs one design per controlInterval samples instead of one per
    sample, and sounds like the per-sample design (the coefficients between two designs differ
    from the exact ones by the curvature of the design over the stretch). */
template <class DesignClass, int Channels, class StateType = DirectFormI>
class SmoothedFilterDesign : public FilterDesign<DesignClass, Channels, StateType>
{
    using Base = FilterDesign<DesignClass, Channels, StateType>;

public:
    /** Samples between two designs during a glide, unless setGlideInterval chose others. */
    static constexpr int controlInterval = 16;
    /** A longer interval that setGlideInterval chose is taken while no parameter moves by more
        than this share of its value over it; faster glides take the longest of its halves
        (down to controlInterval) over which none does. */
    static constexpr double slowGlide = 0.005;

    explicit SmoothedFilterDesign (int transitionSamples)
        : transitionLength (transitionSamples > 0 ? transitionSamples : 0)
    {
        current = this->parameterBlock;
        transitionDesign.setParams (current);
        running = transitionDesign.getCascade();
    }

    int getTransitionSamples() const { return transitionLength; }
    /** Samples of the current glide still to run; 0 when settled. */
    int getRemainingTransitionSamples() const { return remaining; }
    /** The parameters the glide has reached (at the end of the stretch designed last). */
    const Params& getTransitionParams() const { return current; }

    using Filter::doSetParams;
    void doSetParams (const Params& parameters) override
    {
        Base::doSetParams (parameters);
        if (! applied || transitionLength == 0)
        {
            applied = true;
            current = parameters;
            remaining = 0;
            transitionDesign.setParams (current);
            running.copyStagesFrom (transitionDesign.getCascade());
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

            // A longer interval only while every parameter moves slowly over it: linear
            // coefficients between designs differ from the designs by the square of the move.
            // The interval halves, down to controlInterval, until no parameter moves by more
            // than slowGlide of its value over it.
            auto slowOver = [&] (int samples) {
                for (int i = 0; i < DesignClass::NumParams; ++i)
                    if (std::abs (step[i]) * samples > slowGlide * std::abs (current[i]))
                        return false;
                return true;
            };
            int interval = glideInterval;
            while (interval > controlInterval && ! slowOver (interval))
                interval = std::max (controlInterval, interval / 2);

            while (remaining > 0 && done < numSamples)
            {
                const int stretch = std::min ({ interval, remaining, numSamples - done });
                remaining -= stretch;
                if (remaining == 0)
                    current = this->parameterBlock;
                else
                    for (int i = 0; i < DesignClass::NumParams; ++i)
                        current[i] += step[i] * stretch;
                transitionDesign.setParams (current);
                const Cascade& next = transitionDesign.getCascade();
                useStages (next.getNumStages());
                run<true> (channels, done, stretch, next);
                running.copyStagesFrom (next);
                done += stretch;
            }
        }

        if (numSamples > done)
        {
            useStages (this->design.getCascade().getNumStages());
            run<false> (channels, done, numSamples - done, this->design.getCascade());
        }

        const int stages = this->design.getCascade().getNumStages();
        for (auto& s : this->state)
            s.flushDenormals (stages);
    }

    void setGlideInterval (int samples) override { glideInterval = std::max (1, samples); }

    Filter* clone() const override
    {
        auto* f = new SmoothedFilterDesign (transitionLength);
        f->glideInterval = glideInterval;
        f->doSetParams (this->parameterBlock);
        f->tag = this->tag;
        return f;
    }

private:
    /** Sections that come into use (a design of higher order) start from a pass-through with
        cleared memories, so that neither old coefficients nor old memories leak into them. */
    void useStages (int stages)
    {
        for (int i = stagesInUse; i < stages; ++i)
            for (auto& st : this->state)
                st[i].reset();
        if (stages > running.getNumStages())
        {
            for (int i = running.getNumStages(); i < stages; ++i)
                running[i] = BiquadStage();
            running.setNumStages (stages);
        }
        stagesInUse = stages;
    }

    /** Filters count samples from offset; gliding, the coefficients move linearly from running
        to target (reaching it on the last sample), otherwise target is used throughout. */
    template <bool gliding>
    void run (float* const* channels, int offset, int count, const Cascade& target)
    {
        const int stages = target.getNumStages();
        if (stages == 1)
        {
            BiquadStage s = gliding ? running[0] : target[0];
            BiquadStage d;
            if (gliding)
            {
                const double k = 1.0 / count;
                const auto& a = running[0];
                const auto& b = target[0];
                d.b0 = (b.b0 - a.b0) * k;
                d.b1 = (b.b1 - a.b1) * k;
                d.b2 = (b.b2 - a.b2) * k;
                d.a1 = (b.a1 - a.a1) * k;
                d.a2 = (b.a2 - a.a2) * k;
            }

            if constexpr (std::is_same_v<StateType, DirectFormI>)
            {
                runDirectFormI<gliding> (channels, offset, count, s, d);
                return;
            }
            StateType m[(size_t) Channels];
            float* data[(size_t) Channels];
            for (int c = 0; c < Channels; ++c)
            {
                m[c] = this->state[c][0];
                data[c] = channels[c] != nullptr ? channels[c] + offset : nullptr;
            }

            for (int n = 0; n < count; ++n)
            {
                if (gliding)
                {
                    s.b0 += d.b0;
                    s.b1 += d.b1;
                    s.b2 += d.b2;
                    s.a1 += d.a1;
                    s.a2 += d.a2;
                }
                for (int c = 0; c < Channels; ++c)
                    if (data[c] != nullptr)
                        data[c][n] = (float) m[c].process ((double) data[c][n], s);
            }

            for (int c = 0; c < Channels; ++c)
                this->state[c][0] = m[c];
            return;
        }

        // Any number of sections: the same, section by section (in member scratch space, so
        // that a long cascade is not copied onto the stack for every stretch).
        BiquadStage* s = glideStages;
        BiquadStage* d = glideSteps;
        const double k = gliding ? 1.0 / count : 0.0;
        for (int i = 0; i < stages; ++i)
        {
            s[i] = gliding ? running[i] : target[i];
            if (gliding)
            {
                const auto& a = running[i];
                const auto& b = target[i];
                d[i].b0 = (b.b0 - a.b0) * k;
                d[i].b1 = (b.b1 - a.b1) * k;
                d[i].b2 = (b.b2 - a.b2) * k;
                d[i].a1 = (b.a1 - a.a1) * k;
                d[i].a2 = (b.a2 - a.a2) * k;
            }
        }
        for (int n = 0; n < count; ++n)
        {
            if (gliding)
                for (int i = 0; i < stages; ++i)
                {
                    s[i].b0 += d[i].b0;
                    s[i].b1 += d[i].b1;
                    s[i].b2 += d[i].b2;
                    s[i].a1 += d[i].a1;
                    s[i].a2 += d[i].a2;
                }
            for (int c = 0; c < Channels; ++c)
                if (channels[c] != nullptr)
                {
                    auto& st = this->state[c];
                    double x = (double) channels[c][offset + n];
                    for (int i = 0; i < stages; ++i)
                        x = st[i].process (x, s[i]);
                    channels[c][offset + n] = (float) x;
                }
        }
    }

    /** The single-section step of run in direct form I, two samples a turn; both channels in
        one register when both are there. */
    template <bool gliding>
    void runDirectFormI (float* const* channels, int offset, int count, const BiquadStage& start, const BiquadStage& step)
    {
#if defined(__SSE2__)
        if constexpr (Channels == 2)
        {
            if (channels[0] != nullptr && channels[1] != nullptr)
            {
                BiquadPairs::runStereo<gliding> (this->state[0][0], this->state[1][0], channels[0] + offset, channels[1] + offset, count, start, step);
                return;
            }
        }
#endif
        for (int c = 0; c < Channels; ++c)
            if (channels[c] != nullptr)
                BiquadPairs::run<gliding> (this->state[c][0], channels[c] + offset, count, start, step);
    }

    int transitionLength = 0;
    int glideInterval = controlInterval;
    int remaining = 0;
    int stagesInUse = 0;
    bool applied = false;
    Params current;
    DesignClass transitionDesign;
    /** The coefficients of the last sample filtered. */
    Cascade running;
    BiquadStage glideStages[Cascade::maxStages];
    BiquadStage glideSteps[Cascade::maxStages];
};

} // namespace Dsp
