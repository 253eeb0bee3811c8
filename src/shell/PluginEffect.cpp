/*
 * Runs one slot of the effect chain: it owns the loaded plug-in, processes audio through it and
 * ties its parameters to the slot's own. An internal effect is linked, so that both sides share
 * their values; an external plug-in is mirrored, with its listener callbacks updating the slot and
 * the slot's change messages updating the plug-in. Loading releases the old plug-in, prepares and
 * links the new one under slotLock, and disposes of the old one after that lock is let go. The
 * audio path only tries slotLock and the plug-in's callback lock, so a load in progress costs it a
 * block rather than a wait.
 */
#include "shell/PluginEffects.h"

#include "shell/EffectHost.h"

#include "shell/NativeEffectBridge.h"
#include "shell/PluginContainer.h"
#include "ui/Style.h"

namespace
{
juce::Path styleIcon (int index)
{
    if (auto* style = StyleSheet::getDefault())
        return style->getIcon (index).getPath();
    return {};
}

// Tests characters only: "-24.0" passes, while "100 %" and "-inf" do not. linkParameters also
// compares the parsed ends before it trusts them as a range.
bool isNumericText (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789.-");
}
} // namespace

//==============================================================================
PluginEffect::PluginEffect (EffectsHost* ownerHost)
    : owner (ownerHost)
{
    // "enabled": the slot's on/off switch, set straight in its value object.
    enabledParam.setName ("enabled");
    // Mode 1 is what setLiveMode restores outside live mode; it uses 2 while live mode is on.
    enabledParam.midiMode = 1;
    enabledParam.valueObject->iconPath = styleIcon (StyleSheet::enableIcon);
    enabledParam.valueObject->colour = enabledColour();
    enabledParam.valueObject->getDefaultProps().defaultValue = 1.0f;
    enabledParam.valueObject->setValue (1.0f);
    enabledParam.setEnabled (true);

    // "Mix": the slot's wet share in percent.
    mixParam.setName ("Mix");
    mixParam.setRange (0.0f, 100.0f);
    mixParam.valueObject->getDefaultProps().defaultValue = 1.0f;
    // The value read is in percent, but the value written is a position from 0 to 1, so 1.0 stands
    // for 100 here.
    if (mixParam.getCurrentValue() != 100.0f)
        mixParam.updateValue (1.0f, false, 0.0);
    mixParam.setUnits ("%");

    // "Live": switches the slot on only while one of its parameters is moved.
    liveParam.setName ("Live");
    if (liveParam.getCurrentValue() != 0.0f)
        liveParam.updateValue (0.0f, false, 0.0);
    liveParam.midiMode = 1;
    liveParam.valueObject->iconPath = styleIcon (StyleSheet::liveIcon);
    liveParam.valueObject->colour = liveColour();

    liveParam.addChangeListener (this);
    enabledParam.addChangeListener (this);
    // JUCE delivers change messages later, from the message loop. By then the ten parameters
    // created below exist, and changeListenerCallback can set their enabled state from the switch.
    enabledParam.sendChangeMessage();

    params.ensureStorageAllocated (reservedSlotParameters);
    for (int i = 0; i < 10; ++i)
    {
        appendSlotParameter();
        // Placeholder names; linkParameters overwrites them with those of an external plug-in's
        // parameters.
        params.getLast()->setName ("p" + juce::String (i));
    }

    wetMix.reset (1000);
    wetMix.setCurrentAndTargetValue (0.0f);
}

PluginEffect::~PluginEffect()
{
    enabledParam.removeChangeListener (this);
    liveParam.removeChangeListener (this);

    // The slot's parameters go while the effect they may be linked to still exists; the plug-in is
    // disposed of afterwards.
    params.clear (true); // last first

    if (plugin != nullptr)
    {
        PluginWindows::closeAllFor (plugin.get());
        plugin->removeListener (this);
        disposeOf (std::move (plugin));
    }
}

