#pragma once

#include <JuceHeader.h>

/** The glow a parameter control shows its MIDI-learn and automation state with: the
    framework's glow, or the plain image while the radius is 0. */
class ParamGlowEffect : public juce::GlowEffect
{
public:
    ParamGlowEffect (float r, juce::Colour c) { set (r, c); }

    void set (float r, juce::Colour c)
    {
        radius = r;
        colour = c;
        setGlowProperties (r, c);
    }

    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override
    {
        if (radius <= 0.0f)
        {
            g.setOpacity (alpha);
            g.drawImageAt (image, 0, 0, false);
            return;
        }
        juce::GlowEffect::applyEffect (image, g, scaleFactor, alpha);
    }

    float radius = 0.0f;
    juce::Colour colour;
};
