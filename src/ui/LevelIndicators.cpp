/*
 * Draws two decibel bars with sinking markers from a pair of linear levels read afresh at each
 * paint. The constructors choose where the levels come from, and a 40 ms timer asks for the
 * repaints. While the meter is enabled, a paint also moves each marker one step, so the markers
 * sink by the number of paints and not by a clock. The gradient built in resized colours both bars
 * and markers.
 */
#include "ui/LevelIndicators.h"

#include "params/MidiParam.h"
#include "ui/AudioNode.h"
#include "ui/KV_Slider.h"

#include <cmath>

AudioLevelIndicator::AudioLevelIndicator (AudioNode* node, juce::String name, bool output)
{
    // The name is set first because addSliderParam copies it onto the slider.
    setName (name);
    sharedLevels = output ? &node->outputRms : &node->inputRms;

    addSliderParam (node->volumeParam.get(), true);

    leftHold = rightHold = 0.0f;
    setWantsKeyboardFocus (false);
    startTimer (40);
}

AudioLevelIndicator::AudioLevelIndicator (const ChannelLevels& levels)
    : sharedLevels (&levels)
{
    setName ("Volume");
    startTimer (40);
}

AudioLevelIndicator::AudioLevelIndicator (float* left, float* right)
    : leftLevel (left), rightLevel (right)
{
    setName ("Volume");
    startTimer (40);
}

AudioLevelIndicator::~AudioLevelIndicator()
{
    stopTimer();
    slider.reset();
}

void AudioLevelIndicator::addSliderParam (MidiParam* param, bool useParamRange)
{
    // The old slider is destroyed before the new one is built; assignment alone would keep both
    // alive for a moment.
    slider.reset();
    slider = std::make_unique<KV_Slider> (param);
    addAndMakeVisible (*slider);
    slider->setName (getName());
    slider->showLabels();
    slider->style = 1;

    if (auto* vo = slider->getParam()->getValueObject())
    {
        auto& props = vo->getActiveProps();
        const auto& full = props.fullRange;
        // The default becomes the normalised position of 0: a range of -60 to 12 gives 60 / 72,
        // about 0.83. An empty range is skipped, as it would divide by zero.
        if (full.end != full.start)
            props.defaultValue = (0.0f - full.start) / (full.end - full.start); // not clamped

        if (useParamRange)
        {
            dbRange.setStart (full.start);
            dbRange.setEnd (full.end);
        }
    }

    showSlider = true;
    resized();
}

//==============================================================================
float AudioLevelIndicator::fractionFor (float level, juce::Range<float> range) noexcept
{
    // Over -80 to 0, a level of 0.1 is -20 dB and fills 60 / 80 = 0.75 of the height.
    const float db = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    if (range.getLength() <= 0.0f)
        return db >= range.getEnd() ? 1.0f : 0.0f;
    return juce::jlimit (0.0f, 1.0f, (db - range.getStart()) / range.getLength());
}

float AudioLevelIndicator::nextHold (float hold, float fraction) noexcept
{
    if (fraction > hold)
        return fraction;
    // Under silence a marker at 1.0 goes to 0.9, 0.81, 0.729 and so on.
    return (float) (0.9 * (double) hold + 0.1 * (double) fraction);
}

void AudioLevelIndicator::paintBar (juce::Graphics& g, float x, float level, float& hold)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    float fraction = 0.0f;
    if (isEnabled()) // false also inside a disabled parent; the marker then stays put
    {
        fraction = fractionFor (level, dbRange);
        hold = nextHold (hold, fraction);
    }

    g.setGradientFill (gradient);
    g.drawLine (x, h, x, (1.0f - fraction) * h, w / 2.0f - 1.0f);

    // The marker dims as it sinks: 0.4 gives brightness 0.6, and from 2/3 upwards it is full.
    const auto base = hold > 0.0f ? gradient.getColourAtPosition ((double) hold) : gradient.getColour (0);
    g.setColour (base.withBrightness (juce::jlimit (0.0f, 1.0f, 1.5f * hold)));
    const float y = (1.0f - hold) * h;
    g.drawLine (x, y, x, y + 2.0f, w / 2.0f);
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    if (gradient.getNumColours() == 0)
        resized();

    const auto w = (float) getWidth();
    const auto levelOf = [this] (int channel, const float* own) {
        if (sharedLevels != nullptr)
            return sharedLevels->get (channel);
        return own != nullptr ? *own : 0.0f;
    };
    paintBar (g, w / 4.0f, levelOf (0, leftLevel), leftHold);
    paintBar (g, 3.0f * w / 4.0f, levelOf (1, rightLevel), rightHold);
}

void AudioLevelIndicator::resized()
{
    const int w = getWidth(), h = getHeight();
    if (slider != nullptr)
    {
        slider->setBounds (0, 0, w, h);
        slider->setVisible (showSlider && w >= 11 && h >= 31);
    }

    // The gradient runs from the bottom edge to the top, so a position in it equals a fraction of
    // the height. paintBar relies on this to colour a marker like the bar at that height.
    gradient = juce::ColourGradient (juce::Colours::darkgreen.withAlpha (0.0f).withSaturation (0.9f),
                                     0.0f, (float) h,
                                     juce::Colours::red.withBrightness (0.9f).withSaturation (0.9f),
                                     0.0f, 0.0f, false);
    gradient.addColour (0.45, juce::Colours::green.withBrightness (0.9f).withSaturation (0.9f));
    gradient.addColour (0.6, juce::Colours::yellow.withBrightness (0.9f).withSaturation (0.9f));
    gradient.addColour (0.8, juce::Colours::orange.withBrightness (0.9f).withSaturation (0.9f));
}
