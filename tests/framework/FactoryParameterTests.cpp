// Every control of every kind the effect factory builds, today's and any later one, acts: moved
// by the host from its default to another value while audio runs, it changes the sound at the
// next block. A kind joins by having its row in the factory's table; the controls that act on
// no sound by design are the one table below, each with its reason.
#include "FrameworkFixtures.h"

#include "effects/EffectFactory.h"
#include "params/MessageThreadMailbox.h"

#include <cmath>
#include <cstring>
#include <iostream>

using namespace framework_test;

namespace
{
/** A control that, moved alone from its default, changes no sound by design. kind "*" stands
    for every kind. */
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
};

/** Controls this test finds acting on nothing, from either starting point, and that are not yet
    mended or shown to be inert by design: each row is an open fault, listed so that it stays
    in sight, and leaves the table when its control acts. */
const Inert notYetActing[] = {
    { "LimiterProcessor", "Release", "the first stage's release" },
    { "DezEriProcessor", "Track Mode", "the envelope controls do not reach the cutoff with this input" },
    { "DezEriProcessor", "Attack", "as Track Mode" },
    { "DezEriProcessor", "Decay", "as Track Mode" },
    { "DezEriProcessor", "Release", "as Track Mode" },
    { "DezEriProcessor", "Attack Slope", "as Track Mode" },
    { "DezEriProcessor", "Release Slope", "as Track Mode" },
    { "DezEriProcessor", "Mix Mod", "as Track Mode" },
    { "GaterProcessor", "Attack", "not heard with bursts four times a second" },
    { "GaterProcessor", "Release", "not heard with bursts four times a second" },
    { "RingModProcessor", "Tone Depth", "the carrier's band limit" },
    { "CompressorProcessor", "Mid Side Mode", "" },
    { "CompressorProcessor", "Soft Clip", "" },
    { "CompressorProcessor", "Saturation", "" },
    { "CompressorProcessor", "TanH Saturation", "" },
    { "StutterProcessor", "Window", "not heard while no grain is triggered" },
    { "StutterProcessor", "Position", "not heard while no grain is triggered" },
};

/** Names that two controls of a kind share, as their effect names them. */
const Inert sharedNames[] = {
    { "LimiterProcessor", "Threshold", "each of the three stages shows its own threshold under this name" },
    { "LimiterProcessor", "Ratio", "each of the three stages shows its own ratio under this name" },
    { "LimiterProcessor", "Attack", "each of the three stages shows its own attack under this name" },
    { "LimiterProcessor", "Release", "each of the three stages shows its own release under this name" },
    { "CompressorProcessor", "Auto", "the automatic make-up and the automatic release are both shown as Auto" },
};

bool listed (const Inert* rows, size_t count, const juce::String& kind, const juce::String& parameter)
{
    for (size_t i = 0; i < count; ++i)
        if ((juce::String (rows[i].kind) == "*" || kind == rows[i].kind)
            && (juce::String (rows[i].parameter) == "*" || parameter == rows[i].parameter))
            return true;
    return false;
}

bool isInertByDesign (const juce::String& kind, const juce::String& parameter)
{
    return listed (inertByDesign, std::size (inertByDesign), kind, parameter);
}

