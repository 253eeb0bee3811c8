#pragma once

#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"
#include "support/MessageLoop.h"

#include <JuceHeader.h>

namespace panel_test
{
/** The floating panel with this title that is shown on a Screen on the desktop, or null. */
inline SettingsWindow* findPanel (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
                if (window->getTitle() == title)
                    return window;
    return nullptr;
}

/** Closes every Screen on the desktop (deleting the panels they show). */
inline void closeAllScreens()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            delete screen;
}

/** Lets the notices shown meanwhile reach the desktop, then deletes them (so that they do
    not show up in a later test). */
inline void closeNotices()
{
    testing_support::pumpMessages (120);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* notice = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
            delete notice;
}

/** Every descendant of c of type T, in depth-first order. */
template <typename T>
void collect (juce::Component& c, juce::Array<T*>& found)
{
    for (auto* child : c.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child))
            found.add (t);
        collect (*child, found);
    }
}
} // namespace panel_test
