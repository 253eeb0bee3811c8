/*
 * Builds the hooks on first call, so static initialisers can already fill them.
 */
#include "framework/MasterChainHooks.h"

MasterChainHooks& MasterChainHooks::get()
{
    static MasterChainHooks hooks;
    return hooks;
}