void PluginEffect::appendSlotParameter()
{
    // The size before the add is both the new index and the number in the identifier, so the
    // eleventh parameter is "plugEffectParam10".
    const int i = params.size();
    auto* p = new MidiParam ("plugEffectParam" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f));
    params.add (p);
    p->addChangeListener (this);
}

double PluginEffect::rackSampleRate() const noexcept
{
    // An owner's rate is passed on as it is; the shared rate, and then 44100, serve only a slot
    // without an owner.
    if (owner != nullptr)
        return owner->getSampleRate();
    return sharedData->getSampleRate() > 0.0 ? sharedData->getSampleRate() : 44100.0;
}

int PluginEffect::rackBlockSize() const noexcept
{
    if (owner != nullptr)
        return owner->getBlockSize();
    return sharedData->getBlockSize() > 0 ? sharedData->getBlockSize() : 512;
}

bool PluginEffect::rackIsNonRealtime() const noexcept { return owner != nullptr && owner->isNonRealtime(); }

CustomPlayHead& PluginEffect::rackTransport() const noexcept
{
    return owner != nullptr ? owner->getRackTransport() : sharedData->playHead;
}

void PluginEffect::sizeSlotBuffer (const juce::AudioPluginInstance& p)
{
    // The plug-in processes in place, so one buffer must hold the larger of its inputs and
    // outputs: 1 in and 4 out needs 4 channels, while mono still gets 2.
    const int channels = juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    const int samples = juce::jmax (1, rackBlockSize());
    slotBuffer.setSize (channels, samples, false, true, false);
}

//==============================================================================
void PluginEffect::setPlugin (juce::AudioPluginInstance* p)
{
    // Ownership is taken at once. A null argument returns early and leaves the current plug-in in
    // place.
    std::unique_ptr<juce::AudioPluginInstance> incoming (p), outgoing;
    if (incoming == nullptr)
        return;

    {
        const juce::ScopedLock sl (slotLock);

        if (plugin != nullptr)
            outgoing = releasePlugin();

        // releasePlugin disables the switch, so it has to be enabled again after that call.
        enabledParam.setEnabled (true);

        juce::PluginDescription own;
        // The identifier comes from the plug-in's own description, not from the one used to load
        // it.
        incoming->fillInPluginDescription (own);
        pluginIdentifier = own.createIdentifierString();

        incoming->addListener (this);

        // The rack's rate, render mode and transport (the shared rate, or 44100, while the rack
        // has not been prepared yet).
        incoming->setNonRealtime (rackIsNonRealtime());
        incoming->prepareToPlay (rackSampleRate(), rackBlockSize());
        incoming->setPlayHead (&rackTransport());
        sizeSlotBuffer (*incoming);

        // Both this flag and plugin must be set before linkParameters, which relies on
        // isNativeEffect to choose between linking and mirroring.
        nativeLoaded = own.category == "Native";
        plugin = std::move (incoming);
        plugin->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
        linkParameters();
    }

    // The outgoing effect is deleted with no lock of the slot held, after its load-save work.
    disposeOf (std::move (outgoing));
}

std::unique_ptr<juce::AudioPluginInstance> PluginEffect::swapPlugin (std::unique_ptr<juce::AudioPluginInstance> p)
{
    // A bare exchange: the incoming plug-in is not prepared, listened to or linked here, and the
    // outgoing one goes back to the caller without disposeOf. Null empties the slot.
    const juce::ScopedLock sl (slotLock);

    std::unique_ptr<juce::AudioPluginInstance> outgoing;
    if (plugin != nullptr)
    {
        PluginWindows::closeAllFor (plugin.get());
        plugin->removeListener (this);
        outgoing = std::move (plugin);
    }

    if (p != nullptr)
    {
        juce::PluginDescription own;
        p->fillInPluginDescription (own);
        nativeLoaded = own.category == "Native";
        sizeSlotBuffer (*p);
    }
    else
    {
        nativeLoaded = false;
    }

    plugin = std::move (p);
    return outgoing;
}

