// The ui tests put windows on the desktop of a bare X server (xvfb-run), where no window
// manager runs. The framework looks up the window-manager atoms (WM_PROTOCOLS and the like)
// without creating them and then sets window properties with the missing ones, which the
// server refuses (BadAtom) and Xlib's default handler turns into an exit. A window manager
// creates those atoms; here a connection of our own creates them before the framework opens
// its display, and stays open so that the server keeps them.
#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

namespace
{
const bool atomsCreated = [] {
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
    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                        "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE_SKIP_TASKBAR",
                        "_NET_WM_STATE_ABOVE" })
        internAtom (display, name, 0);
    flush (display);
    return true;
}();
} // namespace
