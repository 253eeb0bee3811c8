#include "framework/InternalPlugin.h"

#include "framework/InternalPluginView.h"
#include "framework/MasterChainHooks.h"
#include "ui/AP_Editor.h"
#include "ui/Style.h"

#include <optional>

namespace
{
// The editor frame sees every internal effect through its own members, as soon as the base of
// the internal effects is part of the program.
const bool internalPluginViewInstalled = (InternalPluginView::install(), true);
} // namespace

//==============================================================================
InternalPlugin::InternalPlugin (const juce::AudioProcessor::BusesProperties& buses)
    : juce::AudioPluginInstance (buses),
      enabledParam ("intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f)),
      gainParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)),
      mixParam ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f)),
      liveParam ("live", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    // Gain: -20..20 dB, applied nowhere by the base.
    gainParam.setName ("Gain");
    gainParam.valueObject->setValue (1.0f);
    gainParam.setRange (-20.0f, 20.0f);
    gainParam.setUnits ("dB");

    // Mix: the wet share in percent.
    mixParam.setName ("Mix");
    mixParam.setRange (0.0f, 100.0f);
    mixParam.valueObject->setValue (100.0f);
    mixParam.valueObject->getDefaultProps().defaultValue = 1.0f;
    mixParam.setUnits ("%");

    // Live: while on, Enabled follows the held gestures.
    liveParam.setName ("Live");
    liveParam.valueObject->setValue (0.0f);
    liveParam.midiMode = 1;
    liveParam.valueObject->iconPath = liveIcon();
    liveParam.valueObject->colour = liveColour();
    liveParam.addChangeListener (this);

    // Installed here at the latest, before any parameter takes its look from it.
    StyleSheet::installIfMissing();

    // Enabled: the effect's on/off switch.
    enabledParam.setName ("Enabled");
    enabledParam.valueObject->setValue (1.0f);
    enabledParam.valueObject->iconPath = enableIcon();
    enabledParam.valueObject->colour = enabledColour().withAlpha ((juce::uint8) 0x80);
    enabledParam.midiMode = 1;
    enabledParam.valueObject->getDefaultProps().defaultValue = 1.0f;
    enabledParam.saveScope = 1;
    enabledParam.sendChangeMessage();

    pluginType = -1;
    heldGestures.ensureStorageAllocated (64); // gestures may start on the audio thread

    loadSaveThread = std::make_unique<PlugLoadSave> (*this);
    presetSession.createSearcher();

    apiAdaptor.addChangeListener (this);
    presetSession.getMetaTree().addListener (this);
    presetSession.getStateTree().addListener (this);

    userData = sharedData->userData;

    const juce::ScopedLock sl (liveEffectsLock());
    liveEffects().push_back (this);
}

//==============================================================================
// Both outlive every effect: an effect destroyed while the process's statics go away still
// finds them.
std::vector<InternalPlugin*>& InternalPlugin::liveEffects()
{
    static auto* effects = new std::vector<InternalPlugin*>();
    return *effects;
}

juce::CriticalSection& InternalPlugin::liveEffectsLock()
{
    static auto* lock = new juce::CriticalSection();
    return *lock;
}

void InternalPlugin::shutdown()
{
    if (shuttingDown.exchange (true, std::memory_order_acq_rel))
        return;

    {
        // What calls back into the effect on the message thread (its live switch, its account,
        // and whatever the kind detaches) lets go of it first, while the effect is whole. A host
        // may delete the master on a thread of its own: it does this holding the message
        // thread, so that no callback is halfway through when it ends. (The preset trees are
        // written by the effect's own threads too: their listeners go once those have stopped.)
        std::optional<juce::MessageManagerLock> messageThreadHeld;
        if (isMaster)
            messageThreadHeld.emplace (juce::Thread::getCurrentThread());
        liveParam.removeChangeListener (this);
        apiAdaptor.removeChangeListener (this);
        detachMessageThreadCallbacks();
    }
    stopOwnWork();

    // The internal effects held as members: each lies inside this object's memory.
    std::vector<InternalPlugin*> embedded;
    const auto extent = getObjectExtent();
    if (extent.begin != nullptr && extent.size > 0)
    {
        const auto* begin = static_cast<const char*> (extent.begin);
        const auto* end = begin + extent.size;
        const juce::ScopedLock sl (liveEffectsLock());
        for (auto* e : liveEffects())
        {
            // The base part's own address (an effect held as a member lies wholly inside its
            // holder); nothing of an effect that another thread may be making or deleting is read.
            const auto* at = reinterpret_cast<const char*> (e);
            if (e != this && at >= begin && at < end)
                embedded.push_back (e);
        }
    }

    for (auto* e : embedded)
        e->shutdown();
}

