#pragma once

// Rack states made in this process for the built plug-in to restore: one catalogue effect in
// slot 0 with its values away from their defaults, and the values a host must read back.

#include "effects/EffectFactory.h"
#include "framework/EffectInstance.h"
#include "shell/EffectHost.h"
#include "shell/PluginEffects.h"
#include "shell/XYPad.h"
#include "support/LoadSaveWait.h"
#include "support/MessageLoop.h"

#include <JuceHeader.h>

#include <cmath>
#include <memory>
#include <vector>

namespace rack_states
{
/** The names of the effects the catalogue offers, in type order. */
inline std::vector<std::string> catalogueEffects()
{
    std::vector<std::string> names;
    for (const auto& kind : EffectFactory::kinds())
        if (kind.offered && kind.create != nullptr)
            names.emplace_back (kind.name);
    return names;
}

/** What a host must find after restoring a state: the rack's parameters by name, with their
    normalised values (what VST3 hosts hold), their numbers on the range declared to hosts (what
    LV2 hosts hold) and their texts. */
struct HostView
{
    juce::StringArray names;
    std::vector<float> values;
    std::vector<float> numbers;
    std::vector<juce::NormalisableRange<float>> declaredRanges;
    juce::StringArray texts;
    int latency = 0;
    /** The peak of the rack's output, in dB, over the last blocks of the quiet sine it
        played: below -60 dB the effect, so set, passes no sound. */
    float outputPeakDb = -100.0f;

    /** The normalised value an LV2 host shows for parameter i: its number's linear position
        on the declared range (LV2 describes no skew). */
    float linearPosition (int i) const
    {
        const auto& r = declaredRanges[(size_t) i];
        return (numbers[(size_t) i] - r.start) / (r.end - r.start);
    }
};

/** A play head at 120 bpm in 4/4, playing. */
struct PlayingHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setBpm (120.0);
        position.setPpqPosition (0.0);
        position.setIsPlaying (true);
        return position;
    }
};

/** A quiet sine, as the tests play through the rack. */
inline void fillWithSine (juce::AudioBuffer<float>& buffer, int blockNumber)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.25f * std::sin (0.03f * (float) (i + blockNumber * buffer.getNumSamples())));
}

struct MadeState
{
    juce::MemoryBlock bytes;
    HostView view;
};

/** Whether the effect moves the parameter itself while it plays, so that a value given to it
    does not stay: the stutter writes the start of every new grain, on the grid of the measure
    it knows at that moment, into its position. */
inline bool movedByTheEffect (const juce::String& effectName, const juce::String& parameterName)
{
    return effectName == "Stutter" && parameterName == "GrainPosition";
}

/** A normalised value `distance` away from the default, towards the middle of the travel. */
inline float awayFrom (float defaultValue, float distance)
{
    return defaultValue <= 0.5f ? juce::jmin (1.0f, defaultValue + distance) : juce::jmax (0.0f, defaultValue - distance);
}

/** A rack as the tests play it: the master, with no default preset over the test's own state,
    given the play head and prepared at 48 kHz in blocks of 1024, its starting chain loaded. */
inline std::unique_ptr<EffectInstance<BrimvaleProcessor>> makePlayingRack (juce::AudioPlayHead& playHead)
{
    auto rack = std::make_unique<EffectInstance<BrimvaleProcessor>>();
    rack->setAsMasterProcessor (true);
    rack->setStateRequested (true);
    rack->setPlayHead (&playHead);
    rack->setRateAndBufferSizeDetails (48000.0, 1024);
    rack->prepareToPlay (48000.0, 1024);
    testing_support::waitFor ([&] { return ! rack->isLoading(); });
    return rack;
}

/** Loads the catalogue's effect of that name into slot 0, not live, and waits until it is whole;
    null when the catalogue lacks it or it could not be loaded. The rest of the chain stays: a
    control whose point names a parameter the new effect lacks keeps driving the one it drove. */
inline InternalPlugin* loadIntoFirstSlot (BrimvaleProcessor& rack, const juce::String& effectName)
{
    juce::PluginDescription wanted;
    for (const auto& d : rack.sharedData->knownPluginList.getTypes())
        if (d.name == effectName && d.category == "Native")
            wanted = d;
    if (wanted.name.isEmpty())
        return nullptr;

    auto& slot = *rack.chain().getSlot (0);
    testing_support::waitFor ([&] { return slot.effect->getPlugin() != nullptr; });
    slot.effect->setLiveMode (false);
    slot.loadPlugin (wanted, true);
    auto effect = [&] { return dynamic_cast<InternalPlugin*> (slot.effect->getPlugin()); };
    if (! testing_support::waitFor ([&] { return effect() != nullptr && effect()->getName() == effectName && ! effect()->isLoading(); }))
        return nullptr;
    return effect();
}

/** A rack with effectName in slot 0, every stored parameter of the effect moved `distance`
    away from its default, and the rack's mix and pad moved; its state and host view once the
    chain has settled. An empty block when the effect could not be loaded. */
