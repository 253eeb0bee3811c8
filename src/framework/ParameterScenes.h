#pragma once

#include "params/MidiParam.h"

/** How the framework stores one parameter in a state or settings tree: through the parameter's
    own scene and settings nodes. */
namespace ParameterScenes
{
inline void save (MidiParam& p, juce::ValueTree tree) { p.saveScene (tree); }
inline void load (MidiParam& p, juce::ValueTree tree) { p.loadScene (tree); }
inline void loadSettings (MidiParam& p, juce::ValueTree settings)
{
    // A read without a tree (a settings read before any state was handed over) has nothing
    // to take from.
    if (settings.isValid())
        p.loadSettings (settings);
}

/** The name of a parameter's node: its id, "invalid" when the id is empty. */
juce::String nodeName (const MidiParam& p);
}