void InternalPlugin::stopOwnWork()
{
    {
        // An entry being delivered on the message thread finishes first; later ones find
        // nothing.
        const MessageThreadMailbox::DeliveryPause paused;
        MailboxClient::masterReference.clear();
    }

    loadSaveThread->stopListening();
    apiAdaptor.removeChangeListener (this);

    // Each thread is asked to stop and waited for until its work has ended: never killed, as a
    // forced unwind leaves locks held and trees half-written. Never from the thread being
    // stopped (an effect deleted by its own work waits for nothing of itself).
    const auto stop = [] (juce::Thread& thread) {
        thread.signalThreadShouldExit();
        if (juce::Thread::getCurrentThread() != &thread)
            while (! thread.waitForThreadToExit (1000)) {}
    };
    if (auto* scanner = presetSession.getContentScanner())
        stop (*scanner);
    stop (*presetSession.getSearcher());
    stop (*loadSaveThread);
    stop (apiAdaptor);
}

InternalPlugin::~InternalPlugin()
{
    // The windows of hosted plug-ins go before the plug-ins they show.
    if (isMaster)
        if (auto& closeWindows = MasterChainHooks::get().closePluginWindows)
            closeWindows();

    // EffectInstance's destructor has run shutdown; only a constructor that threw part-way
    // leaves work of the effect's own to stop here (its members have stopped theirs).
    if (! shuttingDown.exchange (true, std::memory_order_acq_rel))
        stopOwnWork();

    {
        const juce::ScopedLock sl (liveEffectsLock());
        auto& effects = liveEffects();
        effects.erase (std::remove (effects.begin(), effects.end(), this), effects.end());
    }

    // A host may delete the rack on a thread of its own: the rest of its teardown holds the
    // message thread, as the rack's own does, so that no change message is being delivered to
    // a listener while it is removed.
    std::optional<juce::MessageManagerLock> messageThreadHeld;
    if (isMaster)
        messageThreadHeld.emplace (juce::Thread::getCurrentThread());

    masterReference.clear();
    {
        // Requests still in the mailbox find nothing, nor do the parameters' own (host reports,
        // gestures, what a settings read handed over): nothing reaches this processor's
        // parameters through the mailbox once its destruction has begun, and an entry being
        // delivered to one of them finishes first.
        const MessageThreadMailbox::DeliveryPause paused;
        MailboxClient::masterReference.clear();
        for (auto* p : params)
            if (p != nullptr)
                p->stopMailboxDelivery();
        for (auto* p : { &enabledParam, &gainParam, &mixParam, &liveParam })
            p->stopMailboxDelivery();
    }

    liveParam.removeChangeListener (this);
    presetSession.getMetaTree().removeListener (this);
    presetSession.getStateTree().removeListener (this);
    loadSaveThread->stopListening();
    apiAdaptor.removeChangeListener (this);

    if (isMaster)
        saveSettings();

    // The registered parameters belong to the processor, which deletes them; the array only
    // keeps (and deletes) the ones that were never registered.
    params.removeRange (0, numRegistered, false);

    masterChain.release();
}

//==============================================================================
juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    return new AP_Editor (createNativeUI(), this);
}

void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head never takes the place of one: the effect keeps running on a transport.
    // But the one given before may be gone by now (players hand over a play head that lives for
    // one callback and clear it afterwards), so the processor's transport, which lives as long
    // as the processor, stands in rather than a pointer to something that no longer exists.
    if (newPlayHead == nullptr)
    {
        if (getPlayHead() == nullptr)
            return;
        newPlayHead = &getTransport();
    }

    // A rack hands its transport to the effects of its slots as their play head: they run on it
    // from then on (their automators and tempo-synced parts follow that rack, not another one).
    if (! keepsOwnTransport && ! isMaster)
    {
        if (auto* rackTransport = dynamic_cast<CustomPlayHead*> (newPlayHead))
        {
            if (rackTransport != transport.load (std::memory_order_relaxed))
            {
                transport.store (rackTransport, std::memory_order_release);
                handContextToParams();
            }
        }
    }

    if (newPlayHead != getPlayHead())
        juce::AudioPluginInstance::setPlayHead (newPlayHead);
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in.size() > 2 || out.size() > 2)
        return false;
    if (in != out)
        return false;
    return in.size() >= 1;
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    d.descriptiveName = getName();
    d.fileOrIdentifier = getName();
    d.uniqueId = pluginType;
    d.lastFileModTime = juce::Time (0);
    d.pluginFormatName = "custom";
    d.manufacturerName = "Kestrivane Software";
    d.category = "Native";
    d.version = "8.2.8";
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
    d.isInstrument = getTotalNumInputChannels() == 0
                  || juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}

juce::Component* InternalPlugin::getDebugView()
{
    showDebug = true;
    return nullptr;
}

