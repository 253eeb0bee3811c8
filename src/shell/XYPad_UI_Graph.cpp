/*
 * Lets the mouse steer a two-axis pad and paints a moving picture of the enabled control points
 * behind its marker. A 50 ms timer adds one frame to an off-screen image, which feeds back into
 * itself and is larger than the component, and paint then shows the middle of it. Mouse down opens
 * parameter gestures, drags write values and mouse up closes them. While currentEditPoint is set,
 * the mouse moves that point's two ends instead and paint shows its gradient. The long-lived
 * imageGraphics is bound to the image, so resized replaces the two together.
 */
#include "shell/XYPad_UI.h"

#include "platform/Platform.h"
#include "shell/EffectHost.h"
#include "ui/Painters.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
// Gives a 0 to 1 position for drawing: a value object's plain value is mapped through the range, a
// parameter without one supplies getValue directly, and null counts as 0.
float normalisedOf (MidiParam* p)
{
    if (p == nullptr)
        return 0.0f;
    if (auto* vo = p->getValueObject())
        return p->getValueRange().convertTo0to1 (vo->getValue());
    return p->getValue();
}

bool isOn (MidiParam* p)
{
    return p != nullptr && p->getValueObject() != nullptr && p->getValueObject()->getValue() != 0.0f;
}

juce::Colour pointColour (BrimvaleProcessor* processor, int parameterIndex)
{
    if (auto* p = processor->parameter (parameterIndex))
        if (auto* vo = p->getValueObject())
            return vo->colour;
    return juce::Colours::white;
}

// One step of a bounded random walk. With r between 0 and 1 the move is at most half of step times
// g either way: step 0.01, g 4 and r 0 add 0.02. The clamp stops long runs from drifting out of lo
// to hi.
float walk (float v, double step, int g, float r, float lo, float hi)
{
    const auto next = (float) ((double) v + step * (double) g * (0.5 - (double) r));
    return juce::jlimit (lo, hi, next);
}

/** A ring about a point the user placed (drawn 2.5 pixels up and left of it), held inside the
    area so that it shows whole even for a point on or past the edge. */
void addRing (juce::Path& path, juce::Point<float> p, float outer, float inner, juce::Rectangle<float> area)
{
    const auto c = ui::keepHandleInside (p.translated (-2.5f, -2.5f), area, outer * 0.5f);
    path.addEllipse (c.x - outer * 0.5f, c.y - outer * 0.5f, outer, outer);
    path.addEllipse (c.x - inner * 0.5f, c.y - inner * 0.5f, inner, inner);
    // Even-odd filling turns the inner ellipse into a hole; with non-zero winding the two would
    // fill as one disc.
    path.setUsingNonZeroWinding (false);
}
} // namespace

// Shared by all pads, not held per instance. Null means normal playing; otherwise the mouse
// handlers and paint switch to editing this point. The pad does not own it.
BrimvaleProcessor::ControlPoint* currentEditPoint = nullptr;

XYGraph::XYGraph (BrimvaleProcessor* p)
    : processor (p),
      influenceImage (juce::Image::ARGB, 400, 400, true),
      random (juce::Random::getSystemRandom().nextInt64())
{
    driftColour = findColour (StyleSheet::accentColourId);
    // The 100 zeros match the modulo 100 that renderImage applies to padSampleIndex.
    padSamples.insertMultiple (0, 0.0f, 100);
    // Opaque tells JUCE not to draw what lies behind, which relies on paint filling the whole area
    // first.
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
    startTimer (50);
}

XYGraph::~XYGraph()
{
    stopTimer();
    if (xParam != nullptr)
        xParam->removeChangeListener (this);
    if (yParam != nullptr)
        yParam->removeChangeListener (this);
    imageGraphics.reset();
}

void XYGraph::timerCallback()
{
    // The picture advances here and not in paint, so the extra repaints caused by mouse activity
    // do not speed up the animation.
    renderImage();
    repaint();
}

int XYGraph::imageMargin() const
{
    // Pixels of the image hidden on each side. A 500 wide pad has a 600 wide image, so 300 - 250 =
    // 50. The result comes from the widths and serves both axes.
    return influenceImage.getWidth() / 2 - getWidth() / 2;
}

void XYGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below 100 pixels the old image and context stay as they are. If no larger size has come yet,
    // imageGraphics is still null and renderImage stops before drawing the points.
    if (w < 100 || h < 100)
        return;
    // The context draws into one particular image, so it is dropped before the image is replaced
    // and then made anew. Rescaling carries the present picture over: a 500 by 400 pad gets 600 by
    // 480.
    imageGraphics.reset();
    influenceImage = influenceImage.rescaled ((int) (1.2 * w), (int) (1.2 * h));
    imageGraphics = std::make_unique<juce::Graphics> (influenceImage);
}

//==============================================================================
void XYGraph::mouseMove (const juce::MouseEvent& e)
{
    auto* point = currentEditPoint;
    if (point == nullptr)
        return;
    const float w = (float) getWidth();
    const auto m = e.getPosition().toFloat();
    // Control points are stored in units of the pad's width on both axes, hence y times w. Hit
    // tests, dragging and drawing must all use the same scale.
    const bool hit = m.getDistanceFrom ({ point->start_x * w, point->start_y * w }) < 15.0f
                  || m.getDistanceFrom ({ point->end_x * w, point->end_y * w }) < 15.0f;
    setMouseCursor (hit ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void XYGraph::mouseDown (const juce::MouseEvent& e)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto m = e.getPosition().toFloat();
    if (auto* point = currentEditPoint)
    {
        // The start is tested first, so it wins where both ends lie within 15 pixels of the mouse.
        // Editing returns before any parameter is touched.
        if (m.getDistanceFrom ({ point->start_x * w, point->start_y * w }) < 15.0f)
            draggingStart = true;
        else if (m.getDistanceFrom ({ point->end_x * w, point->end_y * w }) < 15.0f)
            draggingEnd = true;
        return;
    }
    if (engageParam == nullptr || xParam == nullptr || yParam == nullptr || w <= 0.0f || h <= 0.0f)
        return;

    mouseHeldOnPad = true;
    engageParam->startGesture();
    engageParam->updateValue (1.0f, true, 0);
    xParam->startGesture();
    yParam->startGesture();
    xParam->updateValue (juce::jlimit (0.0f, 1.0f, m.x / w), true, 0);
    // Screen y grows downwards while the parameter grows upwards: a click at y 100 on a 400 high
    // pad gives 0.75.
    yParam->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - m.y / h), true, 0);
    updateValues();
}

void XYGraph::mouseDrag (const juce::MouseEvent& e)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto m = e.getPosition().toFloat();
    if (auto* point = currentEditPoint)
    {
        if (w <= 0.0f)
            return;
        if (draggingStart)
        {
            // No clamp here, so a point may be dragged past the pad's edge; addRing pulls its ring
            // back into view.
            point->start_x = m.x / w;
            point->start_y = m.y / w;
        }
        else if (draggingEnd)
        {
            point->end_x = m.x / w;
            point->end_y = m.y / w;
        }
        return;
    }
    if (xParam == nullptr || yParam == nullptr || w <= 0.0f || h <= 0.0f)
        return;
    xParam->updateValue (juce::jlimit (0.0f, 1.0f, m.x / w), true, 0);
    yParam->updateValue (1.0f - juce::jlimit (0.0f, 1.0f, m.y / h), true, 0);
    updateValues();
}

void XYGraph::mouseUp (const juce::MouseEvent&)
{
    draggingStart = draggingEnd = false;
    mouseHeldOnPad = false;
    if (engageParam != nullptr && isOn (engageParam))
        engageParam->updateValue (engageParam->getValueRange().convertTo0to1 (0.0f), true, 0);
    // Closes the gestures opened by mouseDown and updateValues by walking the index range, with no
    // list of the opened ones. A point switched off during the drag is therefore closed too.
    for (int i = BrimvaleProcessor::engageIndex; i <= BrimvaleProcessor::lastControlIndex; ++i)
        if (auto* p = processor->parameter (i))
            p->endGesture();
}

void XYGraph::updateValues()
{
    // Carries a pad move on to the control points: point k drives the parameter at
    // firstControlIndex + k. Both callers write X and Y before calling this.
    for (int k = 0; k < BrimvaleProcessor::numControlPoints; ++k)
    {
        auto* point = processor->controlPoints[k];
        auto* c = processor->parameter (BrimvaleProcessor::firstControlIndex + k);
        if (point == nullptr || c == nullptr || ! point->enabled)
            continue;
        c->startGesture();
        c->updateValue (processor->calculate_CP_Value (k), true, 0);
    }
}

