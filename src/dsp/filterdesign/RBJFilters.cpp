/*
 * Turns a design number and channel count known only at run time into a new filter whose design,
 * channel count and direct form are template arguments. createSmoothed and createPlain each hand a
 * maker to byType, which picks the design class; the maker then calls smoothed or plain, which
 * picks the channel count.
 */
#include "dsp/filterdesign/RBJFilters.h"

namespace Dsp
{
namespace RBJ
{
namespace
{
template <class D>
Filter* smoothed (int channels, int transition)
{
    if (channels == 1)
        return new SmoothedFilterDesign<D, 1, DirectFormI> (transition);
    if (channels == 2)
        return new SmoothedFilterDesign<D, 2, DirectFormI> (transition);
    return nullptr;
}

template <class D>
Filter* plain (int channels)
{
    if (channels == 1)
        return new FilterDesign<D, 1, DirectFormII>();
    if (channels == 2)
        return new FilterDesign<D, 2, DirectFormII>();
    return nullptr;
}

// Maker is a template because the design class is known only inside the switch. For example, type
// 3 with arguments 2, 64 and SmoothedMaker ends in smoothed<Design::BandPass1> (2, 64).
template <template <class> class Maker, typename... Args>
Filter* byType (int type, Args... args)
{
    switch (type)
    {
        case lowPass: return Maker<Design::LowPass>::make (args...);
        case highPass: return Maker<Design::HighPass>::make (args...);
        case bandPass1: return Maker<Design::BandPass1>::make (args...);
        case bandPass2: return Maker<Design::BandPass2>::make (args...);
        case bandStop: return Maker<Design::BandStop>::make (args...);
        case lowShelf: return Maker<Design::LowShelf>::make (args...);
        case highShelf: return Maker<Design::HighShelf>::make (args...);
        case bandShelf: return Maker<Design::BandShelf>::make (args...);
        case allPass: return Maker<Design::AllPass>::make (args...);
        default: return nullptr;
    }
}

// A function template cannot be a template template argument, so this struct carries smoothed into
// byType.
template <class D>
struct SmoothedMaker
{
    static Filter* make (int channels, int transition) { return smoothed<D> (channels, transition); }
};

template <class D>
struct PlainMaker
{
    static Filter* make (int channels) { return plain<D> (channels); }
};
} // namespace

bool isValidType (int type)
{
    // Relies on the enumerators being consecutive; a design added after allPass needs this bound
    // moved and a case in both switches.
    return type >= lowPass && type <= allPass;
}

ParamInfo getParamInfo (int type, int index)
{
    // Only the type is decided here; each design checks the index itself.
    switch (type)
    {
        case lowPass: return Design::LowPass::getParamInfo (index);
        case highPass: return Design::HighPass::getParamInfo (index);
        case bandPass1: return Design::BandPass1::getParamInfo (index);
        case bandPass2: return Design::BandPass2::getParamInfo (index);
        case bandStop: return Design::BandStop::getParamInfo (index);
        case lowShelf: return Design::LowShelf::getParamInfo (index);
        case highShelf: return Design::HighShelf::getParamInfo (index);
        case bandShelf: return Design::BandShelf::getParamInfo (index);
        case allPass: return Design::AllPass::getParamInfo (index);
        default: return {};
    }
}

Filter* createSmoothed (int type, int channels, int transitionSamples)
{
    return byType<SmoothedMaker> (type, channels, transitionSamples);
}

// Null under the same conditions as createSmoothed; the caller owns the result.
Filter* createPlain (int type, int channels)
{
    return byType<PlainMaker> (type, channels);
}

} // namespace RBJ
} // namespace Dsp
