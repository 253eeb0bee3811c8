/*
 * Runs an exchangeable filter design and keeps two instances of it: `design`, which holds the
 * values under designLock, and a smoothed two-channel one that processes audio. setDesign(),
 * setDesignParam() and loadScene() change the first, then publishRunning() builds a new second one
 * and swaps it in atomically. A parameter change takes another path: it is left in `requested` and
 * `requests`, and takeHandOvers() applies it to the running filter. `design` does not see such a
 * change, so its readers first lay the shown values over a copy of its block with
 * applyShownValues().
 */
#include "effects/filters/DynFilter.h"

#include "effects/filters/DynFilterUI.h"

#include "params/AudioThreadHandover.h"
#include "params/ParameterSetup.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace DynFilterMapping
{
// The arrays are static, so the returned pointer stays valid. Mix and unknown indexes get an empty
// list, which makes findId() return -1 for them.
const int* idsFor (int parameterIndex)
{
    static const int frequency[] = { Dsp::idFrequency, -1 };
    static const int gain[] = { Dsp::idGain, Dsp::idStopDb, Dsp::idRippleDb, -1 };
    static const int width[] = { Dsp::idBandwidth, Dsp::idBandwidthHz, Dsp::idQ, Dsp::idSlope, -1 };
    static const int none[] = { -1 };
    switch (parameterIndex)
    {
        case DynFilterProcessor::freqIndex: return frequency;
        case DynFilterProcessor::gainIndex: return gain;
        case DynFilterProcessor::resIndex: return width;
        default: return none;
    }
}

// Returns the id but writes the position in the parameter block to designIndex, and that only on
// success. A design with a Q and neither bandwidth, for instance, gives idQ for Res.
int findId (const Dsp::Filter& design, int parameterIndex, int* designIndex)
{
    for (const int* id = idsFor (parameterIndex); *id >= 0; ++id)
    {
        const int i = design.findParamId (*id);
        if (i >= 0)
        {
            if (designIndex != nullptr)
                *designIndex = i;
            return *id;
        }
    }
    return -1;
}

// Undoes the logarithm: a shown 0 is a native 1, 2 is 4, and -4 is 0.0625.
double toNative (int id, double shown)
{
    if (id == Dsp::idQ || id == Dsp::idBandwidth || id == Dsp::idSlope)
        return std::pow (2.0, shown);
    return shown;
}

double toShown (int id, double native)
{
    // The floor keeps zero and negative values out of the logarithm. They come out near -39.9,
    // which setShown() then limits to the start of the parameter's range.
    if (id == Dsp::idQ || id == Dsp::idBandwidth || id == Dsp::idSlope)
        return std::log2 (std::max (native, 1e-12));
    return native;
}
} // namespace DynFilterMapping

namespace
{
using param_setup::forceRange;

// min and max are in shown units, after any logarithm: the octave bandwidth's -4 to 4 covers
// 0.0625 to 16 octaves.
struct Meaning
{
    int id;
    const char* name;
    float min, max;
    const char* units;
};

/** What parameters 2 and 3 show for each design id they may stand for. */
const Meaning meanings[] = {
    { Dsp::idGain, "Gain", -24.0f, 24.0f, "dB" },
    { Dsp::idStopDb, "Stop", 3.0f, 60.0f, "dB" },
    { Dsp::idRippleDb, "Ripple", 0.001f, 12.0f, "dB" },
    { Dsp::idBandwidth, "BW", -4.0f, 4.0f, "" },
    { Dsp::idBandwidthHz, "BW", 10.0f, 22040.0f, "Hz" },
    { Dsp::idQ, "Q", -4.0f, 4.0f, "" },
    { Dsp::idSlope, "Slope", -2.0f, 2.0f, "" },
};

// Returns null for an id without an entry, including -1; renameParameters() then names the
// parameter "none".
const Meaning* meaningOf (int id)
{
    for (const auto& m : meanings)
        if (m.id == id)
            return &m;
    return nullptr;
}

// The range must be set before this is called, since the value is limited to it: 200 Hz would
// become 1 in the initial range of 0 to 1. A value already in place causes no update.
void setShown (MidiParam& p, float valueInUnits)
{
    const float limited = juce::jlimit (p.getValueRange().start, p.getValueRange().end, valueInUnits);
    if (p.getCurrentValue() != limited)
        p.updateValue (p.convertTo0to1 (limited), true, 0.0);
}
} // namespace

