/*
 * Runs an envelope follower and a filter as one effect. For each block the follower measures the
 * input, the level is pushed into four parameters as modulation and into the filter's cutoff
 * offset, and only then does the filter process the buffer. The parameter list is built from the
 * parameters of both embedded effects plus five amounts, and its order must match ParameterIndex.
 * A change of mode takes effect in the envelope at once, while names and enabled states wait for
 * the message thread.
 */
#include "effects/filters/DezEri.h"
#include "params/ParameterSetup.h"

#include "effects/filters/DezEriUI.h"
#include "params/MessageThreadMailbox.h"

#include <cmath>

namespace
{
using param_setup::setSkew;
using param_setup::setValueInUnits;

/** The amounts, by index from Mix Mod on, with their values at construction (normalised). */
const struct
{
    const char* id;
    // On the -100 to 100 scale 0.75 is +50 % and 0.5 is 0 %, so a new instance moves only the mix
    // and the cutoff.
    float value;
} amounts[] = {
    { "Mix Mod", 0.75f },
    { "Freq Mod", 0.75f },
    { "Res Mod", 0.5f },
    { "LFO F Mod", 0.5f },
    { "LFO Amp Mod", 0.5f },
};
} // namespace

DezEriProcessor::DezEriProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    if (enabledParam.getCurrentValue() != 0.0f)
        enabledParam.updateValue (0.0f, true, 0);
    if (follower.enabledParam.getCurrentValue() != 1.0f)
        follower.enabledParam.updateValue (1.0f, false, 0);
    if (autoFilter.enabledParam.getCurrentValue() != 1.0f)
        autoFilter.enabledParam.updateValue (1.0f, false, 0);
    follower.setLoadDefaultPreset (false);
    autoFilter.setLoadDefaultPreset (false);
    autoFilter.followsValuesOnAudioThread = true;

    mixParam.linkToParam (&autoFilter.mixParam, false);

    createParameters();

    // Listening starts after createParameters, so the values written there do not reach
    // parameterValueChanged. That is why showMode and the envelope's message are called by hand
    // below.
    for (auto* p : params)
        p->addListener (this);

    showMode();
    follower.envelope.sendChangeMessage();
    // This buffer is handed to the filter in each block and stays empty.
    noMidi.ensureSize (16);

    initParams();
}

DezEriProcessor::~DezEriProcessor()
{
    for (auto* p : params)
        p->removeListener (this);
}

void DezEriProcessor::createParameters()
{
    // The order of the add calls defines the indices: each one must land on its place in
    // ParameterIndex, because the rest of the class looks parameters up by number.
    auto* mix = new MidiParam (mixParam);
    params.add (mix);
    if (mix->getCurrentValue() != 100.0f)
        mix->updateValue (mix->convertTo0to1 (100.0f), true, 0);

    auto* mode = new MidiParam (*follower.param (EnvFollowerProcessor::modeIndex));
    mode->isTwoWaySwitch = true;
    mode->midiMode = 1;
    mode->getValueObject()->colour = juce::Colours::green;
    params.add (mode);

    // Must add exactly seven parameters, indices 2 to 8, in the order of ParameterIndex. One more
    // or fewer in the follower would shift each amount and filter parameter after them.
    for (int i = EnvFollowerProcessor::thresholdIndex; i < EnvFollowerProcessor::numParameters; ++i)
        params.add (new MidiParam (*follower.param (i)));

    for (const auto& a : amounts)
    {
        auto* p = new MidiParam (a.id, juce::NormalisableRange<float> (-100.0f, 100.0f));
        p->setRange (-100.0f, 100.0f);
        p->setUnits ("%");
        // The default is normalised, so 0.5 means 0 %, also for the two amounts that start at +50
        // %.
        p->getValueObject()->getDefaultProps().defaultValue = 0.5f;
        if (p->getValue() != a.value)
            p->updateValue (a.value, true, 0);
        params.add (p);
    }

    // The filter's parameters 2 to 7 become 14 to 19 here. The names given set apart those that
    // would be unclear in the combined list.
    params.add (new MidiParam ("Base", *autoFilter.getControlParameter (2)));
    params.add (new MidiParam (*autoFilter.getControlParameter (3)));
    params.add (new MidiParam ("Freq", *autoFilter.getControlParameter (4)));
    params.add (new MidiParam ("Amp", *autoFilter.getControlParameter (5)));
    params.add (new MidiParam ("Skew", *autoFilter.getControlParameter (6)));
    params.add (new MidiParam ("Phase", *autoFilter.getControlParameter (7)));

    // The four targets move every block: without notifications (see the class comment).
    for (int i : { (int) mixIndex, (int) resIndex, (int) lfoFreqIndex, (int) lfoAmpIndex })
        params[i]->quietModulation = true;
}

juce::Component* DezEriProcessor::createNativeUI()
{
    return new DezEriUI (this);
}

//==============================================================================
void DezEriProcessor::showMode()
{
    auto* mode = params[modeIndex];
    const bool trigger = mode->getCurrentValue() != 0.0f;
    mode->setName (trigger ? "Trigger Mode" : "Track Mode");
    params[decayIndex]->setEnabled (trigger);
    params[sustainIndex]->setEnabled (trigger);
    follower.envelope.useDecay = trigger;
}

