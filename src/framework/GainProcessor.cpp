#include "framework/GainProcessor.h"

#include <cmath>

GainProcessor::GainProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    previousGain = 0.0;
    pluginType = 40;

    auto* gain = new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f));
    params.add (gain);
    gain->setUnits ("dB");
    gain->setRange (-100.0f, 24.0f);
    // 0 dB at the centre of the knob's travel.
    gain->valueObject->getFullRange().setSkewForCentre (0.0f);
    // The host resets the knob to 0 dB: the default is the normalised position of 0 dB on
    // the skewed range (0.5), not its proportion of the unskewed range.
    gain->valueObject->getDefaultProps().defaultValue = gain->getValueRange().convertTo0to1 (0.0f);
    // Registered by the factory's initParams.
}

double GainProcessor::targetGainFor (float decibels)
{
    if (decibels > -100.0f)
        return std::pow (10.0, 0.05 * (double) decibels);
    return 0.0; // also for a value that is not a number
}

void GainProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    auto* gain = getControlParameter (0);
    const double target = targetGainFor (gain != nullptr ? valueOf (*gain) : 0.0f);
    const int n = buffer.getNumSamples();

    if (n > 0)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.applyGainRamp (c, 0, n, (float) previousGain, (float) target);

    previousGain = target;
}

juce::Component* GainProcessor::createNativeUI()
{
    return new GainUI (*this);
}

//==============================================================================
GainUI::GainUI (GainProcessor& p)
    : processor (p)
{
    for (int i = 0; i < processor.getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new KV_Slider (processor.getControlParameter (i)));
        slider->style = 7;
        addAndMakeVisible (slider);
    }
    setSize (150, 150);
}

GainUI::~GainUI()
{
    for (int i = sliders.size(); --i >= 0;)
        sliders.remove (i);
}

void GainUI::resized()
{
    if (auto* first = sliders.getFirst())
    {
        first->setVisible (true);
        first->setBounds ((int) (getWidth() / 2 - 30), (int) (getHeight() / 2 - 30), 60, 60);
    }
}
