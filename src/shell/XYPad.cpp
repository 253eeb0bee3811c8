// The rack's processor: construction, editor, preparation, play head and chain changes.
#include "shell/XYPad.h"
#include "shell/XYPad_UI.h"

#include "shell/EffectHost.h"
#include "shell/PluginEffects.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
juce::Path styleIcon (int index)
{
    if (auto* style = StyleSheet::getDefault())
        return style->getIcon (index).getPath();
    return {};
}

MidiParam* makePercentParameter (ParamArray& params, const juce::String& id)
{
    auto* p = params.add (new MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setUnits ("%");
    p->setRange (0.0f, 100.0f);
    p->valueObject->getDefaultProps().defaultValue = 0.5f;
    return p;
}
} // namespace

//==============================================================================
BrimvaleProcessor::BrimvaleProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = 48;
    keepsOwnTransport = true;

    StyleSheet::installIfMissing();

    // 0: "Input Gain", -120..6 dB with 0 dB in the middle of the travel. The host's reset goes
    // to the normalised position of 0 dB on that skewed range.
    {
        auto* gain = params.add (new MidiParam ("Input Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
        gain->setUnits ("dB");
        gain->setRange (-120.0f, 6.0f);
        auto& block = gain->valueObject->getActiveProps();
        block.fullRange.symmetricSkew = false;
        block.fullRange.skew = (float) (std::log (0.5) / std::log (120.0 / 126.0));
        block.currentRange.symmetricSkew = false;
        block.currentRange.skew = block.fullRange.skew;
        gain->valueObject->setValue (0.0f);
        gain->valueObject->getDefaultProps().defaultValue = block.fullRange.convertTo0to1 (0.0f);
    }

    // 1: the rack's dry/wet mix, which the processing wrapper applies.
    params.add (new MidiParam (mixParam));

    chain();

    // 2..4: the pad.
    {
        auto* engage = params.add (new MidiParam ("Engage", juce::NormalisableRange<float> (0.0f, 1.0f)));
        engage->valueObject->colour = juce::Colours::yellowgreen;
        engage->valueObject->iconPath = styleIcon (StyleSheet::enableIcon);
        makePercentParameter (params, "X");
        makePercentParameter (params, "Y");
    }

    // The first four slots, in live mode.
    auto& host = chain();
    for (int k = 0; k < 4; ++k)
    {
        while (host.slots.size() == k)
            host.addEffect();
        if (auto* slot = host.slots.getObjectPointer (k))
            if (slot->effect != nullptr)
                slot->effect->setLiveMode (true);
    }

    // 5..12: the control values, one colour an eighth of a hue turn after the other.
    for (int i = 0; i < numControlPoints; ++i)
    {
        auto* control = makePercentParameter (params, "Control " + juce::String (i + 1));
        control->valueObject->colour = juce::Colours::blue.withRotatedHue ((float) i * 0.125f).withSaturation (0.7f);
        controlPoints.add (new ControlPoint (ControlPoint::defaultFor (i)));
    }

    // 13: "Rec Auto", a switch kept with a session.
    {
        auto* rec = params.add (new MidiParam ("Rec Auto", juce::NormalisableRange<float> (0.0f, 1.0f)));
        rec->valueObject->isInteger = true;
        rec->valueObject->iconPath = styleIcon (5);
        rec->valueObject->activeIconPath = styleIcon (6);
        rec->valueObject->colour = juce::Colours::maroon;
        // Kept with a session and in the settings file, not in presets.
        rec->saveScope = 1;
    }

    // The effects the rack starts with, when the catalogue offers them. They are built, and the
    // controls linked to them, before the rack is handed over (below): a host reads every
    // parameter as soon as it has made the rack. It may make it on a thread of its own while the
    // plug-in's messages run on another (VST3 and LV2 on Linux), so the message thread is held
    // until the rack is whole.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    for (const auto& description : sharedData->knownPluginList.getTypes())
    {
        const int slot = description.name == "AutoFilter" ? 0 : (description.name == "BitCrusher" ? 1 : -1);
        if (slot < 0)
            continue;
        while (host.slots.size() <= slot)
            host.addEffect();
        auto wanted = description;
        host.slots.getObjectPointer (slot)->loadPlugin (wanted, false);
    }

    workBuffer.setSize (2, 512);
    recordedX.insertMultiple (0, 0.5f, numRecordSteps);
    recordedY.insertMultiple (0, 0.5f, numRecordSteps);
    recordedEngage.insertMultiple (0, 0.0f, numRecordSteps);
    padQueue.setTotalSize (100);

    slotMidi.ensureSize (4096);
    plugMidi.ensureSize (4096);
    chainMidi.ensureSize (4096);

    host.setCallbackLock (&getCallbackLock());
    host.addChangeListener (this);

    initParams();

    // Linked after the registration, which declares each control's 0..100 % range to hosts;
    // no host has read a value yet, so none is told of the links.
    if (mml.lockWasGained())
    {
        for (auto* slot : host.slots)
            slot->applyPendingRequest();
        const MidiParam::ScopedHostReportsHeld nothingReadYet;
        followChain();
    }
}

BrimvaleProcessor::~BrimvaleProcessor()
{
    // From here on nothing reaches the rack's parameters through the mailbox (late host reports
    // would otherwise arrive while the host tears the instance down).
    {
        const MessageThreadMailbox::DeliveryPause paused;
        for (auto* p : params)
            if (p != nullptr)
                p->stopMailboxDelivery();
    }

    // The rack no longer listens to its chain (detachMessageThreadCallbacks); the rest of the
    // teardown holds the message thread too, so that no callback is halfway through the slots
    // while they go.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());

    workBuffer.setSize (0, 0);
    for (int i = controlPoints.size(); --i >= 0;)
        controlPoints.remove (i);
    padQueue.setTotalSize (1);
    recordedX.clear();
    recordedY.clear();
    recordedEngage.clear();

    setEffectsHost (nullptr);
    ownedChain.reset();
}

EffectsHost& BrimvaleProcessor::chain()
{
    if (getExistingEffectsHost() == nullptr)
    {
        ownedChain = std::make_unique<EffectsHost>();
        setEffectsHost (ownedChain.get());
        getExistingEffectsHost()->setRackTransport (&getOwnTransport());
    }
    return *getExistingEffectsHost();
}

//==============================================================================
juce::AudioProcessorEditor* BrimvaleProcessor::createEditor()
{
    auto& style = StyleSheet::installIfMissing();
    style.buildColors (juce::Colours::steelblue.withSaturation (0.1f).withBrightness (0.1f), 1.0f, 0.0f);

    auto* editor = InternalPlugin::createEditor();

    // One usage report per process, with the first editor, to the configured server.
    if (! pinged)
    {
        pinged = true;
        API_Adaptor_Deleting::sendUsageReport();
    }

    return editor;
}

juce::Component* BrimvaleProcessor::createNativeUI()
{
    return new BrimvaleUI (this);
}

void BrimvaleProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);

    // The slots run on the rack's own transport, which follows this play head (or runs free of
    // it), so that the effects of two racks in one process never share a position.
    if (getExistingEffectsHost() == nullptr)
        return;
    for (auto* slot : getExistingEffectsHost()->slots)
        if (slot != nullptr && slot->effect != nullptr)
            if (auto* plugin = slot->effect->getPlugin())
                plugin->setPlayHead (&getOwnTransport());
}

