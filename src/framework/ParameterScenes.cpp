#include "framework/ParameterScenes.h"

#include <type_traits>
#include <utility>

namespace
{
template <typename P, typename = void>
struct HasScenes : std::false_type {};

template <typename P>
struct HasScenes<P, std::void_t<decltype (std::declval<P&>().saveScene (std::declval<juce::ValueTree>())),
                                decltype (std::declval<P&>().loadScene (std::declval<juce::ValueTree>())),
                                decltype (std::declval<P&>().loadSettings (std::declval<juce::ValueTree>()))>>
    : std::true_type {};

bool stopRequested()
{
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}

template <typename P>
void saveNode (P& p, juce::ValueTree tree)
{
    if constexpr (HasScenes<P>::value)
    {
        p.saveScene (tree);
    }
    else
    {
        auto node = tree.getOrCreateChildWithName (ParameterScenes::nodeName (p), nullptr);
        node.setProperty ("value", p.getCurrentValue(), nullptr);
    }
}

template <typename P>
void loadNode (P& p, juce::ValueTree tree)
{
    if constexpr (HasScenes<P>::value)
    {
        p.loadScene (tree);
    }
    else
    {
        if (p.isMetaParameter() || stopRequested() || ! tree.isValid())
            return;

        auto node = tree.getOrCreateChildWithName (ParameterScenes::nodeName (p), nullptr);
        p.paramState = node.createCopy();
        const float normalised = node.hasProperty ("value")
                                   ? p.getNormalisableRange().convertTo0to1 ((float) node["value"])
                                   : p.getDefaultValue();
        p.updateValue (p.MidiLearner::inverted ? 1.0f - normalised : normalised, true, 0.0);
    }
}

template <typename P>
void loadSettingsNode (P& p, juce::ValueTree settings)
{
    if constexpr (HasScenes<P>::value)
    {
        p.loadSettings (settings);
    }
    else
    {
        if (! settings.isValid())
            return;
        auto node = settings.getOrCreateChildWithName (ParameterScenes::nodeName (p), nullptr);
        p.MidiLearner::inverted = (bool) node.getProperty ("inverted", false);
        if (p.saveScope == 1 || p.saveScope == 2)
            loadNode (p, node);
    }
}
} // namespace

juce::String ParameterScenes::nodeName (const MidiParam& p)
{
    const auto id = p.id.toString();
    return id.isEmpty() ? juce::String ("invalid") : id;
}

void ParameterScenes::save (MidiParam& p, juce::ValueTree tree) { saveNode (p, tree); }
void ParameterScenes::load (MidiParam& p, juce::ValueTree tree) { loadNode (p, tree); }
void ParameterScenes::loadSettings (MidiParam& p, juce::ValueTree settings) { loadSettingsNode (p, settings); }
