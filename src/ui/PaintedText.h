#pragma once

#include <JuceHeader.h>

#include <vector>

/** A text a component draws in its own paint(), not through a child label: the text, the font
    and the area it is drawn in (in the component's coordinates), and on how many lines at
    most it may wrap. */
struct PaintedText
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> area;
    int maxLines = 1;
};

/** A component whose paint() draws texts of its own tells which, as it draws them, so that a
    layout check can see that each fits its area. */
class PaintsText
{
public:
    virtual ~PaintsText() = default;

    /** The texts paint() draws now, where and in which font. */
    virtual std::vector<PaintedText> getPaintedTexts() const = 0;
};
