#pragma once

#include "dsp/filterdesign/Filter.h"
#include "dsp/filterdesign/RBJ.h"

namespace Dsp
{
namespace RBJ
{

/** The cookbook designs by number: 1 LowPass, 2 HighPass, 3 BandPass1, 4 BandPass2, 5 BandStop,
    6 LowShelf, 7 HighShelf, 8 BandShelf, 9 AllPass. */
enum Type
{
    lowPass = 1,
    highPass,
    bandPass1,
    bandPass2,
    bandStop,
    lowShelf,
    highShelf,
    bandShelf,
    allPass
};

/** True for the numbers 1..9. */
bool isValidType (int type);

/** A new smoothed filter (direct form I) of the design with this number, over one or two
    channels, gliding over transitionSamples; null for a number outside 1..9 or a channel
    count other than 1 or 2. The caller owns it. Allocates: never call on the audio thread. */
Filter* createSmoothed (int type, int channels, int transitionSamples);

/** The description of parameter index of the design with this number, without making a filter
    (lock-free, any thread); an empty description for an unknown number or index. */
ParamInfo getParamInfo (int type, int index);

/** A new plain filter (direct form II) of the design with this number over one or two channels. */
Filter* createPlain (int type, int channels);

} // namespace RBJ
} // namespace Dsp
