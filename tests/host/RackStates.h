#pragma once

// Rack states made in this process for the built plug-in to restore: one catalogue effect in
// slot 0 with its values away from their defaults, and the values a host must read back.

#include "effects/EffectFactory.h"
#include "shell/EffectHost.h"
#include "shell/PluginEffects.h"
#include "shell/XYPad.h"
#include "support/MessageLoop.h"

#include <JuceHeader.h>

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

/** What a host must find after restoring a state: the rack's parameters by name. */
struct HostView
{
    juce::StringArray names;
    std::vector<float> values;
    juce::StringArray texts;
    int latency = 0;
};

struct MadeState
{
    juce::MemoryBlock bytes;
    HostView view;
};

/** A normalised value `distance` away from the default, towards the middle of the travel. */
inline float awayFrom (float defaultValue, float distance)
{
    return defaultValue <= 0.5f ? juce::jmin (1.0f, defaultValue + distance) : juce::jmax (0.0f, defaultValue - distance);
}

/** A rack with effectName in slot 0, every stored parameter of the effect moved `distance`
    away from its default, and the rack's mix and pad moved; its state and host view once the
    chain has settled. An empty block when the effect could not be loaded. */
inline MadeState makeState (const juce::String& effectName, float distance)
{
    MadeState made;
    auto rack = std::make_unique<BrimvaleProcessor>();
    rack->setAsMasterProcessor (true);
    testing_support::waitFor ([&] { return ! rack->isLoading(); });

    juce::PluginDescription wanted;
    for (const auto& d : rack->sharedData->knownPluginList.getTypes())
        if (d.name == effectName && d.category == "Native")
            wanted = d;
    if (wanted.name.isEmpty())
        return made;

    auto& slot = *rack->chain().getSlot (0);
    slot.effect->setLiveMode (false);
    slot.loadPlugin (wanted, true);
    auto effect = [&] { return dynamic_cast<InternalPlugin*> (slot.effect->getPlugin()); };
    if (! testing_support::waitFor ([&] { return effect() != nullptr && effect()->getName() == effectName && ! effect()->isLoading(); }, 10000))
        return made;
    // Its default preset, if it has one, is applied on its own thread first.
    testing_support::waitFor ([&] { return ! effect()->isLoading(); });
    testing_support::pumpMessages (50);

    auto* fx = effect();
    for (int i = 0; i < fx->getNumParams(); ++i)
        if (auto* p = fx->getControlParameter (i))
            if (! p->isMetaParameter() && p->saveScope == 0 && p->getName (64) != "Enabled")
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
    testing_support::pumpMessages (100);

    rack->getStateInformation (made.bytes);
    for (int i = 0; i < BrimvaleProcessor::numParameters; ++i)
    {
        auto* p = rack->getControlParameter (i);
        made.view.names.add (p->getName (64));
        made.view.values.push_back (p->getValue());
        made.view.texts.add (p->getText (p->getValue(), 64));
    }
    made.view.latency = rack->getLatencySamples();
    return made;
}
} // namespace rack_states
