#pragma once

#include "params/MidiParam.h"

/** How the framework stores one parameter in a state or settings tree.

    The parameter's own scene functions (MidiParam::saveScene, loadScene and loadSettings) are
    used as soon as the parameter type has them; until then a parameter is kept as a child named
    after its id holding its "value" in the parameter's units. */
namespace ParameterScenes
{
    void save (MidiParam& p, juce::ValueTree tree);
    void load (MidiParam& p, juce::ValueTree tree);
    void loadSettings (MidiParam& p, juce::ValueTree settings);

    /** The name of a parameter's node: its id, "invalid" when the id is empty. */
    juce::String nodeName (const MidiParam& p);
}