//==============================================================================
void XYGraph::renderImage()
{
    // Makes one frame: moves the random walks, fades and transforms the last picture, lays each
    // enabled point's gradient on top, then adds the vignette or removes colour. It leaves the
    // picture alone while the processor loads or saves.
    if (processor->isLoading() || processor->isSaving())
        return;

    const int iw = influenceImage.getWidth(), ih = influenceImage.getHeight();
    const int m = iw / 2 - getWidth() / 2;
    const float W = (float) getWidth(), H = (float) getHeight();

    // Without at least 11 entries waiting the frame is skipped, so the picture stands still when
    // the queue is not being fed.
    if (processor->padQueue.getNumReady() < 11)
        return;
    padSampleIndex = (padSampleIndex + processor->padQueue.writeToArray (&padSamples, padSampleIndex)) % 100;

    // The music's level.
    const auto& rms = processor->audioNode.outputRms;
    const float s0 = rms.size() > 0 ? rms[0] : 0.0f, s1 = rms.size() > 1 ? rms[1] : 0.0f;
    // Each of the two channels counts half and a missing one counts as 0, so a single channel at
    // 0.5 gives 0.25.
    const float level = 0.5f * s0 + 0.5f * s1;
    const float P = levelShare (level);

    // Now and then the background lurches on the downbeat.
    const auto pos = processor->getTransport().getPublishedPosition();
    const auto sig = pos.getTimeSignature();
    const int n = sig.hasValue() ? sig->numerator : 0;
    const int beat = pos.getPpqPosition().hasValue() ? (int) (float) *pos.getPpqPosition() : 0;
    // In 4/4 a position of 9.5 quarters gives beat 9 and b 1. Without a time signature n is 0 and
    // the modulo must not run.
    const int b = n != 0 ? beat % n : 0;
    int g = 1;
    // Tested on each frame that falls in beat 0, not just the first. The second draw happens only
    // if the first fails, so g is 4 with chance 1/6, 2 with 5/24 and 1 otherwise.
    if ((n == 0 || b == 0) && lastBeat != 0)
    {
        if (random.nextFloat() < 1.0f / 6.0f)
            g = 4;
        else if (random.nextFloat() < 0.25f)
            g = 2;
    }
    // Stored one higher than the beat, so beat 0 is kept as 1 and passes the lastBeat test on the
    // next frame.
    lastBeat = n != 0 ? b + 1 : 1;
    lastStepMultiplier = g;

    zoom = walk (zoom, 0.005, g, random.nextFloat(), 0.8f, 1.01f);
    tilt = walk (tilt, 0.003, g, random.nextFloat(), -0.2f, 0.2f);
    centreX = walk (centreX, 0.01, g, random.nextFloat(), 0.2f, 0.8f);
    centreY = walk (centreY, 0.01, g, random.nextFloat(), 0.2f, 0.8f);
    driftColour = driftColour.withRotatedHue ((float) g * (0.5f - random.nextFloat()) / 100.0f);
    // The mouse overrides the walk with a mirrored centre: at a quarter of the width centreX
    // becomes 0.75. Once the mouse leaves, the next walk clamps the centre back to 0.2 to 0.8.
    if (isMouseOver() && W > 0.0f && H > 0.0f)
    {
        const auto mouse = getMouseXYRelative();
        centreX = 1.0f - (float) mouse.x / W;
        centreY = 1.0f - (float) mouse.y / H;
    }
    fade = walk (fade, 0.01, g, random.nextFloat(), 0.7f, 0.97f);

    const float cx = centreX * (float) iw, cy = centreY * (float) ih;
    // Tilt reaches 0.2 at most, so a frame turns by no more than 0.2 * 0.3 * 90 = 5.4 degrees.
    // Both rotation and zoom pivot on the drifting centre.
    const auto T = juce::AffineTransform::rotation (tilt * 0.3f * juce::MathConstants<float>::pi * 0.5f, cx, cy)
                       .scaled (zoom, zoom, cx, cy);

    // Older layers lose 3 to 30 percent of their alpha per frame, which makes them trail off
    // instead of piling up.
    influenceImage.multiplyAllAlphas (fade);
    if (imageGraphics != nullptr && ! imageGraphics->isClipEmpty())
    {
        // A real copy is needed because the context draws into influenceImage itself; a plain
        // Image assignment would share the same pixels.
        auto copy = influenceImage.createCopy();
        imageGraphics->drawImageTransformed (copy, T);
    }
    if (imageGraphics == nullptr)
        return;

    for (int k = 0; k < BrimvaleProcessor::numControlPoints; ++k)
    {
        auto* point = processor->controlPoints[k];
        auto* c = processor->parameter (BrimvaleProcessor::firstControlIndex + k);
        if (point == nullptr || c == nullptr || ! point->enabled || c->getValueObject() == nullptr)
            continue;

        auto* vo = c->getValueObject();
        const auto& current = vo->getActiveProps().currentRange;
        const float u = current.convertTo0to1 (juce::jlimit (current.start, current.end, vo->getValue()));
        // Strength of the point: mostly its value within the current range, plus a little of the
        // music's level. With u and P at 1 it peaks at 0.81.
        const float s = u * 0.66f + 0.15f * P;

        // A point whose slot does not exist is drawn dim.
        float e = 0.0f;
        if (auto* slot = processor->chain().getSlot (point->plugIndex))
            if (slot->effect != nullptr)
                e = slot->effect->enabledParam.getValue();

        const auto col = influenceColour (vo->colour, s, P, c->isEnabled() || e != 0.0f);

        // The centre clears as the strength grows: for an opaque colour the alpha is 51 at s 0 and
        // about 10 at s 0.81.
        const auto innerAlpha = juce::jmin (255, juce::roundToInt ((float) col.getAlpha() * (0.2f - 0.2f * s)));
        const auto inner = col.withAlpha ((juce::uint8) juce::jmax (0, innerAlpha)).withMultipliedBrightness (0.7f);
        const auto outer = col.withAlpha ((juce::uint8) 0).withRotatedHue (0.25f);

        const juce::Point<float> p1 (point->start_x * W + (float) m, point->start_y * W + (float) m);
        const juce::Point<float> end (point->end_x * W + (float) m, point->end_y * W + (float) m);
        // The gradient stops short of the stored end by the strength: with the ends 100 pixels
        // apart and s 0.5 it reaches 50 pixels.
        const auto p2 = p1 + (end - p1) * s;
        juce::ColourGradient gradient (inner, p1, outer, p2, point->radial);
        // Three stops form a bright band, 0x33 to 0xBF and back, that moves outwards and widens
        // with s. At s 0.5 they sit at 0.335, 0.35 and 0.36; at s 0 they coincide at 0.2.
        gradient.addColour (juce::jlimit (0.0, 1.0, (double) (0.2f + 0.27f * s)), col.withAlpha ((juce::uint8) 0x33));
        gradient.addColour (juce::jlimit (0.0, 1.0, (double) (0.2f + 0.3f * s)), col.withAlpha ((juce::uint8) 0xBF));
        gradient.addColour (juce::jlimit (0.0, 1.0, (double) (0.2f + 0.32f * s)), col.withAlpha ((juce::uint8) 0x33));
        imageGraphics->setGradientFill (gradient);
        imageGraphics->fillAll();
    }

    if (isOn (engageParam))
    {
        juce::ColourGradient vignette (juce::Colours::transparentBlack, (float) (iw / 2), (float) (ih / 2),
                                       juce::Colours::black.withAlpha ((juce::uint8) 0xE6), (float) iw, (float) ((2 * ih) / 3), true);
        vignette.addColour (0.4, driftColour.withAlpha ((juce::uint8) 0).withBrightness (0.1f));
        vignette.addColour (0.7, driftColour.withAlpha ((juce::uint8) 0x1A));
        imageGraphics->setGradientFill (vignette);
        imageGraphics->fillAll();
    }
    else
    {
        // This runs after the points are drawn, so even this frame's new layers turn grey while
        // the pad is not engaged.
        influenceImage.desaturate();
    }
}