std::unique_ptr<juce::AudioPluginInstance> PluginEffect::releasePlugin()
{
    // setPlugin calls this with the lock already held, which works because a JUCE CriticalSection
    // can be entered again by the same thread.
    const juce::ScopedLock sl (slotLock);

    if (plugin == nullptr)
        return {};

    {
        // The inner scope frees this lock before the plug-in is handed out, so the caller can
        // delete the plug-in without its own lock being held.
        const juce::ScopedLock cl (plugin->getCallbackLock());
        PluginWindows::closeAllFor (plugin.get());
        plugin->removeListener (this);
    }

    if (enabledParam.getCurrentValue() != 0.0f)
        enabledParam.updateValue (0.0f, true, 0.0);
    enabledParam.setEnabled (false);

    nativeLoaded = false;
    auto outgoing = std::move (plugin);
    pluginIdentifier = {};
    sendChangeMessage();
    return outgoing;
}

void PluginEffect::removePlugin()
{
    if (plugin == nullptr)
        return;

    // Closing windows needs the message thread or its lock. A background thread that is told to
    // exit while waiting does not get the lock, and the plug-in then stays loaded.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    // releasePlugin has returned, and so dropped slotLock, before disposeOf starts.
    disposeOf (releasePlugin());
}

void PluginEffect::disposeOf (std::unique_ptr<juce::AudioPluginInstance> p)
{
    if (p == nullptr)
        return;

    // An internal effect may be applying a state on its load-save thread: that work ends first,
    // and nothing here holds the effect's load-save lock, so the lock is never destroyed held.
    auto& bridge = NativeEffectBridge::get();
    if (bridge.partsOf (*p).isValid())
        bridge.stopBackgroundWork (*p);

    // Suspending takes the plug-in's callback lock, so a block running under that lock in
    // processSlot finishes before the resources are released.
    p->suspendProcessing (true);
    p->releaseResources();
    p.reset();
}

//==============================================================================
bool PluginEffect::isNativeEffect()
{
    return plugin != nullptr && nativeLoaded.load();
}

