// The windows that show slot plug-ins' editors, and the plug-in list window.
#include "ChainFixture.h"

#include "shell/pluginListPanel.h"

using namespace chain_test;

class PluginWindows_ : public ChainTest
{
};

TEST_F (PluginWindows_, AnOpenWindowIsRaisedAndAClosedOneIsOpenedAfresh)
{
    // Made without a slot, so no slot closes its windows. They have to be closed before this local
    // object goes, which closeAll() does at the end.
    FakeInstance plugin ("fake://Viewer", plainScript (3));

    auto* first = PluginWindows::openFor (&plugin);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Viewer") << "titled with the plug-in's name";
    EXPECT_EQ (first->plugin, &plugin);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (first->getContentComponent()), nullptr)
        << "a plug-in without an editor gets the generic one";
    EXPECT_TRUE (first->isAlwaysOnTop());
    EXPECT_EQ (first->getTitleBarHeight(), 15);
    EXPECT_EQ (PluginWindows::openFor (&plugin), first);
    EXPECT_EQ (activePluginWindows.size(), 1);

    // The generic editor draws the plug-in's parameters.
    auto* editor = first->getContentComponent();
    ASSERT_GT (editor->getWidth(), 0);
    // The image starts out fully transparent, so a centre pixel with some alpha proves that the
    // editor painted there.
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
    }
    auto out = juce::File (BRIMVALE_BINARY_DIR).getChildFile ("test-output/shell/generic-editor.png");
    out.getParentDirectory().createDirectory();
    // A FileOutputStream appends to a file that exists, so the picture of an earlier run is
    // deleted first. The folder is created above because the stream does not do it.
    out.deleteFile();
    {
        // The inner scope closes the stream, so the file is complete when the block ends.
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }
    EXPECT_NE (image.getPixelAt (editor->getWidth() / 2, editor->getHeight() / 2).getAlpha(), 0);

    first->closeButtonPressed();
    EXPECT_TRUE (activePluginWindows.isEmpty());
    // The window takes its editor along when it closes; first must not be used from here on.
    EXPECT_EQ (plugin.getActiveEditor(), nullptr);

    auto* second = PluginWindows::openFor (&plugin);
    // The address is not compared with the first window's, because a new window may well be given
    // the same memory.
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (activePluginWindows.size(), 1);
    PluginWindows::closeAll();
    EXPECT_TRUE (activePluginWindows.isEmpty());
}

TEST_F (PluginWindows_, RemovingOrReplacingASlotPlugInClosesItsWindowsOnly)
{
    auto one = addFake ("one", plainScript (2));
    auto two = addFake ("two", plainScript (2));
    // A plug-in outside the host, whose window must survive each change of the slot. It shows that
    // windows are closed by the plug-in they show and not all together.
    FakeInstance other ("fake://Other", plainScript (1));

    EffectsHost host;
    auto& slot = *host.getSlot (0);
    slot.loadPlugin (one, true);
    deliver();
    PluginWindows::openFor (slot.effect->getPlugin());
    PluginWindows::openFor (&other);
    ASSERT_EQ (activePluginWindows.size(), 2);

    slot.loadPlugin (two, true);
    deliver();
    ASSERT_EQ (activePluginWindows.size(), 1);
    EXPECT_EQ (activePluginWindows[0]->plugin, &other);

    // The replacement gets a window of its own, so that emptying the slot is tried with two
    // windows open, as the replacement was.
    PluginWindows::openFor (slot.effect->getPlugin());
    slot.removePlugin();
    deliver();
    ASSERT_EQ (activePluginWindows.size(), 1);
    EXPECT_EQ (activePluginWindows[0]->plugin, &other);
    PluginWindows::closeAll(); // before the plug-in it shows goes
}

TEST_F (PluginWindows_, ThePlugInListWindowShowsTheSharedList)
{
    // Made with new and not deleted here: pressing its close button is how the test gets rid of
    // it.
    auto* window = new PluginListWindow();
    EXPECT_EQ (window->getName(), "Available Plugins");
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_NE (dynamic_cast<juce::PluginListComponent*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (PluginListWindow::crashedPluginsFile().getFileName(), "RecentlyCrashedPluginsList");
    EXPECT_TRUE (PluginListWindow::crashedPluginsFile().isAChildOf (platform.root()));
    window->closeButtonPressed();
}

TEST_F (PluginWindows_, TheManagePluginsCommandOpensAPlugInListWindow)
{
    EffectsHost host; // makes sure the command's window is part of the program

    // Searches all top-level windows of the program, since the command does not hand back the
    // window it opens.
    auto findListWindows = [] {
        juce::Array<PluginListWindow*> found;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<PluginListWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                found.add (w);
        return found;
    };
    // A window left open earlier would spoil the count of two below.
    ASSERT_TRUE (findListWindows().isEmpty());

    juce::ApplicationCommandTarget::InvocationInfo info (MySharedData::managePluginsCommand);
    EXPECT_TRUE (data().perform (info));
    EXPECT_TRUE (data().perform (info)) << "each command opens another window";

    auto windows = findListWindows();
    EXPECT_EQ (windows.size(), 2);
    // The array is a copy made before the closing starts, so windows that vanish from the desktop
    // meanwhile do not disturb the loop.
    for (auto* w : windows)
        w->closeButtonPressed();
    EXPECT_TRUE (findListWindows().isEmpty());
}
