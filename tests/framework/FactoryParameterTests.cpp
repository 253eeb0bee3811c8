// Every control of every kind the effect factory builds, today's and any later one, acts: moved
// by the host from its default to another value while audio runs, it changes the sound at the
// next block. A kind joins by having its row in the factory's table; the controls that act on
// no sound by design are the one table below, each with its reason, and the few that act only in
// a setting a new effect does not start in are moved from that setting.
#include "FrameworkFixtures.h"

#include "effects/EffectFactory.h"
#include "effects/dynamics/Compressor.h"
#include "effects/dynamics/Gater.h"
#include "effects/filters/DezEri.h"
#include "effects/modulation/RingMod.h"
#include "support/LoadSaveWait.h"

#include <cmath>
#include <cstring>
#include <map>

using namespace framework_test;

namespace
{
/** A control that, moved alone, changes no sound by design. kind "*" stands for every kind,
    parameter "*" for every control of the kind; a parameter is matched by its shown name or its
    id (the id tells apart controls that share a name). */
struct Inert
{
    const char* kind;
    const char* parameter;
    const char* reason;
};

const Inert inertByDesign[] = {
    { "*", "Enabled", "the rack slot holding the effect switches it; the effect's own block ignores it" },
    { "*", "Mix", "the rack slot holding the effect mixes by it; the effect's own block ignores it" },
    { "EnvFollowerProcessor", "*", "a modulation source: its audio passes through unchanged, its controls shape the envelope it sends" },
    { "MultiBandEQProcessor", "Freq Lo", "nothing reads it: the crossovers stay at 300, 1200 and 2200 Hz" },
    { "MultiBandEQProcessor", "Freq Hi", "nothing reads it: the crossovers stay at 300, 1200 and 2200 Hz" },
    { "ReverbProcessor", "Freeze", "its value reaches the reverb divided by 100, below the reverb's freeze threshold" },
    { "ParametricEQProcessor", "p0", "the EQ's parameters are stored and automatable, but nothing links them to the bands" },
    { "ParametricEQProcessor", "p9", "the EQ's parameters are stored and automatable, but nothing links them to the bands" },
    { "DynFilterProcessor", "none", "the default design has no gain-like parameter: the control named none drives nothing" },
    { "GlitchProcessor", "*", "no repeat plays while every step chance is 0, as in a new effect: the controls shape repeats only" },
    { "BitCrusherProcessor", "Filter Enabled", "the embedded filter's own switch: an embedding effect gets the whole filtered block" },
    { "BitCrusherProcessor", "Filter Mix", "the embedded filter's own mix: an embedding effect gets the whole filtered block" },
    { "LimiterProcessor", "Comp Release", "the first stage's automatic release is always on (the limiter shows no control for it): the signal sets that stage's release time" },
    { "CompressorProcessor", "Mid Side Mode", "drives nothing: mid/side processing follows the editor's mid/side switch, a setting of the scene" },
};

/** A control heard only in a setting a new effect does not start in: before the pre-roll the
    test makes that setting as a user does, in the moved instance and in the untouched one alike.
    setUp runs on the message thread before the effect is prepared; afterMove, when given, right
    after the move (and at the same point in the untouched instance); the pre-roll lasts
    preRollSeconds when that is given. */
struct Setting
{
    const char* kind;
    const char* parameter;
    const char* reason;
    void (*setUp) (InternalPlugin&);
    void (*afterMove) (InternalPlugin&) = nullptr;
    double preRollSeconds = 0.0;
};

/** Moves a control as the host does, to a value in its units. */
void setInUnits (InternalPlugin& effect, int index, float value)
{
    auto* p = effect.getControlParameter (index);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

/** Every stage of DezEri's envelope heard: a threshold the bursts cross both ways (the input
    between them stays above the default -40 dB), the full envelope with a sustain below full,
    and an attack and a decay longer than a block. */
void wholeEnvelope (InternalPlugin& effect)
{
    using P = DezEriProcessor;
    setInUnits (effect, P::thresholdIndex, -20.0f);
    effect.getControlParameter (P::modeIndex)->setValueNotifyingHost (1.0f);
    setInUnits (effect, P::sustainIndex, 50.0f);
    setInUnits (effect, P::attackIndex, 100.0f);
    setInUnits (effect, P::decayIndex, 100.0f);
}

/** The gate opens on every other step, as the step editor sets it (chances 1 and 0 roll the
    same every time); a new gate never opens. */
void everyOtherStep (InternalPlugin& effect)
{
    auto& sequencer = dynamic_cast<GaterProcessor&> (effect).sequencer;
    for (int step = 0; step < ProbabilitySequencer::numSteps; ++step)
        sequencer.setChance (step, step % 2 == 0 ? 1.0f : 0.0f);
}

/** A carrier with jumps, as the wave chooser sets it: the band limit shapes only jumps, and a
    sine has none. */
void sawCarrier (InternalPlugin& effect)
{
    dynamic_cast<RingModProcessor&> (effect).carrier.waveGenerator.setWaveType (1);
}

/** The shaper switched on, as the editor's shaper button does (which also sets it to 100 %). */
template <int index>
void shaperOn (InternalPlugin& effect)
{
    auto* p = effect.getControlParameter (index);
    p->setEnabled (true);
    p->updateValue (1.0f, true, 0.0);
}

/** A press on the measure view away from the grain: the new grain's start snaps to the grid. */
void pressAtThirtyPercent (InternalPlugin& effect)
{
    for (auto* p : effect.getParameters())
        if (p->getName (100) == "Position")
            p->setValueNotifyingHost (0.3f);
}

void nothing (InternalPlugin&) {}

// The stutter records the measure as the transport plays it (two seconds at 120 bpm in 4/4): a
// grain taken from a part not yet recorded is silent.
constexpr double wholeMeasure = 2.2;

const Setting settings[] = {
    { "DezEriProcessor", "Track Mode", "the decay is heard only with a sustain below full", wholeEnvelope },
    { "DezEriProcessor", "Attack", "the envelope attacks again only once the input has fallen below the threshold", wholeEnvelope },
    { "DezEriProcessor", "Decay", "the decay runs only in trigger mode, towards a sustain below full", wholeEnvelope },
    { "DezEriProcessor", "Release", "the release starts only when the input falls below the threshold", wholeEnvelope },
    { "DezEriProcessor", "Attack Slope", "an attack shorter than a block ends within it, whatever its shape", wholeEnvelope },
    { "DezEriProcessor", "Release Slope", "the release starts only when the input falls below the threshold", wholeEnvelope },
    { "GaterProcessor", "Attack", "the gate opens only on steps whose chance is above 0", everyOtherStep },
    { "GaterProcessor", "Release", "the gate closes only after it opened", everyOtherStep },
    { "RingModProcessor", "Tone Depth", "the band limit of the carrier's jumps: the sine carrier has none", sawCarrier },
    { "CompressorProcessor", "Soft Clip", "the shapers run only while switched on in the editor", shaperOn<CompressorProcessor::softClipIndex> },
    { "CompressorProcessor", "Saturation", "the shapers run only while switched on in the editor", shaperOn<CompressorProcessor::saturationIndex> },
    { "CompressorProcessor", "TanH Saturation", "the shapers run only while switched on in the editor", shaperOn<CompressorProcessor::tanhIndex> },
    { "StutterProcessor", "Position", "a grain is taken from the measure recorded so far", nothing, nullptr, wholeMeasure },
    { "StutterProcessor", "Window", "the grid places the next grain: it is heard when one starts", nothing, pressAtThirtyPercent, wholeMeasure },
};

/** A control whose work is another control's value, which the rack (not the effect's own block)
    applies: it acts when it moves that value. */
struct Drive
{
    const char* kind;
    const char* parameter;
    const char* driven;
    const char* reason;
};

const Drive drives[] = {
    { "DezEriProcessor", "Mix Mod", "Mix", "the envelope moves the effect's Mix, which the rack slot applies" },
};

/** Names that two controls of a kind share, as their effect names them. */
const Inert sharedNames[] = {
    { "LimiterProcessor", "Threshold", "each of the three stages shows its own threshold under this name" },
    { "LimiterProcessor", "Ratio", "each of the three stages shows its own ratio under this name" },
    { "LimiterProcessor", "Attack", "each of the three stages shows its own attack under this name" },
    { "LimiterProcessor", "Release", "each of the three stages shows its own release under this name" },
    { "CompressorProcessor", "Auto", "the automatic make-up and the automatic release are both shown as Auto" },
};

/** How a control is known: its shown name and its id. */
struct Control
{
    juce::String name, id;
};

bool matches (const char* pattern, const juce::String& value)
{
    return juce::String (pattern) == "*" || value == pattern;
}

bool matches (const char* kindPattern, const char* parameterPattern, const juce::String& kind, const Control& control)
{
    return matches (kindPattern, kind) && (matches (parameterPattern, control.name) || matches (parameterPattern, control.id));
}

template <typename Row, size_t count>
const Row* find (const Row (&rows)[count], const juce::String& kind, const Control& control)
{
    for (const auto& row : rows)
        if (matches (row.kind, row.parameter, kind, control))
            return &row;
    return nullptr;
}

std::vector<INTERNAL_PLUGIN_TYPE> everyKind()
{
    std::vector<INTERNAL_PLUGIN_TYPE> types;
    for (const auto& kind : EffectFactory::kinds())
        types.push_back (kind.type);
    return types;
}

std::string kindName (const ::testing::TestParamInfo<INTERNAL_PLUGIN_TYPE>& info)
{
    const auto* kind = EffectFactory::find (info.param);
    return kind != nullptr ? kind->className : "unknown";
}

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// Long enough for echoes, followers and the slowest smoothing at their defaults to be under way.
constexpr int preRollBlocks = 48;

/** The input: two unrelated tones over noise, in bursts four times a second, so that level
    detectors, gates and envelopes have something to follow. */
float input (int channel, juce::int64 i)
{
    auto noise = (juce::uint32) (i * 2654435761u + (juce::uint32) channel * 40503u);
    noise ^= noise >> 13;
    noise *= 0x5bd1e995u;
    noise ^= noise >> 15;
    const float n = (float) (noise & 0xffff) / 32768.0f - 1.0f;
    const double t = (double) i / sampleRate;
    const double tone = std::sin (juce::MathConstants<double>::twoPi * (channel == 0 ? 220.0 : 331.0) * t)
                      + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 2750.0 * t);
    const bool burst = std::fmod (t, 0.25) < 0.15;
    return (burst ? 0.5f : 0.05f) * (0.6f * (float) tone + 0.3f * n);
}

/** One instance as a playing host runs it: built by the factory, its controls where a new effect
    has them or at the defaults the host resets them to, set up as a setting asks, prepared, and
    fed the input block by block while the transport moves on. */
struct HostRun
{
    HostRun (INTERNAL_PLUGIN_TYPE type, bool atHostDefaults, const Setting* setting)
    {
        effect.reset (dynamic_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (type)));
        if (effect == nullptr)
            return;
        testing_support::waitForEveryLoadSave();
        // A kind that starts switched off is switched on, as a user does, so that its
        // processing is what runs.
        if (effect->enabledParam.getCurrentValue() == 0.0f)
            effect->enabledParam.updateValue (1.0f, false, 0.0);
        if (atHostDefaults)
            for (auto* p : effect->getParameters())
                p->setValueNotifyingHost (p->getDefaultValue());
        if (setting != nullptr)
            setting->setUp (*effect);
        settle();
        effect->prepareToPlay (sampleRate, blockSize);
        effect->setPlayHead (&transport);
        buffer.setSize (juce::jmax (2, effect->getTotalNumInputChannels(), effect->getTotalNumOutputChannels()), blockSize);
    }

