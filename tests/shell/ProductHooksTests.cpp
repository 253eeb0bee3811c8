// The product's windows and tools reach the entries and pages that open them.
#include "ChainFixture.h"

#include "effects/space/VaveVidodUI.h"
#include "framework/InternalPlugin.h"
#include "presets/PresetSavePanel.h"
#include "presets/Preset_Scanner.h"
#include "presets/SearchLayout.h"
#include "services/SharedDataHooks.h"
#include "shell/ProductHooks.h"
#include "ui/AccountUI.h"
#include "ui/MainMenu.h"

using namespace chain_test;

TEST_F (ChainTest, TheMenuAndThePagesReachTheirOwners)
{
    ProductHooks::install();

    auto& menu = MainMenuHooks::get();
    EXPECT_TRUE (menu.openAccount && menu.openUpdates && menu.createContentTool);
    EXPECT_TRUE (SharedDataHooks::get().createUpdater);
    ASSERT_TRUE (PresetSavePanel::userBoxMaker());
    EXPECT_NE (PresetSavePanel::userBoxMaker() (data().userData), nullptr);

    std::unique_ptr<InternalPlugin> gain (dynamic_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (40)));
    ASSERT_NE (gain, nullptr);

    // The account window's latest presets and the impulse reverb's search are the library's
    // search page.
    auto latest = AccountUI::latestPresetsPage() (gain.get());
    EXPECT_NE (dynamic_cast<SearchLayout*> (latest.get()), nullptr);
    auto search = VaveVidodUI::searchPageFactory() (*gain);
    EXPECT_NE (dynamic_cast<SearchLayout*> (search.get()), nullptr);
    latest.reset();
    search.reset();

    // The content tools are the library's scanner, made unstarted for an internal effect only.
    const auto root = platform.root();
    ContentToolRequest request { *gain, 3, root.getChildFile ("report.txt"), root.getChildFile ("exports") };
    auto tool = menu.createContentTool (request);
    ASSERT_NE (dynamic_cast<Preset_Scanner*> (tool.get()), nullptr);
    EXPECT_FALSE (tool->isThreadRunning());
    tool.reset();

    juce::AudioProcessorGraph::AudioGraphIOProcessor notAnEffect (juce::AudioProcessorGraph::AudioGraphIOProcessor::audioInputNode);
    ContentToolRequest other { notAnEffect, 0, request.reportFile, request.exportFolder };
    EXPECT_EQ (menu.createContentTool (other), nullptr);

    gain.reset();
    deliver();
}
