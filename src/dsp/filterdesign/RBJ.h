#pragma once

#include "dsp/filterdesign/Cascade.h"
#include "dsp/filterdesign/FilterParams.h"

namespace Dsp
{

/** The highest frequency any design is set to, as a fraction of its sample rate. A biquad at
    or above half the sample rate has its poles outside the unit circle (or no meaning at all),
    so every frequency is limited just below it. */
constexpr double maxFrequencyFraction = 0.49;

/** Limits a design frequency to (0, maxFrequencyFraction x sampleRate]. */
double limitFrequency (double sampleRate, double frequency);
/** The sample rate a design computes with: 44100 for anything that is not a positive number. */
double usableSampleRate (double sampleRate);

/** The nine second-order designs of Robert Bristow-Johnson's audio EQ cookbook. */
namespace RBJ
{

/** Base of the cookbook designs: one section. */
class DesignBase
{
public:
    const Cascade& getCascade() const { return cascade; }

protected:
    DesignBase() { cascade.setNumStages (1); }
    void setStage (double a0, double a1, double a2, double b0, double b1, double b2) { cascade[0].set (a0, a1, a2, b0, b1, b2); }

    Cascade cascade;
};

namespace Design
{

#define BRIMVALE_RBJ_DESIGN(ClassName, DisplayName, ...)                                          \
    class ClassName : public DesignBase                                                           \
    {                                                                                             \
    public:                                                                                       \
        static constexpr ParamID ids[] = { __VA_ARGS__ };                                         \
        static constexpr int NumParams = (int) (sizeof (ids) / sizeof (ids[0]));                  \
        static const char* getName() { return DisplayName; }                                      \
        static ParamInfo getParamInfo (int index)                                                 \
        {                                                                                         \
            return index >= 0 && index < NumParams ? ParamInfo::forId (ids[index]) : ParamInfo(); \
        }                                                                                         \
        void setParams (const Params& p);                                                         \
    };

BRIMVALE_RBJ_DESIGN (LowPass, "RBJ Low Pass", idSampleRate, idFrequency, idQ)
BRIMVALE_RBJ_DESIGN (HighPass, "RBJ High Pass", idSampleRate, idFrequency, idQ)
/** Band pass with constant skirt gain: the peak gain is Q. */
BRIMVALE_RBJ_DESIGN (BandPass1, "RBJ Band Pass 1", idSampleRate, idFrequency, idBandwidth)
/** Band pass with a constant 0 dB peak. */
BRIMVALE_RBJ_DESIGN (BandPass2, "RBJ Band Pass 2", idSampleRate, idFrequency, idBandwidth)
BRIMVALE_RBJ_DESIGN (BandStop, "RBJ Band Stop", idSampleRate, idFrequency, idBandwidth)
BRIMVALE_RBJ_DESIGN (LowShelf, "RBJ Low Shelf", idSampleRate, idFrequency, idGain, idSlope)
BRIMVALE_RBJ_DESIGN (HighShelf, "RBJ High Shelf", idSampleRate, idFrequency, idGain, idSlope)
/** The peaking equaliser: gain around the centre, bandwidth in octaves. */
BRIMVALE_RBJ_DESIGN (BandShelf, "RBJ Band Shelf", idSampleRate, idFrequency, idGain, idBandwidth)
BRIMVALE_RBJ_DESIGN (AllPass, "RBJ All Pass", idSampleRate, idFrequency, idQ)

#undef BRIMVALE_RBJ_DESIGN

} // namespace Design
} // namespace RBJ
} // namespace Dsp
