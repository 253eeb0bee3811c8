#pragma once

#include "dsp/filterdesign/Cascade.h"
#include "dsp/filterdesign/FilterParams.h"

#include <complex>
#include <string>

namespace Dsp
{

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
    far to the new ones, over transitionSamples samples, with the design recomputed at every
    sample of the glide. */
template <class DesignClass, int Channels, class StateType = DirectFormI>
class SmoothedFilterDesign : public FilterDesign<DesignClass, Channels, StateType>
{
    using Base = FilterDesign<DesignClass, Channels, StateType>;

public:
    explicit SmoothedFilterDesign (int transitionSamples)
        : transitionLength (transitionSamples > 0 ? transitionSamples : 0)
    {
        current = this->parameterBlock;
        transitionDesign.setParams (current);
    }

    int getTransitionSamples() const { return transitionLength; }
    /** Samples of the current glide still to run; 0 when settled. */
    int getRemainingTransitionSamples() const { return remaining; }
    /** The parameters the glide has reached. */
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
            const int glide = remaining < numSamples ? remaining : numSamples;
            double step[maxParameters];
            const double t = 1.0 / remaining;
            for (int i = 0; i < DesignClass::NumParams; ++i)
                step[i] = (this->parameterBlock[i] - current[i]) * t;

            for (int n = 0; n < glide; ++n)
            {
                for (int i = 0; i < DesignClass::NumParams; ++i)
                    current[i] += step[i];
                transitionDesign.setParams (current);
                for (int c = 0; c < Channels; ++c)
                    if (channels[c] != nullptr)
                        channels[c][n] = (float) this->state[c].process ((double) channels[c][n], transitionDesign.getCascade());
            }

            remaining -= glide;
            if (remaining == 0)
                current = this->parameterBlock;
            done = glide;
        }

        if (numSamples > done)
            for (int c = 0; c < Channels; ++c)
                if (channels[c] != nullptr)
                    this->state[c].process (numSamples - done, channels[c] + done, this->design.getCascade());
    }

    Filter* clone() const override
    {
        auto* f = new SmoothedFilterDesign (transitionLength);
        f->doSetParams (this->parameterBlock);
        f->tag = this->tag;
        return f;
    }

private:
    int transitionLength = 0;
    int remaining = 0;
    bool applied = false;
    Params current;
    DesignClass transitionDesign;
};

} // namespace Dsp
