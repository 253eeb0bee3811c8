/*
 * Draws the slider in each of its shapes. paint first refreshes the three colour members through
 * computeColours, then shapeFor picks the painter, so the painters depend on colours computed in
 * the same pass. The knob and the bars compare two positions, the one from getValue and the one
 * converted from the parameter's current value, and mark the gap between them; the meter fader
 * shows only the converted one. Nothing here changes the parameter, and the order of the drawing
 * calls is the layering.
 */
#include "ui/KV_Slider.h"

#include "ui/Painters.h"
#include "ui/Style.h"

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// JUCE measures pie angles clockwise from twelve o'clock, so the scale starts at 225 degrees, at
// the lower left, and runs 270 degrees to the lower right.
constexpr float startAngle = 5.0f * pi / 4.0f;
constexpr float sweep = 3.0f * pi / 2.0f;

// Maps 0 to 1 onto the scale: 0.5 gives 225 + 135 = 360 degrees, which points straight up.
float angleOf (float proportion) { return proportion * sweep + startAngle; }

// Builds a ring segment. The last argument is the hole's share of the radius, so 0.8 leaves a band
// a fifth of the radius wide and 0.1 an almost full wedge.
juce::Path ring (juce::Rectangle<float> square, float from, float to, float inner)
{
    juce::Path p;
    p.addPieSegment (square, from, to, inner);
    return p;
}

juce::Rectangle<float> squareAround (juce::Point<float> centre, float radius)
{
    return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
}
} // namespace

// Derives the colours in layers: the base mix first, then the hover, disabled and MIDI learn
// changes, each working on the result of the one before. All three members are assigned afresh on
// every call, so the changes do not build up between repaints.
void KV_Slider::computeColours()
{
    const auto base = findColour (StyleSheet::widgetColourId);
    // Squeezes the widget brightness into 0.65 to 0.85. A base of 0.5 gives 0.75, from which the
    // dark colour gets 0.375 and the background about 0.11.
    const float b = juce::jlimit (0.65f, 0.85f, base.getBrightness() * 0.2f + 0.65f);

    auto* vo = param != nullptr ? param->getValueObject() : nullptr;
    const auto t = vo != nullptr ? vo->colour : juce::Colours::white;
    // White counts as no colour of its own, so such a parameter takes the plain widget colour
    // instead of being blended towards white.
    if (vo == nullptr || t == juce::Colours::white)
    {
        valueColour = base.withBrightness (b);
        darkColour = base.withBrightness (0.5f * b);
    }
    else
    {
        valueColour = base.interpolatedWith (t, 0.5f).withBrightness (b).withSaturation (0.75f);
        darkColour = base.interpolatedWith (t, 0.25f).withBrightness (0.5f * b);
    }
    backColour = base.withBrightness (0.15f * b);

    if ((isMouseOverOrDragging() || renderHovered) && isEnabled())
        for (auto* c : { &backColour, &darkColour, &valueColour })
            *c = c->withMultipliedBrightness (1.3f);

    if (! isEnabled())
        for (auto* c : { &backColour, &darkColour, &valueColour })
            *c = c->withAlpha ((juce::uint8) 0x80);

    if (param != nullptr && param->learnArmed.load())
    {
        const auto tint = param->mappings.isEmpty() ? juce::Colours::green : juce::Colours::orange;
        for (auto* c : { &backColour, &darkColour, &valueColour })
            *c = c->interpolatedWith (tint, 0.3f);
    }
}

// Shifts a cap away from the centre of the display, in proportion to the slider's distance from
// it. A slider centred on the left edge of a 1920 wide area has dx = 960 and hw = 960, which gives
// -kx pixels; at the centre the offset is zero. The lower limit of 1 prevents a division by zero
// for an empty area.
juce::Point<float> KV_Slider::lightOffset (float kx, float ky) const
{
    const auto area = ui::parentMonitorArea (*this);
    const auto centre = ui::screenCentre (*this);
    const float dx = (float) (area.getX() + area.getWidth() / 2 - centre.x);
    const float dy = (float) (area.getY() + area.getHeight() / 2 - centre.y);
    const float hw = juce::jmax (1.0f, (float) area.getWidth() / 2.0f);
    const float hh = juce::jmax (1.0f, (float) area.getHeight() / 2.0f);
    return { -kx * dx / hw, -ky * dy / hh };
}

