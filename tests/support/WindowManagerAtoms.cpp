/*
 * Loads Xlib at run time, looks up three of its functions by name and uses them to intern a fixed
 * list of atoms on a display connection of its own. Each step depends on the one before, and the
 * first that fails ends the function with false.
 */
#include "support/WindowManagerAtoms.h"

#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace testing_support
{
bool createWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr)
        return false;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using Flush = int (*) (void*);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    auto flush = reinterpret_cast<Flush> (dlsym (x11, "XFlush"));
    if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
        return false;

    void* display = openDisplay (nullptr); // kept open for the whole run
    if (display == nullptr)
        return false;
    // The last argument of XInternAtom is only_if_exists: 0 makes the server create a name it
    // lacks, and a name it already has just yields the existing atom.
    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                        "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE_SKIP_TASKBAR",
                        "_NET_WM_STATE_ABOVE" })
        internAtom (display, name, 0);
    flush (display);
    return true;
}
} // namespace testing_support
