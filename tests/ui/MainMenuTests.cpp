/*
 * Builds the editor's main menu for different hosts and accounts, compares its entries, and then
 * passes result numbers to handleResult and looks for their effects. The menu depends on state
 * shared by the whole process: the loaded wrapper type, the hooks and the account in MySharedData.
 * A test therefore sets that state first, opens a layout with openLayout and only then builds the
 * menu, and the fixture clears hooks and account before and after each test. Content tools are
 * replaced by a thread that reports its progress through a counter the test can read even after
 * the thread object is gone.
 */
#include "EditorTestSupport.h"
#include "PanelTestSupport.h"
#include "framework/InternalPlugin.h"
#include "services/globals.h"
#include "ui/AP_Editor.h"
#include "ui/ColorShifter.h"
#include "ui/MainMenu.h"

#include <atomic>

using namespace editor_test;

namespace
{
/** A test processor as if made by a wrapper of that type. */
std::unique_ptr<TestProcessor> processorMadeBy (juce::AudioProcessor::WrapperType t)
{
    // The AudioProcessor constructor picks this type up, so it must be set before the processor is
    // made. It goes back to undefined afterwards, or later processors would inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (t);
    auto p = std::make_unique<TestProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

/** Sets the wrapper type the process was loaded as for one test. */
struct ScopedProcessWrapper
{
    explicit ScopedProcessWrapper (juce::AudioProcessor::WrapperType t)
        : previous (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        // This value is global to the process. Restoring it in the destructor also covers a test
        // that returns early from a failed assertion.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = t;
    }
    ~ScopedProcessWrapper() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous; }
    juce::AudioProcessor::WrapperType previous;
};

struct ShownItem
{
    int id;
    juce::String title;
    bool enabled;
};

std::vector<ShownItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<ShownItem> items;
    // true makes the iterator go into submenus, so the administrator's entries are listed after
    // the ordinary ones.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        auto& item = it.getItem();
        // The "Admin" entry itself is dropped here because it carries a submenu; its children
        // still come through as items of their own.
        if (item.isSectionHeader || item.isSeparator || item.subMenu != nullptr)
            continue;
        items.push_back ({ item.itemID, item.text, item.isEnabled });
    }
    return items;
}

class MainMenuTest : public ui_test::StyleTest
{
protected:
    MainMenuTest()
    {
        // The shared data outlives a single test while anything holds it, so leftovers could
        // change which entries appear.
        shared->userData.removeAllChildren (nullptr);
        shared->userData.removeProperty ("email", nullptr);
        AP_Layout::hooks() = {};
        MainMenuHooks::get() = {};
    }

    ~MainMenuTest() override
    {
        panel_test::closeNotices();
        // Hooks set by a test may capture its local variables by reference, so none may stay
        // behind once the test has ended.
        MainMenuHooks::get() = {};
        AP_Layout::hooks() = {};
        shared->userData.removeProperty ("email", nullptr);
        shared->getSettings().removeValue (MySharedData::adminAccountsKey);
        shared->userData.removeAllChildren (nullptr);
    }

    // Administrator rights come from a match: the account's email must be listed in the settings
    // under adminAccountsKey. Both halves are set here, and the destructor removes both.
    void logInAsAdministrator()
    {
        shared->getSettings().setValue (MySharedData::adminAccountsKey, "boss@example.com");
        shared->userData.setProperty ("email", "boss@example.com", nullptr);
    }

    std::unique_ptr<AP_Layout> openLayout (juce::AudioPluginInstance& p)
    {
        // Casting to a reference throws std::bad_cast when the processor is not a TestProcessor,
        // so a wrong argument cannot go unnoticed.
        auto v = std::make_unique<TestView> (dynamic_cast<TestProcessor&> (p));
        // The layout takes over the view on the next line. This plain pointer gives the tests
        // access to it and is valid only as long as the layout lives.
        view = v.get();
        return std::make_unique<AP_Layout> (new TestNativeEditor (400, 200), std::move (v));
    }

    juce::SharedResourcePointer<MySharedData> shared;
    TestView* view = nullptr;
};

