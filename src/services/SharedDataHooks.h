#pragma once

#include <JuceHeader.h>
#include <functional>
#include <memory>

class LibraryManager;
class MySharedData;

/** Where MySharedData calls into parts of the system that other subsystems build: the local
    media library, the update checker, the plug-in list window, the look-and-feel and the
    internal effects' catalogue.

    Each hook is set once by the subsystem that builds the thing (normally from a static
    initialiser in its own source, or by the plug-in entry point) before the first MySharedData
    is created; an unset hook makes MySharedData skip that step. The hooks are read on the
    message thread during construction and by the calls named below. */
struct SharedDataHooks
{
    /** Creates the update checker during construction, after the settings are opened. Its
        constructor may tidy old copies of the plug-in, which it must only do when
        platform::get().updaterTidyUpEnabled(). The object is destroyed first at destruction. */
    std::function<std::shared_ptr<void>()> createUpdater;

    /** Creates the process-wide local library, called by getLibrary() under the library lock.
        Destroying the returned object writes the library's files. */
    std::function<std::shared_ptr<LibraryManager>()> createLibrary;

    /** Opens an "Available Plugins" window over the shared format manager and known plug-in
        list (command 204). The window must hold its own SharedResourcePointer<MySharedData>. */
    std::function<void (MySharedData&)> openPluginListWindow;

    /** The one set of hooks of the process. */
    static SharedDataHooks& get();

    /** Makes the system's look-and-feel the framework's default, first thing during
        construction. Set by the look-and-feel's own source; kept apart from the members
        above, which a program may replace as a whole. */
    static std::function<void()>& installLookAndFeel();

    /** Adds the internal effects to the known plug-in list, right after the saved list is
        read. Set by the effect catalogue's own source; kept apart like installLookAndFeel. */
    static std::function<void (juce::KnownPluginList&)>& addInternalEffects();
};