// With s up to 0.81 and P up to 1, the lit branch peaks at a saturation of 0.962 and a brightness
// of 0.981, so neither clips.
juce::Colour XYGraph::influenceColour (juce::Colour c0, float s, float P, bool lit)
{
    if (lit)
        return c0.withSaturation (0.2f * s + 0.5f + 0.3f * P)
            .withBrightness (0.2f * P + 0.1f * s + 0.7f)
            .withRotatedHue (0.1f * s + 0.1f * P);
    return c0.withSaturation (0.1f * s + 0.3f * P).withBrightness (0.6f * P + 0.25f);
}

float XYGraph::levelShare (float rms)
{
    // Maps -80 dB to 0 and 0 dB to 1: an rms of 0.1 is -20 dB, which gives 60 / 80 = 0.75. Zero or
    // less skips the logarithm and ends up at 0.
    const float L = rms > 0.0f ? juce::jmax (20.0f * std::log10 (rms), -100.0f) + 80.0f : -20.0f;
    return juce::jlimit (0.0f, 1.0f, L / 80.0f);
}

//==============================================================================
float XYGraph::edgeBrightness (juce::Point<float> a, juce::Point<float> b)
{
    const auto ab = b - a;
    const float len = ab.getDistanceFromOrigin();
    auto mid = a;
    if (len != 0.0f && std::isfinite (len))
        mid = a + ab * (0.5f / len);
    // Coordinates are relative to the monitor's centre, so the edges change shade as the window
    // moves. Distance stops counting at 500 pixels, and the result lies between -0.1 and 0.25.
    const double d = juce::jlimit (0.0, 1.0, (double) mid.getDistanceFromOrigin() / 500.0);
    const double phi = std::atan2 ((double) (b.x - a.x), (double) (a.y - b.y)) - std::atan2 ((double) mid.x, (double) -mid.y)
                     + juce::MathConstants<double>::pi;
    return (float) (0.15 * d - 0.1 * std::sin (phi));
}

