#pragma once

#include <JuceHeader.h>

/** A top-level window that shows the editor of the plug-in loaded in a chain slot (an internal
    effect's own editor, or an external plug-in's own or generic editor).

    Every open window is listed in activePluginWindows, in the order they were opened, so that a
    slot can raise the window it already has instead of opening a second one, and so that the
    chain can close a plug-in's windows before that plug-in goes away. Message thread only. */
class PluginWindow : public juce::DocumentWindow
{
public:
    /** A window titled with the editor's name, showing editor (owned) for p. */
    PluginWindow (juce::AudioProcessor* p, juce::AudioProcessorEditor* editor);
    ~PluginWindow() override;

    void closeButtonPressed() override;

    /** The plug-in whose editor the window shows (not owned). */
    juce::AudioProcessor* plugin = nullptr;

    /** Whether new windows go onto the desktop (true). Tests switch it off to exercise the
        window list without a display. */
    static bool& addsToDesktop();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};

/** Every open plug-in window, in the order opened. A window adds itself when opened and removes
    itself in its destructor. No lock: message thread only. */
extern juce::Array<PluginWindow*> activePluginWindows;

namespace PluginWindows
{
/** Raises p's window when one is open, otherwise opens a new one with p's own editor (or the
        generic parameter editor when p has none). Returns the window. */
PluginWindow* openFor (juce::AudioProcessor* p);

/** The open window that shows p, searched from the last opened; null when none. */
PluginWindow* findFor (const juce::AudioProcessor* p);

/** Deletes every window that shows p, from the last opened to the first. */
void closeAllFor (const juce::AudioProcessor* p);

/** Deletes every window in the list, from the last opened to the first. */
void closeAll();
}
