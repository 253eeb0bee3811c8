/*
 * Shows plug-in editors in top-level windows and tracks the open ones in one global list. The
 * constructor appends a window to that list and the destructor takes it out, so the functions in
 * PluginWindows can find, raise or delete windows without any other bookkeeping. A window owns its
 * editor but not the plug-in.
 */
#include "shell/PluginContainer.h"

juce::Array<PluginWindow*> activePluginWindows;

bool& PluginWindow::addsToDesktop()
{
    // The reference lets a caller change the flag; it is read while a window is constructed, so
    // windows already open keep their state.
    static bool onDesktop = true;
    return onDesktop;
}

PluginWindow::PluginWindow (juce::AudioProcessor* p, juce::AudioProcessorEditor* editor)
    : juce::DocumentWindow (editor != nullptr ? editor->getName() : juce::String(), juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            addsToDesktop()),
      plugin (p)
{
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true);
    setTitleBarTextCentred (true);
    setTitleBarHeight (15);
    setContentOwned (editor, true);
    setAlwaysOnTop (true);
    setBroughtToFrontOnMouseClick (true);
    setVisible (true);
    activePluginWindows.add (this);
}

PluginWindow::~PluginWindow()
{
    if (plugin != nullptr)
    {
        // The plug-in must not keep a pointer to the editor this window is about to delete; it
        // creates a new one the next time it is asked (editorBeingDeleted takes its editor lock).
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
            if (plugin->getActiveEditor() == editor)
                plugin->editorBeingDeleted (editor);
    }

    activePluginWindows.removeFirstMatchingValue (this); // shrinks the storage when much larger than needed
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    // Requires a window made with new, as openFor does; no member may be touched after this.
    delete this;
}

//==============================================================================
namespace PluginWindows
{
PluginWindow* findFor (const juce::AudioProcessor* p)
{
    for (int i = activePluginWindows.size(); --i >= 0;)
        if (activePluginWindows.getUnchecked (i)->plugin == p)
            return activePluginWindows.getUnchecked (i);
    return nullptr;
}

PluginWindow* openFor (juce::AudioProcessor* p)
{
    if (p == nullptr)
        return nullptr;

    if (auto* existing = findFor (p))
    {
        existing->toFront (true);
        return existing;
    }

    juce::AudioProcessorEditor* editor = nullptr;
    if (p->hasEditor())
        editor = p->createEditorIfNeeded();
    // Also covers a plug-in that claims an editor but returns none.
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*p);

    // Must precede the window's construction, which copies its title from the editor's name.
    editor->setName (p->getName());

    auto* window = new PluginWindow (p, editor);
    window->toFront (true);
    return window;
}

void closeAllFor (const juce::AudioProcessor* p)
{
    // Going backwards, a deletion shifts only entries already visited. The size test covers a
    // deletion that removes further windows.
    for (int i = activePluginWindows.size(); --i >= 0;)
        if (i < activePluginWindows.size() && activePluginWindows.getUnchecked (i)->plugin == p)
            delete activePluginWindows.getUnchecked (i);
}

void closeAll()
{
    // Ends because each destructor removes its own entry.
    while (! activePluginWindows.isEmpty())
        delete activePluginWindows.getLast();
}
}
