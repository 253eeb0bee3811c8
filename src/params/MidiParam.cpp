#include "params/MidiParam.h"

#include <cmath>

std::atomic<bool> DawSupportsSyncAutomation { false };

namespace
{
std::atomic<double> processSampleRate { 0.0 };

const juce::Identifier& valueKey()
{
    static const juce::Identifier key ("value");
    return key;
}

const juce::NormalisableRange<float>& fallbackRange()
{
    static const juce::NormalisableRange<float> range (0.0f, 1.0f);
    return range;
}

// The state node keeps its identity for the parameter's life (other threads compare trees
// with it): a node handed over gives it its contents, on the message thread only.
void takeContents (juce::ValueTree& node, const juce::ValueTree& fresh)
{
    node.copyPropertiesAndChildrenFrom (fresh, nullptr);
}

bool approximatelyEqualFloats (float a, float b) noexcept
{
    if (std::isinf (a) || std::isinf (b))
        return a == b;
    const float diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
        || diff <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}
} // namespace

void MidiParam::setProcessSampleRate (double sampleRate) noexcept { processSampleRate.store (sampleRate); }
double MidiParam::getProcessSampleRate() noexcept { return processSampleRate.load(); }

namespace
{
thread_local bool hostReportsHeld = false;
}

MidiParam::ScopedHostReportsHeld::ScopedHostReportsHeld() noexcept : previous (hostReportsHeld) { hostReportsHeld = true; }
MidiParam::ScopedHostReportsHeld::~ScopedHostReportsHeld() noexcept { hostReportsHeld = previous; }

void MidiParam::setProcessingContext (double sampleRate, const AutomationTransport* transport) noexcept
{
    ownerSampleRate.store (sampleRate, std::memory_order_relaxed);
    automationTransport.store (transport, std::memory_order_release);
}

double MidiParam::getSampleRate() const noexcept
{
    const double own = ownerSampleRate.load (std::memory_order_relaxed);
    return own > 0.0 ? own : getProcessSampleRate();
}

