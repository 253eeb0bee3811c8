#include "services/SharedDataHooks.h"

SharedDataHooks& SharedDataHooks::get()
{
    static SharedDataHooks hooks;
    return hooks;
}
