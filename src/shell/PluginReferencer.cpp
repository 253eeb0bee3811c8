#include "shell/PluginEffects.h"

#include "platform/Platform.h"
#include "shell/EffectHost.h"
#include "shell/MasterChain.h"
#include "shell/NativeEffectBridge.h"
#include "shell/NativePlugins.h"
#include "shell/PluginContainer.h"

namespace
{
// Every program that has chain slots lets a preset selector follow one.
const bool slotHooksInstalled = (MasterChain::installSlotHooks(), true);

// How soon a refresh that met the slot held by the audio thread tries again.
constexpr int slotRetryMs = 5;
} // namespace

//==============================================================================
KV_PluginFormatManager::KV_PluginFormatManager()
{
    addDefaultFormats();
    if (auto& extra = extraFormats())
        extra (*this);
}

KV_PluginFormatManager::~KV_PluginFormatManager() = default; // the shared data goes first, then the formats

std::function<void (juce::AudioPluginFormatManager&)>& KV_PluginFormatManager::extraFormats()
{
    static std::function<void (juce::AudioPluginFormatManager&)> extra;
    return extra;
}

juce::AudioPluginFormat* KV_PluginFormatManager::findFormatFor (const juce::PluginDescription& d) const
{
    for (auto* format : getFormats())
        if (format->getName() == d.pluginFormatName && format->fileMightContainThisPluginType (d.fileOrIdentifier))
            return format;
    return nullptr;
}

//==============================================================================
PluginReferencer::PluginReferencer (EffectsHost* host, int slotNumber)
{
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());

    effect = new PluginEffect (host);

    for (int i = 0; i < 10; ++i)
    {
        const auto suffix = juce::String (slotNumber) + "." + juce::String (i);
        auto* p = new MidiParam ("FX" + suffix, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setName ("Param " + suffix);
        params.add (p);
    }

    if (host != nullptr)
        hostName = host->chainName;

    loadTrigger.addChangeListener (this);
    effect->addChangeListener (this);
}

PluginReferencer::~PluginReferencer()
{
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    stopTimer();
    masterReference.clear();
    loadTrigger.removeChangeListener (this);
    if (effect != nullptr)
        effect->removeChangeListener (this);
    effect = nullptr; // the last reference deletes the node with its plug-in
}

juce::PluginDescription PluginReferencer::getDescription() const
{
    const juce::ScopedLock rl (requestLock);
    return description;
}

//==============================================================================
void PluginReferencer::loadPlugin (juce::PluginDescription& desc, bool reset)
{
    if (desc.name.isEmpty())
        return;

    {
        const juce::ScopedLock rl (requestLock);
        if (reset)
        {
            effect->stateTree = juce::ValueTree();
            if (effect->enabledParam.getCurrentValue() != 1.0f)
                effect->enabledParam.updateValue (1.0f, true, 0.0);
        }
        description = desc;
    }

    // A "Native" description with no type asks for an empty slot and for the catalogue in the
    // known list. The catalogue entries are put back; the user's scanned plug-ins stay.
    if (desc.uniqueId == 0 && isNative (desc))
        AddNativePlugs (&sharedData->knownPluginList);

    loadTrigger.sendChangeMessage();
}

void PluginReferencer::removePlugin()
{
    if (effect->getPlugin() == nullptr)
        return;

    removalPending = true;
    if (effect->enabledParam.getCurrentValue() != 0.0f)
        effect->enabledParam.updateValue (0.0f, true, 0.0);

    {
        const juce::ScopedLock rl (requestLock);
        description = juce::PluginDescription();
        effect->stateTree = juce::ValueTree();
    }

    loadTrigger.sendChangeMessage();
}

void PluginReferencer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &loadTrigger)
    {
        refreshLoadedPlugin();
    }
    else if (source == effect.get())
    {
        const bool on = effect->enabledParam.getValue() != 0.0f && effect->getPlugin() != nullptr;
        for (auto* p : params)
            p->setEnabled (on);
    }

    sendChangeMessage();
}

//==============================================================================
void PluginReferencer::refreshLoadedPlugin()
{
    const auto wanted = getDescription();

    int current = 0;
    if (auto* p = effect->getPlugin())
    {
        juce::PluginDescription own;
        p->fillInPluginDescription (own);
        current = own.uniqueId;
    }

    if (current != wanted.uniqueId)
    {
        if (wanted.uniqueId == 0)
        {
            destroyPlugin();
            return;
        }

        if (isNative (wanted))
        {
            auto* p = NativeEffectBridge::get().create (wanted.uniqueId);
            if (p == nullptr)
                return;

            // The outgoing effect's load-save work is stopped and the effect deleted by the
            // node, outside every lock (holding the effect's own load-save lock while the effect
            // is deleted would release a destroyed lock).
            effect->setPlugin (p);
            if (effect->getPlugin() == nullptr)
                return;
        }
        else
        {
            const auto id = wanted.createIdentifierString();

            // A slot that already holds this plug-in reloads nothing; an empty slot whose last
            // request failed tries again.
            if (id != effect->pluginIdentifier || effect->getPlugin() == nullptr)
            {
                loadExternal (wanted, id);

                effect->linkParameters();
                if (effect->isNativeEffect())
                {
                    auto parts = NativeEffectBridge::get().partsOf (*effect->getPlugin());
                    if (parts.live != nullptr)
                        effect->liveParam.linkToParam (parts.live, true);
                }
                if (effect->enabledParam.getCurrentValue() != 1.0f)
                    effect->enabledParam.updateValue (1.0f, true, 0.0);

                if (effect->getPlugin() == nullptr)
                    return;
            }
        }
    }

    // The audio thread may hold the slot right now, and it never waits for the slot: neither
    // does this. The linking and the slot tree then follow with the same refresh a moment
    // later, tried until the slot is free (a newer request meanwhile is what it carries out).
    {
        const juce::ScopedTryLock tl (effect->slotLock);
        if (tl.isLocked())
        {
            stopTimer();
            effect->linkParameters();
            applySlotTree();
            effect->sendChangeMessage();
        }
        else
        {
            startTimer (slotRetryMs);
        }
    }

    linkToOtherParamArray (effect.get());
    sendChangeMessage();
}