// Can be called on whichever thread changed the value, so only the envelope's flag is written
// directly; the rest depends on the thread check.
void DezEriProcessor::parameterValueChanged (int index, float newValue)
{
    if (index == modeIndex)
    {
        // The envelope switches at once; names and switches are written on the message thread.
        follower.envelope.useDecay = newValue != 0.0f;
        if (MessageThreadMailbox::isMessageThread())
        {
            showMode();
            follower.envelope.sendChangeMessage();
        }
        else
        {
            // The entry carries no value. showMode reads the parameter when the entry is handled,
            // so after two quick switches the display shows the latest mode.
            postToMessageThread (mailModeChanged);
        }
    }
    changeMessageFromAnyThread();
}

void DezEriProcessor::handleMailboxEntry (int kind)
{
    if (kind == mailModeChanged)
    {
        showMode();
        follower.envelope.sendChangeMessage();
        return;
    }
    // Kinds this class does not know belong to the base class and would be lost without this call.
    InternalPlugin::handleMailboxEntry (kind);
}

//==============================================================================
void DezEriProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so this effect and the embedded two keep the one they had.
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    follower.setPlayHead (newPlayHead);
    autoFilter.setPlayHead (newPlayHead);
}

void DezEriProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    follower.prepareToPlay (sampleRate, blockSize);
    autoFilter.prepareToPlay (sampleRate, blockSize);
}

void DezEriProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (getSampleRate() == 0.0 || buffer.getNumSamples() == 0)
        return;

    // The follower only reads the block.
    follower.followBlock (buffer);
    // The mean of both channels' levels: 0.8 and 0.4 give 0.6.
    const float e = 0.5f * (std::abs (follower.envelopeOut[0]) + std::abs (follower.envelopeOut[1]));
    // Relaxed order is enough, since readers take this single number and rely on no other data
    // written with it.
    envelopeLevel.store (e, std::memory_order_relaxed);

    const auto push = [this, e] (int target, int amount) {
        auto* p = params[target];
        // An amount of -50 % becomes -0.5. With e = 0.6 the target moves by -0.3 of its normalised
        // range, for example from 0.7 to 0.4.
        p->modDepth = valueOf (*params[amount]) / 100.0f;
        p->setMod (e);
    };
    // These are the four targets given quietModulation in createParameters. A target added here
    // needs it too, or it would send notifications from the audio thread.
    push (mixIndex, mixModIndex);
    push (resIndex, resModIndex);
    push (lfoFreqIndex, lfoFreqModIndex);
    push (lfoAmpIndex, lfoAmpModIndex);

    // The parameters' MIDI, automation and ramps ran once already, in the framework's wrapper.
    const float f = valueOf (*params[freqModIndex]) / 100.0f * e;
    // Offsets too small to matter become exactly zero. With Freq Mod at 50 % and e = 0.6, f is 0.3
    // and the filter receives 0.6.
    autoFilter.externalMod = std::abs (f) < 1.0e-5f ? 0.0f : 2.0f * f;

    // Comes last, so the filter works with the values pushed for this same block, and the follower
    // has already read the input before it is filtered.
    autoFilter.processEmbedded (buffer, noMidi);
}

//==============================================================================
void DezEriProcessor::forceRanges()
{
    auto* freqMod = params[freqModIndex];
    freqMod->setRange (-100.0f, 100.0f);

    auto* threshold = params[thresholdIndex];
    threshold->setUnits ("dB");
    threshold->setRange (-100.0f, -6.0f);
    // Puts -40 dB at the middle of the control: it lies 60 dB above the bottom of a 94 dB range,
    // and 60/94 raised to this skew, about 1.54, is 0.5.
    setSkew (*threshold, (float) (std::log (0.5) / std::log (60.0 / 94.0)));
}

void DezEriProcessor::saveScene (juce::ValueTree tree)
{
    for (auto* effect : { static_cast<InternalPlugin*> (&autoFilter), static_cast<InternalPlugin*> (&follower) })
    {
        // An earlier state of the same effect is removed first, so saving again into a tree does
        // not leave two children with one name. The tree is passed by value, but ValueTree copies
        // share their data, so the caller sees the change.
        auto old = tree.getChildWithName (effect->getPlugID());
        if (old.isValid())
            tree.removeChild (old, nullptr);
    }
    autoFilter.saveToTree (tree);
    follower.saveToTree (tree);
}

void DezEriProcessor::loadScene (juce::ValueTree tree)
{
    autoFilter.loadFromTree (tree);
    follower.loadFromTree (tree);
    // The range has to be in place before -40 dB is written below, because the conversion to a
    // normalised value depends on it.
    forceRanges();

    // A scene without the follower's threshold starts at -40 dB. One with it keeps the value
    // this load has just restored (the same the follower will apply on its own load-save thread
    // later): a host never reads -40 dB in between.
    auto* threshold = params[thresholdIndex];
    // If the follower's child is missing, the lookup yields an invalid tree without properties, so
    // such a scene also starts at -40 dB.
    const auto stored = tree.getChildWithName (follower.getPlugID()).getChildWithName (threshold->id);
    if (! stored.hasProperty ("value"))
        setValueInUnits (*threshold, -40.0f);
    changeMessageFromAnyThread();
}