void XYGraph::paintLitEdges (juce::Graphics& g, float W, float H)
{
    const float t = ui::litFrameThickness (W, H);
    const auto screen = getScreenBounds().toFloat();
    const auto monitor = ui::parentMonitorArea (*this);
    const juce::Point<float> centre ((float) (monitor.getX() + monitor.getWidth() / 2), (float) (monitor.getY() + monitor.getHeight() / 2));
    const auto TL = screen.getTopLeft() - centre, TR = screen.getTopRight() - centre;
    const auto BR = screen.getBottomRight() - centre, BL = screen.getBottomLeft() - centre;

    const int m = imageMargin();
    const auto I = influenceImage.isValid() ? influenceImage.getClippedImage ({ m, m, (int) W, (int) H }) : juce::Image();
    const auto widget = findColour (StyleSheet::widgetColourId);

    // The points a and b are the edge's screen corners taken clockwise, used for shading; q is its
    // outline in local pixels; g1 to g2 is the line along which the glow runs.
    struct Edge
    {
        juce::Point<float> a, b;
        juce::Point<float> q[4];
        juce::Point<float> g1, g2;
        int kind; // 0 top, 1 bottom, 2 right, 3 left
    };
    // The outer corners lie one pixel beyond the component, and neighbouring shapes share their
    // slanted sides, so the four meet at the corners like a picture frame.
    const Edge edges[] = {
        { TL, TR, { { -1, -1 }, { t, t }, { W - t, t }, { W + 1, -1 } }, { 0, 0 }, { W, 0 }, 0 },
        { BR, BL, { { -1, H + 1 }, { t, H - t }, { W - t, H - t }, { W + 1, H + 1 } }, { 0, H }, { W, H }, 1 },
        { TR, BR, { { W + 1, -1 }, { W - t, t }, { W - t, H - t }, { W + 1, H + 1 } }, { W, 0 }, { W, H }, 2 },
        { BL, TL, { { -1, -1 }, { t, t }, { t, H - t }, { -1, H + 1 } }, { 0, 0 }, { 0, H }, 3 },
    };

    for (auto& edge : edges)
    {
        juce::Path shape;
        shape.startNewSubPath (edge.q[0]);
        for (int i = 1; i < 4; ++i)
            shape.lineTo (edge.q[i]);
        shape.closeSubPath();

        g.setColour (widget.withBrightness (edgeBrightness (edge.a, edge.b)));
        g.fillPath (shape);

        if (! I.isValid())
            continue;
        juce::ColourGradient glow (juce::Colours::transparentBlack, edge.g1, juce::Colours::transparentBlack, edge.g2, false);
        const float length = edge.kind < 2 ? W : H;
        // Takes a colour from the visible image every 10 pixels; i stays below length, so q stays
        // below 1 and the pixel index inside the image.
        for (int i = 0; (float) i < length; i += 10)
        {
            const float q = (float) i / length;
            juce::Colour px;
            switch (edge.kind)
            {
                case 0: px = I.getPixelAt ((int) (q * (float) I.getWidth()), 1); break;
                case 1: px = I.getPixelAt ((int) (q * (float) I.getWidth()), I.getHeight() - 1); break;
                case 2: px = I.getPixelAt (I.getWidth() - 1, (int) (q * (float) I.getHeight())); break;
                default: px = I.getPixelAt (1, (int) (q * (float) I.getHeight())); break;
            }
            // The strongest channel sets the glow's alpha, up to 0.75, so black parts of the
            // picture leave the edge unlit.
            const float bright = (float) juce::jmax (px.getRed(), px.getGreen(), px.getBlue()) / 255.0f;
            glow.addColour (q, px.withAlpha (0.75f * bright));
        }
        g.setGradientFill (glow);
        g.fillPath (shape);
    }
}