void BrimvaleProcessor::detachMessageThreadCallbacks()
{
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (auto* host = getExistingEffectsHost())
        host->removeChangeListener (this);
}

void BrimvaleProcessor::setNonRealtime (bool offline) noexcept
{
    InternalPlugin::setNonRealtime (offline);
    if (auto* host = getExistingEffectsHost())
        host->setNonRealtime (offline);
}

void BrimvaleProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    sharedData->setProcessingSpec (sampleRate, blockSize);
    sharedData->deviceSetup.sampleRate = sampleRate;
    sharedData->deviceSetup.bufferSize = blockSize;

    // The rack is the master processor; marking it again would only ask for another read of
    // the settings file, whose restored values the host would then be told of once more.
    if (! isMasterProcessor())
        setAsMasterProcessor();

    // Each slot's plug-in is prepared under its slot lock: the message thread may be putting
    // a new plug-in into the slot meanwhile (it prepares that one itself, under the same lock).
    auto& host = chain();
    host.setProcessingSpec (sampleRate, blockSize);
    host.setNonRealtime (isNonRealtime());
    for (auto* slot : host.slots)
    {
        if (slot == nullptr || slot->effect == nullptr)
            continue;
        const juce::ScopedLock sl (slot->effect->slotLock);
        if (auto* plugin = slot->effect->getPlugin())
        {
            plugin->setNonRealtime (isNonRealtime());
            plugin->prepareToPlay (sampleRate, blockSize);
        }
    }

    host.chainMix.reset ((int) std::floor (sampleRate * 0.05));
    host.chainMix.setCurrentAndTargetValue (host.chainMix.getTargetValue());

    for (auto* slot : host.slots)
        if (slot != nullptr && slot->effect != nullptr)
            slot->effect->dryDelay.prepare (2, slot->effect->dryDelay.getDelay());
    host.chainDryDelay.prepare (2, host.chainDryDelay.getDelay());
    updateLatency();

    const int size = juce::jmax (1, blockSize);
    host.dryBuffer.setSize (2, size, false, false, true);
    host.dryBuffer.clear();
    workBuffer.setSize (2, size, false, false, true);
    workBuffer.clear();
}

void BrimvaleProcessor::updateLatency()
{
    if (getExistingEffectsHost() == nullptr)
        return;

    int total = 0;
    for (auto* slot : getExistingEffectsHost()->slots)
    {
        if (slot == nullptr || slot->effect == nullptr)
            continue;
        auto& node = *slot->effect;
        int latency = 0;
        {
            const juce::ScopedLock sl (node.slotLock);
            if (auto* plugin = node.getPlugin())
                latency = juce::jmax (0, plugin->getLatencySamples());
        }
        node.dryDelay.setDelay (latency);
        total += latency;
    }

    getExistingEffectsHost()->chainDryDelay.setDelay (total);
    masterDryDelay.setDelay (total);
    setLatencySamples (total);
}

//==============================================================================
void BrimvaleProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    if (isShuttingDown() || getExistingEffectsHost() == nullptr || source != getExistingEffectsHost())
        return;

    // A slot was loaded, emptied or reported a change (its latency among them).
    followChain();
}

void BrimvaleProcessor::followChain()
{
    if (getExistingEffectsHost() == nullptr)
        return;

    updateLatency();

    // The chain changed: every control value follows its point's slot again, keeping its colour.
    for (int i = firstControlIndex; i <= lastControlIndex; ++i)
    {
        auto* control = getControlParameter (i);
        auto* point = controlPoints[i - firstControlIndex];
        if (control == nullptr || point == nullptr || control->valueObject == nullptr)
            continue;
        const auto colour = control->valueObject->colour;
        linkControlToParam ((Parameter) i, point->paramIndex);
        if (control->valueObject != nullptr)
            control->valueObject->colour = colour;
    }
}
