#include "shell/pluginListPanel.h"

#include "services/SharedDataHooks.h"
#include "services/globals.h"
#include "shell/PluginContainer.h"

juce::File PluginListWindow::crashedPluginsFile()
{
    return settingsDir.getChildFile ("RecentlyCrashedPluginsList");
}

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow ("Available Plugins",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            PluginWindow::addsToDesktop())
{
    // The list component first blacklists what the crash file names, then deletes the file.
    setContentOwned (new juce::PluginListComponent (sharedData->formatManager, sharedData->knownPluginList,
                                                    crashedPluginsFile(), nullptr),
                     true);
    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + 20, getHeight() + 20);
    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, true);
    setTitleBarTextCentred (true);
    // The system's palette (window background 10000, title text 10005) when a look-and-feel
    // that defines it is installed.
    auto& lf = getLookAndFeel();
    if (lf.isColourSpecified (10000))
        setBackgroundColour (lf.findColour (10000));
    if (lf.isColourSpecified (10005))
        setColour (juce::DocumentWindow::textColourId, lf.findColour (10005));
}

PluginListWindow::~PluginListWindow()
{
    clearContentComponent();
}

void PluginListWindow::closeButtonPressed()
{
    delete this;
}

void PluginListWindow::installCommandHook()
{
    auto& hook = SharedDataHooks::get().openPluginListWindow;
    if (! hook)
        hook = [] (MySharedData&) { new PluginListWindow(); };
}

namespace
{
// Installed as soon as this code is part of the program, before any shared data exists.
const bool hookInstalled = (PluginListWindow::installCommandHook(), true);
}
