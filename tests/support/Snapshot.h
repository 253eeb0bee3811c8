#pragma once

#include "support/TestPlatform.h"

#include <JuceHeader.h>

// Pictures of components for the tests that look at them: painted as they show, children
// included, and written as PNG files into the suite's test output folder.
namespace testing_support
{
/** The component painted into a new image of its size. */
inline juce::Image paintedImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** Writes the image as "<name>.png" into the test output folder of the suite (replacing an
    earlier picture of that name). */
inline void writePng (const juce::Image& image, const juce::String& suite, const juce::String& name)
{
    auto file = testOutputFolder (suite).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace testing_support