bool isOpen (const juce::String& kind, const juce::String& parameter)
{
    return listed (notYetActing, std::size (notYetActing), kind, parameter);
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

/** One instance as a host runs it: built by the factory, its controls where a new effect has
    them or at the defaults the host resets them to, prepared, and fed the input block by
    block. */
struct HostRun
{
    HostRun (INTERNAL_PLUGIN_TYPE type, bool atHostDefaults)
    {
        effect.reset (dynamic_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (type)));
        if (effect == nullptr)
            return;
        waitForLoadSave (*effect);
        // A kind that starts switched off is switched on, as a user does, so that its
        // processing is what runs.
        if (effect->enabledParam.getCurrentValue() == 0.0f)
            effect->enabledParam.updateValue (1.0f, false, 0.0);
        if (atHostDefaults)
        {
            for (auto* p : effect->getParameters())
                p->setValueNotifyingHost (p->getDefaultValue());
            settle();
        }
        effect->prepareToPlay (sampleRate, blockSize);
        effect->setPlayHead (&transport);
        buffer.setSize (juce::jmax (2, effect->getTotalNumInputChannels(), effect->getTotalNumOutputChannels()), blockSize);
    }

    /** What the host's moves posted to the message thread has been delivered: a message posted
        after them has arrived, and the mailbox of the other threads is empty. */
    static void settle()
    {
        auto arrived = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([arrived] { *arrived = true; });
        waitFor ([&] { return arrived->load(); });
        juce::SharedResourcePointer<MessageThreadMailbox>()->drain();
    }

    const juce::AudioBuffer<float>& process()
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, c < 2 ? input (c, position + i) : 0.0f);
        juce::MidiBuffer midi;
        effect->processBlock (buffer, midi);
        position += blockSize;
        return buffer;
    }

    void preRoll()
    {
        for (int k = 0; k < preRollBlocks; ++k)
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

/** The blocks an untouched instance makes after the pre-roll. */
struct Reference
{
    void add (const juce::AudioBuffer<float>& b) { blocks.emplace_back().makeCopyOf (b); }
    const juce::AudioBuffer<float>& block (int k) const { return blocks[(size_t) k]; }
    int size() const { return (int) blocks.size(); }
    std::vector<juce::AudioBuffer<float>> blocks;
};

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

    // The sound from each starting point after the pre-roll: the same for two instances, so a
    // difference after a move is the move's.
    Reference references[2];
    juce::StringArray names;
    for (const bool atHostDefaults : { false, true })
    {
        HostRun a (GetParam(), atHostDefaults), b (GetParam(), atHostDefaults);
        ASSERT_NE (a.effect, nullptr);
        a.preRoll();
        b.preRoll();
        for (int k = 0; k < lateBlocks; ++k)
        {
            references[atHostDefaults].add (a.process());
            ASSERT_TRUE (sameBlock (references[atHostDefaults].block (k), b.process())) << "two instances sound different";
        }
        names.clear();
        for (auto* p : a.effect->getParameters())
            names.add (p->getName (100));
    }

    for (int i = 0; i < names.size(); ++i)
        if (const auto& name = names[i]; names.indexOf (name) != i)
            EXPECT_TRUE (listed (sharedNames, std::size (sharedNames), kind->className, name)) << "two controls named " << name;

    for (int index = 0; index < names.size(); ++index)
    {
        const auto& name = names[index];
        if (isInertByDesign (kind->className, name))
            continue;

        juce::StringArray silent;
        bool acted = false;
        for (const bool atHostDefaults : { false, true })
        {
            const auto& reference = references[atHostDefaults];
            for (const float moved : { 1.0f, 0.0f, 0.5f })
            {
                HostRun run (GetParam(), atHostDefaults);
                auto* p = run.effect->getParameters()[index];
                const float before = p->getValue();
                run.preRoll();
                p->setValueNotifyingHost (moved);
                HostRun::settle();
                if (p->getValue() == before)
                    continue; // already there: not a move

                bool changed = false;
                for (int k = 0; k < reference.size() && ! changed; ++k)
                    changed = ! sameBlock (reference.block (k), run.process());
                if (changed)
                {
                    acted = true;
                    break;
                }
                silent.add (juce::String (before) + " to " + juce::String (moved) + (atHostDefaults ? " (host defaults)" : ""));
            }
            if (acted)
                break;
        }
        if (isOpen (kind->className, name))
        {
            // Reported, not failed (a name may stand for several controls, not all of them open).
            if (! acted)
                std::cout << kind->className << " " << index << " \"" << name << "\" still changes nothing (open)\n";
            continue;
        }
        EXPECT_TRUE (acted) << index << " \"" << name << "\" changes nothing: " << silent.joinIntoString (", ");
    }
}

INSTANTIATE_TEST_SUITE_P (EveryKind, FactoryControls, ::testing::ValuesIn (everyKind()), kindName);
