#pragma once

namespace testing_support
{
/** Tests put windows on the desktop of a bare X server (xvfb-run), where no window manager
    runs. The framework looks up the window-manager atoms (WM_PROTOCOLS and the like) without
    creating them and then sets window properties with the missing ones, which the server
    refuses (BadAtom) and Xlib's default error handler turns into an exit. A window manager
    creates those atoms; this creates them through a connection of its own, which stays open so
    that the server keeps them. Call it before the framework opens its display. Returns false
    without a display. */
bool createWindowManagerAtoms();
} // namespace testing_support