//==============================================================================
MidiParam::MidiParam (juce::String paramId, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (juce::ParameterID (paramId, 828), paramId)
{
    setId (paramId);
    paramState.setProperty (valueKey(), 0.0, nullptr);

    ParameterValueObject::Ptr fresh (new ParameterValueObject());
    fresh->unQProps.fullRange = range;
    fresh->unQProps.currentRange = range;
    attachTo (fresh.get());
}

MidiParam::MidiParam (MidiParam& other)
    : juce::RangedAudioParameter (juce::ParameterID (other.getParameterID(), 828), other.getName (1024))
{
    paramState.setProperty (valueKey(), 0.0, nullptr);
    setId (other.id.toString());
    linkToParam (&other, true);
}

MidiParam::MidiParam (juce::String paramId, MidiParam& other)
    : juce::RangedAudioParameter (juce::ParameterID (paramId.isEmpty() ? other.getParameterID() : paramId, 828),
                                  paramId.isEmpty() ? other.getName (1024) : paramId)
{
    paramState.setProperty (valueKey(), 0.0, nullptr);
    setId (paramId.isNotEmpty() ? paramId : other.id.toString());
    saveScope = other.saveScope;
    linkToParam (&other, true);
}

MidiParam::~MidiParam()
{
    masterReference.clear(); // posted calls and mailbox entries now find nothing
    stopTimer();
    const bool shared = valueObject != nullptr && valueObject->getReferenceCount() > 1;
    detach();
    // A linked parameter's value object lives on: an audio thread that changed it a moment
    // ago may still be telling the listener list it had, this parameter among them.
    if (shared)
        handover::waitForReaders();
    valueObject = nullptr;
    automator.reset();
    delete handedOverState.exchange (nullptr);
}

//==============================================================================
void MidiParam::attachTo (ParameterValueObject* v)
{
    valueObject = v;
    if (v != nullptr)
    {
        v->gesture.addListener (this);
        v->enabled.addListener (this);
        v->add_PVO_Listener (this);
    }
}

void MidiParam::detach()
{
    if (valueObject != nullptr)
    {
        valueObject->gesture.removeListener (this);
        valueObject->enabled.removeListener (this);
        valueObject->remove_PVO_Listener (this);
    }
}

void MidiParam::setParam (ParameterValueObject* v)
{
    // The new object is published at once; the old one is released on the message thread
    // once no audio callback can still hold it.
    ParameterValueObject::Ptr keep (v);
    // A value held back for the old object was meant for what that object drove, not for the
    // new one.
    heldBackValue.store (std::numeric_limits<float>::quiet_NaN());
    heldBackNotify.store (false);
    const float base = modBase.load();
    if (base != -1.0f)
        storeModBase (-1.0f);
    detach();
    attachTo (v);
    if (base != -1.0f)
        storeModBase (base);
    sendChangeMessageFromAnyThread();
}

void MidiParam::linkToParam (MidiParam* other, bool copyName, bool)
{
    if (other != nullptr)
    {
        if (copyName)
            setName (other->getName (1024));
        setParam (other->valueObject.get());
    }
    else
    {
        setParam (new ParameterValueObject());
        setName ("none");
    }
    sendChangeMessageFromAnyThread();
}

//==============================================================================
float MidiParam::fullRangeValueFor (float normalised) const
{
    return convertFrom0to1 (normalised); // limited to 0..1, mapped, snapped to the full range
}

void MidiParam::updateValue (float normalised, bool notify, double)
{
    if (! std::isfinite (normalised))
        return;

    lastChangeMs.store (ParameterValueObject::millisecondCounter());

    // Hosts call this on their audio thread, outside the processing callback.
    const handover::ReadScope scope;
    auto* vo = valueObject.get();
    if (vo == nullptr)
        return;

    const float x = MidiLearner::inverted ? 1.0f - normalised : normalised;

    float n = 0.0f;
    bool consistent, automating = false, modulating = false, changed = false;
    {
        // The ranges are read in one consistent state: while an editor or a state load changes
        // them, the value waits and is applied when the change ends. The value is stored before
        // the span ends: a writer that changes the ranges next finds it stored, instead of it
        // arriving after that writer has limited or replaced the value.
        const ParameterValueObject::RangeRead read (*vo);
        consistent = read.isConsistent();
        if (consistent)
        {
            auto& props = vo->getActiveProps();
            float r = fullRangeValueFor (x);
            r = props.currentRange.snapToLegalValue (r);
            float q = vo->quantizeValue (r);
            q = props.fullRange.snapToLegalValue (std::isnan (q) ? r : q);
            if (vo->isInteger)
            {
                // Whole numbers truncate toward zero; a value within float error of a whole
                // number (3 through a skewed range comes back as 2.9999) is that number.
                const float nearest = std::round (q);
                q = std::abs (q - nearest) < 1.0e-3f ? nearest : std::trunc (q);
            }
            n = convertTo0to1 (q);
            // A whole number is stored as itself, not as what its normalised position maps
            // back to. That mapping may land a float step beyond an end of the current range
            // (15 of 0..100 comes back as 15.000001): it stays inside the range q is in.
            float stored = q;
            if (! vo->isInteger)
            {
                const auto& current = props.currentRange;
                stored = fullRangeValueFor (n);
                if (q >= current.start && q <= current.end)
                    stored = juce::jlimit (current.start, current.end, stored);
            }
            lastConsistentValue.store (MidiLearner::inverted ? 1.0f - n : n, std::memory_order_relaxed);

            automating = isAutomating();
            modulating = ! automating && isModulating();
            if (! automating && ! modulating)
                changed = vo->storeValue (stored); // compares and flushes tiny values
        }
    }
    if (! consistent)
    {
        holdBack (normalised, notify);
        return;
    }

    if (automating)
    {
        if (automator->baseValue.load() != n)
            automator->baseValue.exchange (n);
    }
    else if (modulating)
    {
        storeModBase (n);
    }
    else if (changed)
    {
        vo->announceValueChange(); // stamps, tells listeners
    }

    writeStateNodeFromAnyThread();

    if (notify)
    {
        if (! automating)
            notifyHost();
        sendChangeMessageFromAnyThread();
    }
}

void MidiParam::holdBack (float normalised, bool notify) noexcept
{
    if (notify)
        heldBackNotify.store (true);
    heldBackValue.store (normalised);
    auto* vo = valueObject.get();
    // The writer may have ended between the check and the note: then it is applied here.
    if (vo != nullptr && ! vo->noteValueHeldBack())
        applyHeldBackValue();
}

void MidiParam::applyHeldBackValue()
{
    const float x = heldBackValue.exchange (std::numeric_limits<float>::quiet_NaN());
    if (! std::isnan (x))
        updateValue (x, heldBackNotify.exchange (false), 0.0);
}

void MidiParam::writeStateNodeFromAnyThread()
{
    // The state node is a ValueTree: written on the message thread only. Off it, an atomic flag
    // asks once for the write, which then takes the value in force.
    if (onMessageThread())
    {
        stateWritePending = false;
        takeHandedOverStateNode(); // a load's node first: the value written now is newer
        paramState.setProperty (valueKey(), (double) getValue(), nullptr);
        return;
    }

    if (! stateWritePending.exchange (true))
        if (! postToMessageThread (mailWriteState))
            stateWritePending = false;
}

void MidiParam::adoptStateNode (juce::ValueTree fresh)
{
    if (onMessageThread())
    {
        delete handedOverState.exchange (nullptr);
        takeContents (paramState, fresh);
        return;
    }

    // The node goes over whole: the message thread owns it from the exchange that takes it.
    // One not taken yet was never seen there and goes here.
    delete handedOverState.exchange (new juce::ValueTree (std::move (fresh)));
    postToMessageThread (mailAdoptState); // when the queue is full, the next write takes it
}

void MidiParam::takeHandedOverStateNode()
{
    if (std::unique_ptr<juce::ValueTree> fresh { handedOverState.exchange (nullptr) })
        takeContents (paramState, *fresh);
}


void MidiParam::setValue (float newValue)
{
    if (hostWritesHeld.load (std::memory_order_relaxed))
        return;
    // A host that writes back the value it read, carried through its own number on the range
    // declared to it (LV2 hosts), brings it back within float rounding: that is no change.
    constexpr float hostRounding = 1.0e-6f;
    if (std::abs (newValue - getValue()) > hostRounding)
        updateValue (newValue, false, 0.0);
}

float MidiParam::getValue() const
{
    float x;
    if (isAutomating())
        x = automator->baseValue.load();
    else if (isModulating())
        x = modBase.load();
    else if (auto* vo = valueObject.get(); vo == nullptr)
        x = 0.0f;
    else
    {
        const ParameterValueObject::RangeRead read (*vo);
        if (read.isConsistent())
        {
            x = convertTo0to1 (vo->getValue());
            lastConsistentValue.store (x, std::memory_order_relaxed);
        }
        else
        {
            x = lastConsistentValue.load (std::memory_order_relaxed);
        }
    }

    return MidiLearner::inverted ? 1.0f - x : x;
}

float MidiParam::getAutomationBaseValue() const
{
    return isAutomating() ? automator->baseValue.load() : getValue();
}

void MidiParam::notifyHost()
{
    // One notification per parameter waits at a time: it reads the value when it runs, so a
    // second request before then would only repeat it (and, arriving after a save, would mark
    // a just-saved preset as changed again).
    if (hostReportsHeld)
        return;
    if (hostNotifyPending.exchange (true))
        return;

    if (onMessageThread())
    {
        juce::WeakReference<MailboxClient> weak (selfReference());
        const bool posted = juce::MessageManager::callAsync ([weak] {
            if (auto* client = weak.get())
            {
                auto* p = static_cast<MidiParam*> (client);
                p->hostNotifyPending = false;
                p->sendValueChangedMessageToListeners (p->getValue());
            }
        });
        if (! posted)
            hostNotifyPending = false;
        return;
    }

    // Off the message thread the request waits in the mailbox.
    if (! postToMessageThread (mailHostNotify))
        hostNotifyPending = false;
}

void MidiParam::setEnabled (bool on)
{
    if (! onMessageThread())
    {
        // A juce::Value tells its listeners through a posted message: set it there.
        postToMessageThread (on ? mailEnable : mailDisable);
        return;
    }

    if (valueObject != nullptr)
        valueObject->enabled = on;
    sendChangeMessageFromAnyThread();
}

bool MidiParam::isEnabled() const
{
    if (valueObject == nullptr)
        return false;
    return (bool) valueObject->enabled.getValue() || (bool) valueObject->gesture.getValue();
}

//==============================================================================
void MidiParam::startGesture()
{
    if (! onMessageThread())
    {
        postToMessageThread (mailStartGesture);
        return;
    }

    if (valueObject == nullptr || (bool) valueObject->gesture.getValue())
        return;

    if (! DawSupportsSyncAutomation.load() && isRegistered())
        beginChangeGesture();
    valueObject->gesture = true;
}

void MidiParam::endGesture()
{
    if (! onMessageThread())
    {
        postToMessageThread (mailEndGesture);
        return;
    }

    if (valueObject == nullptr || ! (bool) valueObject->gesture.getValue())
        return;

    if (! DawSupportsSyncAutomation.load() && isRegistered())
        endChangeGesture();
    valueObject->gesture = false;
}

void MidiParam::valueChanged (juce::Value& v)
{
    if (valueObject == nullptr)
        return;

    if (v.refersToSameSourceAs (valueObject->gesture))
    {
        if (isRegistered() && DawSupportsSyncAutomation.load())
        {
            juce::WeakReference<MailboxClient> weak (selfReference());
            juce::MessageManager::callAsync ([weak] {
                if (auto* client = weak.get())
                    static_cast<MidiParam*> (client)->syncGestureChanged();
            });
        }
    }
    else if (v.refersToSameSourceAs (valueObject->enabled))
    {
        sendChangeMessageFromAnyThread();
    }
}

void MidiParam::syncGestureChanged()
{
    if (valueObject == nullptr)
        return;

    if ((bool) valueObject->gesture.getValue())
    {
        stopTimer();
        if (! syncGestureOpen)
        {
            syncGestureOpen = true;
            beginChangeGesture();
        }
    }
    else
    {
        startTimer (10); // restarts the count when already running
    }
}

void MidiParam::timerCallback()
{
    const juce::uint32 now = ParameterValueObject::millisecondCounter();
    if ((juce::uint32) (now - lastChangeMs.load()) >= 100u)
    {
        stopTimer();
        if (syncGestureOpen)
        {
            syncGestureOpen = false;
            endChangeGesture();
        }
    }
}

void MidiParam::handleMailboxEntry (int kind)
{
    switch (kind)
    {
        case mailHostNotify:
            hostNotifyPending = false;
            sendValueChangedMessageToListeners (getValue());
            break;
        case mailStartGesture: startGesture(); break;
        case mailEndGesture: endGesture(); break;
        case mailWriteState: writeStateNodeFromAnyThread(); break;
        case mailAdoptState: takeHandedOverStateNode(); break;
        case mailEnable: setEnabled (true); break;
        case mailDisable: setEnabled (false); break;
        default: MidiLearner::handleMailboxEntry (kind); break;
    }
}

void MidiParam::PVO_Changed (ParameterValueObject& v)
{
    if (&v != valueObject.get())
        return;
    applyHeldBackValue(); // a writer of the ranges has ended
    if (isRegistered())
        notifyHost();
    sendChangeMessageFromAnyThread();
}

//==============================================================================
void MidiParam::onMidiMatched (float value, double time)
{
    if (value == 0.0f)
    {
        if (midiMode == 1)
            return;
        if (midiMode == 2 && anyMappingAtOne())
            return;
    }
    else if (midiMode == 1)
    {
        value = (valueObject == nullptr || valueObject->getValue() < 0.5f) ? 1.0f : 0.0f;
    }

    startGesture();
    updateValue (value, true, time);
    endGesture();
}

int MidiParam::getMidiValue()
{
    const float v = valueObject != nullptr ? valueObject->getValue() : 0.0f;
    return (int) (convertTo0to1 (v) * 127.0f);
}

//==============================================================================
juce::String MidiParam::getName (int) const
{
    return MidiLearner::name.isEmpty() ? juce::String ("none") : MidiLearner::name;
}

float MidiParam::getDefaultValue() const
{
    const float own = hostDefault.load();
    if (own >= 0.0f)
        return own;
    return valueObject != nullptr ? valueObject->getDefaultValue() : 0.0f;
}

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    // Host formats call this on their audio thread: once declared it reads only this object.
    if (hostRangeDeclared.load (std::memory_order_acquire))
        return hostRange;
    return getValueRange();
}

