/*
 * Function-local statics build each hook on first use, so static initialisers in other sources can
 * set them in any order.
 */
#include "services/SharedDataHooks.h"

SharedDataHooks& SharedDataHooks::get()
{
    static SharedDataHooks hooks;
    return hooks;
}

std::function<void()>& SharedDataHooks::installLookAndFeel()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void (juce::KnownPluginList&)>& SharedDataHooks::addInternalEffects()
{
    // Empty until assigned; calling it while empty throws std::bad_function_call.
    static std::function<void (juce::KnownPluginList&)> hook;
    return hook;
}
