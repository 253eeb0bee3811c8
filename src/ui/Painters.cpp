/*
 * Paints the shared look of panels, headers, borders, buttons and lit frames, along with the
 * geometry this needs. The painters keep no state: sizes and colours come from the component or
 * the caller on each call, and those that take a component pointer return at once on null. Several
 * shift the hue by a position or width divided by 15000, so neighbouring elements differ slightly.
 * paintLitFrame() chains the helpers in ui: screen centre and monitor area give an angle, and its
 * sine and cosine set the brightness of the four edges.
 */
#include "ui/Painters.h"

#include "platform/Platform.h"
#include "ui/Style.h"

namespace ui
{
// Picks the display that shares the largest area with the component, so a window across two
// screens belongs to the one showing more of it. Without any display the result is an empty
// rectangle.
juce::Rectangle<int> parentMonitorArea (const juce::Component& component)
{
    const auto areas = platform::get().monitorAreas (true);
    if (areas.isEmpty())
        return {};

    const auto bounds = component.getScreenBounds();
    const auto centre = bounds.getCentre();
    int bestIndex = -1;
    juce::int64 bestOverlap = 0;
    for (int i = 0; i < areas.size(); ++i)
    {
        const auto overlap = areas[i].getIntersection (bounds);
        // Widened before the multiplication, so that the product is not computed in int.
        const auto size = (juce::int64) overlap.getWidth() * overlap.getHeight();
        // Starting from 0 with a strict comparison means that a display without overlap is not
        // chosen, and that the earlier one wins a tie.
        if (size > bestOverlap)
        {
            bestOverlap = size;
            bestIndex = i;
        }
    }

    if (bestIndex < 0)
    {
        // On no display at all (or an empty component): the display whose centre is nearest.
        double bestDistance = std::numeric_limits<double>::max();
        for (int i = 0; i < areas.size(); ++i)
        {
            const auto d = areas[i].getCentre().getDistanceFrom (centre);
            if (d < bestDistance)
            {
                bestDistance = d;
                bestIndex = i;
            }
        }
    }
    return areas[bestIndex];
}

juce::Point<int> screenCentre (const juce::Component& component)
{
    const auto topLeft = component.localPointToGlobal (juce::Point<int>());
    return { topLeft.x + component.getWidth() / 2, topLeft.y + component.getHeight() / 2 };
}

// The angle runs from 0 to 2 pi and depends on how far the centre lies to the side of the
// monitor's middle and below global y 0. Straight below the middle, atan2 (0, -y) is pi and the
// result 2 pi; equally far right and down gives 7/4 pi.
double litFrameAngle (juce::Point<int> centre, juce::Rectangle<int> monitorArea)
{
    const int mx = monitorArea.getX() + monitorArea.getWidth() / 2;
    return std::atan2 ((double) (centre.x - mx), (double) -centre.y) + juce::MathConstants<double>::pi;
}

// One twenty-fifth of the shorter side, within limits: 200 by 100 gives 4, while 100 by 40 would
// give 1.6 and is raised to 2.
float litFrameThickness (float width, float height) noexcept
{
    return juce::jlimit (2.0f, 5.32f, juce::jmin (width / 25.0f, height / 25.0f));
}

// Maps 0 to 1 onto the length between the insets: 0.25 on a length of 100 with inset 10 gives 10 +
// 0.25 * 80 = 30. If the insets use up the length, the handle sits in the middle. normalised is
// not limited here.
float handlePosition (float normalised, float length, float inset) noexcept
{
    const float room = length - 2.0f * inset;
    return room > 0.0f ? inset + normalised * room : 0.5f * length;
}

juce::Point<float> keepHandleInside (juce::Point<float> centre, juce::Rectangle<float> area, float inset) noexcept
{
    // Each inset is capped at half the side, so a small area shrinks to its centre line instead of
    // turning negative: width 10 with inset 8 uses 5.
    const auto inner = area.reduced (juce::jmin (inset, 0.5f * area.getWidth()), juce::jmin (inset, 0.5f * area.getHeight()));
    return inner.getConstrainedPoint (centre);
}
} // namespace ui