void KV_Slider::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (param == nullptr)
    {
        g.fillAll (findColour (StyleSheet::displayColourId).withAlpha ((juce::uint8) 0xbf));
        return;
    }

    refreshColors();
    if (w < 5 || h < 5)
        return;

    computeColours();
    if (param->getValueObject() == nullptr)
    {
        g.setColour (findColour (StyleSheet::displayColourId).withAlpha ((juce::uint8) 0x80));
        g.fillRect (2, 2, w - 4, h - 4);
        return;
    }

    switch (shapeFor (w, h, style, knobOnly))
    {
        case Shape::horizontalBar: paint_bar_horizontal (g); break;
        case Shape::verticalBar: paint_bar_vertical (g); break;
        case Shape::knob:
            // Below this size the knob is left out altogether, since the label and margins would
            // use up its radius.
            if (w >= 12 && h >= 20) paintKnob (g);
            break;
        case Shape::meterFader: paintMeterFader (g); break;
    }
}

void KV_Slider::paintKnob (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float H = label != nullptr ? (float) label->getHeight() : 0.0f;
    const float q = param->getValue();
    // A NaN would spread into the angles and path coordinates below.
    if (std::isnan (q))
        return;
    auto* vo = param->getValueObject();
    const float u = juce::jlimit (0.0f, 1.0f, param->convertTo0to1 (vo->getValue()));
    // Centres the knob in the space under the label. For 60x75 with a 12 pixel label, C is (30,
    // 44.5) and r is min(31.5, 30) - 2 = 28.
    const juce::Point<float> C (w / 2.0f, h / 2.0f + std::trunc (H / 2.0f) + 1.0f);
    const float r = juce::jmin ((h - H) / 2.0f, w / 2.0f) - 2.0f;
    const float a = angleOf (q);
    const auto square = squareAround (C, r);

    // A knob 24 pixels wide has a radius of at most 10 and takes this simpler route, which leaves
    // out the track, value arc and range marks.
    if (r < 12.0f)
    {
        // Small knob: shadow ring, cap, lit cap, rim and pointer.
        const auto shadow = backColour.withBrightness (0.05f).withAlpha (1.0f);
        g.setGradientFill (juce::ColourGradient (shadow, 0.7f * w, 0.7f * h, shadow.withAlpha (0.0f), w, h, true));
        g.fillPath (ring (square, 0.0f, 2.0f * pi, 0.7f));

        const auto cap = squareAround (C, r / 2.0f);
        g.setGradientFill (juce::ColourGradient (backColour.withBrightness (0.35f), 0.0f, 0.0f,
                                                 backColour.withBrightness (0.01f), w, h, true));
        g.fillEllipse (cap);

        const auto o = lightOffset (4.0f, 3.0f);
        const auto lit = cap.translated (o.x, o.y);
        g.setColour (backColour);
        g.fillEllipse (lit);

        g.setGradientFill (juce::ColourGradient (darkColour.withMultipliedBrightness (1.33f), lit.getX(), lit.getY(),
                                                 darkColour.withAlpha (0.0f), 0.6f * w + o.x, 0.6f * h + o.y, true));
        g.fillPath (ring (lit, 0.0f, 2.0f * pi, 0.85f));

        g.setColour (valueColour);
        // The pointer is a wedge 0.1 radians wide, centred on the value angle and covering the
        // outer half of the cap.
        g.fillPath (ring (lit, a - 0.05f, a + 0.05f, 0.5f));
        return;
    }

    // 1. Track.
    {
        const auto d = findColour (StyleSheet::displayColourId).withAlpha ((juce::uint8) 0xb2);
        // The track takes on more of the value colour as the value rises, from 10 percent at 0 to
        // 70 percent at 1. The extra stop at 0.5 holds that mix halfway out before it fades to the
        // display colour.
        const auto m = d.interpolatedWith (valueColour, 0.6f * u + 0.1f);
        juce::ColourGradient track (m, C.x, C.y, d, C.x + 0.75f * r, C.y + 0.75f * r, true);
        track.addColour (0.5, m);
        g.setGradientFill (track);
        g.fillPath (ring (square, startAngle, startAngle + sweep, 0.6f));
    }

    // 2. Value arc.
    const auto inset = square.reduced (r / 10.0f);
    g.setColour (valueColour.withBrightness (0.5f * u + 0.5f));
    g.fillPath (ring (inset, startAngle, a, 0.8f));

    // 3. Restricted range.
    {
        const auto& full = vo->getFullRange();
        const auto& current = vo->getCurrentRange();
        // Drawn only when the current range differs from the full one; otherwise the whole scale
        // would be tinted yellow.
        if (current.start != full.start || current.end != full.end)
        {
            g.setColour (juce::Colours::yellow.withAlpha ((juce::uint8) 0x4c));
            g.fillPath (ring (inset, angleOf (param->convertTo0to1 (current.start)),
                              angleOf (param->convertTo0to1 (current.end)), 0.8f));
        }
    }

    // 4. Automation and 5. modulation.
    if (param->isAutomating())
    {
        // Marks the gap between the converted value and the pointer. Either may be larger, so the
        // ends are sorted: u = 0.4 and q = 0.7 give a band from 333 to 414 degrees.
        const float au = angleOf (u);
        g.setColour (valueColour.withAlpha ((juce::uint8) 0xbf));
        g.fillPath (ring (square, juce::jmin (au, a), juce::jmax (au, a), 0.6f));
    }
    if (param->isModulating())
    {
        const float am = angleOf (param->modBase.load());
        g.setColour (valueColour.withSaturation (0.5f).withBrightness (0.7f));
        g.fillPath (ring (square, juce::jmin (am, a), juce::jmax (am, a), 0.6f));
    }

    // 6. Shadow.
    {
        const auto S = backColour.withAlpha (1.0f).withRotatedHue (0.1f).withSaturation (1.0f).withMultipliedBrightness (0.5f);
        // The shadow reaches as far as the nearer of the right and bottom edges allows. For the
        // 60x75 knob that is min(24.4, 17.4) = 17.4 pixels from the centre on each axis. The fill
        // covers the whole component but is transparent beyond the gradient, and it has to come
        // before the cap so that it darkens only the layers beneath.
        const float e = juce::jmin (w - C.x - r / 5.0f, h - 7.5f - C.y - r / 5.0f);
        g.setGradientFill (juce::ColourGradient (S.withBrightness (0.0f), C.x + r / 5.0f, C.y + r / 5.0f,
                                                 S.withAlpha (0.0f), C.x + e, C.y + e, true));
        g.fillAll();
    }

    // 7. Cap and 8. its value wedge.
    const auto cap = squareAround (C, 2.0f * r / 3.0f);
    {
        // The gradient gets wider with the value; the minimum of 0.01 keeps its two end points
        // apart when u is 0.
        juce::ColourGradient capFill (darkColour, 0.0f, 0.0f, backColour, juce::jmax (0.01f, u * w), 0.0f, false);
        // The stop where the background colour is reached moves with the value, from 0.2 at u = 0
        // to 0.99 at u = 1.
        capFill.addColour (juce::jlimit (0.0, 1.0, 0.79 * u + 0.2), backColour);
        g.setGradientFill (capFill);
        g.fillEllipse (cap);

        g.setGradientFill (juce::ColourGradient (darkColour.withMultipliedBrightness (0.4f * u + 0.7f), 0.0f, 0.0f,
                                                 darkColour.withMultipliedBrightness (0.7f * u + 0.7f), w, 0.0f, false));
        g.fillPath (ring (cap, startAngle, a, 0.1f));
    }

    // 9. Lit cap, 10. rim and 11. pointer.
    const auto o = lightOffset (3.0f, 2.0f);
    // With the factor of 1.5 the cap moves by up to 4.5 pixels sideways and 3 vertically for a
    // slider centred on the display's edge.
    const auto lit = cap.translated (1.5f * o.x, 1.5f * o.y);
    g.setColour (darkColour);
    g.fillEllipse (lit);

    g.setGradientFill (juce::ColourGradient (valueColour, lit.getX(), lit.getY(), backColour.withAlpha ((juce::uint8) 0x80),
                                             0.6f * w + o.x, 0.6f * h + o.y, true));
    g.fillPath (ring (lit, 0.0f, 2.0f * pi, 0.85f));

    g.setColour (valueColour.withMultipliedSaturation (0.5f));
    // Drawn last so that the rim cannot cover it. The wedge is 0.18 radians wide, about 10
    // degrees.
    g.fillPath (ring (lit, a - 0.09f, a + 0.09f, 0.5f));
}

