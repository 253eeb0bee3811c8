/*
 * Draws a component's image over a blurred, tinted copy of itself and tops it with a thin wash of
 * the tint.
 */
#include "params/MidiGlowEffect.h"

void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    const auto format = image.getFormat() == juce::Image::RGB ? juce::Image::ARGB : image.getFormat();
    juce::Image temp (format, image.getWidth(), image.getHeight(), true);

    const int kernelSize = juce::jmax (1, juce::roundToInt (glowRadius * scaleFactor * 2.0f));
    juce::ImageConvolutionKernel blur (kernelSize);
    if (glowRadius > 0.0f)
    {
        blur.createGaussianBlur (glowRadius);
        // The blur's weights sum to 1; scaling by a radius of 2 makes them sum to 2, a stronger
        // halo.
        blur.rescaleAllValues (glowRadius);
    }
    blur.applyToImage (temp, image, image.getBounds());

    g.setColour (glowColour.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
    g.drawImageAt (temp, 0, 0, true);

    g.setOpacity (alpha);
    g.drawImageAt (image, 0, 0, false);

    // Colour alpha 0.1 gives a wash of 0.1; 0.8 is capped at 0.2.
    const float wash = juce::jmin (0.2f, glowColour.getFloatAlpha());
    if (wash > 0.0f)
        g.fillAll (glowColour.withAlpha (wash));
}
