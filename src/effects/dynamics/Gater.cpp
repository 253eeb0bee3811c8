#include "effects/dynamics/Gater.h"

#include "ui/KV_Slider.h"

#include <cmath>

GaterProcessor::GaterProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;

    // Fully wet, set once here (not at every block, which would notify the host each time).
    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue (1.0f, true, 0.0);

    params.add (new MidiParam (envelope.attackParam));
    params.add (new MidiParam (envelope.releaseParam));
    envelope.useDecay = false;
    envelope.sendChangeMessage();

    for (auto* p : params)
        p->addListener (this);

    initParams();
}

GaterProcessor::~GaterProcessor()
{
    for (auto* p : params)
        p->removeListener (this);
}

juce::Component* GaterProcessor::createNativeUI()
{
    return new GaterMachineUI (this);
}

void GaterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr && newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
}

void GaterProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    node.prepareNode (sampleRate, blockSize);
    envelope.setSampleRate ((int) sampleRate);
}

void GaterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();

    // The position of the transport the gate runs on (0 without one; nothing here divides by
    // the tempo).
    const double p = ProbabilitySequencer::quarterNotesOf (getTransport().position);
    const int step = ProbabilitySequencer::stepAt (p);
    const int previous = ProbabilitySequencer::stepAt ((double) lastPosition);

    if (step != previous)
    {
        if (sequencer.roll (step))
        {
            sequencer.currentStep = step;
            envelope.triggerAttack();
        }
        else
        {
            envelope.triggerRelease();
        }
    }
    lastPosition = (float) p;

    const float level = envelope.getValueAfter (n);

    // The level is the gate's gain: 1 passes the block at unity (the volume makes up for the
    // node's -3 dB centre pan law), lower levels fall to the node's floor of -80 dB. Written
    // without notifications.
    const float db = level > 0.0f ? juce::jlimit (-80.0f, 6.0f, 20.0f * std::log10 (level) + 3.0f) : -80.0f;
    node.volumeParam->getValueObject()->setValueWithoutNotifying (db);
    node.calculateCurrentVolume();
    node.applyCurrentVolumeTo (buffer);
}

//==============================================================================
GaterMachineUI::GaterMachineUI (GaterProcessor* p)
    : processor (p), sequenceView (&p->sequencer)
{
    setTooltip ("Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");
    addAndMakeVisible (sequenceView);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        auto* knob = knobs.add (new KV_Slider (processor->param (i)));
        addAndMakeVisible (knob);
    }
    setSize (250, 200);
}

GaterMachineUI::~GaterMachineUI()
{
    while (! knobs.isEmpty())
        knobs.removeLast();
}

void GaterMachineUI::resized()
{
    const int w = getWidth(), h = getHeight();
    sequenceView.setBounds (0, 0, w, h / 2);
    const int bottom = sequenceView.getBottom();
    // Squares in the space under the step editor, 5 pixels below it and ending at the
    // editor's bottom.
    const int s = h - bottom;
    const int side = juce::jmax (0, s - 5);
    if (knobs.size() > 0)
        knobs[0]->setBounds (0, bottom + 5, side, side);
    if (knobs.size() > 1)
        knobs[1]->setBounds (s, bottom + 5, side, side);
}
