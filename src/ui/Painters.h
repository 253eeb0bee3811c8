#pragma once

#include <JuceHeader.h>

// The painters every component of the system shares for its common details. They keep no
// state and draw only with the palette as the component sees it (its own explicit colours
// first, then the look-and-feel's), so re-tinted components get re-tinted details.

/** A faint glow of the lightened text colour in the component's top-left corner. */
void paintShine (juce::Graphics& g, juce::Component* component);

/** A rounded header box in headerColourId with the text in upper case, centred. */
void paintHeader (juce::Graphics& g, juce::Component* component, const juce::String& text,
                  juce::Rectangle<float> area);

/** A filled rounded panel with a double gradient outline. */
void paintAsPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

/** A one-pixel gradient frame along the component's edges that lights up on hover and focus.
    Draws nothing on a component smaller than 8 x 8. */
void paintBorder (juce::Graphics& g, juce::Component* component);

/** The face and outline of every push button. Reads the component properties "alwaysOn"
    (present: drawn lit) and "square" (true: no rounded corners). Draws nothing on a
    component smaller than 10 x 10. */
void paintAsButton (juce::Graphics& g, juce::Component& component, bool highlighted, bool down, bool on);

/** The bevelled frame that graphs and panels draw last over themselves: four shaded edges
    that look lit from a direction set by where the component sits on its display. A
    transparent base colour means the component's widgetColourId. */
void paintLitFrame (juce::Graphics& g, juce::Component& component, juce::Colour base);

namespace ui
{
/** The user area of the display that holds most of the component (the nearest display when
    it is on none), from the platform layer's display list. */
juce::Rectangle<int> parentMonitorArea (const juce::Component& component);

/** The component's centre on the screen, in whole pixels (halves truncated). */
juce::Point<int> screenCentre (const juce::Component& component);

/** The light angle of the lit frame for a centre on the screen and a display area. */
double litFrameAngle (juce::Point<int> centre, juce::Rectangle<int> monitorArea);

/** The width of the lit frame's edges on a component of that size. */
float litFrameThickness (float width, float height) noexcept;

/** Where a graph draws the centre of a round handle that stands for a value (0 ... 1) along
    a length, so that the whole handle shows inside the edges: 0 puts it against the start,
    1 against the end, and a value in between in proportion. `inset` is the handle's radius
    plus whatever the graph draws over its edges; on a length too short for it, the middle. */
float handlePosition (float normalised, float length, float inset) noexcept;

/** The centre of a round handle drawn at a free position (a point the user placed), held
    far enough inside the area that the whole handle shows. */
juce::Point<float> keepHandleInside (juce::Point<float> centre, juce::Rectangle<float> area, float inset) noexcept;
} // namespace ui
