#pragma once

#include "dsp/filterdesign/Filter.h"

namespace Dsp
{

/** Every design by family and type number, as the design choosers offer them.

    Families: 1 RBJ biquad, 2 Butterworth, 3 Chebyshev I, 4 Chebyshev II, 5 elliptic,
    6 Bessel, 7 Legendre, 8 custom. Types keep their number across families: 1 low pass,
    2 high pass, 3 band pass 1 (RBJ only), 4 band pass (RBJ band pass 2), 5 band stop, 6 low
    shelf, 7 high shelf, 8 band shelf, 9 all pass (RBJ only); the custom family has 1 two-pole
    and 2 one-pole. Butterworth and both Chebyshev families offer 1, 2, 4..8; elliptic, Bessel
    and Legendre 1, 2, 4, 5. */
namespace Designs
{

enum Family
{
    rbj = 1,
    butterworth,
    chebyshevI,
    chebyshevII,
    elliptic,
    bessel,
    legendre,
    custom
};

constexpr int numFamilies = 8;

/** The label of a family ("RBJ Biquad", "Butterworth", ...); "" for an unknown number. */
const char* getFamilyName (int family);

/** The type numbers a family offers, in menu order, and their count (at most 9). */
int getTypes (int family, int* types);

/** The menu label of a type in a family ("Low Pass", "Band Pass 2", "Two-Pole", ...); "" when
    the family has no such type. */
const char* getTypeName (int family, int type);

bool isValid (int family, int type);

/** A new smoothed filter of the design over one or two channels, gliding over
    transitionSamples (the cookbook designs in direct form I, the others as state-variable
    sections); null for an unknown design or channel count. Allocates. */
Filter* createSmoothed (int family, int type, int channels, int transitionSamples);

/** A new plain filter (direct form II) of the design over one or two channels. Allocates. */
Filter* createPlain (int family, int type, int channels);

/** Designs the sections of a design for a parameter block without making a filter (no
    allocation); false for an unknown design. */
bool design (int family, int type, const Params& parameters, Cascade& out);

/** The description of a design's parameter without making a filter; empty when unknown. */
ParamInfo getParamInfo (int family, int type, int index);
int getNumParams (int family, int type);

} // namespace Designs
} // namespace Dsp
