/*
 * Builds the main menu from the current hooks, processor and user, and carries out the item chosen
 * from it. The item ids tie both halves together: build hands them out, show passes the chosen one
 * back asynchronously, and handleResult opens a panel, calls a hook or starts a content tool. The
 * content tools' ids are consecutive, so a tool's mode is its id minus the first of them. The
 * hooks sit in one shared object that has to be filled before build runs for their entries to be
 * enabled.
 */
#include "ui/MainMenu.h"

#include "services/globals.h"
#include "ui/AP_Layout.h"
#include "ui/AudioSettingsLayout.h"
#include "ui/AutomationControl.h"
#include "ui/ColorShifter.h"
#include "ui/DisplayWindow.h"
#include "ui/KV_IconComboBox.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"

MainMenuHooks& MainMenuHooks::get()
{
    // A local static is constructed on first use, so static initialisers in other sources can set
    // their hooks whatever order they run in.
    static MainMenuHooks hooks;
    return hooks;
}

namespace MainMenu
{
namespace
{
    // With a style sheet, the custom component gets the visible text and the item itself keeps the
    // title; "My Account", for instance, carries the title "Account". Without one, the item falls
    // back to the plain text and has no icon.
    void addIconItem (juce::PopupMenu& menu, int id, int icon, const juce::String& text, const juce::String& title,
                      bool enabled)
    {
        auto* sheet = StyleSheet::getDefault();
        juce::PopupMenu::Item item;
        item.itemID = id;
        item.text = title;
        item.isEnabled = enabled;
        if (sheet != nullptr)
            item.customComponent = new CustomMenuItem (&sheet->getIcon (icon), text, 0);
        else
            item.text = text;
        menu.addItem (std::move (item));
    }

    void showInPanel (const juce::String& title, juce::Component* content)
    {
        new Screen (new SettingsWindow (title, content), nullptr);
    }
} // namespace

bool offersAudioSettings (const juce::AudioProcessor& processor)
{
    const auto madeBy = processor.wrapperType;
    if (madeBy == juce::AudioProcessor::wrapperType_Standalone)
        return true;
    // Any specific plug-in format rules the settings out. An undefined type says nothing about the
    // process, so the check below asks how the process itself was loaded: a processor the program
    // made itself gets the settings in the standalone program but not inside a VST3 loaded by a
    // host.
    if (madeBy != juce::AudioProcessor::wrapperType_Undefined)
        return false;

    const auto process = juce::PluginHostType::getPluginLoadedAs();
    return process == juce::AudioProcessor::wrapperType_Standalone
        || process == juce::AudioProcessor::wrapperType_Undefined;
}

juce::PopupMenu build (AP_Layout& layout)
{
    auto& hooks = MainMenuHooks::get();
    auto& processor = layout.getPlugin().getProcessor();

    juce::PopupMenu menu;
    // Whether the entry is enabled is fixed now; a hook set later shows up the next time the menu
    // is built.
    addIconItem (menu, accountId, StyleSheet::accountIcon, "My Account", "Account", (bool) hooks.openAccount);
    if (offersAudioSettings (processor))
        addIconItem (menu, audioSettingsId, StyleSheet::settingsIcon, "Audio & Midi", "Audio & Midi", true);
    addIconItem (menu, colorsId, StyleSheet::colorsIcon, "Change Colors", "Change Colors", true);
    addIconItem (menu, automationId, StyleSheet::automationIcon, "Automation", "Automation", true);
    addIconItem (menu, updatesId, StyleSheet::downloadIcon, "Get Updates", "Get Updates", (bool) hooks.openUpdates);

    if (layout.sharedData->isUserAdmin())
    {
        juce::PopupMenu admin;
        auto colour = layout.findColour (StyleSheet::textColourId);
        const bool tools = (bool) hooks.createContentTool;
        const std::pair<int, const char*> entries[] = { { showDebugId, "Show Debug" },
                                                        { refreshCurrentPresetId, "Refresh Current Preset" },
                                                        { refreshAllPresetsId, "Refresh All Presets" },
                                                        { downloadAllPackPresetsId, "Download All Pack Presets" },
                                                        { exportCurrentId, "Export Current" },
                                                        { exportAllPacksId, "Export All Packs" } };
        for (auto& [id, text] : entries)
        {
            // "Show Debug" needs no hook, while the other five entries are enabled only when
            // content tools can be made. Each entry's hue is turned 0.02 further than the one
            // before, so the sixth stands 0.1 from the text colour.
            admin.addColouredItem (id, text, colour, id == showDebugId || tools, false);
            colour = colour.withRotatedHue (0.02f);
        }

        std::unique_ptr<juce::Drawable> icon;
        // The submenu takes ownership of its icon, so it gets a copy and the style sheet keeps the
        // original.
        if (auto* sheet = StyleSheet::getDefault())
            icon = sheet->getIcon (StyleSheet::controlsIcon).createCopy();
        menu.addSubMenu ("Admin", admin, true, std::move (icon), false, 0);
    }
    return menu;
}

void show (AP_Layout& layout)
{
    // The menu outlives this call and the layout may be deleted while it is open; the safe pointer
    // then reads null and the choice is dropped.
    const juce::Component::SafePointer<AP_Layout> safe (&layout);
    build (layout).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&layout.menuButton),
                                  [safe] (int result) {
                                      if (auto* l = safe.getComponent())
                                          handleResult (result, *l);
                                  });
}

