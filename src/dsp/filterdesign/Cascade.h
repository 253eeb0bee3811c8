#pragma once

#include <complex>

/** The sample steps of the sections are always inlined into the loops that call them. */
#if defined(__GNUC__) || defined(__clang__)
#define BRIMVALE_DSP_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
#define BRIMVALE_DSP_INLINE __forceinline
#else
#define BRIMVALE_DSP_INLINE inline
#endif

namespace Dsp
{

/** One second-order section: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (a0 divided out). */
struct BiquadStage
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    /** Sets the section from unnormalised cookbook coefficients. */
    void set (double a0, double na1, double na2, double nb0, double nb1, double nb2);
    /** Response at a normalised frequency (cycles per sample, 0 .. 0.5). */
    std::complex<double> response (double normalisedFrequency) const;
    /** True when both poles lie strictly inside the unit circle. */
    bool isStable() const;
};

/** A chain of second-order sections: one for the cookbook biquads, up to 25 for the low and
    high passes of order 50 and up to 50 for the band designs of order 50. */
class Cascade
{
public:
    static constexpr int maxStages = 50;

    int getNumStages() const { return numStages; }
    void setNumStages (int n);
    BiquadStage& operator[] (int i) { return stages[i]; }
    /** Takes the other cascade's sections in use (and their number). */
    void copyStagesFrom (const Cascade& other)
    {
        numStages = other.numStages;
        for (int i = 0; i < numStages; ++i)
            stages[i] = other.stages[i];
    }
    const BiquadStage& operator[] (int i) const { return stages[i]; }

    std::complex<double> response (double normalisedFrequency) const;
    bool isStable() const;

private:
    BiquadStage stages[maxStages];
    int numStages = 1;
};

/** Direct form I state: two input and two output memories per section. */
struct DirectFormI
{
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    void reset() { x1 = x2 = y1 = y2 = 0; }
    BRIMVALE_DSP_INLINE double process (double x, const BiquadStage& s)
    {
        // The term of the last output comes last: it is the only one that waits for it.
        const double y = (s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a2 * y2) - s.a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** Direct form II state: two memories per section. */
struct DirectFormII
{
    double v1 = 0, v2 = 0;

    void reset() { v1 = v2 = 0; }
    BRIMVALE_DSP_INLINE double process (double x, const BiquadStage& s)
    {
        const double w = x - s.a1 * v1 - s.a2 * v2;
        const double y = s.b0 * w + s.b1 * v1 + s.b2 * v2;
        v2 = v1;
        v1 = w;
        return y;
    }
};

/** The state of one channel through a whole cascade. */
template <class StateType>
class CascadeState
{
public:
    void reset()
    {
        for (auto& s : state)
            s.reset();
    }

    double process (double x, const Cascade& c)
    {
        const int n = c.getNumStages();
        for (int i = 0; i < n; ++i)
            x = state[i].process (x, c[i]);
        return x;
    }

    template <typename Sample>
    void process (int numSamples, Sample* data, const Cascade& c)
    {
        for (int i = 0; i < numSamples; ++i)
            data[i] = (Sample) process ((double) data[i], c);
        flushDenormals();
    }

    /** The memories of section i. */
    StateType& operator[] (int i) { return state[i]; }

    /** Denormals in the memories would slow every later sample down: they become 0 (in the
        first numStages sections, or all). */
    void flushDenormals (int numStages = Cascade::maxStages)
    {
        for (int i = 0; i < numStages && i < Cascade::maxStages; ++i)
            flush (state[i]);
    }

private:
    static void flushValue (double& v)
    {
        if (v > -1e-30 && v < 1e-30) v = 0;
    }
    static void flush (DirectFormI& s)
    {
        flushValue (s.x1);
        flushValue (s.x2);
        flushValue (s.y1);
        flushValue (s.y2);
    }
    static void flush (DirectFormII& s)
    {
        flushValue (s.v1);
        flushValue (s.v2);
    }

    StateType state[Cascade::maxStages];
};

} // namespace Dsp
