/*
 * Combines an analog prototype family with one response at compile time to make a digital filter
 * design. Constructing a PoleFilterDesign runs the family's preparation; setParams then unpacks
 * the parameter block, has the family fill a prototype and passes that to designDigital, which
 * writes the sections into the cascade that getCascade exposes. The family structs are stateless
 * adapters around the Prototypes functions, sharing one static interface so that the template can
 * use them interchangeably. The macro at the end names the combinations per family.
 */
#pragma once

#include "dsp/filterdesign/FilterParams.h"
#include "dsp/filterdesign/PoleFamilies.h"

namespace Dsp
{

/** The responses of the pole families. */
enum class PoleKind
{
    // The numeric values index Family::names, so the order here and in those seven-entry arrays
    // must stay the same.
    lowPass,
    highPass,
    bandPass,
    bandStop,
    lowShelf,
    highShelf,
    bandShelf
};

/** The description of a design's order parameter, 1 .. highest. */
ParamInfo orderParamInfo (int highest);

/** A pole-family design of one response: the family's analog prototype of the order in its
    parameter block, turned into sections (see designDigital).

    Parameters, by index: 0 sample rate, 1 order, 2 frequency (the edge: -3.01 dB for
    Butterworth, Bessel and Legendre, -ripple for Chebyshev I and elliptic, -stop for
    Chebyshev II; the centre of the band designs; the half-gain point of the Butterworth
    shelves), then the bandwidth in Hz for the band designs, the gain in dB for the shelves,
    then the family's own (ripple, stop-band attenuation, transition width). */
template <class Family, PoleKind Kind>
class PoleFilterDesign
{
public:
    static constexpr bool isBand = Kind == PoleKind::bandPass || Kind == PoleKind::bandStop || Kind == PoleKind::bandShelf;
    static constexpr bool isShelf = Kind == PoleKind::lowShelf || Kind == PoleKind::highShelf || Kind == PoleKind::bandShelf;
    static constexpr int numBase = 3 + (isBand ? 1 : 0) + (isShelf ? 1 : 0);
    static constexpr int NumParams = numBase + Family::numExtras;
    static_assert (NumParams <= maxParameters);

    static const char* getName() { return Family::names[(int) Kind]; }

    static ParamInfo getParamInfo (int index)
    {
        if (index == 0)
            return ParamInfo::forId (idSampleRate);
        if (index == 1)
            return orderParamInfo (Family::maxOrder);
        if (index == 2)
            return ParamInfo::forId (idFrequency);
        // i walks the optional slots. The && skips the increment when the kind lacks a slot, but a
        // slot that exists is counted even if index does not match it. A low shelf therefore has
        // its gain at 3 and its extras from 4, a band shelf its width at 3, gain at 4 and extras
        // from 5.
        int i = 3;
        if (isBand && index == i++)
            return ParamInfo::forId (idBandwidthHz);
        if (isShelf && index == i++)
            return ParamInfo::forId (idGain);
        if (index >= i && index < NumParams)
            return Family::extraInfo (index - i);
        return {};
    }

    // Bessel and Legendre build their root tables here, so the later setParams calls find them
    // ready instead of computing them during a design. For the other families prepare does
    // nothing.
    PoleFilterDesign() { Family::prepare(); }

    void setParams (const Params& p)
    {
        // Reads the slots in the same order in which getParamInfo describes them; a change to one
        // layout must be made in both.
        int i = 3;
        const double width = isBand ? p[i++] : 0.0;
        const double gain = isShelf ? p[i++] : 0.0;
        // The assertion on NumParams also bounds numExtras, so the loop stays inside this array.
        // Entries beyond the family's extras remain 0.
        double extras[maxParameters] {};
        for (int e = 0; e < Family::numExtras; ++e)
            extras[e] = p[i + e];

        const double orderValue = p[1];
        // Rounds to the nearest order, 3.6 becoming 4. The range test comes before the cast
        // because converting a NaN or a value too large for int is undefined; NaN fails both
        // comparisons and gives order 1, as does anything below 1 or from 1e6 up. Orders in
        // between but above the family's limit are clamped in Prototypes, so 60 becomes 50 for
        // Butterworth.
        const int order = orderValue >= 1.0 && orderValue < 1.0e6 ? (int) (orderValue + 0.5) : 1;
        AnalogPrototype prototype;
        Family::prototype (order, isShelf, gain, extras, prototype);
        designDigital (prototype, response(), p[0], p[2], width, cascade);
    }

    // Refers to the member itself, so the reference lasts as long as this object and its contents
    // change with the next setParams. Copy the cascade if the old sections are still needed.
    const Cascade& getCascade() const { return cascade; }

private:
    static constexpr Response response()
    {
        // A shelf uses the transformation of the matching pass response because its prototype is
        // already a low shelf. The high pass transformation exchanges 0 rad/s and infinity, which
        // moves the shelf's gain to the top of the spectrum; the band pass one moves it to the
        // centre frequency.
        switch (Kind)
        {
            case PoleKind::highPass:
            case PoleKind::highShelf: return Response::highPass;
            case PoleKind::bandPass:
            case PoleKind::bandShelf: return Response::bandPass;
            case PoleKind::bandStop: return Response::bandStop;
            case PoleKind::lowPass:
            case PoleKind::lowShelf:
            default: return Response::lowPass;
        }
    }