    /** What the host's moves posted to the message thread has been delivered. */
    static void settle() { testing_support::deliverPosted(); }

    const juce::AudioBuffer<float>& process()
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, c < 2 ? input (c, position + i) : 0.0f);
        // The host's transport plays on at 120 bpm in 4/4 (the play head's own tempo and metre).
        const double quarters = (double) position / sampleRate * 2.0;
        transport.position.setTimeInSamples (position);
        transport.position.setTimeInSeconds ((double) position / sampleRate);
        transport.position.setPpqPosition (quarters);
        transport.position.setPpqPositionOfLastBarStart (4.0 * std::floor (quarters / 4.0));
        transport.publish();
        juce::MidiBuffer midi;
        effect->processBlock (buffer, midi);
        position += blockSize;
        return buffer;
    }

    void preRoll (const Setting* setting)
    {
        const int blocks = setting != nullptr && setting->preRollSeconds > 0.0 ? (int) (setting->preRollSeconds * sampleRate) / blockSize
                                                                             : preRollBlocks;
        for (int k = 0; k < blocks; ++k)
            process();
    }

    testing_support::TestPlatform platform;
    CustomPlayHead transport;
    std::unique_ptr<InternalPlugin> effect;
    juce::AudioBuffer<float> buffer;
    juce::int64 position = 0;
};

