/*
 * Draws the application's icons as vector shapes and stores them in the style sheet's icon table.
 * Small path functions and one-off PathBuilder chains produce geometry in local units, with y
 * growing downwards, and buildIcons hands each path to setIcon with a stroke thickness, a stroke
 * fill and a fill. Shapes needed in several states come from a shared function, so the variants
 * differ in colour or thickness and not in outline. The widget colour and the semi-bold typeface
 * are read while buildIcons runs, so both must be in place before the call, and a later change
 * shows once it runs again.
 */
#include "ui/Style.h"

#include <optional>

namespace
{
using juce::Colour;
namespace Colours = juce::Colours;
using juce::FillType;
using juce::Path;

constexpr float pi = juce::MathConstants<float>::pi;

Colour alpha (Colour c, int alphaByte) { return c.withAlpha ((juce::uint8) alphaByte); }

/** The few path calls the icon geometry is written in. */
struct PathBuilder
{
    // Public so that a chain can end in .p, and the sole member so that PathBuilder { somePath }
    // can carry on from an existing shape.
    Path p;

    PathBuilder& M (float x, float y)
    {
        p.startNewSubPath (x, y);
        return *this;
    }
    // Extends the current sub-path from its last point, so call M first wherever the start
    // matters.
    PathBuilder& L (float x, float y)
    {
        p.lineTo (x, y);
        return *this;
    }
    PathBuilder& C (float x1, float y1, float x2, float y2, float x3, float y3)
    {
        p.cubicTo (x1, y1, x2, y2, x3, y3);
        return *this;
    }
    // Adds the line back to the start of the sub-path, which gives the stroke a proper joint there
    // instead of two loose ends.
    PathBuilder& Z()
    {
        p.closeSubPath();
        return *this;
    }
    // Takes the top left corner and size of the bounding box, unlike A and Aplus, which take a
    // centre and radii.
    PathBuilder& E (float x, float y, float w, float h)
    {
        p.addEllipse (x, y, w, h);
        return *this;
    }
    PathBuilder& R (float x, float y, float w, float h)
    {
        p.addRectangle (x, y, w, h);
        return *this;
    }
    PathBuilder& RR (float x, float y, float w, float h, float r)
    {
        p.addRoundedRectangle (x, y, w, h, r);
        return *this;
    }
    PathBuilder& T (float x1, float y1, float x2, float y2, float x3, float y3)
    {
        p.addTriangle (x1, y1, x2, y2, x3, y3);
        return *this;
    }
    // Adds a thin closed rectangle of width t, not an open line. The icon's fill therefore paints
    // the bar itself, and its stroke is drawn around the bar's edge.
    PathBuilder& S (float x1, float y1, float x2, float y2, float t)
    {
        p.addLineSegment ({ x1, y1, x2, y2 }, t);
        return *this;
    }
    // The arrowhead sits at the second point, so swapping the two points turns the arrow round.
    // After the shaft thickness come the head's width and length.
    PathBuilder& AR (float x1, float y1, float x2, float y2, float t, float hw, float hl)
    {
        p.addArrow ({ x1, y1, x2, y2 }, t, hw, hl);
        return *this;
    }
    // Takes the number of points, the inner and outer radius, and the angle of the first point,
    // where 0 is straight up.
    PathBuilder& ST (float cx, float cy, int n, float ri, float ro, float a)
    {
        p.addStar ({ cx, cy }, n, ri, ro, a);
        return *this;
    }
    // Angles are radians clockwise from the top. The arc continues the current sub-path, so a
    // straight line joins the last point to the arc's start; gear and onlineIcon rely on that.
    PathBuilder& A (float cx, float cy, float rx, float ry, float a0, float a1)
    {
        p.addCentredArc (cx, cy, rx, ry, 0.0f, a0, a1, false);
        return *this;
    }
    // Same arc as A, but it begins a sub-path of its own, so no line is drawn from the shape
    // before it.
    PathBuilder& Aplus (float cx, float cy, float rx, float ry, float a0, float a1)
    {
        p.addCentredArc (cx, cy, rx, ry, 0.0f, a0, a1, true);
        return *this;
    }
    // Transforms what has been added so far; points added later in the chain are not affected. The
    // first three numbers give the new x, the last three the new y.
    PathBuilder& X (float m00, float m01, float m02, float m10, float m11, float m12)
    {
        p.applyTransform ({ m00, m01, m02, m10, m11, m12 });
        return *this;
    }
};

// An empty optional leaves that property of the icon as it was, which is not the same as passing a
// transparent fill. A newly made DrawablePath has a black fill and a stroke of zero width, so with
// no values given it shows as a solid black shape.
void setIcon (juce::DrawablePath& icon, const Path& path, std::optional<float> thickness,
              std::optional<FillType> strokeFill, std::optional<FillType> fill)
{
    icon.setPath (path);
    if (thickness)
        icon.setStrokeThickness (*thickness);
    if (strokeFill)
        icon.setStrokeFill (*strokeFill);
    if (fill)
        icon.setFill (*fill);
}

Path powerSymbol() { return PathBuilder().E (0, 0, 20, 20).S (10, -1, 10, 8, 1).p; }
Path bigCircle() { return PathBuilder().E (0, 0, 45, 45).p; }
Path rightTriangle() { return PathBuilder().T (0, 0, 0, 40, 35, 20).p; }
Path square16() { return PathBuilder().R (0, 0, 16, 16).p; }
// The right triangle points down at x = 20 and the left one up at x = 0, so the ring reads as
// turning clockwise.
Path cycle() { return PathBuilder().E (0, 0, 20, 20).T (17, 10, 23, 10, 20, 14).T (-3, 10, 3, 10, 0, 6).p; }
Path target() { return PathBuilder().E (8.5f, 8.5f, 2, 2).E (7.5f, 7.5f, 3, 3).E (6, 6, 6, 6).E (3, 3, 12, 12).p; }
Path forbidden() { return PathBuilder().E (0, 0, 20, 20).S (5, 15, 15, 5, 1).p; }
Path ramp() { return PathBuilder().S (0, 0, 0, 20, 1).S (0, 20, 20, 20, 1).S (0, 0, 20, 20, 1).p; }
// Two chevrons pointing right, with their tips at x = 20 and x = 12.
Path forward() { return PathBuilder().S (10, 0, 20, 10, 1).S (20, 10, 10, 20, 1).S (2, 0, 12, 10, 1).S (12, 10, 2, 20, 1).p; }
Path back() { return PathBuilder().S (10, 0, 0, 10, 1).S (0, 10, 10, 20, 1).S (17, 0, 7, 10, 1).S (7, 10, 17, 20, 1).p; }
Path explore()
{
    // Three rows, 10 units apart: a dash 1 long and 2 thick as the bullet, then a bar from x = 10
    // to x = 25.
    return PathBuilder().S (0, 0, 1, 0, 2).S (10, 0, 25, 0, 2).S (0, 10, 1, 10, 2).S (10, 10, 25, 10, 2).S (0, 20, 1, 20, 2).S (10, 20, 25, 20, 2).p;
}
// A whole square in front and two corner pieces behind it, each shifted 5 right and 5 up, so the
// squares appear stacked.
Path pack() { return PathBuilder().R (0, 10, 20, 20).S (5, 5, 25, 5, 1).S (25, 5, 25, 25, 1).S (10, 0, 30, 0, 1).S (30, 0, 30, 20, 1).p; }
Path upArrow() { return PathBuilder().S (10, 20, 10, 5, 1).T (10, 0, 13.5f, 6, 6.5f, 6).p; }
Path downArrow() { return PathBuilder().S (10, 0, 10, 15, 1).T (10, 20, 13.5f, 15, 6.5f, 15).p; }
Path house() { return PathBuilder().M (10, 0).L (4, 6).L (5, 6).L (5, 15).L (15, 15).L (15, 6).L (16, 6).L (10, 0).p; }
Path folder() { return PathBuilder().M (0, 3).L (3, 0).L (8, 0).L (11, 3).L (20, 3).L (20, 20).L (0, 20).L (0, 3).Z().p; }

Path gear()
{
    PathBuilder b;
    // (10, 0) is where the first arc begins, at angle 0 on radius 10, so the join adds no visible
    // line.
    b.M (10, 0);
    for (int k = 0; k < 10; ++k)
    {
        // Ten arcs of 36 degrees make the full turn, with radius 10 for even k and 7 for odd k.
        // For example k = 1 runs from 36 to 72 degrees at radius 7. The lines joining the arcs
        // form the flanks of five teeth.
        const float r = (k % 2 == 0) ? 10.0f : 7.0f;
        b.A (10, 10, r, r, (float) k * 0.2f * pi, (float) (k + 1) * 0.2f * pi);
    }
    return b.Z().E (7.5f, 7.5f, 5, 5).p;
}

Path sine()
{
    PathBuilder b;
    b.M (0, 0);
    // The phase grows by 0.11 pi per step and reaches 2.09 pi at i = 19, a little over one period.
    // Positive values lie below the axis because y grows downwards.
    for (int i = 0; i < 20; ++i)
        b.L ((float) i, 10.0f * std::sin (0.11f * pi * (float) i));
    return b.p;
}

// Draws 40 values from the caller's generator, so the generator advances and a second call gives
// another shape.
Path noise (juce::Random& random)
{
    PathBuilder b;
    b.M (0, 0);
    for (int i = 0; i < 40; ++i)
        b.L ((float) i, 200.0f * random.nextFloat() - 100.0f);
    b.L (41, 0);
    // Stretches x and y independently to 200 x 100. The heights drawn lie between -100 and 100,
    // and whatever part of that range they cover fills the full height.
    b.p.scaleToFit (0, 0, 200, 100, false);
    return b.p;
}

// Turns the glyph into an outline so that it can be filled like the other icons. A null face falls
// back to the default plain font at the same height of 25.
Path dollar (const juce::Typeface::Ptr& face)
{
    const auto font = face != nullptr ? juce::Font (face).withHeight (25.0f) : juce::Font (25.0f, juce::Font::plain);
    juce::GlyphArrangement glyphs;
    // The baseline is at y = 0, so the glyph lies mostly at negative y. The huge width keeps the
    // text from being curtailed.
    glyphs.addCurtailedLineOfText (font, "$", 0.0f, 0.0f, 1.0e10f, false);
    Path p;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        glyphs.getGlyph (i).createPath (p);
    return p;
}

// Level at 7, a peak at (12.5, 0), then a fall to 30 at x = 20: a low-pass response with a
// resonant bump.
Path lowPass() { return PathBuilder().M (0, 7).C (7.5f, 7, 10, 0, 12.5f, 0).C (15, 0, 18, 30, 20, 30).L (30, 30).p; }
Path bandPass() { return PathBuilder().M (0, 10).L (5, 10).C (10, 10, 15, 0, 20, 0).C (25, 0, 30, 10, 35, 10).L (40, 10).p; }
// The bend is a cubic only 2 units wide, from x = 10 to x = 12, which rounds the corners of an
// almost vertical step.
Path stepDown() { return PathBuilder().M (0, 0).L (10, 0).C (11, 0, 11, 10, 12, 10).L (22, 10).p; }
Path plateau() { return PathBuilder().M (0, 10).L (10, 10).C (11, 10, 11, 0, 12, 0).L (15, 0).C (16, 0, 16, 10, 17, 10).L (27, 10).p; }
} // namespace