    Cascade cascade;
};

/** The families: their prototypes, extra parameters and names. */
namespace Families
{
// The interface each family offers to PoleFilterDesign: numExtras and extraInfo describe its own
// parameters, maxOrder limits the order control, prepare runs at construction, and prototype fills
// the analog roots. The gain passed to prototype is 0 for kinds that are not shelves.
struct Butterworth
{
    static constexpr int numExtras = 0;
    static constexpr int maxOrder = Prototypes::maxOrder;
    static const char* const names[7];
    static ParamInfo extraInfo (int) { return {}; }
    static void prepare() {}
    static void prototype (int order, bool shelf, double gainDb, const double*, AnalogPrototype& out)
    {
        if (shelf)
            Prototypes::butterworthShelf (order, gainDb, out);
        else
            Prototypes::butterworth (order, out);
    }
};

struct ChebyshevI
{
    static constexpr int numExtras = 1;
    static constexpr int maxOrder = Prototypes::maxOrder;
    static const char* const names[7];
    static ParamInfo extraInfo (int i) { return i == 0 ? ParamInfo::forId (idRippleDb) : ParamInfo(); }
    static void prepare() {}
    static void prototype (int order, bool shelf, double gainDb, const double* extras, AnalogPrototype& out)
    {
        if (shelf)
            Prototypes::chebyshevIShelf (order, gainDb, extras[0], out);
        else
            Prototypes::chebyshevI (order, extras[0], out);
    }
};

// Its one extra is the stop-band attenuation, where ChebyshevI has the ripple in the same slot;
// extras[0] must keep the meaning that extraInfo (0) gives it.
struct ChebyshevII
{
    static constexpr int numExtras = 1;
    static constexpr int maxOrder = Prototypes::maxOrder;
    static const char* const names[7];
    static ParamInfo extraInfo (int i) { return i == 0 ? ParamInfo::forId (idStopDb) : ParamInfo(); }
    static void prepare() {}
    static void prototype (int order, bool shelf, double gainDb, const double* extras, AnalogPrototype& out)
    {
        if (shelf)
            Prototypes::chebyshevIIShelf (order, gainDb, extras[0], out);
        else
            Prototypes::chebyshevII (order, extras[0], out);
    }
};

// The positions in extras follow extraInfo: 0 is the ripple, 1 the roll-off. The shelf flag and
// the gain are ignored, so the prototype is a low pass whichever kind asks for it.
struct Elliptic
{
    static constexpr int numExtras = 2;
    static constexpr int maxOrder = Prototypes::maxOrder;
    static const char* const names[7];
    static ParamInfo extraInfo (int i)
    {
        return i == 0 ? ParamInfo::forId (idRippleDb) : i == 1 ? ParamInfo::forId (idRolloff)
                                                               : ParamInfo();
    }
    static void prepare() {}
    static void prototype (int order, bool, double, const double* extras, AnalogPrototype& out)
    {
        Prototypes::elliptic (order, extras[0], extras[1], out);
    }
};

struct Bessel
{
    static constexpr int numExtras = 0;
    // The table limit, which also makes orderParamInfo choose the control mapping for 1 .. 25.
    static constexpr int maxOrder = Prototypes::maxTableOrder;
    static const char* const names[7];
    static ParamInfo extraInfo (int) { return {}; }
    static void prepare() { Prototypes::prepareTables(); }
    static void prototype (int order, bool, double, const double*, AnalogPrototype& out) { Prototypes::bessel (order, out); }
};

struct Legendre
{
    static constexpr int numExtras = 0;
    static constexpr int maxOrder = Prototypes::maxTableOrder;
    static const char* const names[7];
    static ParamInfo extraInfo (int) { return {}; }
    static void prepare() { Prototypes::prepareTables(); }
    static void prototype (int order, bool, double, const double*, AnalogPrototype& out) { Prototypes::legendre (order, out); }
};
} // namespace Families

// The aliases name the specialisations without instantiating them, so a template body is compiled
// just for the designs that are used. Families:: is required: inside a namespace such as
// Butterworth the bare name would find that namespace rather than the struct.
#define BRIMVALE_POLE_FAMILY(Space, FamilyType)                                    \
    namespace Space                                                                \
    {                                                                              \
    namespace Design                                                               \
    {                                                                              \
    using LowPass = PoleFilterDesign<Families::FamilyType, PoleKind::lowPass>;     \
    using HighPass = PoleFilterDesign<Families::FamilyType, PoleKind::highPass>;   \
    using BandPass = PoleFilterDesign<Families::FamilyType, PoleKind::bandPass>;   \
    using BandStop = PoleFilterDesign<Families::FamilyType, PoleKind::bandStop>;   \
    using LowShelf = PoleFilterDesign<Families::FamilyType, PoleKind::lowShelf>;   \
    using HighShelf = PoleFilterDesign<Families::FamilyType, PoleKind::highShelf>; \
    using BandShelf = PoleFilterDesign<Families::FamilyType, PoleKind::bandShelf>; \
    }                                                                              \
    }

BRIMVALE_POLE_FAMILY (Butterworth, Butterworth)
BRIMVALE_POLE_FAMILY (ChebyshevI, ChebyshevI)
BRIMVALE_POLE_FAMILY (ChebyshevII, ChebyshevII)
BRIMVALE_POLE_FAMILY (Elliptic, Elliptic)
BRIMVALE_POLE_FAMILY (Bessel, Bessel)
BRIMVALE_POLE_FAMILY (Legendre, Legendre)

#undef BRIMVALE_POLE_FAMILY

} // namespace Dsp
