/*
 * Fills two tables of function hooks through which other code creates, configures, loads and
 * deletes the effect chain and reaches what a slot holds. Both installers assign a lambda only
 * where a hook is still empty, so a hook set earlier stays in force and a repeated call changes
 * nothing. The lambdas capture nothing and keep no state between calls.
 */
#include "shell/MasterChain.h"

#include "framework/InternalPlugin.h"
#include "framework/MasterChainHooks.h"
#include "presets/PresetsComboBox.h"
#include "shell/EffectHost.h"
#include "shell/PluginContainer.h"
#include "shell/PluginEffects.h"
#include "ui/SettingsWindow.h"

void MasterChain::installHooks()
{
    auto& hooks = MasterChainHooks::get();

    if (! hooks.createChain)
        hooks.createChain = [] (const juce::CriticalSection& callbackLock, CustomPlayHead& rackTransport) {
            // The host is given the addresses of the caller's lock and transport, not copies. The
            // caller receives a raw pointer, and deleteChain is the matching way to free it.
            auto* host = new EffectsHost();
            host->setCallbackLock (&callbackLock);
            host->setRackTransport (&rackTransport);
            return host;
        };

    if (! hooks.setProcessingSpec)
        hooks.setProcessingSpec = [] (EffectsHost& chain, double sampleRate, int blockSize) {
            chain.setProcessingSpec (sampleRate, blockSize);
        };

    if (! hooks.deleteChain)
        hooks.deleteChain = [] (EffectsHost* host) { delete host; };

    if (! hooks.broadcasterOf)
        hooks.broadcasterOf = [] (EffectsHost& host) -> juce::ChangeBroadcaster& { return host; };

    if (! hooks.setUpMasterChain)
        hooks.setUpMasterChain = [] (EffectsHost& chain) {
            auto* host = &chain;
            host->displayName = "FXHost";
            for (auto* slot : host->slots)
                slot->hostName = "FXHost";
            host->chainName = "Effects Host";
            while (host->getNumSlots() < 4)
            {
                // An unchanged count is the only sign that addEffect failed; without this
                // comparison the loop would never end.
                const int before = host->getNumSlots();
                host->addEffect();
                if (host->getNumSlots() == before)
                    break; // the message-manager lock could not be taken
            }
        };

    if (! hooks.nameParameter)
        hooks.nameParameter = [] (EffectsHost& chain, MidiParam* p, const juce::String& parameterName) {
            auto name = parameterName;
            // A parameter "Mix" found in a slot that holds "Delay" becomes "(Delay) Mix". A
            // parameter found in none of the first four slots keeps its plain name.
            for (int k = 0; k < 4 && k < chain.getNumSlots(); ++k)
            {
                auto* slot = chain.getSlot (k);
                if (slot == nullptr || slot->effect == nullptr)
                    continue;
                auto* plugin = slot->effect->getPlugin();
                if (plugin != nullptr && slot->params.contains (p))
                    name = "(" + plugin->getName() + ") " + name;
            }
            return name;
        };

    if (! hooks.loadIntoChain)
        hooks.loadIntoChain = [] (EffectsHost& chain, juce::PluginDescription& description) {
            auto* host = &chain;
            for (int s = 0; s < host->getNumSlots(); ++s)
            {
                auto* slot = host->getSlot (s);
                // A slot without an effect object counts as free, just like one whose effect has
                // no plug-in. The first free slot wins, and a new slot is added only when none is
                // free.
                if (slot != nullptr && (slot->effect == nullptr || slot->effect->getPlugin() == nullptr))
                {
                    slot->loadPlugin (description, false);
                    return;
                }
            }

            host->addEffect();
            if (auto* last = host->getSlot (host->getNumSlots() - 1))
                last->loadPlugin (description, false);
        };

    if (! hooks.followPlayHead)
        hooks.followPlayHead = [] (EffectsHost& chain, juce::AudioPlayHead& head) {
            // This reaches only the plug-ins loaded at the time of the call;
            // PluginEffect::setPlugin gives a later one the rack's transport.
            for (int s = 0; s < chain.getNumSlots(); ++s)
                if (auto* slot = chain.getSlot (s))
                    if (slot->effect != nullptr)
                        if (auto* plugin = slot->effect->getPlugin())
                            plugin->setPlayHead (&head);
        };

    if (! hooks.closePluginWindows)
        hooks.closePluginWindows = [] {
            PluginWindows::closeAll();
            // Popped-out panels would outlive the rack whose effects they show.
            SettingsWindow::closeAllOnDesktop();
        };
}

void MasterChain::installSlotHooks()
{
    auto& hooks = PresetsComboBox::slotHooks();

    if (! hooks.broadcasterOf)
        hooks.broadcasterOf = [] (PluginReferencer& slot) -> juce::ChangeBroadcaster& { return slot; };

    if (! hooks.effectIn)
        hooks.effectIn = [] (PluginReferencer& slot) -> InternalPlugin* {
            // An external plug-in fails the cast and an empty slot casts a null pointer, so both
            // give null.
            return slot.effect != nullptr ? dynamic_cast<InternalPlugin*> (slot.effect->getPlugin()) : nullptr;
        };

    if (! hooks.weakReferenceTo)
        hooks.weakReferenceTo = [] (PluginReferencer& slot) { return juce::WeakReference<PluginReferencer> (&slot); };
}
