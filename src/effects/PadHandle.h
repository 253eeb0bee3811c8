#pragma once

#include <JuceHeader.h>

/** Where a pad (a graph whose press sets two parameters) draws its round handle, and which
    values a press there gives. The handle's centre keeps its radius from every edge, so the
    handle is always drawn whole; a press on the drawn handle gives the values it shows, and a
    press at or beyond an edge gives 0 or 1. */
namespace pad_handle
{
/** Where a handle's centre may lie: the pad less the radius on every side. */
inline juce::Rectangle<float> centreArea (juce::Rectangle<float> pad, float radius)
{
    return pad.reduced (juce::jmin (radius, pad.getWidth() / 2.0f), juce::jmin (radius, pad.getHeight() / 2.0f));
}

/** The centre for normalised values x (left 0, right 1) and y (bottom 0, top 1). */
inline juce::Point<float> centreFor (float x, float y, juce::Rectangle<float> pad, float radius)
{
    const auto area = centreArea (pad, radius);
    return { area.getX() + juce::jlimit (0.0f, 1.0f, x) * area.getWidth(),
             area.getBottom() - juce::jlimit (0.0f, 1.0f, y) * area.getHeight() };
}

/** The normalised values at a point, the inverse of centreFor, each limited to 0..1. */
inline juce::Point<float> valuesAt (juce::Point<float> p, juce::Rectangle<float> pad, float radius)
{
    const auto area = centreArea (pad, radius);
    const float w = juce::jmax (1.0f, area.getWidth()), h = juce::jmax (1.0f, area.getHeight());
    return { juce::jlimit (0.0f, 1.0f, (p.x - area.getX()) / w), juce::jlimit (0.0f, 1.0f, (area.getBottom() - p.y) / h) };
}

/** A centre placed by a pad's own axes, moved just far enough in to draw the handle whole. */
inline juce::Point<float> keptInside (juce::Point<float> centre, juce::Rectangle<float> pad, float radius)
{
    const auto area = centreArea (pad, radius);
    return { juce::jlimit (area.getX(), area.getRight(), centre.x), juce::jlimit (area.getY(), area.getBottom(), centre.y) };
}
} // namespace pad_handle
