// The rack's scene: the chain of slots (each slot's plug-in and its state as hex text) and the
// eight control points, inside the processor's state tree.
#include "shell/XYPad.h"

#include "shell/EffectHost.h"
#include "shell/PluginEffects.h"

void BrimvaleProcessor::saveScene (juce::ValueTree tree)
{
    auto& host = chain();

    auto old = tree.getChildWithName ("effectsChain");
    if (old.isValid())
        tree.removeChild (old, nullptr);
    juce::ValueTree effects ("effectsChain");
    tree.appendChild (effects, nullptr);

    effects.setProperty ("numOfEffects", host.slots.size(), nullptr);

    // Lock order as on the message thread: the message-manager lock first, then one slot lock.
    // A slot plug-in's own state call takes the message-manager lock as well; holding a slot lock
    // before it would wait on a message thread that waits on the same slot lock.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());

    for (int j = 0; j < host.slots.size(); ++j)
    {
        auto node = effects.getOrCreateChildWithName ("effect" + juce::String (j), nullptr);
        auto* slot = host.slots.getObjectPointer (j);

        if (slot != nullptr && slot->effect != nullptr)
        {
            auto& effect = *slot->effect;
            // Read under the slot lock, so that the plug-in cannot be replaced meanwhile.
            const juce::ScopedLock sl (effect.slotLock);
            if (auto* plugin = effect.getPlugin())
            {
                effect.enabledParam.saveScene (node);
                effect.mixParam.saveScene (node);
                effect.liveParam.saveScene (node);

                if (effect.pluginIdentifier.isNotEmpty())
                {
                    juce::MemoryBlock block;
                    plugin->getStateInformation (block);
                    node.setProperty ("pluginName", effect.pluginIdentifier, nullptr);
                    node.setProperty ("state", toHexText (block), nullptr);
                }
            }
        }

        node.getOrCreateChildWithName ("linkages", nullptr).removeAllProperties (nullptr);
    }

    for (int i = 0; i < controlPoints.size(); ++i)
    {
        auto node = tree.getOrCreateChildWithName ("ControlPoint" + juce::String (i), nullptr);
        auto* control = getControlParameter (i + firstControlIndex);
        const auto colour = control != nullptr && control->valueObject != nullptr ? control->valueObject->colour
                                                                                  : juce::Colours::white;
        writeControlPoint (node, *controlPoints[i], colour);
    }
}

void BrimvaleProcessor::loadScene (juce::ValueTree tree)
{
    // The parameters are restored by now: their echoes to the listeners are no changes.
    lastEngage = getControlParameter (engageIndex)->getValue();
    lastRecAuto = getControlParameter (recAutoIndex)->getValue();

    auto& host = chain();
    auto effects = tree.getOrCreateChildWithName ("effectsChain", nullptr);
    const bool restoringNow = isRestoringNow();

    int wanted = (int) effects.getProperty ("numOfEffects", 1);
    wanted = juce::jmin (wanted, maxSceneSlots);
    if (wanted < 2)
        wanted = 1;

    bool stopping = false;
    while (host.slots.size() < wanted)
    {
        if (juce::Thread::currentThreadShouldExit())
        {
            stopping = true;
            break;
        }
        host.addEffect();
    }

    if (! stopping)
    {
        // Only the slots the scene describes are restored. Slots beyond its count keep what
        // they hold: emptying them (and then loading them again from nodes the scene does not
        // count) would lose effects to a count that is merely smaller or damaged.
        for (int j = juce::jmin (wanted, host.slots.size()); --j >= 0;)
        {
            auto* slot = host.slots.getObjectPointer (j);
            if (slot == nullptr || slot->effect == nullptr)
                continue;

            auto node = effects.getOrCreateChildWithName ("effect" + juce::String (j), nullptr);
            slot->effect->stateTree = node;

            const auto name = node.getProperty ("pluginName").toString();
            if (name.isNotEmpty())
            {
                if (auto description = sharedData->knownPluginList.getTypeForIdentifierString (name))
                    slot->loadPlugin (*description, false);
            }
            else
            {
                slot->removePlugin();
            }

            // A host restore builds the slot now, its effect's state applied with it.
            if (restoringNow)
                slot->applyPendingRequest();

            if (slot->effect->getPlugin() == nullptr)
                slot->effect->enabledParam.setValue (0.0f);
        }
    }

    for (int i = 0; i < controlPoints.size(); ++i)
    {
        auto node = tree.getOrCreateChildWithName ("ControlPoint" + juce::String (i), nullptr);
        auto* control = getControlParameter (i + firstControlIndex);
        auto colour = control != nullptr && control->valueObject != nullptr ? control->valueObject->colour
                                                                            : juce::Colours::white;
        readControlPoint (node, *controlPoints[i], colour, ControlPoint::defaultFor (i));
        if (control != nullptr && control->valueObject != nullptr)
            control->valueObject->colour = colour;
    }

    // The controls drive the parameters of the slots just built, and the host reads the
    // latency of those, before the restore returns.
    if (restoringNow)
        followChain();
}
