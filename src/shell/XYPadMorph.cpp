// The XY morph: control points driving slot parameters, and the processor's reactions to its
// own parameters (Engage switching live slots, the pad moving held control values).
#include "shell/XYPad.h"

#include "shell/EffectHost.h"
#include "shell/PluginEffects.h"

namespace
{
bool inGesture (const MidiParam& p)
{
    return p.valueObject != nullptr && (bool) p.valueObject->gesture.getValue();
}
} // namespace

float BrimvaleProcessor::calculate_CP_Value (int point)
{
    auto* record = controlPoints[point];
    auto* control = getControlParameter (point + firstControlIndex);
    auto* x = getControlParameter (xIndex);
    auto* y = getControlParameter (yIndex);
    if (record == nullptr || control == nullptr || control->valueObject == nullptr || x == nullptr || y == nullptr)
        return 0.0f;

    const float v = pointInfluence (*record, x->getValue(), 1.0f - y->getValue());
    auto& vo = *control->valueObject;
    // While an editor or a load changes the control's range, the control stays where it is.
    const ParameterValueObject::RangeRead read (vo);
    if (! read.isConsistent())
        return control->getValue();
    return sweepAcrossCurrentRange (v, vo.getActiveProps());
}

void BrimvaleProcessor::linkControlToParam (Parameter parameter, int index)
{
    if (index == -1)
        return;

    auto* point = controlPoints[(int) parameter - firstControlIndex];
    auto* control = getControlParameter ((int) parameter);
    if (point == nullptr || control == nullptr)
        return;

    point->paramIndex = index;
    if (control->valueObject != nullptr)
        control->valueObject->colour = juce::Colours::white;

    auto& host = chain();
    if (point->plugIndex < 0 || point->plugIndex >= host.slots.size())
        return;
    auto* slot = host.slots.getObjectPointer (point->plugIndex);
    if (slot == nullptr || slot->effect == nullptr || index < 0 || index >= slot->effect->getNumParams())
        return;

    auto* target = slot->effect->getControlParameter (index);
    if (target == nullptr || control->valueObject == target->valueObject)
        return;

    // The control keeps its own name: hosts list and automate it as "Control <n>" whatever
    // slot parameter it drives at the moment.
    const float before = control->getValue();
    control->linkToParam (target, false);

    // Hosts hold the value they were last told: a control that takes another value with the
    // parameter it now drives tells them.
    if (control->getValue() != before && control->isRegistered())
        control->notifyHost();
}

//==============================================================================
void BrimvaleProcessor::parameterValueChanged (int index, float value)
{
    if (isShuttingDown() || isLoading() || isSaving() || index == -1)
        return;

    InternalPlugin::parameterValueChanged (index, value); // marks the preset changed

    // Engage and Rec Auto react to changes only: the host's echo of a value that a state
    // load has just restored, or a value set again unchanged, changes nothing.
    switch (index)
    {
        case engageIndex:
        {
            const float now = getControlParameter (engageIndex)->getValue();
            if (now != lastEngage.exchange (now))
                reactFromAnyThread (mailEngageChanged);
            break;
        }
        case xIndex:
        case yIndex:
            reactFromAnyThread (mailPadMoved);
            break;
        case recAutoIndex:
        {
            const float now = getControlParameter (recAutoIndex)->getValue();
            if (now == 0.0f && lastRecAuto.exchange (now) != 0.0f)
                if (auto* engage = getControlParameter (engageIndex))
                    engage->updateValue (0.0f, true, 0.0);
            lastRecAuto = now;
            break;
        }
        default: break;
    }
}

void BrimvaleProcessor::reactFromAnyThread (RackMail kind)
{
    if (MessageThreadMailbox::isMessageThread())
    {
        handleMailboxEntry (kind);
        return;
    }

    auto& pending = kind == mailEngageChanged ? engageReactionPending : padReactionPending;
    if (! pending.exchange (true))
        if (! postToMessageThread (kind))
            pending = false;
}

void BrimvaleProcessor::handleMailboxEntry (int kind)
{
    switch (kind)
    {
        case mailEngageChanged:
            engageReactionPending = false;
            // The value in force when the reaction runs: a later change waits behind this one.
            engageChanged (lastEngage.load());
            break;
        case mailPadMoved:
            padReactionPending = false;
            padMoved();
            break;
        default:
            InternalPlugin::handleMailboxEntry (kind);
            break;
    }
}

void BrimvaleProcessor::engageChanged (float value)
{
    if (getExistingEffectsHost() == nullptr)
        return;

    for (auto* slot : getExistingEffectsHost()->slots)
    {
        if (slot == nullptr || slot->effect == nullptr)
            continue;
        auto& node = *slot->effect;
        if (valueOf (node.liveParam) == 0.0f)
            continue;

        if (value == 1.0f)
        {
            node.enabledParam.startGesture();
            if (node.enabledParam.getValue() != 1.0f)
                node.enabledParam.updateValue (1.0f, true, 0.0);
            setControlGestures (true, true);
        }
        else
        {
            if (node.enabledParam.getValue() != value)
                node.enabledParam.updateValue (value, true, 0.0);
            setControlGestures (false, true);
            if (value == 0.0f)
                node.enabledParam.endGesture();
        }
    }
}

void BrimvaleProcessor::padMoved()
{
    auto* rec = getControlParameter (recAutoIndex);
    if (rec == nullptr || valueOf (*rec) > 0.0f)
        return;

    for (int i = 0; i < numControlPoints; ++i)
    {
        auto* point = controlPoints[i];
        auto* control = getControlParameter (i + firstControlIndex);
        if (point == nullptr || control == nullptr || ! point->enabled)
            continue;
        const float v = calculate_CP_Value (i);
        if (inGesture (*control))
            control->updateValue (v, true, 0.0);
    }
}

void BrimvaleProcessor::setControlGestures (bool starting, bool enabledPointsOnly)
{
    for (int i = 0; i < numControlPoints; ++i)
    {
        auto* point = controlPoints[i];
        auto* control = getControlParameter (i + firstControlIndex);
        if (point == nullptr || control == nullptr || (enabledPointsOnly && ! point->enabled))
            continue;
        if (starting)
            control->startGesture();
        else
            control->endGesture();
    }
}

void BrimvaleProcessor::parameterGestureChanged (int index, bool starting)
{
    if (isShuttingDown() || isLoading() || isSaving())
        return;

    InternalPlugin::parameterGestureChanged (index, starting);

    if (index != xIndex && index != yIndex)
        return;
    auto* rec = getControlParameter (recAutoIndex);
    if (rec == nullptr || valueOf (*rec) > 0.0f)
        return;
    setControlGestures (starting, false);
}