void XYGraph::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    g.fillAll (findColour (StyleSheet::displayColourId));

    if (auto* point = currentEditPoint)
    {
        const int k = processor->controlPoints.indexOf (point);
        const auto c = pointColour (processor, BrimvaleProcessor::firstControlIndex + k);
        const juce::Point<float> start (point->start_x * W, point->start_y * W), end (point->end_x * W, point->end_y * W);
        // Inverting puts the full colour at the end point and fades towards the start, rather than
        // the other way round.
        juce::ColourGradient gradient = point->invert
                                          ? juce::ColourGradient (c.withAlpha ((juce::uint8) 0), start, c, end, point->radial)
                                          : juce::ColourGradient (c, start, juce::Colours::transparentBlack, end, point->radial);
        g.setGradientFill (gradient);
        g.fillAll();

        juce::Path startRing, endRing;
        addRing (startRing, start, 18.0f, 12.0f, getLocalBounds().toFloat());
        addRing (endRing, end, 18.0f, 12.0f, getLocalBounds().toFloat());
        g.setColour (c.withAlpha (1.0f).withBrightness (1.0f).withSaturation (0.2f));
        g.fillPath (startRing);
        g.setColour (c.withAlpha (1.0f).withBrightness (0.3f).withSaturation (0.1f));
        g.fillPath (endRing);
        paintShine (g, this);
        return;
    }

    const int m = imageMargin();
    // The negative offset hides the margin, so the soft outer part of the feedback image never
    // shows.
    if (influenceImage.isValid() && ! g.isClipEmpty())
        g.drawImageAt (influenceImage, -m, -m);

    const bool engaged = isOn (engageParam);
    juce::Colour marker;
    // With automation recording on, the marker is red while the pad is held, dark green if engaged
    // without being held, and dark red otherwise.
    if (isOn (processor->parameter (BrimvaleProcessor::recAutoIndex)))
        marker = mouseHeldOnPad && isMouseButtonDown() ? juce::Colours::red
                                                       : (engaged ? juce::Colours::darkgreen : juce::Colours::darkred);
    else
        marker = findColour (engaged ? StyleSheet::accentColourId : StyleSheet::widgetColourId);

    // Inset so the whole marker shows inside the lit edges drawn over the pad's border.
    const float inset = 8.5f + ui::litFrameThickness (W, H);
    const juce::Point<float> p (ui::handlePosition (normalisedOf (xParam), W, inset),
                                ui::handlePosition (1.0f - normalisedOf (yParam), W, inset));
    g.setColour (marker.withAlpha ((juce::uint8) 0x80));
    g.fillEllipse (p.x - 7.5f, p.y - 7.5f, 15.0f, 15.0f);
    juce::Path ring;
    ring.addEllipse (p.x - 8.5f, p.y - 8.5f, 17.0f, 17.0f);
    ring.addEllipse (p.x - 6.5f, p.y - 6.5f, 13.0f, 13.0f);
    ring.setUsingNonZeroWinding (false);
    g.setColour (marker);
    g.fillPath (ring);

    paintLitEdges (g, W, H);
    paintShine (g, this);

    if (InternalPlugin::showDebug.load())
    {
        const auto now = platform::get().currentTimeMillis();
        // The first frame and two frames within the same millisecond are left out, which avoids a
        // division by zero. The rate is smoothed: 30 followed by a 50 ms frame gives 27 + 2 = 29.
        if (lastFrameTime != 0 && now > lastFrameTime)
            frameRate = 0.9f * frameRate + 0.1f * (1.0f / ((float) (now - lastFrameTime) * 0.001f));
        lastFrameTime = now;
        g.setColour (juce::Colours::white);
        g.drawText ("fps " + juce::String ((int) frameRate), 10, 10, 60, 20, juce::Justification::centredLeft, true);
    }
}