//==============================================================================
void InternalPlugin::initParams()
{
    for (int i = numRegistered; i < getNumParams(); ++i)
    {
        auto* p = getControlParameter (i);
        p->declareHostRange();
        juce::AudioProcessor::addParameter (p);
        p->addListener (this);
        numRegistered = i + 1;
    }

    loadSaveThread->growLoadedValues (numRegistered);

    // The user's account data is asked for once per process, by the first call that finds a
    // user logged in, and only while the user data does not hold the user's id yet.
    const auto email = sharedData->getEmail();
    if (email == placeholderAccountAddress)
        return;
    if (refreshingUserData.exchange (true))
        return;
    if (email.isEmpty())
        return;
    if (! userData.hasProperty ("userId"))
        apiAdaptor.get_KV_UserInfo (email, false);
}

EffectsHost* InternalPlugin::getEffectsHost()
{
    return masterChain.getOrCreate();
}

juce::Array<int> InternalPlugin::getHeldGestures() const
{
    const juce::SpinLock::ScopedLockType sl (gestureLock);
    return heldGestures;
}

void InternalPlugin::setAsMasterProcessor (bool)
{
    isMaster = true;
    keepsOwnTransport = true;
    if (transport.load() != &ownTransport)
    {
        transport.store (&ownTransport, std::memory_order_release);
        handContextToParams();
    }

    masterChain.setUpForMaster();

    loadSettingsIfNeeded();
}

const juce::String InternalPlugin::getParameterName (int index)
{
    auto* p = getControlParameter (index);
    if (p == nullptr)
        return {};

    return masterChain.nameParameter (p, p->getName (10));
}

void InternalPlugin::parameterValueChanged (int index, float newValue)
{
    // Hosts call this on their audio thread too: only atomics are written here.
    markChangedFromAnyThread (index, newValue);
}

void InternalPlugin::markChangedFromAnyThread (int index, float newValue) noexcept
{
    if (index < 0 || isShuttingDown() || isLoading() || isSaving())
        return;
    // The echo of a state that was just applied is not a change by the user.
    auto& loadSave = *loadSaveThread;
    if ((size_t) index < loadSave.loadedValues.size() && loadSave.loadedValues[(size_t) index].load() == newValue)
        return;
    auto* p = getControlParameter (index);
    if (p == nullptr || p->isMetaParameter())
        return;

    if (MessageThreadMailbox::isMessageThread())
    {
        if (! isDirty())
            setDirty (true);
        return;
    }

    if (loadSave.dirtyMarkPending.exchange (true))
        return;
    loadSave.dirtyMarkGeneration.store (loadSave.loadSaveGeneration.load());
    if (! postToMessageThread (mailMarkDirty))
        loadSave.dirtyMarkPending = false;
}

void InternalPlugin::parameterGestureChanged (int index, bool gestureIsStarting)
{
    if (isShuttingDown())
        return;

    bool anyHeld = false;
    {
        const juce::SpinLock::ScopedLockType sl (gestureLock);
        if (gestureIsStarting)
            heldGestures.addIfNotAlreadyThere (index);
        else
            heldGestures.removeFirstMatchingValue (index);
        anyHeld = ! heldGestures.isEmpty();
    }

    if (valueOf (liveParam) == 0.0f)
        return;

    const float wanted = anyHeld ? 1.0f : 0.0f;
    if (valueOf (enabledParam) == wanted)
        return;

    enabledParam.startGesture();
    enabledParam.updateValue (wanted, true, juce::Time::getMillisecondCounterHiRes());
    enabledParam.endGesture();
}

void InternalPlugin::setLiveMode (bool live)
{
    if (live)
    {
        enabledParam.valueObject->colour = liveColour();
        enabledParam.midiMode = 2;
    }
    else
    {
        enabledParam.valueObject->colour = enabledColour();
        if (enabledParam.midiMode == 2 && valueOf (enabledParam) != 1.0f)
            enabledParam.updateValue (1.0f, true, juce::Time::getMillisecondCounterHiRes());
        enabledParam.midiMode = 1;
    }

    const float liveValue = live ? 1.0f : 0.0f;
    if (valueOf (liveParam) != liveValue)
        liveParam.updateValue (liveValue, true, juce::Time::getMillisecondCounterHiRes());

    enabledParam.sendChangeMessage();
}

bool InternalPlugin::loadEffect (std::unique_ptr<juce::PluginDescription> description)
{
    if (description == nullptr)
        return false;

    return masterChain.loadEffect (*description);
}

//==============================================================================
namespace
{
juce::Path iconOf (int index)
{
    if (auto* style = StyleSheet::getDefault())
        return style->getIcon (index).getPath();
    return {};
}

juce::Colour colourOf (int id, juce::Colour fallback)
{
    if (auto* style = StyleSheet::getDefault())
        return style->findColour (id);
    return fallback;
}
} // namespace

juce::Path InternalPlugin::enableIcon() { return iconOf (StyleSheet::enableIcon); }
juce::Path InternalPlugin::liveIcon() { return iconOf (StyleSheet::liveIcon); }
juce::Colour InternalPlugin::enabledColour() { return colourOf (StyleSheet::yellowColourId, juce::Colours::gold); }
juce::Colour InternalPlugin::liveColour() { return colourOf (StyleSheet::lightBlueColourId, juce::Colours::lightblue); }