namespace
{
// The positions a bar needs: u is the converted current value limited to 0 to 1, q is getValue
// unchanged, and f is q limited to at least 0.01 so that a sliver of the bar remains at zero.
struct BarValues
{
    float u, q, f;
};
} // namespace

static BarValues barValues (MidiParam& param)
{
    const float u = juce::jlimit (0.0f, 1.0f, param.convertTo0to1 (param.getCurrentValue()));
    const float q = param.getValue();
    return { u, q, juce::jlimit (0.01f, 1.0f, q) };
}

void KV_Slider::paint_bar_horizontal (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::displayColourId));
    const auto v = barValues (*param);

    const float top = std::trunc ((h - 4.0f) * (1.0f - v.f));
    // The fill lies inside a 3 pixel margin: at a width of 106, f = 0.4 gives 40 of the 100 inner
    // pixels.
    const juce::Rectangle<float> bar (3.0f, 3.0f, v.f * (w - 6.0f), h - 6.0f);
    g.setGradientFill (juce::ColourGradient (darkColour.withMultipliedBrightness (0.9f), w / 2.0f, top, darkColour, w / 2.0f, h, false));
    g.fillRect (bar);
    g.setGradientFill (juce::ColourGradient (darkColour.withMultipliedBrightness (1.1f), w / 2.0f, top,
                                             darkColour.withMultipliedBrightness (1.3f), w / 2.0f, h, false));
    g.drawRect (bar, 1.0f);

    // The band spans the gap between the two positions, whichever is larger. With q = 0.7, u = 0.4
    // and a width of 106 it starts at 43 and is 30 wide. Its hue turns further as the gap grows,
    // here by 0.25 * 0.3 = 0.075 of a circle.
    if (v.q != v.u)
    {
        const float lo = juce::jmin (v.q, v.u), hi = juce::jmax (v.q, v.u);
        const auto k = valueColour.withSaturation (0.75f).withMultipliedBrightness (0.75f).withAlpha ((juce::uint8) 0x73).withRotatedHue (0.25f * (hi - lo));
        const juce::Rectangle<float> band (lo * (w - 6.0f) + 3.0f, 3.0f, (hi - lo) * (w - 6.0f), h - 6.0f);
        g.setColour (k);
        g.fillRect (band);
        g.setColour (k.withAlpha ((juce::uint8) 0xe6));
        g.drawRect (band, 1.0f);
    }

    paintBorder (g, this);
}