const juce::NormalisableRange<float>& MidiParam::getValueRange() const noexcept
{
    return valueObject != nullptr ? valueObject->getFullRange() : fallbackRange();
}

float MidiParam::convertTo0to1 (float v) const noexcept
{
    const auto& range = getValueRange();
    return range.convertTo0to1 (range.snapToLegalValue (v));
}

float MidiParam::convertFrom0to1 (float normalised) const noexcept
{
    const auto& range = getValueRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

void MidiParam::declareHostRange() noexcept
{
    if (hostRangeDeclared.load (std::memory_order_acquire))
        return;
    hostRange = getValueRange();
    hostRangeDeclared.store (true, std::memory_order_release);
}

float MidiParam::getValueForText (const juce::String& text) const
{
    // Hosts expect a normalised value: the number is taken in the parameter's units.
    const float number = text.trimStart().getFloatValue();
    if (! std::isfinite (number))
        return getValue();
    return convertTo0to1 (number);
}

juce::String MidiParam::getLabel() const
{
    const handover::ReadScope scope;
    auto* vo = valueObject.get();
    if (vo == nullptr)
        return {};
    const ParameterValueObject::RangeRead read (*vo);
    return read.isConsistent() ? vo->units : juce::String();
}

bool MidiParam::isBoolean() const
{
    if (valueObject == nullptr)
        return false;
    const auto& full = valueObject->getFullRange();
    return full.start == 0.0f && full.end == 1.0f && valueObject->isInteger;
}

juce::String MidiParam::getCurrentValueAsText() const
{
    return juce::String (getCurrentValue(), 2);
}

juce::String MidiParam::getText (float normalisedValue, int) const
{
    return juce::String (convertFrom0to1 (normalisedValue), 0);
}

//==============================================================================
void MidiParam::setRange (float min, float max)
{
    auto* vo = valueObject.get();
    if (vo == nullptr)
        return;

    {
        const ParameterValueObject::RangeWrite write (*vo);
        auto& props = vo->getActiveProps();
        auto& full = props.fullRange;
        auto& current = props.currentRange;

        if (current.start == min && current.end == max)
            return;

        if ((full.start == 0.0f && full.end == 1.0f) || full.start > min || full.end < max)
        {
            full.start = min;
            full.end = max;
        }

        current.start = min;
        current.end = max;
    }

    const float v = vo->getValue();
    const float limited = v < min ? min : (v > max ? max : v);
    if (limited != v)
        vo->setValue (limited);

    sendChangeMessageFromAnyThread();
}

void MidiParam::setUnits (const juce::String& u)
{
    auto* vo = valueObject.get();
    if (vo == nullptr || u == vo->units)
        return;
    if (u == "meas" && ! vo->beatProps.isSet)
        return;
    vo->setUnits (u);
}

void MidiParam::setQProps (QuantizeType type, juce::NormalisableRange<float> range, int keySelectable, bool unused)
{
    if (valueObject != nullptr)
        valueObject->setQProps (type, range, keySelectable, unused);
}

void MidiParam::setQKey (int key)
{
    if (valueObject != nullptr)
        valueObject->setQKey (key);
}

//==============================================================================
void MidiParam::applyModulatedValue()
{
    const float base = modBase.load();
    auto* vo = valueObject.get();
    if (base == -1.0f || vo == nullptr)
        return;
    bool changed;
    {
        // Stored inside the span, like a host value (see updateValue).
        const ParameterValueObject::RangeRead read (*vo);
        if (! read.isConsistent())
            return; // the ranges are changing: the next step applies it
        changed = vo->storeValue (fullRangeValueFor (juce::jlimit (0.0f, 1.0f, base + modRamp.getCurrentValue())));
    }
    if (changed && ! quietModulation)
        vo->announceValueChange();
}

void MidiParam::setMod (float amount)
{
    if (! std::isfinite (amount) || amount < 0.0001f)
        amount = 0.0f;

    const juce::SpinLock::ScopedTryLockType lock (modLock);
    if (! lock.isLocked())
        return; // a scene is ending the modulation right now; the next block sets it again

    modEnding = false;
    const float target = amount * modDepth;

    if (! isModulating())
    {
        // The base is the stored (uninverted) position, so the value does not jump when an
        // inverted parameter starts to be modulated.
        const float host = getValue();
        storeModBase (MidiLearner::inverted ? 1.0f - host : host);
        modRamp.setCurrentAndTargetValue (target);
    }
    else
    {
        modRampLength = (int) std::floor (getSampleRate() * 0.05);
        modRamp.setCurrentAndTargetValue (modRamp.getTargetValue());
        if (! approximatelyEqualFloats (target, modRamp.getTargetValue()))
        {
            if (modRampLength <= 0)
            {
                modRamp.setCurrentAndTargetValue (target);
            }
            else
            {
                modRamp.reset (modRampLength);
                modRamp.setTargetValue (target);
            }
        }
    }

    applyModulatedValue();
    if (! quietModulation)
        sendChangeMessageFromAnyThread();
}

void MidiParam::endMod (bool ramp)
{
    const juce::SpinLock::ScopedLockType lock (modLock);

    if (! isModulating())
        return;

    if (valueObject != nullptr)
        valueObject->setValue (fullRangeValueFor (modBase.load()));

    modEnding = true;

    if (ramp)
    {
        if (! approximatelyEqualFloats (0.0f, modRamp.getTargetValue()))
        {
            if (modRampLength <= 0)
            {
                modRamp.setCurrentAndTargetValue (0.0f);
            }
            else
            {
                modRamp.reset (modRampLength);
                modRamp.setTargetValue (0.0f);
            }
        }
    }
    else
    {
        storeModBase (-1.0f);
        modRamp.setCurrentAndTargetValue (0.0f);
    }

    sendChangeMessageFromAnyThread();
}

void MidiParam::advanceModRamp (int numSamples)
{
    // The ramp only moves while a base is held: every writer that lets the base go (endMod
    // without a ramp, this step once the ramp has ended) leaves the ramp at rest, and a ramp
    // starts only while a base is held (setMod, endMod with a ramp). So without a base the step
    // below would find nothing to do: it is skipped before the lock, which every parameter of
    // every effect would otherwise take once a block. A base that another thread sets meanwhile
    // is applied by that thread itself and stepped from the next block on, as when the lock is
    // busy.
    if (! isModulating())
        return;

    const juce::SpinLock::ScopedTryLockType lock (modLock);
    if (! lock.isLocked())
        return;

    if (! isModulating() && ! modRamp.isSmoothing())
        return;

    modRamp.skip (numSamples);
    applyModulatedValue();

    if (modEnding.load() && ! modRamp.isSmoothing())
        storeModBase (-1.0f);
}

void MidiParam::storeModBase (float normalised) noexcept
{
    modBase.store (normalised);
    auto* vo = valueObject.get();
    if (vo == nullptr)
        return;
    if (normalised == -1.0f)
    {
        vo->modulationBase.store (std::numeric_limits<float>::quiet_NaN());
        return;
    }
    const ParameterValueObject::RangeRead read (*vo);
    if (read.isConsistent())
        vo->modulationBase.store (fullRangeValueFor (normalised));
}
