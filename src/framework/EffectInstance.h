#pragma once

#include "framework/InternalPlugin.h"

/** An internal effect as the factory and the plug-in entry make it: the effect itself, whose
    destructor first runs InternalPlugin::shutdown, while every member of the effect (and every
    internal effect it holds as a member) is still alive. The shutdown then stops the effect's
    threads and those of its embedded effects before any of them is destroyed. */
template <typename Effect>
class EffectInstance final : public Effect
{
public:
    template <typename... Args>
    explicit EffectInstance (Args&&... args) : Effect (std::forward<Args> (args)...) {}

    ~EffectInstance() override { this->shutdown(); }

protected:
    std::pair<const void*, size_t> getObjectExtent() const noexcept override
    {
        return { dynamic_cast<const void*> (this), sizeof (*this) };
    }
};