bool sameBlock (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// A control that sets a time acts at the signal's next change (a burst's start or end), one
// that feeds an echo back when the echo returns: the sound after a move is watched for this
// long, most controls change the very next block.
constexpr int lateBlocks = (int) (1.5 * sampleRate) / blockSize;

/** What an instance makes after the pre-roll: its blocks and its controls' values after each. */
struct Watched
{
    std::vector<juce::AudioBuffer<float>> blocks;
    std::vector<std::vector<float>> values;
};

enum class Outcome
{
    notAMove, // the control already stood there
    silent,
    changed
};

/** A control's value as the rack applies it: the sounding value, modulation included (a host
    reads the modulation's base). */
float soundingValue (juce::AudioProcessorParameter& p)
{
    auto* midi = dynamic_cast<MidiParam*> (&p);
    return midi != nullptr ? InternalPlugin::valueOf (*midi) : p.getValue();
}

/** Runs an instance through the pre-roll and what follows, untouched: the reference. */
Watched watchUntouched (INTERNAL_PLUGIN_TYPE type, bool atHostDefaults, const Setting* setting)
{
    Watched w;
    HostRun run (type, atHostDefaults, setting);
    run.preRoll (setting);
    HostRun::settle();
    if (setting != nullptr && setting->afterMove != nullptr)
    {
        setting->afterMove (*run.effect);
        HostRun::settle();
    }
    for (int k = 0; k < lateBlocks; ++k)
    {
        w.blocks.emplace_back().makeCopyOf (run.process());
        auto& values = w.values.emplace_back();
        for (auto* p : run.effect->getParameters())
            values.push_back (soundingValue (*p));
    }
    return w;
}

/** Runs an instance through the pre-roll, moves one control, and compares what follows with the
    reference: the sound, and the value of the control it drives when it drives one. */
Outcome watchMove (INTERNAL_PLUGIN_TYPE type, bool atHostDefaults, const Setting* setting, int index, float moved,
                   int drivenIndex, const Watched& reference)
{
    HostRun run (type, atHostDefaults, setting);
    auto* p = run.effect->getParameters()[index];
    const float before = p->getValue();
    run.preRoll (setting);
    p->setValueNotifyingHost (moved);
    HostRun::settle();
    if (p->getValue() == before)
        return Outcome::notAMove;
    if (setting != nullptr && setting->afterMove != nullptr)
    {
        setting->afterMove (*run.effect);
        HostRun::settle();
    }
    for (int k = 0; k < lateBlocks; ++k)
    {
        if (! sameBlock (reference.blocks[(size_t) k], run.process()))
            return Outcome::changed;
        if (drivenIndex >= 0 && soundingValue (*run.effect->getParameters()[drivenIndex]) != reference.values[(size_t) k][(size_t) drivenIndex])
            return Outcome::changed;
    }
    return Outcome::silent;
}

class FactoryControls : public ::testing::TestWithParam<INTERNAL_PLUGIN_TYPE>
{
protected:
    testing_support::TestPlatform platform;
};
} // namespace

