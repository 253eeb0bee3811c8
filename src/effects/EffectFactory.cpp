/*
 * Builds internal effects from their type numbers. A constant table pairs each number with names,
 * a catalogue flag and a pointer to a small template function that creates the effect. Lookup goes
 * through a second array indexed by type, filled from the table on first use, so finding a row
 * needs no search. CreatePluginInstance joins the steps: it finds the row, calls its create
 * function and then initialises the new effect's parameters.
 */
#include "effects/EffectFactory.h"
#include "framework/EffectInstance.h"

#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/Zozorid.h"
#include "effects/distortion/Glitch.h"
#include "effects/distortion/Stutter.h"
#include "effects/distortion/Overdrive.h"
#include "effects/distortion/Vocoder.h"
#include "effects/dynamics/Compressor.h"
#include "effects/dynamics/EnvFollower.h"
#include "effects/dynamics/Gater.h"
#include "effects/dynamics/Limiter.h"
#include "effects/filters/DezEri.h"
#include "framework/GainProcessor.h"
#include "dsp/FFTKiss.h"
#include "effects/filters/AutoFilter.h"
#include "effects/space/Delay.h"
#include "effects/space/Reverb.h"
#include "effects/space/VaveVidod.h"
#include "effects/dynamics/MBandCompressor.h"
#include "effects/eq/GraphicEQ.h"
#include "effects/eq/MultiBandEQ.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/Flanger.h"
#include "effects/modulation/RingMod.h"
#include "effects/modulation/Tremolo.h"
#include "effects/modulation/Vibrato.h"
#include "effects/filters/DynFilter.h"
#include "effects/filters/ParaEQ.h"

#include <array>
#include <type_traits>

namespace
{
// Each instantiation has the same plain signature whatever the effect class, which is what lets
// its address sit in a Kind row as the create pointer.
template <typename Effect>
juce::AudioPluginInstance* make()
{
    // A kind that could be made bare would run its threads past its members' destruction.
    static_assert (std::is_abstract_v<Effect>, "an effect kind is made only as its EffectInstance");
    return new EffectInstance<Effect>();
}
} // namespace

// The vector is built on the first call and is const afterwards, so its rows never move and the
// pointers find() hands out stay valid. Each type must lie in 1..49 and appear once: find() uses
// it unchecked as an array position, and of two rows with one number it would keep the later.
const std::vector<EffectFactory::Kind>& EffectFactory::kinds()
{
    // type, class, getName(), offered by the catalogue, constructor (null: not in this build)
    static const std::vector<Kind> table {
        { 1, "EnvFollowerProcessor", "Envelope Follower", false, &make<EnvFollowerProcessor> },
        { 2, "AutoFilterProcessor", "AutoFilter", true, &make<AutoFilterProcessor> },
        { 3, "MBandCompressorProcessor", "Multiband Compressor", false, &make<MBandCompressorProcessor> },
        { 4, "DelayProcessor", "Delay", true, &make<DelayProcessor> },
        { 5, "MultiBandEQProcessor", "MultiBand EQ", true, &make<MultiBandEQProcessor> },
        { 6, "ParametricEQProcessor", "Parametric EQ", false, &make<ParametricEQProcessor> },
        { 8, "FlangerProcessor", "Flanger", true, &make<FlangerProcessor> },
        { 10, "ReverbProcessor", "Reverb", true, &make<ReverbProcessor> },
        { 11, "GlitchProcessor", "Glitch Machine", true, &make<GlitchProcessor> },
        { 12, "FFTProcessor", "FFT Processor", false, &make<FFTProcessor> },
        { 14, "DynFilterProcessor", "Dynamic Filter", false, &make<DynFilterProcessor> },
        { 15, "ChorusProcessor", "Chorus", true, &make<ChorusProcessor> },
        { 16, "LimiterProcessor", "Limiter", true, &make<LimiterProcessor> },
        { 17, "BitCrusherProcessor", "BitCrusher", true, &make<BitCrusherProcessor> },
        { 18, "OverdriveProcessor", "Overdrive 5", true, &make<OverdriveProcessor> },
        { 20, "DezEriProcessor", "DezEri", true, &make<DezEriProcessor> },
        { 28, "Vocoder", "Vocoder", false, &make<Vocoder> },
        { 29, "GaterProcessor", "Chance Gate", false, &make<GaterProcessor> },
        { 32, "RingModProcessor", "RingMod", true, &make<RingModProcessor> },
        { 34, "TremoloProcessor", "Tremolo", true, &make<TremoloProcessor> },
        { 35, "VibratoProcessor", "Vibrato", true, &make<VibratoProcessor> },
        { 36, "VaveVidodProcessor", "VaveVidod", true, &make<VaveVidodProcessor> },
        { 37, "CompressorProcessor", "Compressor", true, &make<CompressorProcessor> },
        { 38, "ZozoridProcessor", "Zozorid", true, &make<ZozoridProcessor> },
        { 39, "GraphicEQProcessor", "Graphic Equalizer", true, &make<GraphicEQProcessor> },
        { 40, "GainProcessor", "Gain", true, &make<GainProcessor> },
        { 49, "StutterProcessor", "Stutter", true, &make<StutterProcessor> },
    };
    return table;
}

const EffectFactory::Kind* EffectFactory::find (INTERNAL_PLUGIN_TYPE type)
{
    // Types 1..49 index a table of 49 rows; a row that names no kind is empty.
    static const auto byType = [] {
        // The empty braces set every entry to null, which is how the gaps in the numbering, such
        // as 7 or 9, come out as "no kind".
        std::array<const Kind*, 49> rows {};
        for (const auto& k : kinds())
            rows[(size_t) (k.type - 1)] = &k;
        return rows;
    }();

    // Unsigned arithmetic turns the two range checks into one: type 1 gives 0 and type 49 gives
    // 48, while 0 wraps round to 4294967295 and fails the test below. The limit 48 and the array
    // size 49 must change together.
    const auto index = (juce::uint32) type - 1u;
    if (index > 48u)
        return nullptr;
    return byType[index];
}

juce::AudioPluginInstance* InternalPlugin::CreatePluginInstance (INTERNAL_PLUGIN_TYPE type)
{
    const auto* kind = EffectFactory::find (type);
    if (kind == nullptr || kind->create == nullptr)
        return nullptr;

    // From here the caller holds a raw pointer to a new object and is responsible for deleting it.
    auto* instance = kind->create();
    // This runs once the whole EffectInstance is constructed. BitCrusherProcessor also calls
    // initParams() in its own constructor, so the call has to tolerate being repeated. An instance
    // that is no InternalPlugin is returned without it.
    if (auto* effect = dynamic_cast<InternalPlugin*> (instance))
        effect->initParams();
    return instance;
}
