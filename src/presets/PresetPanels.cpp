/*
 * Wraps a new browser or save panel in a SettingsWindow on a Screen, and connects both to the
 * editor bar through the hooks of AP_Layout.
 */
#include "presets/PresetPanels.h"

#include "framework/InternalPlugin.h"
#include "presets/PresetBrowserLayout.h"
#include "presets/PresetSavePanel.h"
#include "ui/AP_Layout.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"

namespace PresetPanels
{
void openBrowser (InternalPlugin& plugin)
{
    new Screen (new SettingsWindow (plugin.getName() + " Presets", new PresetBrowserLayout (&plugin)), nullptr);
}

void openSavePanel (InternalPlugin& plugin)
{
    new Screen (new SettingsWindow ("Save Preset", new PresetSavePanel (&plugin)), nullptr);
}

void installInEditorBar()
{
    auto& hooks = AP_Layout::hooks();
    // Gives null when the edited processor is not an InternalPlugin, and the hooks then do
    // nothing.
    const auto internalOf = [] (AP_Layout& layout) {
        return dynamic_cast<InternalPlugin*> (&layout.getPlugin().getProcessor());
    };

    // A hook that is already set is kept, so calling this again changes nothing.
    if (! hooks.openSavePanel)
        hooks.openSavePanel = [internalOf] (AP_Layout& layout) {
            if (auto* p = internalOf (layout))
                openSavePanel (*p);
        };

    if (! hooks.openPresetBrowser)
        hooks.openPresetBrowser = [internalOf] (AP_Layout& layout) {
            if (auto* p = internalOf (layout))
                openBrowser (*p);
        };
}
} // namespace PresetPanels
