#pragma once

#include "framework/InternalPlugin.h"

#include <type_traits>
#include <utility>

/** An internal effect as a complete object: the only form in which any effect kind can be made
    (every kind is abstract until wrapped), whether by the factory, by the plug-in entry, on the
    stack or as a member of another effect. Its destructor first runs InternalPlugin::shutdown,
    while every member of the effect (and every internal effect it holds as a member) is still
    alive; the shutdown stops the effect's threads and those of its embedded effects before any
    of them is destroyed. */
template <typename Effect>
class EffectInstance final : public Effect
{
    static_assert (std::is_base_of_v<InternalPlugin, Effect>, "an EffectInstance wraps an internal effect kind");

public:
    template <typename... Args>
    explicit EffectInstance (Args&&... args) : Effect (std::forward<Args> (args)...) {}

    ~EffectInstance() override { this->shutdown(); }

private:
    InternalPlugin::ObjectExtent getObjectExtent() const noexcept override
    {
        return { dynamic_cast<const void*> (this), sizeof (*this) };
    }
};
