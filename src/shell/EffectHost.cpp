/*
 * Builds, addresses and tears down the chain of effect slots. Static initialisers first install
 * the hooks of the master chain and the product; a host then sets its two chain-wide parameters to
 * full and appends its first slot. Outside control indices pass through decode to a slot and one
 * of its parameters, and slot changes are broadcast onwards. Every change to the slot array takes
 * the processor's callback lock once the owner has supplied one.
 */
#include "shell/EffectHost.h"

#include "services/globals.h"
#include "shell/MasterChain.h"
#include "shell/ProductHooks.h"
#include "shell/pluginListPanel.h"

namespace
{
// Every program that has the chain lets the base of the internal effects reach it.
const bool masterChainHooksInstalled = (MasterChain::installHooks(), true);
// ...and the windows and tools of every part reach the places that open them.
const bool productHooksInstalled = (ProductHooks::install(), true);
} // namespace

// Only counts up, and the destructor leaves it alone, so a later host does not reuse an earlier
// display name.
int EffectsHost::effectsHostCount = 0;

EffectsHost::EffectsHost()
    : fxMix ("FX Mix", juce::NormalisableRange<float> (0.0f, 1.0f)),
      fxEnable ("FX Enable", buttonRange)
{
    PluginListWindow::installCommandHook();
    slots.ensureStorageAllocated (maxSlots);

    ++effectsHostCount;
    displayName = "Effect Host " + juce::String (effectsHostCount);

    fxMix.setName ("Master FX Mix");
    fxMix.setRange (0.0f, 100.0f);
    fxMix.setUnits ("%");
    if (fxMix.getCurrentValue() != 100.0f)
        fxMix.updateValue (1.0f, true, 0.0);
    fxMix.valueObject->getDefaultProps().defaultValue = 1.0f;

    fxEnable.valueObject->isInteger = true;
    fxEnable.valueObject->getDefaultProps().defaultValue = 1.0f;
    if (fxEnable.getCurrentValue() != 1.0f)
        fxEnable.updateValue (1.0f, true, 0.0);

    // Sets current and target value together, so the chain starts fully wet without a ramp.
    chainMix.setCurrentAndTargetValue (1.0f);

    // No callback lock can have been handed over yet, so this first append runs without one.
    addEffect();
}

void EffectsHost::setProcessingSpec (double sampleRate, int blockSize) noexcept
{
    rackSampleRate.store (sampleRate);
    rackBlockSize.store (blockSize);
}

double EffectsHost::getSampleRate() const noexcept
{
    // Read once into a local, so the value tested is the value returned. A stored 0 brings the
    // fallbacks back.
    const double own = rackSampleRate.load();
    if (own > 0.0)
        return own;
    const double shared = sharedData->getSampleRate();
    return shared > 0.0 ? shared : 44100.0;
}

void EffectsHost::setNonRealtime (bool offline) noexcept { rackNonRealtime.store (offline); }

bool EffectsHost::isNonRealtime() const noexcept { return rackNonRealtime.load(); }

int EffectsHost::getBlockSize() const noexcept
{
    const int own = rackBlockSize.load();
    if (own > 0)
        return own;
    const int shared = sharedData->getBlockSize();
    return shared > 0 ? shared : 512;
}

EffectsHost::~EffectsHost()
{
    // Weak references to the host must read null before anything is taken apart.
    masterReference.clear();

    // Slots are reference-counted and may outlive the host, so none may keep it as a listener.
    for (auto* slot : slots)
        slot->removeChangeListener (this);

    for (int i = slots.size(); --i >= 0;)
    {
        if (callbackLock != nullptr)
        {
            // This extra reference is released after the lock's scope ends, so if it is the last
            // one, the slot is destroyed without holding up the audio callback. The lock itself
            // must outlive the host.
            PluginReferencer::Ptr keep (slots.getObjectPointerUnchecked (i));
            {
                const juce::ScopedLock cl (*callbackLock);
                slots.remove (i);
            }
        }
        else
        {
            slots.remove (i);
        }
    }

    params.clear (true);
}

//==============================================================================
bool EffectsHost::decode (int index, int& slot, int& param) noexcept
{
    if (index < firstControlIndex)
        return false;
    // Index 2103 gives d = 103, so slot 2 and parameter 3. The slot number has no upper limit
    // here; callers rely on getSlot returning null.
    const int d = index - firstControlIndex;
    slot = d / controlsPerSlot;
    param = d - controlsPerSlot * slot;
    return true;
}

MidiParam* EffectsHost::getControlParameter (int index)
{
    int s = 0, i = 0;
    if (! decode (index, s, i))
        return nullptr;

    auto* slot = getSlot (s);
    if (slot == nullptr || slot->effect == nullptr)
        return nullptr;

    auto& node = *slot->effect;
    return juce::isPositiveAndBelow (i, node.getNumParams()) ? node.params.getUnchecked (i) : nullptr;
}

juce::String EffectsHost::getControlParameterName (int index)
{
    int s = 0, i = 0;
    if (! decode (index, s, i))
        return {};

    auto* slot = getSlot (s);
    if (slot == nullptr || slot->effect == nullptr)
        return {};

    auto& node = *slot->effect;
    // Tested before the parameter range, so even an index beyond the parameters gets this text.
    if (node.getPlugin() == nullptr)
        return "hmmm";

    if (! juce::isPositiveAndBelow (i, node.getNumParams()))
        return {};

    return node.params.getUnchecked (i)->getName (1024);
}

void EffectsHost::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The source is not passed on, so listeners learn only that something in the chain changed.
    sendChangeMessage();
}

//==============================================================================
void EffectsHost::addEffect()
{
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    const int number = slots.size() + 1;
    // Built before the callback lock is taken, so audio waits only for the append. The number
    // counts from 1, while getSlot counts from 0.
    PluginReferencer::Ptr slot (new PluginReferencer (this, number));

    if (callbackLock != nullptr)
    {
        const juce::ScopedLock cl (*callbackLock);
        slots.add (slot);
    }
    else
    {
        slots.add (slot);
    }

    slot->addChangeListener (this);
    sendChangeMessage();
}
