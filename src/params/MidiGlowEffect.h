#pragma once

#include <JuceHeader.h>

/** A blurred, tinted halo of a component's image behind it, with a faint wash of the same colour
    over it. With a transparent colour the component looks as without the effect. */
class MidiGlowEffect : public juce::GlowEffect
{
public:
    MidiGlowEffect (float haloRadius = 2.0f, juce::Colour haloColour = juce::Colours::transparentBlack)
        : glowRadius (haloRadius), glowColour (haloColour) {}

    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;

    float glowRadius;
    juce::Colour glowColour;
};