void KV_Slider::paint_bar_vertical (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::displayColourId));
    const auto v = barValues (*param);

    const float top = std::trunc ((h - 4.0f) * (1.0f - v.f));
    // y grows downwards, so the bar starts at the unfilled share: at a height of 106, f = 0.4
    // gives a top of 63 and a height of 40, ending at the lower margin.
    const juce::Rectangle<float> bar (3.0f, (1.0f - v.f) * (h - 6.0f) + 3.0f, w - 6.0f, v.f * (h - 6.0f));
    g.setGradientFill (juce::ColourGradient (darkColour.withMultipliedBrightness (0.9f), w / 2.0f, top, darkColour, w / 2.0f, h, false));
    g.fillRect (bar);
    g.setGradientFill (juce::ColourGradient (darkColour.withMultipliedBrightness (1.1f), w / 2.0f, top,
                                             darkColour.withMultipliedBrightness (1.3f), w / 2.0f, h, false));
    g.drawRect (bar, 1.0f);

    if (v.q != v.u)
    {
        // Both positions are flipped before sorting, because flipping swaps which one is smaller.
        // q = 0.7 and u = 0.4 become 0.3 and 0.6, so at a height of 106 the band starts at 33 and
        // is 30 high.
        const float a = 1.0f - v.q, b = 1.0f - v.u;
        const float lo = juce::jmin (a, b), hi = juce::jmax (a, b);
        const auto k = valueColour.withSaturation (0.75f).withMultipliedBrightness (0.75f).withAlpha ((juce::uint8) 0x73).withRotatedHue (0.25f * (hi - lo));
        const juce::Rectangle<float> band (3.0f, lo * (h - 6.0f) + 3.0f, w - 6.0f, (hi - lo) * (h - 6.0f));
        g.setColour (k);
        g.fillRect (band);
        g.setColour (k.withAlpha ((juce::uint8) 0xe6));
        g.drawRect (band, 1.0f);
    }

    paintBorder (g, this);
}