//==============================================================================
DynFilterProcessor::DynFilterProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    // Before C++20 a default-constructed std::atomic holds no defined value, so each one is set
    // before it can be read.
    for (auto& r : requested)
        r.store (0.0);
    if (enabledParam.getCurrentValue() != 1.0f)
        enabledParam.updateValue (1.0f, false, 0);
    analyser.setLoadDefaultPreset (false);
    feedAnalyser = true;

    // The parameters must exist first, because setDesign() renames them and reads their values.
    createParameters();
    setDesign (Dsp::Designs::rbj, 4);
    initParams();
}

DynFilterProcessor::~DynFilterProcessor()
{
    // No block runs any more: the filter published last goes with the effect.
    delete publishedFilter.exchange (nullptr);
}

// The order of the additions must match ParameterIndex, since `params` is indexed with it
// throughout. Default values are normalised: 0.5 on the gain's range of -24 to 24 is 0 dB.
void DynFilterProcessor::createParameters()
{
    auto* mix = new MidiParam (mixParam);
    params.add (mix);
    mix->getValueObject()->getActiveProps().defaultValue = 1.0f;
    if (mix->getValue() != 1.0f)
        mix->updateValue (1.0f, false, 0);

    auto* freq = new MidiParam ("Freq", juce::NormalisableRange<float> (0.0f, 1.0f));
    params.add (freq);
    freq->setName ("Fc");
    freq->setUnits ("Hz");
    forceRange (*freq, 10.0f, 22000.0f, 0.2f);
    freq->getValueObject()->getActiveProps().defaultValue = freq->convertTo0to1 (200.0f);
    setShown (*freq, 200.0f);

    auto* gain = new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f));
    params.add (gain);
    gain->setName ("Gain");
    gain->setUnits ("dB");
    forceRange (*gain, -24.0f, 24.0f, 1.0f);
    gain->getValueObject()->getActiveProps().defaultValue = 0.5f;
    setShown (*gain, 0.0f);

    auto* res = new MidiParam ("Res", juce::NormalisableRange<float> (0.0f, 1.0f));
    params.add (res);
    res->setName ("BW");
    forceRange (*res, -4.0f, 4.0f, 1.0f);
    res->getValueObject()->getActiveProps().defaultValue = 0.5f;
    setShown (*res, 0.0f);

    // Listening starts after the initial values are set, so setting them makes no requests through
    // this registration.
    for (auto* p : params)
        p->addListener (this);
    jassert (params.size() == numParameters);
}

juce::Component* DynFilterProcessor::createNativeUI()
{
    return new DynAutoFilterUI (this);
}

//==============================================================================
bool DynFilterProcessor::setDesign (int family, int type, int transitionSamples)
{
    const juce::ScopedLock sl (designLock);
    std::unique_ptr<Dsp::Filter> next (Dsp::Designs::createPlain (family, type, 1));
    if (next == nullptr)
        return false;

    // Copied while the old design still exists; the move in the next step destroys it.
    next->copyParamsFrom (design.get());
    design = std::move (next);
    transition = juce::jmax (0, transitionSamples);
    designFamily = family;
    designType = type;

    // The parameters follow the design's meaning; where the meaning is unchanged, the design
    // takes what they show.
    renameParameters (true, false);
    // A parameter whose meaning changed has just taken the design's value, so this writes it back,
    // limited to the shown range: a Q of 32 would show as 4 and return as 16. For Freq and
    // unchanged meanings, the shown value replaces the copied one.
    Dsp::Params p = design->getParams();
    applyShownValues (*design, p);
    design->doSetParams (p);
    publishRunning();
    changeMessageFromAnyThread();
    return true;
}

bool DynFilterProcessor::setDesignParam (Dsp::ParamID id, double nativeValue)
{
    const juce::ScopedLock sl (designLock);
    if (design == nullptr)
        return false;
    const int i = design->findParamId (id);
    if (i < 0)
        return false;
    Dsp::Params p = design->getParams();
    p[i] = design->getParamInfo (i).clamp (nativeValue);
    // Applied after the new value, so for an id that Freq, Gain or Res stands for, the parameter's
    // value wins. The call takes effect for the other ids, such as the order.
    applyShownValues (*design, p);
    design->doSetParams (p);
    publishRunning();
    changeMessageFromAnyThread();
    return true;
}

