#pragma once

/** Connects the windows and tools that the parts of the product build to the places that open
    them: the main menu's account, updates and content-tool entries, the account window's
    latest presets, the save panel's user box, the impulse reverb's preset search and the shared
    data's updater. Each hook is set only when unset (tests set their own). Message thread, once
    per process. */
namespace ProductHooks
{
void install();
}
