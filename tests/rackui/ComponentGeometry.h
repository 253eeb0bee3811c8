#pragma once

#include <JuceHeader.h>

#include <functional>
#include <vector>

/** A walk over a window's component tree that finds what a musician would see as broken: a
    visible component outside its parent, two controls on top of each other, a control that
    something painted over it covers (a resize grip too), a text cut or squeezed in the font it
    is drawn with (a table header's column titles too), an icon button that draws nothing, a
    notice outside its parent, and the editor's version stamp within a pixel of a control. */
namespace geometry_check
{
struct Fault
{
    juce::String kind;              // "outside parent", "overlap", "covered", "text cut", "icon invisible", "notice outside", "stamp covers"
    juce::String path;              // the component, as a path of classes and names from the window down
    juce::Rectangle<int> rect;      // the component's bounds in its parent (overlaps and the stamp: in the window)
    juce::String detail;            // what it is outside of, what it overlaps, the text and the width it needs
};

struct Walk
{
    /** The editor's version stamp in the window's coordinates (empty: no stamp to check). */
    juce::Rectangle<float> stamp;
    /** The scale the icons are rendered at (the scale the window is shown at). */
    float scale = 1.0f;
};

/** Every fault of the visible tree under root. */
std::vector<Fault> findFaults (juce::Component& root, const Walk& walk = {});

/** One fault per line: window, scale, kind, path, rectangle and detail. */
juce::String describe (const std::vector<Fault>& faults, const juce::String& window, float scale);

/** The path of a component below root, as findFaults writes it. */
juce::String pathOf (const juce::Component& c, const juce::Component* root);

/** True when the text drawn with drawFittedText in this font fits the area without being
    squeezed or cut, on at most maxLines lines. */
bool textFits (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area, int maxLines);
} // namespace geometry_check