void DynFilterProcessor::publishRunning()
{
    // Always a new object: the audio thread may be inside the current one, so that one is never
    // altered from here.
    std::unique_ptr<Dsp::Filter> running (Dsp::Designs::createSmoothed (designFamily.load(), designType.load(), 2, transition));
    if (running == nullptr)
        return;
    Dsp::Params p = design->getParams();
    const int rateIndex = design->findParamId (Dsp::idSampleRate);
    if (rateIndex >= 0)
        p[rateIndex] = getDesignSampleRate();
    running->doSetParams (p); // the first values apply at once
    running->reset();
    // Combines both numbers in one: family 2 with type 4 gives 204.
    running->tag = designFamily.load() * 100 + designType.load();

    // Published in one atomic store; the one it replaces goes once no block can use it.
    if (auto* old = publishedFilter.exchange (running.release()))
        handover::retire ([old] { delete old; });
}

void DynFilterProcessor::applyShownValues (const Dsp::Filter& d, Dsp::Params& block) const
{
    for (int index = freqIndex; index <= resIndex; ++index)
    {
        int at = -1;
        const int id = DynFilterMapping::findId (d, index, &at);
        if (id < 0)
            continue;
        const double native = DynFilterMapping::toNative (id, params[index]->getCurrentValue());
        // Frequency has fixed limits here instead of those in the design's description.
        // takeHandOvers() and loadScene() use the same ones, and they must agree for the
        // displayed, stored and heard filter to match.
        block[at] = id == Dsp::idFrequency ? juce::jlimit (10.0, 22040.0, native) : d.getParamInfo (at).clamp (native);
    }
}

void DynFilterProcessor::renameParameters (bool syncValues, bool force)
{
    // Freq keeps one meaning, name and range, so the loop starts at Gain.
    for (int index = gainIndex; index <= resIndex; ++index)
    {
        auto* p = params[index];
        int at = -1;
        const int id = design != nullptr ? DynFilterMapping::findId (*design, index, &at) : -1;
        const auto* m = meaningOf (id);
        // Compared before shownId is overwritten, otherwise a change of meaning would go
        // unnoticed.
        const bool changed = id != shownId[index];
        shownId[index] = id;
        if (m == nullptr)
        {
            if (p->getName (100) != "none")
                p->setName ("none");
            continue;
        }
        if (p->getName (100) != m->name)
            p->setName (m->name);
        if (p->getValueObject()->units != m->units)
            p->setUnits (m->units);
        const auto& range = p->getValueRange();
        // The range comes before the value, because setShown() limits to the range in force.
        if (range.start != m->min || range.end != m->max || range.skew != 1.0f)
            forceRange (*p, m->min, m->max, 1.0f);

        if (syncValues && (changed || force))
        {
            const float shown = (float) DynFilterMapping::toShown (id, design->getParam (at));
            // With force, a difference within rounding counts as equal and sends no update; for a
            // shown 60 the tolerance is 0.006. A changed meaning without force goes straight to
            // setShown().
            if (force ? std::abs (p->getCurrentValue() - shown) > 1e-4f * juce::jmax (1.0f, std::abs (shown)) : true)
                setShown (*p, shown);
        }
    }
}

void DynFilterProcessor::refreshParameters()
{
    const juce::ScopedLock sl (designLock);
    renameParameters (false, false);
}

Dsp::Params DynFilterProcessor::getDesignParams() const
{
    const juce::ScopedLock sl (designLock);
    Dsp::Params p = design->getParams();
    applyShownValues (*design, p);
    return p;
}

Dsp::ParamInfo DynFilterProcessor::getDesignParamInfo (int index) const
{
    return Dsp::Designs::getParamInfo (designFamily.load(), designType.load(), index);
}

int DynFilterProcessor::getNumDesignParams() const
{
    return Dsp::Designs::getNumParams (designFamily.load(), designType.load());
}

double DynFilterProcessor::getDesignSampleRate() const noexcept
{
    const double rate = preparedRate.load();
    return rate > 0.0 ? rate : 44100.0;
}

double DynFilterProcessor::getDisplayCascade (Dsp::Cascade& out) const
{
    const juce::ScopedLock sl (designLock);
    const double rate = getDesignSampleRate();
    // Set before any return, so the caller never keeps sections from an earlier call.
    out.setNumStages (1);
    out[0] = Dsp::BiquadStage();
    if (design == nullptr)
        return rate;
    Dsp::Params p = design->getParams();
    applyShownValues (*design, p);
    // The rate is filled into the copy, since the block held by `design` need not carry the rate
    // the effect runs at.
    if (const int i = design->findParamId (Dsp::idSampleRate); i >= 0)
        p[i] = rate;
    Dsp::Designs::design (designFamily.load(), designType.load(), p, out);
    return rate;
}

