/*
 * Replaces an empty id with a fixed word, so node names are never empty.
 */
#include "framework/ParameterScenes.h"

juce::String ParameterScenes::nodeName (const MidiParam& p)
{
    const auto id = p.id.toString();
    return id.isEmpty() ? juce::String ("invalid") : id;
}
