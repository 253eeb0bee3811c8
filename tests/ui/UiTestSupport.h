#pragma once

#include "support/TestPlatform.h"
#include "ui/Style.h"

#include <gtest/gtest.h>
#include <memory>

namespace ui_test
{
/** Installs a fresh StyleSheet as the default look-and-feel for one test and removes it
    again afterwards. */
struct ScopedStyleSheet
{
    ScopedStyleSheet() : sheet (new StyleSheet())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (sheet.get());
        juce::Typeface::clearTypefaceCache();
    }

    ~ScopedStyleSheet()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        sheet.reset();
        juce::Typeface::clearTypefaceCache();
    }

    StyleSheet& operator*() { return *sheet; }
    StyleSheet* operator->() { return sheet.get(); }

    std::unique_ptr<StyleSheet> sheet;
};

/** A look-and-feel test: a test platform (fixed 1920 x 1080 display) and a fresh StyleSheet. */
class StyleTest : public ::testing::Test
{
protected:
    testing_support::TestPlatform platform;
    ScopedStyleSheet style;
};

/** True when every channel of two colours differs by at most `tolerance`. */
inline ::testing::AssertionResult coloursClose (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed())
        && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got 0x" << actual.toDisplayString (true)
                                         << ", expected 0x" << expected.toDisplayString (true);
}

/** Paints a component into an ARGB image of its own size (no window, no display). */
inline juce::Image render (juce::Component& component, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

/** The smallest rectangle holding every pixel of the area where two images of one size differ
    by more than `tolerance` (the channels' differences summed); empty when none does. */
inline juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {},
                                           int tolerance = 24)
{
    if (area.isEmpty())
        area = a.getBounds();
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    juce::Rectangle<int> found;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue())
                    + std::abs (p.getAlpha() - q.getAlpha())
                > tolerance)
                found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });
        }
    return found;
}

/** Writes an image as a PNG into the test output folder; returns the file. */
inline juce::File writePng (const juce::Image& image, const juce::String& name)
{
    auto file = testing_support::testOutputFolder ("ui").getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}
} // namespace ui_test