TEST_F (MainMenuTest, EntriesAndTheirEnablingRules)
{
    using W = juce::AudioProcessor::WrapperType;
    // The processor's own wrapper type and that of the process are separate, because an effect in
    // a rack's slot has an undefined type of its own while the process still runs as a standalone
    // or inside a host.
    struct Case
    {
        const char* name;
        W processorMadeBy;
        W processLoadedAs;
        bool admin;
        bool hooksSet;
        std::vector<int> ids;
        std::vector<int> disabled;
    };
    // Id 2 follows the process type: it is listed for standalone and undefined, and left out for
    // VST3 and LV2. An entry whose hook is unset stays in the menu but is disabled, which affects
    // 1 and 5, and 7 to 11 for an administrator; 6 needs no hook and stays enabled.
    const std::vector<Case> cases {
        { "standalone rack", W::wrapperType_Standalone, W::wrapperType_Standalone, false, true, { 1, 2, 3, 4, 5 }, {} },
        { "rack in a host", W::wrapperType_VST3, W::wrapperType_VST3, false, true, { 1, 3, 4, 5 }, {} },
        { "slot effect of the standalone rack", W::wrapperType_Undefined, W::wrapperType_Standalone, false, true, { 1, 2, 3, 4, 5 }, {} },
        { "slot effect of a rack in a host", W::wrapperType_Undefined, W::wrapperType_LV2, false, true, { 1, 3, 4, 5 }, {} },
        { "effect the system made outside any plug-in", W::wrapperType_Undefined, W::wrapperType_Undefined, false, true, { 1, 2, 3, 4, 5 }, {} },
        { "without the account and update windows", W::wrapperType_VST3, W::wrapperType_VST3, false, false, { 1, 3, 4, 5 }, { 1, 5 } },
        { "administrator", W::wrapperType_VST3, W::wrapperType_VST3, true, true, { 1, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, {} },
        { "administrator without content tools", W::wrapperType_Standalone, W::wrapperType_Standalone, true, false, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, { 1, 5, 7, 8, 9, 10, 11 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Lives until the end of the row, so the type is in place while processor, layout and menu
        // are made.
        const ScopedProcessWrapper loadedAs (c.processLoadedAs);
        // The rows share one process, so hooks and account are reset before each row sets its own.
        MainMenuHooks::get() = {};
        shared->userData.removeProperty ("email", nullptr);
        if (c.admin)
            logInAsAdministrator();
        if (c.hooksSet)
        {
            MainMenuHooks::get().openAccount = [] (AP_Layout&) {};
            MainMenuHooks::get().openUpdates = [] (AP_Layout&) {};
            // A factory that returns no tool is enough here: enabling asks whether the hook is
            // set, and building the menu starts nothing.
            MainMenuHooks::get().createContentTool = [] (const ContentToolRequest&) { return std::unique_ptr<juce::Thread>(); };
        }

        auto processor = processorMadeBy (c.processorMadeBy);
        auto layout = openLayout (*processor);
        const auto menu = MainMenu::build (*layout);

        std::vector<int> ids, disabled;
        for (auto& item : itemsOf (menu))
        {
            ids.push_back (item.id);
            if (! item.enabled)
                disabled.push_back (item.id);
        }
        EXPECT_EQ (ids, c.ids);
        EXPECT_EQ (disabled, c.disabled);

        bool hasAdmin = false;
        // Without the second argument the iterator stays on the top level, where "Admin" appears
        // as an entry with a submenu.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            hasAdmin |= it.getItem().text == "Admin" && it.getItem().subMenu != nullptr;
        EXPECT_EQ (hasAdmin, c.admin);
    }
}

TEST_F (MainMenuTest, ItemsCarryTheirTitlesAndTheAdminColourRamp)
{
    logInAsAdministrator();
    auto processor = processorMadeBy (juce::AudioProcessor::wrapperType_Standalone);
    auto layout = openLayout (*processor);
    const auto menu = MainMenu::build (*layout);

    juce::StringArray titles;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        titles.add (it.getItem().text);
    EXPECT_EQ (titles, juce::StringArray ({ "Account", "Audio & Midi", "Change Colors", "Automation", "Get Updates", "Admin" }));

    juce::PopupMenu::MenuItemIterator top (menu);
    // Points into the menu built above, which owns its submenus, so it is valid while that menu
    // lives.
    const juce::PopupMenu* admin = nullptr;
    while (top.next())
        if (top.getItem().subMenu != nullptr)
            admin = top.getItem().subMenu.get();
    ASSERT_NE (admin, nullptr);

    // The first entry has the plain text colour and each later one turns the hue by another 0.02,
    // so the sixth is 0.1 away. The turn is applied step by step as here, because a Colour stores
    // 8-bit channels and rounds at each step.
    auto expected = layout->findColour (StyleSheet::textColourId);
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (*admin); it.next();)
    {
        texts.add (it.getItem().text);
        EXPECT_EQ (it.getItem().colour, expected) << it.getItem().text;
        expected = expected.withRotatedHue (0.02f);
    }
    EXPECT_EQ (texts, juce::StringArray ({ "Show Debug", "Refresh Current Preset", "Refresh All Presets",
                                           "Download All Pack Presets", "Export Current", "Export All Packs" }));
}

TEST_F (MainMenuTest, ChoicesReachTheirOwners)
{
    juce::StringArray opened;
    MainMenuHooks::get().openAccount = [&] (AP_Layout&) { opened.add ("account"); };
    MainMenuHooks::get().openUpdates = [&] (AP_Layout&) { opened.add ("updates"); };

    TestProcessor processor;
    auto layout = openLayout (processor);
    // 0 is what a JUCE menu returns when dismissed; -1 and 12 lie just outside the ids 1 to 11.
    // Only 1 and 5 may leave a trace in the list.
    for (int result : { 0, -1, 12, 1, 5 })
        MainMenu::handleResult (result, *layout);
    EXPECT_EQ (opened, juce::StringArray ({ "account", "updates" })) << "dismissed and unknown results do nothing";

    // The colour theme editor sits on the layout, centred, under the bar.
    MainMenu::handleResult (MainMenu::colorsId, *layout);
    ColorShifter* shifter = nullptr;
    for (auto* child : layout->getChildren())
        if (auto* s = dynamic_cast<ColorShifter*> (child))
            shifter = s;
    ASSERT_NE (shifter, nullptr);
    // Half the width of 150 is 75, which centres the editor; its top edge is the bar's lower edge.
    EXPECT_EQ (shifter->getBounds(), juce::Rectangle<int> (layout->getWidth() / 2 - 75, AP_Layout::barHeight, 150, 150));
    delete shifter;
}

/** A content tool that works until it is asked to stop and reports its end. */
class WaitingTool : public juce::Thread
{
public:
    // The counter goes from 0 to 1 when run starts and to 2 once the thread has been stopped in
    // the destructor.
    explicit WaitingTool (std::shared_ptr<std::atomic<int>> s) : juce::Thread ("content tool"), state (std::move (s)) {}
    ~WaitingTool() override
    {
        // The thread must have ended before the object goes, since run uses its members. Setting 2
        // after this line means the value proves that the thread was stopped first.
        stopThread (5000);
        *state = 2;
    }
    void run() override
    {
        *state = 1;
        while (! threadShouldExit())
            wait (5);
    }
    // Shared with the test, so the final 2 can still be read after the tool has been deleted.
    std::shared_ptr<std::atomic<int>> state;
};

TEST_F (MainMenuTest, ContentToolsBelongToTheirEffectAndKeepTheUsersFiles)
{
    logInAsAdministrator();
    auto state = std::make_shared<std::atomic<int>> (0);
    std::vector<int> modes;
    juce::File reportSeen, exportSeen;
    // The request is only lent to the hook, so the fields checked later are copied out of it.
    MainMenuHooks::get().createContentTool = [&] (const ContentToolRequest& r) -> std::unique_ptr<juce::Thread> {
        modes.push_back (r.mode);
        reportSeen = r.reportFile;
        exportSeen = r.exportFolder;
        return std::make_unique<WaitingTool> (state);
    };

    // An earlier report is emptied; it lies in the application's own folder.
    const auto report = MainMenu::contentToolReportFile();
    EXPECT_TRUE (report.isAChildOf (appDir.get()));
    // The folder may not exist yet, and the old report needs it before it can be written.
    report.getParentDirectory().createDirectory();
    report.replaceWithText ("old report");

    std::unique_ptr<InternalPlugin> gain (dynamic_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (40)));
    ASSERT_NE (gain, nullptr);
    {
        // The inner scope destroys the layout before the checks, so whatever still runs afterwards
        // belongs to the effect and not to its editor.
        AP_Layout layout (nullptr, EditorPlugin::forPlugin (*gain));
        MainMenu::handleResult (MainMenu::exportCurrentId, layout);
    }
    // Exporting the current preset asks the factory for mode 3.
    EXPECT_EQ (modes, std::vector<int> ({ 3 }));
    EXPECT_EQ (reportSeen, report);
    EXPECT_TRUE (report.existsAsFile());
    // The file still exists but holds nothing: the old text was cleared before the tool had
    // anything to write.
    EXPECT_EQ (report.getSize(), 0);
    // "pack_installers" has 15 characters; the sixteenth is U+2069, an invisible direction mark. A
    // name written without it looks the same but means another folder, so the three checks pin
    // length, start and last character.
    EXPECT_EQ (exportSeen.getFileName().length(), 16);
    EXPECT_TRUE (exportSeen.getFileName().startsWith ("pack_installers"));
    EXPECT_EQ (exportSeen.getFileName().getLastCharacter(), (juce::juce_wchar) 0x2069);
    EXPECT_NE (dynamic_cast<WaitingTool*> (gain->getContentScanner()), nullptr);

    for (int i = 0; i < 4000 && state->load() == 0; ++i) // up to 20 s, on a loaded machine
        juce::Thread::sleep (5);
    EXPECT_EQ (state->load(), 1) << "the tool runs after its editor has closed";

    gain.reset();
    // No waiting is needed: the tool's destructor runs inside reset, so 2 is already set when
    // reset returns.
    EXPECT_EQ (state->load(), 2) << "the effect stopped and deleted its tool before it went";

    // A processor that cannot own a tool does not start one.
    modes.clear();
    TestProcessor other;
    auto layout = openLayout (other);
    EXPECT_FALSE (MainMenu::startContentTool (*layout, 0));
    // The factory is called before ownership is settled: mode 0 is recorded although the start is
    // reported as failed.
    EXPECT_EQ (modes, std::vector<int> ({ 0 }));
}

TEST_F (MainMenuTest, ShowDebugLaysTheBarOutAgain)
{
    TestProcessor processor;
    auto layout = openLayout (processor);
    // While the view's debug flag is off, the button has no parent at all, which is how the bar
    // leaves it out.
    EXPECT_EQ (layout->debugButton.getParentComponent(), nullptr);
    view->debug = true; // what the plug-in's debug view switches on
    MainMenu::handleResult (MainMenu::showDebugId, *layout);
    EXPECT_EQ (layout->debugButton.getParentComponent(), layout.get());
}
} // namespace