void handleResult (int result, AP_Layout& layout)
{
    // Lets ids 1 to 11 through, which the default case below depends on.
    if (result <= 0 || result > exportAllPacksId)
        return;

    auto& hooks = MainMenuHooks::get();
    auto& plugin = layout.getPlugin();

    switch (result)
    {
        case accountId:
            // The hook is tested again because this function can be called without the menu, and
            // calling an empty std::function throws.
            if (hooks.openAccount)
                hooks.openAccount (layout);
            else
                displayMessageWindow ("My Account is not available");
            break;

        case audioSettingsId:
            // The offer is checked again for the same reason: build merely leaves the entry out.
            if (offersAudioSettings (plugin.getProcessor()))
                openAudioSettings (layout);
            break;

        case colorsId:
            openColourEditor (layout);
            break;

        case automationId:
            openAutomation (layout);
            break;

        case updatesId:
            if (hooks.openUpdates)
                hooks.openUpdates (layout);
            else
                displayMessageWindow ("Updates are not available");
            break;

        case showDebugId:
            if (auto* view = plugin.getDebugView())
                showInPanel ("DEBUG", view);
            layout.resized();
            break;

        default:
            // Only ids 7 to 11 arrive here, giving modes 0 to 4; "Download All Pack Presets" is 9
            // - 7 = 2.
            startContentTool (layout, result - refreshCurrentPresetId);
            break;
    }
}

ColorShifter* openColourEditor (AP_Layout& layout)
{
    auto* shifter = new ColorShifter();
    layout.addAndMakeVisible (shifter);
    // Over the editor, under the bar (and the quick-launch row), whose buttons stay whole.
    const int top = layout.getNativeComponent() != nullptr ? layout.getNativeComponent()->getY() : AP_Layout::barHeight;
    // Centred by half its width: on a layout 800 wide it spans 325 to 475.
    shifter->setBounds (layout.getWidth() / 2 - 75, top, 150, 150);
    // A component that is not on screen cannot take the keyboard focus, so it is asked for only
    // when showing.
    if (shifter->isShowing())
        shifter->grabKeyboardFocus();
    return shifter;
}

void openAudioSettings (AP_Layout& layout)
{
    auto& manager = layout.sharedData->getOrCreateDeviceManager();
    showInPanel ("Audio & Midi", new AudioSettingsLayout (manager));
}

void openAutomation (AP_Layout& layout)
{
    showInPanel ("Automation", new AutomationControl (EditorPlugin::forPlugin (layout.getPlugin().getProcessor())));
}

juce::File contentToolReportFile()
{
    return appDir.getChildFile ("Reports").getChildFile ("broken clip list.txt");
}

juce::File contentToolExportFolder()
{
    // U+2069 is invisible, so a folder that looks the same but lacks it is a different folder. The
    // character is added by its code because a plain narrow literal is meant for ASCII.
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
        .getChildFile (juce::String ("pack_installers") + juce::String::charToString ((juce::juce_wchar) 0x2069));
}

bool startContentTool (AP_Layout& layout, int mode)
{
    auto& make = MainMenuHooks::get().createContentTool;
    // The highest mode allowed is 11 - 7 = 4.
    if (! make || mode < 0 || mode > exportAllPacksId - refreshCurrentPresetId)
    {
        displayMessageWindow ("Content tools are not available");
        return false;
    }

    // Every run starts a new report, in a folder of the application's own.
    const auto report = contentToolReportFile();
    report.getParentDirectory().createDirectory();
    // The old report is deleted first because create leaves an existing file and its contents as
    // they are.
    report.deleteFile();
    report.create();

    // The request is gone when this function returns, while the thread may run on, so a tool has
    // to copy the fields it needs and not keep a reference to the request.
    const ContentToolRequest request { layout.getPlugin().getProcessor(), mode, report, contentToolExportFolder() };
    auto tool = make (request);
    // No tool means there is nothing to do, so the user gets no message, unlike the failures
    // before and after.
    if (tool == nullptr)
        return false;
    // Ownership moves into the call, so tool must not be used after this line.
    if (! layout.getPlugin().adoptBackgroundTool (std::move (tool)))
    {
        displayMessageWindow ("Content tools are not available for this plug-in");
        return false;
    }
    return true;
}
} // namespace MainMenu