std::complex<double> DynFilterProcessor::getResponseAt (double hz) const
{
    const juce::ScopedLock sl (designLock);
    if (design == nullptr)
        return { 1.0, 0.0 };
    Dsp::Params p = design->getParams();
    applyShownValues (*design, p);
    const double rate = getDesignSampleRate();
    if (const int i = design->findParamId (Dsp::idSampleRate); i >= 0)
        p[i] = rate;
    Dsp::Cascade c;
    if (! Dsp::Designs::design (designFamily.load(), designType.load(), p, c))
        return { 1.0, 0.0 };
    // The response takes the frequency as a fraction of the rate: 1000 Hz at 44100 is about
    // 0.0227. The early returns give a gain of 1 with no phase shift.
    return c.response (hz / rate);
}

//==============================================================================
void DynFilterProcessor::reset()
{
    // Only leaves a flag; the filter's state belongs to the audio thread, which clears it in
    // takeHandOvers().
    resetRequested = true;
}

void DynFilterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the one set before stays in use.
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void DynFilterProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // Stored before publishRunning(), which reads it for the new filter. A rate of zero or less
    // keeps the previous one.
    if (sampleRate > 0.0)
        preparedRate = sampleRate;

    {
        // A new running filter at the new rate (preparation never overlaps a block).
        const juce::ScopedLock sl (designLock);
        publishRunning();
    }
    takeHandOvers();
    analyser.prepareToPlay (sampleRate, blockSize);
}

void DynFilterProcessor::takeHandOvers() noexcept
{
    // The newest filter is taken first, so that the reset and the requests below reach it and not
    // the one it replaced.
    if (auto* published = publishedFilter.load(); published != audioFilter)
        audioFilter = published;
    if (audioFilter == nullptr)
        return;

    if (resetRequested.exchange (false))
        audioFilter->reset();

    // Reads and clears the bits in one step. A change that arrives later sets its bit again and is
    // taken at the next call.
    const int bits = requests.exchange (0);
    if (bits == 0)
        return;
    auto& p = audioFilter->params();
    bool changed = false;
    for (int index = freqIndex; index <= resIndex; ++index)
    {
        if ((bits & (1 << index)) == 0)
            continue;
        int at = -1;
        // The mapping is looked up in the running filter, not in `design`, which is guarded by a
        // lock this thread must not take.
        const int id = DynFilterMapping::findId (*audioFilter, index, &at);
        if (id < 0)
            continue;
        const double native = DynFilterMapping::toNative (id, requested[index].load());
        const double limited = id == Dsp::idFrequency ? juce::jlimit (10.0, 22040.0, native) : audioFilter->getParamInfo (at).clamp (native);
        // A value already in place does not count as a change, so doSetParams() is not called
        // needlessly.
        if (p[at] != limited)
        {
            p[at] = limited;
            changed = true;
        }
    }
    if (changed)
        audioFilter->doSetParams();
}

bool DynFilterProcessor::allFinite (const float* x, int n) noexcept
{
    // A sample is an infinity or not a number when its exponent bits are all set.
    int i = 0;
    bool bad = false;
#if defined(__SSE2__)
    // Eight samples a turn in integer lanes; the lanes' verdicts are or-ed, which never waits.
    const __m128i exponent = _mm_set1_epi32 (0x7f800000);
    __m128i any = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8)
    {
        const __m128i a = _mm_and_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (x + i)), exponent);
        const __m128i b = _mm_and_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (x + i + 4)), exponent);
        any = _mm_or_si128 (any, _mm_or_si128 (_mm_cmpeq_epi32 (a, exponent), _mm_cmpeq_epi32 (b, exponent)));
    }
    // Each matching lane is all ones, so a non-zero byte mask means at least one bad sample.
    bad = _mm_movemask_epi8 (any) != 0;
#endif
    // Checks what the blocks of eight left over: of 20 samples the last 4, or all of them without
    // SSE2. With n of 0 the answer is true.
    for (; i < n; ++i)
        bad = bad || ! std::isfinite (x[i]);
    return ! bad;
}