// A control may act only where others let it (a stage's controls while the stage is on): each
// is tried from both starting points a host knows, the new effect and its host defaults, and
// acts when it changes the sound from either.
TEST_P (FactoryControls, EveryControlIsNamedOnceAndMovesTheSound)
{
    const auto* kind = EffectFactory::find (GetParam());
    ASSERT_NE (kind, nullptr);
    ASSERT_NE (kind->create, nullptr) << kind->className << " is not built";

    // The sound from each starting point after the pre-roll is the same for two instances, so
    // a difference after a move is the move's.
    std::vector<Control> controls;
    for (const bool atHostDefaults : { false, true })
    {
        HostRun a (GetParam(), atHostDefaults, nullptr), b (GetParam(), atHostDefaults, nullptr);
        ASSERT_NE (a.effect, nullptr);
        a.preRoll (nullptr);
        b.preRoll (nullptr);
        for (int k = 0; k < lateBlocks; ++k)
            ASSERT_TRUE (sameBlock (a.process(), b.process())) << "two instances sound different";
        controls.clear();
        for (auto* p : a.effect->getParameters())
        {
            const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
            controls.push_back ({ p->getName (100), withId != nullptr ? withId->paramID : juce::String() });
        }
    }

    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (controls[i].name == controls[j].name)
            {
                EXPECT_NE (find (sharedNames, kind->className, controls[i]), nullptr) << "two controls named " << controls[i].name;
            }

    // The untouched instance's sound, for each setting the controls are moved from.
    std::map<std::pair<const Setting*, bool>, Watched> references;
    for (int index = 0; index < (int) controls.size(); ++index)
    {
        const auto& control = controls[(size_t) index];
        if (find (inertByDesign, kind->className, control) != nullptr)
            continue;
        const auto* setting = find (settings, kind->className, control);
        int drivenIndex = -1;
        if (const auto* drive = find (drives, kind->className, control))
        {
            for (size_t i = 0; i < controls.size(); ++i)
                if (controls[i].name == drive->driven)
                    drivenIndex = (int) i;
            ASSERT_GE (drivenIndex, 0) << control.name << " drives " << drive->driven << ", which the effect does not have";
        }

        juce::StringArray silent;
        bool acted = false;
        for (const bool atHostDefaults : { false, true })
        {
            auto& reference = references[{ setting, atHostDefaults }];
            if (reference.blocks.empty())
                reference = watchUntouched (GetParam(), atHostDefaults, setting);
            for (const float moved : { 1.0f, 0.0f, 0.5f })
            {
                const auto outcome = watchMove (GetParam(), atHostDefaults, setting, index, moved, drivenIndex, reference);
                acted = outcome == Outcome::changed;
                if (acted)
                    break;
                if (outcome == Outcome::silent)
                    silent.add ("to " + juce::String (moved) + (atHostDefaults ? " (host defaults)" : ""));
            }
            if (acted)
                break;
        }
        EXPECT_TRUE (acted) << index << " \"" << control.name << "\" changes nothing: " << silent.joinIntoString (", ")
                            << (setting != nullptr ? juce::String (" (set up: ") + setting->reason + ")" : juce::String());
    }
}

INSTANTIATE_TEST_SUITE_P (EveryKind, FactoryControls, ::testing::ValuesIn (everyKind()), kindName);