//==============================================================================
void paintShine (juce::Graphics& g, juce::Component* component)
{
    if (component == nullptr)
        return;

    const auto w = (float) component->getWidth();
    const auto h = (float) component->getHeight();
    const auto c = component->findColour (StyleSheet::textColourId, false)
                       .interpolatedWith (juce::Colours::white, 0.5f)
                       .withAlpha ((juce::uint8) 0x1a);
    const auto c0 = c.withAlpha ((juce::uint8) 0);

    // The outline is a band along the top and down the left side with rounded bends, like a
    // reflection on glass.
    juce::Path p;
    p.startNewSubPath (6.0f, h - 6.0f);
    p.lineTo (6.0f, 12.0f);
    p.quadraticTo (4.0f, 4.0f, 12.0f, 6.0f);
    p.lineTo (w - 6.0f, 6.0f);
    p.lineTo (w - 6.0f, 18.0f);
    p.lineTo (w / 3.0f, 18.0f);
    p.quadraticTo (12.0f, 12.0f, 18.0f, h / 3.0f);
    p.lineTo (18.0f, h - 6.0f);
    p.closeSubPath();

    g.setGradientFill (juce::ColourGradient (c, 0.0f, 0.0f, c0, 6.0f, 24.0f, false));
    g.fillPath (p);
    // The same shape is filled again with the fade direction mirrored, so the two faint layers add
    // up most strongly near the top left corner.
    g.setGradientFill (juce::ColourGradient (c, 0.0f, 0.0f, c0, 24.0f, 6.0f, false));
    g.fillPath (p);
}

void paintHeader (juce::Graphics& g, juce::Component* component, const juce::String& text,
                  juce::Rectangle<float> area)
{
    if (component == nullptr)
        return;

    g.setColour (component->findColour (StyleSheet::headerColourId, false));
    g.fillRoundedRectangle (area, 4.0f);
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.setColour (component->findColour (StyleSheet::headerTextColourId, false));
    g.drawText (text.toUpperCase(), area, juce::Justification::centred, false);
}

void paintAsPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto x = area.getX(), w = area.getWidth(), h = area.getHeight();

    // The fill stays one pixel inside the area, so that the outlines drawn below cover its edge.
    // jmax keeps the size from going negative in a tiny area.
    g.setColour (colour);
    g.fillRoundedRectangle ({ area.getX() + 1.0f, area.getY() + 1.0f,
                              juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f) },
                            4.0f);

    // The light end takes its hue from the left edge and the dark end from the right: x 300 and
    // width 300 shift them by 0.02 and 0.04.
    const auto light = colour.withMultipliedBrightness (1.35f).withRotatedHue (x / 15000.0f);
    const auto dark = colour.withMultipliedBrightness (0.75f).withRotatedHue ((x + w) / 15000.0f);
    g.setGradientFill (juce::ColourGradient (light, 0.2f * w, 0.2f * h, dark, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (area.reduced (1.5f), 4.0f, 1.5f);
    g.drawRoundedRectangle (area.reduced (0.75f), 4.0f, 1.5f);
}

void paintBorder (juce::Graphics& g, juce::Component* component)
{
    if (component == nullptr)
        return;

    const int w = component->getWidth(), h = component->getHeight();
    if (w < 8 || h < 8)
        return;

    const auto widget = component->findColour (StyleSheet::widgetColourId, false);
    auto inner = widget.withMultipliedBrightness (0.5f);
    auto outer = widget.withRotatedHue ((float) w / 15000.0f);

    // Passing true counts child components as well. Hover and focus multiply, so with both the
    // outer colour is scaled by 1.25 * 1.5 = 1.875.
    if (component->isMouseOverOrDragging (true))
    {
        inner = inner.withMultipliedBrightness (1.2f);
        outer = outer.withMultipliedBrightness (1.25f);
    }
    if (component->hasKeyboardFocus (true))
    {
        outer = outer.withMultipliedBrightness (1.5f);
        inner = inner.withMultipliedBrightness (1.4f);
    }

    g.setGradientFill (juce::ColourGradient (inner, 0.0f, 0.0f, outer, (float) w, 2.0f * (float) h / 3.0f, true));
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f), 1.0f);
}