void KV_Slider::paintMeterFader (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    float v = juce::jlimit (0.0f, 1.0f, param->convertTo0to1 (param->getCurrentValue()));
    if (param->isOrientationInverted())
        v = 1.0f - v;

    const auto display = findColour (StyleSheet::displayColourId);
    const auto widget = findColour (StyleSheet::widgetColourId);
    const auto background = findColour (StyleSheet::backgroundColourId);

    if (w > h)
    {
        const juce::Rectangle<float> track (2.0f, (float) (h / 2 - 5), (float) (w - 4), 10.0f);
        g.setColour (display.withAlpha ((juce::uint8) 0xbf));
        g.fillRoundedRectangle (track, 5.0f);
        g.setGradientFill (juce::ColourGradient (background, 0.0f, track.getY(), findColour (StyleSheet::panelColourId),
                                                 0.0f, track.getBottom(), false));
        g.drawRoundedRectangle (track, 5.0f, 1.0f);

        // Centres the 12 pixel thumb on the value and keeps it inside the component. At a width of
        // 200, 0.5 gives x = 94, 1 gives 188, and a position under 6 pixels gives 0.
        const float x = v * (float) w < 6.0f ? 0.0f : juce::jmin ((float) w - 6.0f, v * (float) w) - 6.0f;
        const juce::Rectangle<float> thumb (x, 1.0f, 12.0f, (float) h - 2.0f);
        g.setColour (background);
        g.fillRoundedRectangle (thumb, 5.0f);
        g.setGradientFill (juce::ColourGradient (widget, 0.0f, 1.0f, display, 0.0f, (float) h - 1.0f, false));
        g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
        g.setGradientFill (juce::ColourGradient (display, 0.0f, 2.0f, widget, 0.0f, (float) h - 2.0f, false));
        g.drawRoundedRectangle (juce::Rectangle<float> (x + 1.0f, 2.0f, 10.0f, (float) h - 4.0f), 4.0f, 1.0f);
        return;
    }

    if (h < 10)
        return;

    const int cx = w / 2 - 3;
    const juce::Rectangle<float> track ((float) cx, 2.0f, 6.0f, (float) h - 4.0f);
    g.setColour (display.withAlpha ((juce::uint8) 0xbf));
    g.fillRoundedRectangle (track, 5.0f);
    const float gb = display.getBrightness();
    // The brightness wraps round at 1 instead of saturating, so the edge still stands out on a
    // bright display colour: 0.9 + 0.2 becomes 0.1.
    g.setGradientFill (juce::ColourGradient (display.withBrightness (std::fmod (gb + 0.2f, 1.0f)), (float) cx, 2.0f,
                                             display.withBrightness (std::fmod (gb + 0.5f, 1.0f)), (float) cx + 6.0f,
                                             (float) h - 2.0f, false));
    g.drawRoundedRectangle (track, 3.0f, 1.3f);

    const int t = juce::jmax (10, h / 10);
    // Turns the position into a distance from the top. v was already mirrored above for an
    // inverted parameter, so both branches come to one minus the converted value: 0.8 gives 0.2.
    const float vp = param->isOrientationInverted() ? v : 1.0f - v;
    // Keeps the whole thumb a pixel inside the edges. At a height of 200 the thumb is 20 high and
    // its centre stays between 11 and 189.
    const float y = juce::jlimit (1.0f + (float) t / 2.0f, (float) h - (float) t / 2.0f - 1.0f, vp * (float) h);
    const float corner = (float) (h - 4) / 3.0f;
    const juce::Rectangle<float> thumb (1.0f, y - (float) t / 2.0f, (float) w - 2.0f, (float) t);
    g.setGradientFill (juce::ColourGradient (backColour.withAlpha ((juce::uint8) 0xb2), 0.0f, y,
                                             background.withAlpha ((juce::uint8) 0xb2), 0.0f, y + (float) t, false));
    g.fillRoundedRectangle (thumb, corner);
    g.setGradientFill (juce::ColourGradient (widget, 0.0f, thumb.getY(), display, 0.0f, thumb.getBottom(), false));
    g.drawRoundedRectangle (thumb, corner, 1.0f);
    g.setGradientFill (juce::ColourGradient (display, 0.0f, thumb.getY(), widget, 0.0f, thumb.getBottom(), false));
    g.drawRoundedRectangle (juce::Rectangle<float> (2.0f, y - (float) t / 2.0f + 1.0f, (float) w - 4.0f, (float) t - 2.0f),
                            corner, 1.0f);
}