inline MadeState makeState (const juce::String& effectName, float distance)
{
    MadeState made;
    PlayingHead playHead;
    auto rack = makePlayingRack (playHead);
    auto& slot = *rack->chain().getSlot (0);
    if (loadIntoFirstSlot (*rack, effectName) == nullptr)
        return made;
    auto effect = [&] { return dynamic_cast<InternalPlugin*> (slot.effect->getPlugin()); };
    // Its default preset, if it has one, is applied on its own thread first, and the effects it
    // embeds take their settings on theirs.
    testing_support::waitForEveryLoadSave();

    auto* fx = effect();
    for (int i = 0; i < fx->getNumParams(); ++i)
        if (auto* p = fx->getControlParameter (i))
            if (! p->isMetaParameter() && p->saveScope == 0 && p->getName (64) != "Enabled"
                && ! movedByTheEffect (effectName, p->getParameterID().removeCharacters (" ")))
                p->updateValue (awayFrom (p->getDefaultValue(), distance), true, 0.0);

    rack->getControlParameter (BrimvaleProcessor::mixIndex)->updateValue (0.8f, true, 0.0);
    rack->getControlParameter (BrimvaleProcessor::xIndex)->updateValue (0.3f, true, 0.0);
    rack->getControlParameter (BrimvaleProcessor::yIndex)->updateValue (0.65f, true, 0.0);

    // The controls follow their slot parameters once the chain has told the rack.
    const auto* firstTarget = slot.effect->getControlParameter (rack->controlPoints[0]->paramIndex);
    testing_support::waitFor ([&] {
        return firstTarget != nullptr
            && rack->getControlParameter (BrimvaleProcessor::firstControlIndex)->valueObject == firstTarget->valueObject;
    });
    // Saved as a playing rack saves it: what the effect takes over on its audio thread (a
    // waiting setting, a position snapped to its grid) has been taken.
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int n = 0; n < 16; ++n)
    {
        fillWithSine (buffer, n);
        rack->processBlock (buffer, midi);
        if (n >= 8)
            peak = juce::jmax (peak, buffer.getMagnitude (0, buffer.getNumSamples()));
    }
    made.view.outputPeakDb = juce::Decibels::gainToDecibels (peak, -100.0f);
    // What the blocks reported to the message thread has arrived there.
    testing_support::waitForEveryLoadSave();

    rack->getStateInformation (made.bytes);
    for (int i = 0; i < BrimvaleProcessor::numParameters; ++i)
    {
        auto* p = rack->getControlParameter (i);
        made.view.names.add (p->getName (64));
        made.view.values.push_back (p->getValue());
        made.view.numbers.push_back (p->getNormalisableRange().convertFrom0to1 (p->getValue()));
        made.view.declaredRanges.push_back (p->getNormalisableRange());
        made.view.texts.add (p->getText (p->getValue(), 64));
    }
    made.view.latency = rack->getLatencySamples();
    return made;
}
/** Every property of a rack state as "path.name=value", the slots' own states read out of
    their hexadecimal text. */
inline void flatten (const juce::ValueTree& tree, const juce::String& path, juce::StringArray& out)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto value = tree[name];
        if (name.toString() == "state" && value.toString().isNotEmpty())
        {
            juce::MemoryBlock block;
            block.loadFromHexString (value.toString());
            flatten (juce::ValueTree::readFromData (block.getData(), block.getSize()), path + ".state", out);
            continue;
        }
        out.add (path + "." + name.toString() + "=" + value.toString());
    }
    for (const auto& child : tree)
        flatten (child, path + "/" + child.getType().toString(), out);
}

/** The properties in which two rack states differ, among those whose text contains `only`
    (all when empty); empty when none does. */
inline std::string differenceOf (const juce::MemoryBlock& restored, const juce::MemoryBlock& saved, const juce::String& only)
{
    juce::StringArray a, b;
    flatten (juce::ValueTree::readFromData (restored.getData(), restored.getSize()), "rack", a);
    flatten (juce::ValueTree::readFromData (saved.getData(), saved.getSize()), "rack", b);
    const auto keep = [&only] (juce::StringArray& lines) {
        for (int i = lines.size(); --i >= 0;)
            if (! lines[i].contains (only))
                lines.remove (i);
    };
    keep (a);
    keep (b);
    juce::String text;
    for (const auto& line : a)
        if (! b.contains (line))
            text << "\n  restored " << line;
    for (const auto& line : b)
        if (! a.contains (line))
            text << "\n  saved    " << line;
    return text.toStdString();
}

/** The parameter values (of the rack, its slots and their effects) in which two states differ. */
inline std::string valueDifferenceOf (const juce::MemoryBlock& restored, const juce::MemoryBlock& saved)
{
    return differenceOf (restored, saved, ".value=");
}

} // namespace rack_states
