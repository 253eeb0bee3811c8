/*
 * Supplies the order parameter's description and the display names for the pole-family designs.
 * The control mapping is a pair of inverse functions handed to ParamInfo as callbacks, used for
 * the families whose orders end at the table limit; other limits get the shared order description.
 * The name arrays are read by PoleFilterDesign::getName, which indexes them with the numeric value
 * of PoleKind.
 */
#include "dsp/filterdesign/PoleDesigns.h"

#include <cmath>

namespace Dsp
{
namespace
{
// Adding 0.5 before floor rounds to the nearest order: a control value of 0.5 gives 1 +
// floor(12.5) = 13, and order25ToControl (13) gives 0.5 back. The 24 is maxTableOrder - 1, so it
// must change with that limit.
double order25ToNative (double c) { return 1.0 + std::floor (c * 24.0 + 0.5); }
double order25ToControl (double n) { return (n - 1.0) / 24.0; }
} // namespace

ParamInfo orderParamInfo (int highest)
{
    if (highest == Prototypes::maxTableOrder)
        return { idOrder, "Order", "Order", 1, (double) highest, 2, order25ToNative, order25ToControl, true };
    return ParamInfo::forId (idOrder);
}

namespace Families
{
const char* const Butterworth::names[7] = { "Butterworth Low Pass", "Butterworth High Pass", "Butterworth Band Pass",
                                            "Butterworth Band Stop", "Butterworth Low Shelf", "Butterworth High Shelf",
                                            "Butterworth Band Shelf" };
const char* const ChebyshevI::names[7] = { "Chebyshev I Low Pass", "Chebyshev I High Pass", "Chebyshev I Band Pass",
                                           "Chebyshev I Band Stop", "Chebyshev I Low Shelf", "Chebyshev I High Shelf",
                                           "Chebyshev I Band Shelf" };
const char* const ChebyshevII::names[7] = { "Chebyshev II Low Pass", "Chebyshev II High Pass", "Chebyshev II Band Pass",
                                            "Chebyshev II Band Stop", "Chebyshev II Low Shelf", "Chebyshev II High Shelf",
                                            "Chebyshev II Band Shelf" };
const char* const Elliptic::names[7] = { "Elliptic Low Pass", "Elliptic High Pass", "Elliptic Band Pass", "Elliptic Band Stop", "", "", "" };
const char* const Bessel::names[7] = { "Bessel Low Pass", "Bessel High Pass", "Bessel Band Pass", "Bessel Band Stop", "", "", "" };
const char* const Legendre::names[7] = { "Legendre Low Pass", "Legendre High Pass", "Legendre Band Pass", "Legendre Band Stop", "", "", "" };
} // namespace Families
} // namespace Dsp