void PluginEffect::linkParameters()
{
    if (plugin == nullptr)
        return;

    const juce::ScopedLock cl (plugin->getCallbackLock());

    if (isNativeEffect())
    {
        auto parts = NativeEffectBridge::get().partsOf (*plugin);
        if (parts.isValid())
        {
            if (parts.enabled != nullptr)
                enabledParam.linkToParam (parts.enabled, true);
            if (parts.mix != nullptr)
                mixParam.linkToParam (parts.mix, true);
            linkToOtherParamArray (parts.params);
            if (parts.broadcaster != nullptr)
                parts.broadcaster->sendChangeMessage();
        }
    }
    else
    {
        const auto& hostParams = plugin->getParameters();
        for (int i = 0; i < hostParams.size(); ++i)
        {
            auto* hp = hostParams.getUnchecked (i);
            // A plug-in with 14 parameters adds four to the initial ten. This loop never shrinks
            // the list for a smaller plug-in, so the methods that pair the two lists by index
            // check both sizes.
            while (i >= params.size())
                appendSlotParameter();

            auto* sp = params.getUnchecked (i);
            auto* vo = sp->valueObject.get();
            if (vo == nullptr)
                continue;

            const auto lo = hp->getText (0.0f, 10);
            const auto hi = hp->getText (1.0f, 10);
            // The texts at both ends decide the range: "-24" and "24" give -24 to 24, so a plug-in
            // value of 0.75 becomes 12. Texts such as "Off" and "On", or equal ends, fall back to
            // 0 to 1.
            const bool numeric = isNumericText (lo) && isNumericText (hi) && hi.getFloatValue() > lo.getFloatValue();

            sp->setName (hp->getName (10));
            auto& props = vo->getActiveProps();

            if (numeric)
            {
                const juce::NormalisableRange<float> range (lo.getFloatValue(), hi.getFloatValue());
                {
                    const ParameterValueObject::RangeWrite write (*vo);
                    props.fullRange = range;
                    props.currentRange = range;
                }
                sp->setRange (range.start, range.end);
                props.defaultValue = hp->getDefaultValue();
                sp->setUnits (hp->getLabel());
                // The plug-in's value, in the slot's units: the slot's value from before (an
                // earlier plug-in's, or none) would otherwise be sent to the plug-in.
                vo->setValue (range.convertFrom0to1 (ParameterValueObject::flushTiny (hp->getValue())));
            }
            else
            {
                // Slot and plug-in use the same 0 to 1 scale here, so the value needs no
                // conversion. The units are cleared because an earlier plug-in may have left its
                // own.
                const juce::NormalisableRange<float> range (0.0f, 1.0f);
                {
                    const ParameterValueObject::RangeWrite write (*vo);
                    props.fullRange = range;
                    props.currentRange = range;
                }
                sp->setRange (0.0f, 1.0f);
                vo->setValue (ParameterValueObject::flushTiny (hp->getValue()));
                sp->setUnits ({});
            }
        }
    }

    // The slot listens to the plug-in, so this comes back through audioProcessorChanged and
    // notifies the slot's own listeners.
    plugin->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

void PluginEffect::pullParameterValues()
{
    if (plugin == nullptr || isNativeEffect())
        return;

    const auto& hostParams = plugin->getParameters();
    for (int i = 0; i < juce::jmin (hostParams.size(), params.size()); ++i)
    {
        // Both sides are compared as positions from 0 to 1, whatever range the slot displays.
        const float v = hostParams.getUnchecked (i)->getValue();
        if (params.getUnchecked (i)->getValue() != v)
            params.getUnchecked (i)->updateValue (v, false, 0.0);
    }
}

void PluginEffect::setLiveMode (bool live)
{
    const float wanted = live ? 1.0f : 0.0f;
    // Changing liveParam can lead back here through changeListenerCallback; the comparison stops a
    // second update, since the value then already matches.
    if (liveParam.getCurrentValue() != wanted)
        liveParam.updateValue (wanted, true, 0.0);

    // Leaving live mode with the slot switched off would leave it off for good.
    if (! live && enabledParam.midiMode == 2 && enabledParam.getCurrentValue() != 1.0f)
        enabledParam.updateValue (1.0f, true, 0.0);

    // Must follow the test above, which recognises the leaving of live mode by the old value 2.
    enabledParam.midiMode = live ? 2 : 1;
    if (enabledParam.valueObject != nullptr)
        enabledParam.valueObject->colour = live ? liveColour() : enabledColour();
    enabledParam.sendChangeMessage();
}

ParameterValueObject* PluginEffect::getParamAsValue (int i)
{
    if (plugin == nullptr)
        return nullptr;
    // The index must be below params.size(), because getUnchecked does not test it.
    return params.getUnchecked (i)->valueObject.get();
}

//==============================================================================
juce::AudioBuffer<float> PluginEffect::processSlot (const juce::AudioBuffer<float>& input, int numSamples, juce::MidiBuffer& midi)
{
    // The chain already holds the slot lock (its own try-lock); this one never waits either: a
    // slot whose plug-in is being replaced elsewhere gives nothing back for this block.
    const juce::ScopedTryLock sl (slotLock);

    auto* p = plugin.get();
    // An empty buffer tells the caller that the slot produced nothing for this block.
    if (! sl.isLocked() || p == nullptr || numSamples <= 0)
        return {};

    // Counts the input's channels too, so none is dropped when the input is wider than the
    // plug-in.
    const int channels = juce::jmax (input.getNumChannels(), p->getTotalNumInputChannels(), p->getTotalNumOutputChannels());

    // Sized when the plug-in was installed; only a longer block or a wider plug-in grows it.
    if (slotBuffer.getNumSamples() < numSamples || slotBuffer.getNumChannels() < channels)
        slotBuffer.setSize (juce::jmax (channels, slotBuffer.getNumChannels()),
                            juce::jmax (numSamples, slotBuffer.getNumSamples()), true, true, true);

    // Whatever the input does not supply is zeroed, so no samples of an earlier block remain: 480
    // input samples in a block of 512 leave 32 zeros, and channels beyond the input's are silent
    // throughout.
    const int copySamples = juce::jlimit (0, numSamples, input.getNumSamples());
    for (int c = 0; c < channels; ++c)
    {
        const int copied = c < input.getNumChannels() ? copySamples : 0;
        if (copied > 0)
            slotBuffer.copyFrom (c, 0, input, c, 0, copied);
        if (copied < numSamples)
            slotBuffer.clear (c, copied, numSamples - copied);
    }

    // The plug-in sees exactly the host's block: numSamples samples, not the buffer's capacity.
    juce::AudioBuffer<float> view (slotBuffer.getArrayOfWritePointers(), channels, numSamples);

    // The plug-in's own lock is only tried: while another thread holds it (linking the
    // parameters, preparing the plug-in) the block passes the slot unprocessed.
    const juce::ScopedTryLock cl (p->getCallbackLock());
    if (! cl.isLocked())
        return {};

    // The host may switch to an offline render between blocks; an internal effect takes the
    // rack's mode here (it only stores it). A hosted plug-in is told where it is prepared.
    if (nativeLoaded.load() && p->isNonRealtime() != rackIsNonRealtime())
        p->setNonRealtime (rackIsNonRealtime());

    // A suspended plug-in yields a full block of silence, unlike the empty results above.
    if (p->isSuspended())
        view.clear();
    else
        p->processBlock (view, midi);

    // The view refers to slotBuffer's memory and owns no samples, so it must be used before the
    // next block or a resize overwrites them.
    return view;
}

//==============================================================================
void PluginEffect::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    if (nativeLoaded.load())
        return; // an internal effect's parameters already share their values with the slot's

    if (! juce::isPositiveAndBelow (index, params.size()))
        return;

    auto* sp = params.getUnchecked (index);
    // The comparison, with its counterpart in changeListenerCallback, ends the echo: if the
    // plug-in moves to 0.3, the slot follows, and a change message from the slot finds the plug-in
    // already at 0.3.
    if (sp->getValue() != newValue)
        sp->updateValue (newValue, false, 0.0);
}

void PluginEffect::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // The message is queued, so the slot's listeners run later on the message thread and not
    // inside the plug-in's call.
    sendChangeMessage();
}

void PluginEffect::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &liveParam)
    {
        setLiveMode (liveParam.getCurrentValue() != 0.0f);
        return;
    }

    if (source == &enabledParam)
    {
        const bool on = enabledParam.getValue() != 0.0f;
        for (auto* p : params)
            p->setEnabled (on);
        return;
    }

    if (plugin == nullptr || isNativeEffect())
        return;

    // The source's position in the list is also the index of the plug-in's parameter, so the
    // search supplies both.
    for (int i = 0; i < params.size(); ++i)
    {
        auto* sp = params.getUnchecked (i);
        if (static_cast<juce::ChangeBroadcaster*> (sp) != source)
            continue;

        const auto& hostParams = plugin->getParameters();
        // Slot parameters beyond the plug-in's count have no counterpart; with four plug-in
        // parameters, a change to the fifth slot parameter is ignored.
        if (i < hostParams.size())
        {
            const float v = sp->getValue();
            if (hostParams.getUnchecked (i)->getValue() != v)
                hostParams.getUnchecked (i)->setValue (v);
        }
        return;
    }
}
