/*
 * Fills hooks kept elsewhere with functions that build concrete windows, pages and tools, so the
 * code that opens them needs only base types such as juce::Component and juce::Thread. Installing
 * builds none of these: each lambda runs when its hook is called and takes what it needs from its
 * arguments. A second call leaves hooks that are already set untouched.
 */
#include "shell/ProductHooks.h"

#include "effects/space/VaveVidodUI.h"
#include "framework/InternalPlugin.h"
#include "presets/PresetSavePanel.h"
#include "presets/Preset_Scanner.h"
#include "presets/SearchLayout.h"
#include "services/AutoUpdater.h"
#include "services/SharedDataHooks.h"
#include "ui/AP_Layout.h"
#include "ui/AccountUI.h"
#include "ui/AutoUpdaterUI.h"
#include "ui/MainMenu.h"
#include "ui/UserBoxes.h"

namespace ProductHooks
{
void install()
{
    // Bound by reference, as are the hooks below: assigning to a copy would leave the shared hook
    // unset.
    auto& menu = MainMenuHooks::get();
    if (! menu.openAccount)
        menu.openAccount = [] (AP_Layout& layout) { openAccountWindow (&layout.getPlugin().getProcessor()); };
    if (! menu.openUpdates)
        menu.openUpdates = [] (AP_Layout&) { openUpdatesPanel(); };
    if (! menu.createContentTool)
        menu.createContentTool = [] (const ContentToolRequest& request) -> std::unique_ptr<juce::Thread> {
            // A processor of another class gives no tool, so callers must expect null.
            auto* plugin = dynamic_cast<InternalPlugin*> (&request.plugin);
            if (plugin == nullptr)
                return nullptr;
            return std::make_unique<Preset_Scanner> (*plugin, request.mode, request.reportFile, request.exportFolder);
        };

    auto& latest = AccountUI::latestPresetsPage();
    if (! latest)
        latest = [] (juce::AudioProcessor* processor) -> std::unique_ptr<juce::Component> {
            // Here a failed cast still builds a page, which then receives a null plug-in.
            return std::make_unique<SearchLayout> (dynamic_cast<InternalPlugin*> (processor));
        };

    auto& userBox = PresetSavePanel::userBoxMaker();
    if (! userBox)
        userBox = [] (juce::ValueTree userData) -> std::unique_ptr<juce::Component> {
            auto box = std::make_unique<UserInfoBox>();
            // Filled in here because the caller gets only a juce::Component, which has no setUser.
            box->setUser (userData);
            return box;
        };

    auto& searchPage = VaveVidodUI::searchPageFactory();
    if (! searchPage)
        searchPage = [] (InternalPlugin& plugin) -> std::unique_ptr<juce::Component> {
            auto page = std::make_unique<SearchLayout> (&plugin);
            // The columns must be set before the return hides the SearchLayout type.
            page->cols.table.setColumnNames ({ "name", "user_name", "pack_name" });
            return page;
        };

    auto& shared = SharedDataHooks::get();
    // Stores the function itself; the updater is created when the hook is called.
    if (! shared.createUpdater)
        shared.createUpdater = AutoUpdater::create;
}
} // namespace ProductHooks
