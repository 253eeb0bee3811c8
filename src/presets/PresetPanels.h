#pragma once

#include <JuceHeader.h>

class InternalPlugin;

/** Opens the preset panels of an effect the way every panel of the system is shown: inside a
    SettingsWindow on a dimming Screen, which own the panel until the user closes it. Message
    thread. */
namespace PresetPanels
{
/** The preset browser, titled with the effect's name and " Presets". */
void openBrowser (InternalPlugin& plugin);
/** The save panel, titled "Save Preset". */
void openSavePanel (InternalPlugin& plugin);
/** Makes the editor bar's save and browse buttons open these for the internal effect it
    edits (each hook only when unset). */
void installInEditorBar();
} // namespace PresetPanels