void StyleSheet::buildIcons()
{
    // Sets a transparent colour explicitly, which replaces the black that a DrawablePath starts
    // with.
    const auto clear = FillType (Colours::transparentBlack);
    auto fill = [] (Colour c) { return FillType (c); };
    auto& ic = icons;
    // Passed where a property should stay as the icon already has it.
    const auto none = std::nullopt;

    setIcon (ic[enableIcon], powerSymbol(), 4.0f, fill (Colours::grey), clear);
    // An alpha byte of 0x80 is 128 of 255, about half opaque; the 0x4c used further down is 76 of
    // 255, about 30 percent.
    setIcon (ic[enableOnIcon], powerSymbol(), 4.0f, fill (Colours::gold), fill (alpha (Colours::gold, 0x80)));
    setIcon (ic[boltIcon], PathBuilder().M (5, 0).L (0, 11).L (6, 11).L (2, 25).L (12, 8).L (8, 8).L (10, 0).Z().p,
             2.0f, fill (Colours::lightblue), fill (alpha (Colours::lightblue, 0x4c)));
    setIcon (ic[recordIcon], bigCircle(), 6.0f, fill (Colours::darkred), fill (alpha (Colours::darkred, 0x80)));
    setIcon (ic[recordOnIcon], bigCircle(), 6.0f, fill (Colours::darkred), fill (Colours::red));
    setIcon (ic[ringIcon], bigCircle(), 8.0f, fill (Colour (0xffaa0000)), clear);
    setIcon (ic[ringOnIcon], bigCircle(), 8.0f, fill (Colours::red), fill (Colours::blue));
    // The top sheet is a closed rhombus; the two below are open chevrons at 5 and 10 units further
    // down, showing just their front edges.
    setIcon (ic[layersIcon], PathBuilder().M (10, 0).L (0, 5).L (10, 10).L (20, 5).Z().M (0, 10).L (10, 15).L (20, 10).M (0, 15).L (10, 20).L (20, 15).p,
             2.0f, fill (Colours::darkred), fill (alpha (Colours::red, 0x80)));
    setIcon (ic[playIcon], rightTriangle(), 3.0f, fill (Colours::green), fill (Colours::darkgreen));
    setIcon (ic[pauseIcon], PathBuilder().S (5, 0, 5, 20, 2).S (15, 0, 15, 20, 2).p, 5.0f, clear, clear);
    setIcon (ic[playOnIcon], rightTriangle(), 3.0f, fill (Colours::green), fill (Colours::lightgreen));
    setIcon (ic[playOffIcon], rightTriangle(), 3.0f, fill (Colours::lightgrey), clear);
    setIcon (ic[arrowToBarIcon], PathBuilder().AR (10, 0, 10, 10, 2, 4, 4).S (5, 12, 15, 12, 2).p,
             1.0f, fill (Colours::darkgoldenrod), fill (Colours::goldenrod));
    setIcon (ic[stopIcon], square16(), 3.0f, fill (Colours::blue), fill (Colours::darkblue));
    setIcon (ic[nextIcon], PathBuilder().T (0, 0, 0, 40, 35, 20).S (35, 0, 35, 40, 2).p, 5.0f, fill (Colours::green), clear);
    setIcon (ic[previousIcon], PathBuilder().T (40, 0, 40, 40, 5, 20).S (0, 0, 0, 40, 2).p, 5.0f, fill (Colours::green), clear);
    setIcon (ic[stopOnIcon], square16(), 3.0f, fill (Colours::skyblue), fill (Colours::blue));
    setIcon (ic[uploadIcon], PathBuilder().M (0, 7).L (0, 10).L (10, 10).L (10, 7).AR (5, 7, 5, 0, 1, 2, 1.5f).p,
             1.0f, fill (Colours::white), clear);
    setIcon (ic[downloadIcon], PathBuilder().M (0, 7).L (0, 10).L (10, 10).L (10, 7).AR (5, 0, 5, 7, 1, 2, 1.5f).p,
             1.0f, fill (Colours::white), clear);
    {
        // folder() returns a new path, so the plus sign added here, centred on (10, 12), does not
        // appear in loadIcon.
        auto p = folder();
        p.addLineSegment ({ 5, 12, 15, 12 }, 1.5f);
        p.addLineSegment ({ 10, 7, 10, 17 }, 1.5f);
        setIcon (ic[saveIcon], p, 1.5f, fill (Colours::white), clear);
    }
    setIcon (ic[shareIcon], PathBuilder().E (0, 10, 5, 5).E (20, 0, 5, 5).E (20, 20, 5, 5).M (20, 2.5f).L (2.5f, 10).L (20, 22.5f).p,
             1.0f, clear, clear);
    setIcon (ic[bigCrossIcon], PathBuilder().M (0, 0).L (25, 25).Z().M (0, 25).L (25, 0).Z().p, 6.0f, clear, none);
    setIcon (ic[linkIcon], cycle(), 3.0f, fill (Colours::darkgreen), clear);
    // Same path and thickness as linkIcon with both paints transparent, so it draws nothing yet
    // takes up the same space.
    setIcon (ic[linkClearIcon], cycle(), 3.0f, clear, clear);
    setIcon (ic[linkLitIcon], cycle(), 3.0f, fill (Colours::yellowgreen), clear);
    setIcon (ic[targetIcon], target(), 2.0f, fill (Colours::white), clear);
    setIcon (ic[targetClearIcon], target(), 2.0f, clear, clear);
    setIcon (ic[targetLitIcon], target(), 2.0f, fill (Colours::yellowgreen), clear);
    setIcon (ic[forbiddenClearIcon], forbidden(), 4.0f, clear, clear);
    setIcon (ic[forbiddenIcon], forbidden(), 3.0f, fill (Colours::red), clear);
    // The colour is copied at this moment; changing widgetColourId afterwards does not recolour
    // the icon.
    setIcon (ic[rampIcon], ramp(), 4.0f, fill (findColour (widgetColourId)), none);
    setIcon (ic[rampOnIcon], ramp(), 4.0f, fill (Colours::goldenrod), none);
    // The gradient runs from y = 0 to y = 20 but the shape ends near y = 8, so the brightness goes
    // from 0.8 to about 0.56 and the darkest part is not reached.
    setIcon (ic[invertIcon], PathBuilder().S (0, 5, 20, 5, 1).S (20, 0, 0, 0, 1).S (0, 0, 5, -3, 1).S (20, 5, 15, 8, 1).p,
             1.0f, FillType (juce::ColourGradient (Colours::grey.withBrightness (0.8f), 0, 0, Colours::grey.withBrightness (0.2f), 0, 20, false)), none);
    setIcon (ic[forwardClearIcon], forward(), 3.0f, clear, none);
    setIcon (ic[forwardIcon], forward(), 3.0f, fill (Colours::lightblue), none);
    setIcon (ic[backClearIcon], back(), 3.0f, clear, none);
    setIcon (ic[backIcon], back(), 3.0f, fill (Colours::lightblue), none);
    setIcon (ic[popOutIcon], PathBuilder().R (0, 0, 20, 20).R (5, 5, 10, 10).p, 1.0f, fill (Colours::white), clear);
    setIcon (ic[exploreIcon], explore(), 4.0f, fill (Colours::grey), clear);
    setIcon (ic[exploreOverIcon], explore(), 4.0f, fill (Colours::gold), clear);
    setIcon (ic[menuIcon], PathBuilder().S (0, 0, 25, 0, 4).S (0, 10, 25, 10, 4).S (0, 20, 25, 20, 4).p,
             1.5f, fill (Colours::lightblue), clear);
    setIcon (ic[packIcon], pack(), 2.0f, fill (Colours::grey), fill (alpha (Colours::grey, 0x54)));
    setIcon (ic[packOnIcon], pack(), 2.0f, fill (Colours::lemonchiffon), fill (alpha (Colours::lemonchiffon, 0x80)));
    setIcon (ic[upIcon], upArrow(), 5.0f, fill (Colours::white), clear);
    setIcon (ic[rightIcon], PathBuilder().S (0, 10, 10, 10, 1).T (10, 5, 15, 10, 10, 15).p, 5.0f, fill (Colours::white), clear);
    setIcon (ic[upOnIcon], upArrow(), 5.0f, fill (Colours::goldenrod), clear);
    setIcon (ic[downIcon], downArrow(), 5.0f, fill (Colours::white), clear);
    setIcon (ic[downOnIcon], downArrow(), 5.0f, fill (Colours::goldenrod), clear);
    setIcon (ic[accountIcon], house(), 2.0f, fill (Colours::lightblue), fill (alpha (Colours::lightblue, 0x4c)));
    setIcon (ic[accountOnIcon], house(), 5.0f, fill (Colours::gold), fill (alpha (Colours::gold, 0x4c)));
    setIcon (ic[starIcon], PathBuilder().ST (10, 10, 7, 5, 10, 0).p, 2.0f, fill (Colours::lightblue), clear);
    // Three keys 8 wide, with two shorter bars 4 wide centred on the joints at x = 8 and x = 16 as
    // the black keys.
    setIcon (ic[midiIcon], PathBuilder().M (0, 0).R (0, 0, 8, 15).R (8, 0, 8, 15).R (16, 0, 8, 15).S (8, 0, 8, 6, 4).S (16, 0, 16, 6, 4).p,
             1.0f, fill (Colours::lightgreen), clear);
    // withBrightness sets the brightness to 0.5; it does not halve the current value.
    setIcon (ic[speakerIcon], PathBuilder().M (1, 3).L (0, 3).L (0, 7).L (1, 7).L (6, 10).L (6, 0).Z().p,
             1.5f, fill (Colours::salmon), fill (Colours::salmon.withBrightness (0.5f)));
    setIcon (ic[quantizeIcon], PathBuilder().RR (0, 0, 15, 15, 2).S (5, 2, 5, 13, 0.5f).S (10, 2, 10, 13, 0.5f).S (2, 5, 13, 5, 0.5f).S (2, 10, 13, 10, 0.5f).p,
             1.0f, fill (Colours::lightgrey), clear);
    // The bare moves to (0, 0) and (20, 20) draw nothing. They widen the path's own bounds to 20 x
    // 20 around a cross that spans 5 to 15.
    setIcon (ic[plusIcon], PathBuilder().M (0, 0).S (10, 5, 10, 15, 2).S (5, 10, 15, 10, 2).M (20, 20).p, 1.0f,
             fill (Colours::lightblue), fill (Colours::lightblue));
    setIcon (ic[crossIcon], PathBuilder().S (0, 0, 10, 10, 2).S (0, 10, 10, 0, 2).p, 2.0f, fill (Colours::lightblue), clear);
    setIcon (ic[loadIcon], folder(), 1.5f, fill (Colours::white), clear);
    // The fold is a segment of almost no thickness, so what is seen there is the stroke around it.
    setIcon (ic[documentIcon], PathBuilder().M (0, 0).L (6, 0).L (6, 4).L (10, 4).L (10, 12).L (0, 12).L (0, 0).S (6, 0, 10, 4, 0.0005f).p,
             1.0f, fill (Colours::white), clear);
    // The handle runs from -90 to 90 degrees, over the top. Aplus keeps it apart from the
    // rectangle; A would add a connecting line.
    setIcon (ic[buyIcon], PathBuilder().R (0, 12, 20, 20).Aplus (10, 8, 8, 8, -0.5f * pi, 0.5f * pi).p,
             2.0f, fill (Colours::gold), fill (alpha (Colours::gold, 0x80)));
    setIcon (ic[buyOverIcon], dollar (typefaces->semiBold), none, fill (Colours::green), fill (Colours::green));
    setIcon (ic[buyDownIcon], PathBuilder().S (0, 5, 5, 10, 2).S (5, 10, 10, 0, 2).p, none, fill (Colours::green), fill (Colours::green));
    // The handle starts at (8, 8), just inside the rim, so the two strokes overlap without a gap.
    setIcon (ic[browseIcon], PathBuilder().E (0, 0, 10, 10).M (8, 8).L (15, 15).p, 1.0f, fill (Colours::white), clear);
    setIcon (ic[zoomIcon], PathBuilder().E (0, 0, 10, 10).M (8, 8).L (15, 15).M (5, 2).L (5, 8).M (2, 5).L (8, 5).p,
             1.0f, fill (Colours::white), clear);
    setIcon (ic[imageIcon], PathBuilder().M (0, 0).L (0, 30).L (50, 30).L (50, 0).L (40, 0).L (35, -10).L (15, -10).L (10, 0).L (0, 0).E (15, 5, 20, 20).p,
             none, none, fill (Colours::deepskyblue.withSaturation (0.6f)));
    // Three arcs joined into one outline, with Z drawing the flat base. Angles may exceed a full
    // turn: the last arc ends at 3 pi, which is the bottom, at (20.5, 20).
    setIcon (ic[onlineIcon], PathBuilder().M (5, 20).A (3.5f, 15.5f, 3.5f, 4.5f, -pi, 0).A (12, 9.5f, 5, 4.5f, -0.6f * pi, 0.5f * pi).A (20.5f, 15, 3.5f, 5, 2.06f * pi, 3.0f * pi).Z().p,
             2.0f, fill (Colours::beige), fill (alpha (Colours::beige, 0x99)));
    setIcon (ic[bookIcon], PathBuilder().M (0, 0).L (0, 17).L (14, 20).L (14, 3).L (0, 0).Z().S (3, 0, 18, 3, 1).S (18, 3, 18, 17, 1).p,
             1.0f, fill (Colours::white), clear);
    setIcon (ic[userIcon], PathBuilder().E (3, 1, 6, 7).Aplus (5, 16, 5, 6, -0.5f * pi, 0.5f * pi).p,
             1.0f, fill (Colours::lightgrey), fill (alpha (Colours::grey, 0x80)));
    setIcon (ic[envelopeIcon], PathBuilder().M (0, 10).L (2.5f, 0).L (6, 5).L (10, 5).L (15, 10).p, 1.0f, fill (Colours::orange), clear);
    setIcon (ic[controlsIcon], PathBuilder().S (5, 0, 5, 15, 1).S (12, 0, 12, 15, 1).S (19, 0, 19, 15, 1).S (26, 0, 26, 15, 1).S (3, 5, 7, 5, 4).S (10, 13, 14, 13, 4).S (17, 8, 21, 8, 4).S (24, 10, 28, 10, 4).p,
             2.0f, fill (Colours::lightgrey), clear);
    // Drawn from the system generator, so the shape varies from one build of the icons to the
    // next.
    setIcon (ic[noiseIcon], noise (juce::Random::getSystemRandom()), none, none, none);
    setIcon (ic[automationIcon], sine(), 1.0f, fill (Colours::white), clear);
    {
        const FillType gradient (juce::ColourGradient (Colours::red, 0, 0, Colours::blue, 10, 10, false));
        setIcon (ic[colorsIcon], PathBuilder().R (0, 0, 10, 10).p, 2.0f, gradient, gradient);
    }
    setIcon (ic[settingsIcon], gear(), 1.2f, fill (Colours::grey), fill (alpha (Colours::grey, 0x99)));
    // The arc covers 1.7 pi, or 306 degrees, clockwise and stops at (20, 10). The triangle starts
    // at that height and points down, carrying on the direction of travel.
    setIcon (ic[refreshIcon], PathBuilder().Aplus (10, 10, 10, 10, 0.8f * pi, 2.5f * pi).T (17, 10, 20, 16, 23, 10).p,
             4.0f, fill (Colours::lightgreen), clear);
    setIcon (ic[levelsIcon], PathBuilder().S (0, 10, 0, 5, 1).S (2, 10, 2, 2, 1).S (4, 10, 4, 3, 1).S (6, 10, 6, 6, 1).p,
             none, none, none);
    // reservedIcon is never built.

    setIcon (ic[filterIcon0], lowPass(), none, none, none);
    {
        auto p = lowPass();
        // Flipping y and then turning by 180 degrees about the origin amounts to a left-right
        // mirror, which makes the low-pass curve a high-pass one. (30, 30) becomes (30, -10) and
        // then (-30, 10), so the result lies at negative x.
        p.applyTransform ({ 1, 0, 0, 0, -1, 20 });
        p.applyTransform (juce::AffineTransform::rotation (pi));
        setIcon (ic[filterIcon1], p, none, none, none);
    }
    setIcon (ic[filterIcon2], bandPass(), none, none, none);
    // Maps y to 30 - y: the base line at 10 moves to 20 and the peak at 0 becomes a dip to 30.
    setIcon (ic[filterIcon3], PathBuilder { bandPass() }.X (1, 0, 0, 0, -1, 30).p, none, none, none);
    setIcon (ic[filterIcon4], stepDown(), none, none, none);
    // Maps y to 20 - y, so the step from 0 down to 10 becomes one from 20 up to 10.
    setIcon (ic[filterIcon5], PathBuilder { stepDown() }.X (1, 0, 0, 0, -1, 20).p, none, none, none);
    setIcon (ic[filterIcon6], plateau(), none, none, none);
}
