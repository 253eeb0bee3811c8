#pragma once

#include "framework/InternalPlugin.h"

#include <vector>

/** The table of internal effect kinds behind InternalPlugin::CreatePluginInstance.

    Every kind has its row from the start; a row whose create function is null names a kind
    whose effect is not part of this build yet, and the factory answers null for it, as for a
    number that names no kind. An effect joins the factory by filling in its row. */
namespace EffectFactory
{
struct Kind
{
    INTERNAL_PLUGIN_TYPE type;
    const char* className;
    const char* name; // the effect's getName()
    bool offered;     // listed in the catalogue
    juce::AudioPluginInstance* (*create)();
};

/** The 27 kinds in type order. */
const std::vector<Kind>& kinds();

/** The row of a type number, or null when the number names no kind. */
const Kind* find (INTERNAL_PLUGIN_TYPE type);

/** True when the factory can build this kind in this build. */
inline bool isAvailable (INTERNAL_PLUGIN_TYPE type)
{
    const auto* k = find (type);
    return k != nullptr && k->create != nullptr;
}
}
