/*
 * Maps family and type numbers, known only at run time, to design classes. Whatever depends on the
 * class goes through visit, which selects it in nested switches and calls a small functor
 * templated on it; the functors make filters, read parameter descriptions or compute sections.
 * Labels and type lists are separate tables, so a design added to visit must be entered there too,
 * or isValid and getTypeName will not know it. Nothing is remembered between calls.
 */
#include "dsp/filterdesign/Designs.h"

#include "dsp/filterdesign/CustomDesigns.h"
#include "dsp/filterdesign/PoleDesigns.h"
#include "dsp/filterdesign/RBJ.h"
#include "dsp/filterdesign/StateVariableDesign.h"

#include <type_traits>

namespace Dsp
{
namespace Designs
{
namespace
{
/** Calls visit.template operator()<D>() for the design D of a family and type; returns what
    it returns, or fallback for an unknown design. */
template <typename Result, typename Visitor>
Result visit (int family, int type, Visitor&& v, Result fallback)
{
// The break under default leaves only this inner switch, so control runs on to whatever follows
// the macro. Type 3 has no case because only the RBJ family has a second band pass.
#define BRIMVALE_POLE_TYPES(Space)                                       \
    switch (type)                                                        \
    {                                                                    \
        case 1: return v.template operator()<Space::Design::LowPass>();  \
        case 2: return v.template operator()<Space::Design::HighPass>(); \
        case 4: return v.template operator()<Space::Design::BandPass>(); \
        case 5: return v.template operator()<Space::Design::BandStop>(); \
        default: break;                                                  \
    }
#define BRIMVALE_SHELF_TYPES(Space)                                       \
    switch (type)                                                         \
    {                                                                     \
        case 6: return v.template operator()<Space::Design::LowShelf>();  \
        case 7: return v.template operator()<Space::Design::HighShelf>(); \
        case 8: return v.template operator()<Space::Design::BandShelf>(); \
        default: break;                                                   \
    }

    switch (family)
    {
        case rbj:
            switch (type)
            {
                case 1: return v.template operator()<RBJ::Design::LowPass>();
                case 2: return v.template operator()<RBJ::Design::HighPass>();
                case 3: return v.template operator()<RBJ::Design::BandPass1>();
                case 4: return v.template operator()<RBJ::Design::BandPass2>();
                case 5: return v.template operator()<RBJ::Design::BandStop>();
                case 6: return v.template operator()<RBJ::Design::LowShelf>();
                case 7: return v.template operator()<RBJ::Design::HighShelf>();
                case 8: return v.template operator()<RBJ::Design::BandShelf>();
                case 9: return v.template operator()<RBJ::Design::AllPass>();
                default: break;
            }
            break;
        case butterworth:
            // The two switches run one after the other: type 7 matches nothing in the first, drops
            // out of it and is found in the second. Type 9 matches neither and ends at the
            // fallback.
            BRIMVALE_POLE_TYPES (Butterworth)
            BRIMVALE_SHELF_TYPES (Butterworth)
            break;
        case chebyshevI:
            BRIMVALE_POLE_TYPES (ChebyshevI)
            BRIMVALE_SHELF_TYPES (ChebyshevI)
            break;
        case chebyshevII:
            BRIMVALE_POLE_TYPES (ChebyshevII)
            BRIMVALE_SHELF_TYPES (ChebyshevII)
            break;
        case elliptic:
            BRIMVALE_POLE_TYPES (Elliptic)
            break;
        case bessel:
            BRIMVALE_POLE_TYPES (Bessel)
            break;
        case legendre:
            BRIMVALE_POLE_TYPES (Legendre)
            break;
        case custom:
            // The numbers run against the pole counts here: 1 is the two-pole and 2 the one-pole.
            // getTypeName relies on the same order.
            if (type == 1)
                return v.template operator()<Custom::Design::TwoPole>();
            if (type == 2)
                return v.template operator()<Custom::Design::OnePole>();
            break;
        default: break;
    }
#undef BRIMVALE_POLE_TYPES
#undef BRIMVALE_SHELF_TYPES
    return fallback;
}

// These lists must agree with the cases in visit: a number listed here without a case would pass
// isValid and still create no filter. Their lengths are repeated by hand in getTypes, so change
// both together.
const int rbjTypes[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
const int shelfFamilyTypes[] = { 1, 2, 4, 5, 6, 7, 8 };
const int passFamilyTypes[] = { 1, 2, 4, 5 };
const int customTypes[] = { 1, 2 };
} // namespace

const char* getFamilyName (int family)
{
    // The order follows the enum, which starts at 1: bessel is 6 and reads names[5].
    static const char* const names[] = { "RBJ Biquad", "Butterworth", "Chebyshev I", "Chebyshev II",
                                         "Elliptic", "Bessel", "Legendre", "Custom" };
    return family >= 1 && family <= numFamilies ? names[family - 1] : "";
}

int getTypes (int family, int* types)
{
    // The caller's array needs room for the longest list, 9 entries. An unknown family leaves n at
    // 0, so nothing is written to it.
    const int* list = nullptr;
    int n = 0;
    switch (family)
    {
        case rbj: list = rbjTypes, n = 9; break;
        case butterworth:
        case chebyshevI:
        case chebyshevII: list = shelfFamilyTypes, n = 7; break;
        case elliptic:
        case bessel:
        case legendre: list = passFamilyTypes, n = 4; break;
        case custom: list = customTypes, n = 2; break;
        default: break;
    }
    for (int i = 0; i < n; ++i)
        types[i] = list[i];
    return n;
}

const char* getTypeName (int family, int type)
{
    // This check also guards the table lookup at the end, since a valid type lies within 1 to 9.
    if (! isValid (family, type))
        return "";
    if (family == custom)
        return type == 1 ? "Two-Pole" : "One-Pole";
    // Type 4 is the plain "Band Pass" in the other families, but needs a number here to stand
    // apart from type 3.
    if (family == rbj && type == 4)
        return "Band Pass 2";
    static const char* const names[] = { "Low Pass", "High Pass", "Band Pass 1", "Band Pass", "Band Stop",
                                         "Low Shelf", "High Shelf", "Band Shelf", "All Pass" };
    return names[type - 1];
}

bool isValid (int family, int type)
{
    int types[9];
    const int n = getTypes (family, types);
    for (int i = 0; i < n; ++i)
        if (types[i] == type)
            return true;
    return false;
}

namespace
{
// Carries the run-time arguments into visit, which supplies the design class as D.
struct SmoothedMaker
{
    int channels, transition;
    template <class D>
    Filter* operator()() const
    {
        // The cookbook designs glide in direct form I (as the auto filter's always have);
        // every other design's sections glide as state-variable filters, which stay calm when
        // a design moves fast across many sections.
        constexpr bool cookbook = std::is_base_of_v<RBJ::DesignBase, D>;
        // The constexpr branch keeps a design from being instantiated with the form it does not
        // use.
        if constexpr (cookbook)
        {
            // The channel count is a template argument of the filter, so the run-time value has to
            // be matched against each supported count.
            if (channels == 1)
                return new SmoothedFilterDesign<D, 1, DirectFormI> (transition);
            if (channels == 2)
                return new SmoothedFilterDesign<D, 2, DirectFormI> (transition);
        }
        else
        {
            if (channels == 1)
                return new SmoothedStateVariableDesign<D, 1> (transition);
            if (channels == 2)
                return new SmoothedStateVariableDesign<D, 2> (transition);
        }
        return nullptr;
    }
};

// Needs no split by design, since the plain filter runs any of them in the same state form.
struct PlainMaker
{
    int channels;
    template <class D>
    Filter* operator()() const
    {
        if (channels == 1)
            return new FilterDesign<D, 1, DirectFormII>();
        if (channels == 2)
            return new FilterDesign<D, 2, DirectFormII>();
        return nullptr;
    }
};

// Calls a static function of D, so no design object is built just to read a description.
struct InfoReader
{
    int index;
    template <class D>
    ParamInfo operator()() const
    {
        return D::getParamInfo (index);
    }
};

// Holds references, so it must not outlive the call to design() that creates it.
struct Designer
{
    const Params& parameters;
    Cascade& out;
    template <class D>
    bool operator()() const
    {
        // The design is a local scratch object; only its sections in use are copied out, and it is
        // gone on return.
        D d;
        d.setParams (parameters);
        out.copyStagesFrom (d.getCascade());
        return true;
    }
};

struct CountReader
{
    template <class D>
    int operator()() const
    {
        return D::NumParams;
    }
};
} // namespace

Filter* createSmoothed (int family, int type, int channels, int transitionSamples)
{
    // Result is named explicitly because the bare nullptr would deduce a type that the functor's
    // Filter* cannot convert to. The caller owns the new filter.
    return visit<Filter*> (family, type, SmoothedMaker { channels, transitionSamples }, nullptr);
}

Filter* createPlain (int family, int type, int channels)
{
    return visit<Filter*> (family, type, PlainMaker { channels }, nullptr);
}

bool design (int family, int type, const Params& parameters, Cascade& out)
{
    // For an unknown design the functor never runs, so out keeps the sections it had.
    return visit<bool> (family, type, Designer { parameters, out }, false);
}

ParamInfo getParamInfo (int family, int type, int index)
{
    return visit<ParamInfo> (family, type, InfoReader { index }, ParamInfo());
}

int getNumParams (int family, int type)
{
    // An unknown design counts 0 parameters, so a loop over them simply does nothing.
    return visit<int> (family, type, CountReader {}, 0);
}

} // namespace Designs
} // namespace Dsp