Dsp::Filter* DynFilterProcessor::takeRunningFilter() noexcept
{
    // Taken even while the effect is switched off, so the filter is up to date when it is switched
    // on again.
    takeHandOvers();
    return enabledParam.getCurrentValue() != 0.0f ? audioFilter : nullptr;
}

void DynFilterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    takeHandOvers();
    if (audioFilter == nullptr || enabledParam.getCurrentValue() == 0.0f)
        return;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n == 0 || channels == 0)
        return;

    // For a mono buffer the second pointer is null. Channels beyond the second are not filtered.
    float* data[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };
    audioFilter->process (n, data);

    // A block that went bad (a value that is not a number, or infinite, in its input or
    // state) is replaced by silence, and the filter starts again from a cleared state.
    if (! allFinite (data[0], n) || (data[1] != nullptr && ! allFinite (data[1], n)))
    {
        // One bad channel silences the whole buffer. The reset keeps a bad value in the filter's
        // state from spoiling later blocks.
        buffer.clear();
        audioFilter->reset();
    }

    // The analyser runs only once it has a sample rate and a play head.
    if (feedAnalyser && analyser.getSampleRate() != 0.0 && analyser.getPlayHead() != nullptr)
        analyser.processBlock_internal (buffer, midi);
}

//==============================================================================
void DynFilterProcessor::parameterValueChanged (int index, float)
{
    if (index >= freqIndex && index <= resIndex)
    {
        // Any thread (hosts may automate on their audio thread): atomics only.
        requested[index].store ((double) params[index]->getCurrentValue());
        // The bit is set after the value is stored, so a reader that sees the bit finds this value
        // or a newer one. Gain, index 2, sets bit value 4; bits already waiting for other
        // parameters are kept.
        requests.fetch_or (1 << index);
    }
    changeMessageFromAnyThread();
}

//==============================================================================
void DynFilterProcessor::saveScene (juce::ValueTree tree)
{
    const juce::ScopedLock sl (designLock);
    tree.setProperty ("designFamily", designFamily.load(), nullptr);
    tree.setProperty ("designType", designType.load(), nullptr);
    Dsp::Params p = design->getParams();
    applyShownValues (*design, p);
    for (int i = 0; i < Dsp::maxParameters; ++i)
    {
        // Every possible key is visited, so a tree that last held a design with more values keeps
        // no stale ones. The sample rate is left out because it comes from preparation, not from
        // the scene.
        const juce::Identifier key ("designValue" + juce::String (i));
        if (i < design->getNumParams() && design->getParamInfo (i).getId() != Dsp::idSampleRate)
            tree.setProperty (key, p[i], nullptr);
        else
            tree.removeProperty (key, nullptr);
    }
}

void DynFilterProcessor::loadScene (juce::ValueTree tree)
{
    const int family = (int) tree.getProperty ("designFamily", (int) Dsp::Designs::rbj);
    const int type = (int) tree.getProperty ("designType", 4);
    const juce::ScopedLock sl (designLock);
    std::unique_ptr<Dsp::Filter> next (Dsp::Designs::createPlain (family, type, 1));
    if (next == nullptr)
        next.reset (Dsp::Designs::createPlain (Dsp::Designs::rbj, 4, 1));
    // For an unknown design the stored values are ignored too, since they were laid out for other
    // parameters; the fallback keeps its defaults.
    const bool known = Dsp::Designs::isValid (family, type);

    Dsp::Params p = next->getDefaultParams();
    for (int i = 0; i < next->getNumParams(); ++i)
    {
        const auto value = tree.getProperty ("designValue" + juce::String (i));
        const auto info = next->getParamInfo (i);
        if (known && ! value.isVoid() && info.getId() != Dsp::idSampleRate)
        {
            const double v = (double) value;
            // Checked before limiting, because comparisons with a value that is not a number are
            // false and could let it through.
            if (std::isfinite (v))
                p[i] = info.getId() == Dsp::idFrequency ? juce::jlimit (10.0, 22040.0, v) : info.clamp (v);
        }
    }
    // Unlike in setDesign(), the shown values are not applied first, so the stored ones win over
    // what Gain and Res showed before.
    next->doSetParams (p);
    design = std::move (next);
    designFamily = known ? family : (int) Dsp::Designs::rbj;
    designType = known ? type : 4;

    // The stored design is what sounds: the parameters show its values.
    renameParameters (true, true);
    publishRunning();
    changeMessageFromAnyThread();
}