void paintAsButton (juce::Graphics& g, juce::Component& component, bool highlighted, bool down, bool on)
{
    const int w = component.getWidth(), h = component.getHeight();
    if (w < 10 || h < 10)
        return;

    const auto base = component.findColour (down ? juce::TextButton::buttonOnColourId
                                                 : juce::TextButton::buttonColourId,
                                            false);
    // The base is capped first, which leaves room for the state changes below. A brightness of 0.8
    // becomes 0.5; enabled and highlighted raise it to 0.9; switched on it reaches 1.1 and is
    // limited to 1, switched off it drops to 0.675.
    float b = juce::jlimit (0.0f, 0.5f, base.getBrightness());
    float s = juce::jlimit (0.0f, 0.3f, base.getSaturation());
    float a = juce::jmin (0.6f, base.getFloatAlpha());

    if (highlighted)
        b += 0.2f;
    if (component.isEnabled())
        b += 0.2f;

    // The mere presence of "alwaysOn" counts, whatever its value, whereas "square" below is read
    // as a bool.
    if (on || component.getProperties().contains ("alwaysOn"))
    {
        s += 0.4f;
        b += 0.2f;
    }
    else
    {
        b *= 0.75f;
        a *= 0.5f;
    }

    b = juce::jlimit (0.0f, 1.0f, b);
    s = juce::jlimit (0.0f, 0.7f, s);

    const auto face = base.withBrightness (b).withSaturation (s).withAlpha (a).withRotatedHue ((float) (component.getX() + component.getY()) / 15000.0f);

    juce::ColourGradient gradient (face, 0.0f, 0.0f, face.withMultipliedBrightness (0.7f), (float) w, (float) h, true);
    const bool square = (bool) component.getProperties().getWithDefault ("square", false);
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);
    // Integer division: a height of 30 gives a radius of 8. At the minimum height of 10 it is
    // still 1, so the early return also keeps the radius positive.
    const auto corner = (float) (h / 3 - 2);

    g.setGradientFill (gradient);
    if (square)
        g.fillRect (juce::Rectangle<int> (1, 1, w - 2, h - 2));
    else
        g.fillRoundedRectangle (r, corner);

    // The outline reuses the face's gradient with just its last colour darkened, so it fades in
    // towards the far corner.
    gradient.setColour (gradient.getNumColours() - 1, face.withMultipliedBrightness (0.3f));
    g.setGradientFill (gradient);
    if (square)
        g.drawRect (r, 1.0f);
    else
        g.drawRoundedRectangle (r, corner, 1.0f);
}

void paintLitFrame (juce::Graphics& g, juce::Component& component, juce::Colour base)
{
    // Fully transparent black stands for "no colour given" and selects the component's widget
    // colour.
    if (base == juce::Colour (0x00000000))
        base = component.findColour (StyleSheet::widgetColourId, false);

    const auto w = (float) component.getWidth();
    const auto h = (float) component.getHeight();
    const float t = ui::litFrameThickness (w, h);

    // Worked out from the screen position at each paint, so a component that has moved shows its
    // new shading once it is repainted.
    const auto a = ui::litFrameAngle (ui::screenCentre (component), ui::parentMonitorArea (component));
    const auto sa = (float) std::sin (a), ca = (float) std::cos (a);
    const auto clear = base.withAlpha ((juce::uint8) 0);

    // Fills one side as a trapezoid whose inner corners lie t in from both edges, so neighbouring
    // sides meet in a mitre. The colour holds for 60 % of the thickness and then fades out towards
    // the inside.
    auto edge = [&] (std::initializer_list<juce::Point<float>> corners, juce::Point<float> from,
                     juce::Point<float> to, float factor) {
        const auto k = base.withMultipliedBrightness (factor);
        juce::ColourGradient gradient (k, from, clear, to, false);
        gradient.addColour (0.6, k);
        juce::Path p;
        bool first = true;
        for (auto pt : corners)
        {
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
        p.closeSubPath();
        g.setGradientFill (gradient);
        g.fillPath (p);
    };

    // Each factor stays between 0.2 and 1, and opposite sides always add up to 1.2. At an angle of
    // 2 pi the cosine is 1 and the sine 0, so the top gets 0.2, the bottom 1 and both sides 0.6.
    edge ({ { 0, 0 }, { t, t }, { w - t, t }, { w, 0 } }, { 0, 0 }, { 0, t }, 0.6f - 0.4f * ca);
    edge ({ { 0, h }, { t, h - t }, { w - t, h - t }, { w, h } }, { 0, h }, { 0, h - t }, 0.6f + 0.4f * ca);
    edge ({ { w, 0 }, { w - t, t }, { w - t, h - t }, { w, h } }, { w, 0 }, { w - t, 0 }, 0.6f - 0.4f * sa);
    edge ({ { 0, 0 }, { t, t }, { t, h - t }, { 0, h } }, { 0, 0 }, { t, 0 }, 0.6f + 0.4f * sa);
}