void PluginReferencer::timerCallback()
{
    stopTimer();
    changeListenerCallback (&loadTrigger);
}

void PluginReferencer::loadExternal (const juce::PluginDescription& wanted, const juce::String& id)
{
    juce::ignoreUnused (wanted);

    const auto previousIdentifier = effect->pluginIdentifier;
    effect->pluginIdentifier = id;

    auto type = sharedData->knownPluginList.getTypeForIdentifierString (id);
    if (type == nullptr)
    {
        // Not a known plug-in: nothing is loaded. A slot that still holds its plug-in keeps
        // naming it, so that a saved scene pairs the identifier with that plug-in's state.
        if (effect->getPlugin() != nullptr)
            effect->pluginIdentifier = previousIdentifier;
        return;
    }

    const double rate = effect->rackSampleRate();
    const int blockSize = effect->rackBlockSize();

    KV_PluginFormatManager formats;
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    if (auto* format = formats.findFormatFor (*type))
        instance = format->createInstanceFromDescription (*type, rate, blockSize, error);
    else
        error = "No compatible plug-in format exists for this plug-in";

    if (error.isNotEmpty() || instance == nullptr)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            platform::get().showNotice ("Sorry, Plugin cannot load. " + error);
        instance.reset();

        // The plug-in the slot held stays loaded, listened to and with its windows; the slot
        // keeps naming it.
        if (effect->getPlugin() != nullptr)
            effect->pluginIdentifier = previousIdentifier;
        return;
    }

    juce::AudioProcessor::BusesLayout layout;
    if (! type->isInstrument)
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    instance->setBusesLayout (layout);

    instance->setNonRealtime (effect->rackIsNonRealtime());
    instance->prepareToPlay (rate, blockSize);
    instance->setPlayHead (&effect->rackTransport());
    instance->addListener (effect.get());

    auto outgoing = effect->swapPlugin (std::move (instance));
    effect->enabledParam.setEnabled (true);
    effect->linkParameters();
    effect->sendChangeMessage();

    PluginEffect::disposeOf (std::move (outgoing));
}

void PluginReferencer::applySlotTree()
{
    auto* p = effect->getPlugin();
    if (p == nullptr)
        return;

    juce::ValueTree tree;
    {
        const juce::ScopedLock rl (requestLock);
        tree = effect->stateTree;
    }

    const bool native = effect->isNativeEffect();

    if (! tree.isValid())
    {
        // A fresh choice of an internal effect starts from its default preset.
        auto& bridge = NativeEffectBridge::get();
        if (native && bridge.loadsDefaultPreset (*p))
            bridge.loadDefaultPreset (*p);
        return;
    }

    // Internal effects and external plug-ins alike get the slot's saved switch, mix, live mode
    // and their own saved state back.
    const juce::ScopedLock sl (effect->slotLock);
    effect->enabledParam.loadScene (tree);
    effect->mixParam.loadScene (tree);
    effect->liveParam.loadScene (tree);
    effect->setLiveMode (effect->liveParam.getCurrentValue() != 0.0f);

    const auto hex = tree.getProperty ("state").toString();
    if (hex.isNotEmpty())
    {
        juce::MemoryBlock block;
        block.loadFromHexString (hex);
        if (block.getSize() > 0)
            p->setStateInformation (block.getData(), (int) block.getSize());
    }

    if (! native)
        effect->pullParameterValues();
}

void PluginReferencer::destroyPlugin()
{
    std::unique_ptr<juce::AudioPluginInstance> outgoing;

    {
        const juce::ScopedLock sl (effect->slotLock);
        if (auto* p = effect->getPlugin())
        {
            PluginWindows::closeAllFor (p);
            outgoing = effect->releasePlugin();

            for (int i = 0; i < params.size(); ++i)
            {
                auto* fx = params.getUnchecked (i);
                fx->setName ("p." + juce::String (i));
                if (auto* vo = fx->valueObject.get())
                {
                    const ParameterValueObject::RangeWrite write (*vo);
                    auto& props = vo->getActiveProps();
                    props.fullRange = juce::NormalisableRange<float> (0.0f, 1.0f);
                    props.currentRange = juce::NormalisableRange<float> (0.0f, 1.0f);
                }
                fx->setRange (0.0f, 1.0f);
                fx->setUnits ({});
                fx->sendChangeMessage();
            }

            sendChangeMessage();
            removalPending = false;
        }
    }

    // Deleted once the slot is released, after its load-save work has stopped.
    PluginEffect::disposeOf (std::move (outgoing));
}
