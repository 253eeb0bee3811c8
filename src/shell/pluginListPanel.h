#pragma once

#include <JuceHeader.h>

#include "services/MySharedData.h"

/** The "Available Plugins" window: the framework's plug-in list manager over the process-wide
    format manager and known plug-in list. The "Manage Plugins" command opens one; any number may
    be open at once. It deletes itself when closed. Message thread only. */
class PluginListWindow : public juce::DocumentWindow
{
public:
    PluginListWindow();
    ~PluginListWindow() override;

    void closeButtonPressed() override;

    /** The file that names plug-ins which crashed during a scan: "RecentlyCrashedPluginsList"
        in the settings folder. */
    static juce::File crashedPluginsFile();

    /** Makes the shared data's "Manage Plugins" command open one of these windows. */
    static void installCommandHook();

    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
