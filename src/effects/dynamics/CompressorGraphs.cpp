/*
 * Draws two views of a compressor and turns mouse drags on them into parameter changes. A 40 ms
 * timer in each view asks for a repaint, and painting then reads the processor's curve, levels or
 * history queues. Both views keep an off-screen image that carries earlier frames: the curve view
 * fades it and adds the latest operating point, while the history view scrolls it and draws just
 * the new columns. Each image has a graphics context bound to its pixels, so the two are replaced
 * together, context first. Painting the history also moves new queue values into its rings, so it
 * changes state.
 */
#include "effects/dynamics/CompressorGraphs.h"

#include "effects/dynamics/Compressor.h"
#include "ui/Painters.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
// Floors at -100 dB. Zero, negative and NaN levels fail the comparison and take the floor too, so
// log10 never sees them.
float levelDb (float v) { return v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f; }

// Tests bit 0 of the mode: 1 is upward compression and 3 upward expansion.
bool isUpwardMode (int mode) { return mode == 1 || mode == 3; }

// Clamped because callers scale an existing brightness, by 1.1 in one case, which can pass 1.
juce::Colour withBrightness (juce::Colour c, float b) { return c.withBrightness (juce::jlimit (0.0f, 1.0f, b)); }

/** Maps a path's vertical extent onto [top, top + height], keeping x. */
void fitVertically (juce::Path& p, juce::Rectangle<float> extent, float top, float height)
{
    // The extent may belong to another path, which lets two paths share one scale. With an extent
    // of -10..30, top 4 and height 80, the factor is 2, so -10 lands on 4 and 30 on 84. A flat
    // extent leaves the path as it is, since the factor would divide by zero.
    const float span = extent.getHeight();
    if (span <= 0.0f)
        return;
    p.applyTransform (juce::AffineTransform::translation (0.0f, -extent.getY())
                          .scaled (1.0f, height / span)
                          .translated (0.0f, top));
}
} // namespace

//==============================================================================
DynamicsCurveGraph::DynamicsCurveGraph (CompressorProcessor* p)
    : processor (p)
{
    // The size is provisional: resized() rescales the image to the component.
    trailImage = juce::Image (juce::Image::ARGB, 400, 400, true);
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
    trailGraphics->fillAll (findColour (StyleSheet::displayColourId));
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setOpaque (true);
    startTimer (40);
}

// The timer stops first so that no callback reaches a half-destroyed view, and the context goes
// before the image it draws into.
DynamicsCurveGraph::~DynamicsCurveGraph()
{
    stopTimer();
    trailGraphics.reset();
}

void DynamicsCurveGraph::timerCallback()
{
    // Runs on the message thread, as paint() does, so the curve is not rebuilt while it is being
    // copied for drawing.
    processor->rebuildGainCurve();
    repaint();
}

void DynamicsCurveGraph::resized()
{
    // A tiny size keeps the old image, and paint() stretches that to fit.
    if (getWidth() < 30 || getHeight() < 30)
        return;
    // The context must let go of the old pixels before the image is replaced. A context kept
    // across the change would go on drawing into the old image, and the trail would stop moving.
    // Rescaling rather than clearing keeps the visible trail.
    trailGraphics.reset();
    trailImage = trailImage.rescaled (getWidth(), getHeight());
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
}

void DynamicsCurveGraph::setFromMouse (const juce::MouseEvent& e)
{
    // Both positions become fractions from 0 to 1, with y turned over so that the top gives 1: in
    // a graph 200 pixels high, y = 50 gives 0.75. The limits matter because a drag can leave the
    // component, and the minimum size of 1 avoids a division by zero.
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    const float ny = juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.getPosition().y / h);
    const float nx = juce::jlimit (0.0f, 1.0f, (float) e.getPosition().x / w);
    processor->param (CompressorProcessor::thresholdIndex)->updateValue (ny, true, 0.0);
    processor->param (CompressorProcessor::ratioIndex)->updateValue (nx, true, 0.0);
}

void DynamicsCurveGraph::mouseDown (const juce::MouseEvent& e)
{
    // Both gestures open before the first change, so the jump made by the click itself belongs to
    // them. mouseUp() closes the same two.
    processor->param (CompressorProcessor::thresholdIndex)->startGesture();
    processor->param (CompressorProcessor::ratioIndex)->startGesture();
    setFromMouse (e);
}

void DynamicsCurveGraph::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e);
}

void DynamicsCurveGraph::mouseUp (const juce::MouseEvent&)
{
    processor->param (CompressorProcessor::thresholdIndex)->endGesture();
    processor->param (CompressorProcessor::ratioIndex)->endGesture();
}

void DynamicsCurveGraph::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    // Two copies, because each is scaled differently: the stroked curve keeps a margin of 8
    // pixels, while the region fills the whole area.
    juce::Path curve (processor->gainCurve), region (processor->gainCurve);
    const auto display = findColour (StyleSheet::displayColourId);
    const auto widget = findColour (StyleSheet::widgetColourId);
    const auto accent = findColour (StyleSheet::accentColourId);
    const auto text = findColour (StyleSheet::textColourId);

    if (w >= 20)
    {
        g.fillAll (display);
        if (! curve.isEmpty())
            curve.scaleToFit (8.0f, 8.0f, (float) w - 16.0f, (float) h - 16.0f, false);
        const float m = (float) juce::jmax (display.getRed(), display.getGreen(), display.getBlue());
        // Moves the brightness half a turn away from the background's, so the curve stands out on
        // dark and light displays alike. A largest channel of 51 gives 0.5 + 0.2 = 0.7, and one of
        // 204 gives 1.3, which wraps to 0.3.
        const float brightness = m == 0.0f ? 0.5f : std::fmod (0.5f + m / 255.0f, 1.0f);
        const auto c = display.withBrightness (brightness);
        // A radial gradient from the centre to the top-left corner: opaque in the middle, 0xcc at
        // 70 % of the radius and 0x33 at the corner.
        juce::ColourGradient stroke (c, (float) w / 2.0f, (float) h / 2.0f,
                                     c.withRotatedHue (0.2f).withAlpha ((juce::uint8) 0x33), 0.0f, 0.0f, true);
        stroke.addColour (0.7, c.withAlpha ((juce::uint8) 0xcc));
        g.setGradientFill (stroke);
        g.strokePath (curve, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        paintShine (g, this);
    }

    // The side of the curve the gain computer acts on.
    if (! region.isEmpty() && w > 0 && h > 0)
    {
        region.scaleToFit (0.0f, 0.0f, (float) w, (float) h, false);
        // The atomic mode is read once, so the outline and the tint below agree even if it changes
        // meanwhile.
        const bool upward = isUpwardMode (processor->compressorMode);
        if (upward)
        {
            // Closes the area below the curve. Both branches rely on the curve running from left
            // to right, as they carry on from its last point at the right edge.
            region.lineTo ((float) w, 0.0f);
            region.lineTo ((float) w, (float) h);
            region.lineTo (0.0f, (float) h);
        }
        else
        {
            // Closes the area above the curve.
            region.lineTo ((float) w, 0.0f);
            region.lineTo (0.0f, 0.0f);
            region.lineTo (0.0f, (float) h);
        }
        region.closeSubPath();
        // The gradient runs across the diagonal from bottom left to top right when the graph is at
        // least as wide as it is high. At 200 x 100 it goes from (75, 0) to (125, 100), at right
        // angles to that diagonal.
        const float w2 = (float) (w / 2), h2 = (float) (h / 2);
        const float s = (float) juce::jmin (w, h), l = (float) juce::jmax (w, h);
        juce::ColourGradient tint (widget.withAlpha (0.0f), w2 - s / 4.0f, h2 - l / 4.0f,
                                   widget.withAlpha (0.0f), w2 + s / 4.0f, h2 + l / 4.0f, false);
        // The tint peaks on the diagonal and drops to nothing within half a percent on one side.
        // Upward modes keep the upper-left side and the others the lower-right side, so together
        // with the region only the space between curve and diagonal is coloured.
        tint.addColour (0.5, widget.withAlpha ((juce::uint8) 0x40));
        tint.addColour (upward ? 0.505 : 0.495, widget.withAlpha (0.0f));
        g.setGradientFill (tint);
        g.fillPath (region);
    }

    // Trail of the operating point.
    const float tmin = processor->param (CompressorProcessor::thresholdIndex)->valueObject->getFullRange().start;
    // Fades the older dots before the new one is drawn. The fade counts repaints, not time: after
    // ten of them about a fifth of a dot's opacity is left (0.85^10).
    trailImage.multiplyAllAlphas (0.85f);
    const float W = (float) trailImage.getWidth(), H = (float) trailImage.getHeight();
    // With a low end of -60, an input of -30 dB gives X = W / 2. An output of -45 dB gives Y = (15
    // / -60 + 1) * H = 0.75 H, since y grows downwards.
    const float X = (levelDb (processor->displayLevels.input.load()) - tmin) / (-tmin) * W;
    const float Y = ((levelDb (processor->displayLevels.output.load()) - tmin) / tmin + 1.0f) * H;
    // The hue follows the position: 300 pixels of X and Y together make one full turn of the
    // colour wheel.
    const float r = X / 300.0f + Y / 300.0f;
    if (trailGraphics != nullptr)
    {
        trailGraphics->setColour (accent.withAlpha ((juce::uint8) 0x80).withRotatedHue (r));
        trailGraphics->fillEllipse (X - 3.5f, Y - 3.5f, 7.0f, 7.0f);
        juce::Path ring;
        ring.addEllipse (X - 4.0f, Y - 4.0f, 8.0f, 8.0f);
        ring.addEllipse (X - 3.0f, Y - 3.0f, 6.0f, 6.0f);
        // Even-odd filling leaves the inner ellipse open, so the two ellipses become a ring one
        // pixel wide.
        ring.setUsingNonZeroWinding (false);
        trailGraphics->setColour (accent.withRotatedHue (r).withAlpha (1.0f));
        trailGraphics->fillPath (ring);
    }
    // The scale is 1 once the image has the component's size, and differs only while resized() has
    // skipped a tiny size.
    if (W > 0 && H > 0)
        g.drawImageTransformed (trailImage, juce::AffineTransform::scale ((float) w / W, (float) h / H));

    // Detector level bar, hanging from the top.
    const float p = (levelDb (processor->displayLevels.envelope.load()) - tmin) / (-tmin);
    const auto c5 = accent.withRotatedHue (0.15f * p);
    g.setGradientFill (juce::ColourGradient (c5.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (0.1f * c5.getAlpha()))),
                                             0.0f, 0.0f, c5, 0.0f, (float) h, false));
    g.drawLine (12.0f, 5.0f, 12.0f, 5.0f + (1.0f - p) * ((float) h - 10.0f), 10.0f);

    g.setFont (9.0f);
    g.setColour (text.withAlpha ((juce::uint8) 0x80));
    g.drawText ("0", 5, 5, 10, 10, juce::Justification::centredLeft);
    g.drawText ("-60 dB", 5, h - 15, 30, 10, juce::Justification::centredLeft);
    g.drawText ("0", w - 12, h - 15, 10, 10, juce::Justification::centredLeft);

    paintLitFrame (g, *this, widget);
}

//==============================================================================
HistoryGraph::HistoryGraph (CompressorProcessor* p)
    : processor (p), zoomButton (p)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    historyImage = juce::Image (juce::Image::ARGB, 400, 400, true);
    historyGraphics = std::make_unique<juce::Graphics> (historyImage);
    historyGraphics->fillAll (findColour (StyleSheet::backgroundColourId));
    // The rings start full of zeros, so their size is valid before the first resized().
    inputValues.insertMultiple (0, 0.0f, numPoints);
    outputValues.insertMultiple (0, 0.0f, numPoints);
    gainValues.insertMultiple (0, 0.0f, numPoints);
    addAndMakeVisible (zoomButton);
    setOpaque (true);
    startTimer (40);
}

HistoryGraph::~HistoryGraph()
{
    stopTimer();
    historyGraphics.reset();
}

void HistoryGraph::timerCallback()
{
    repaint();
}

void HistoryGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 30 || h < 30)
        return;
    // Same order as for the trail image: context, image, new context.
    historyGraphics.reset();
    historyImage = historyImage.rescaled (w, h);
    historyGraphics = std::make_unique<juce::Graphics> (historyImage);
    // One ring slot per pixel column. The hover read-out in paint() relies on this to turn a mouse
    // position into an index.
    numPoints = w;
    for (auto* ring : { &inputValues, &outputValues, &gainValues })
    {
        if (ring->size() > w)
            ring->removeRange (w, ring->size() - w);
        else
            ring->insertMultiple (ring->size(), 0.0f, w - ring->size());
    }
    // A narrower graph keeps its write position inside the rings.
    writeIndex %= juce::jmax (1, numPoints);
    zoomButton.setBounds (w - 25, 3, 22, 22);
}

void HistoryGraph::mouseDrag (const juce::MouseEvent& e)
{
    const float h = (float) juce::jmax (1, getHeight());
    processor->param (CompressorProcessor::thresholdIndex)->updateValue (1.0f - (float) e.getPosition().y / h, true, 0.0);
}

void HistoryGraph::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int W = historyImage.getWidth(), H = historyImage.getHeight();
    const int N = inputValues.size();
    const int mode = processor->compressorMode;

    // Waits for ten values, so that the image is scrolled in strips rather than column by column.
    // At 200 values per second one timer tick brings 8, so a strip is drawn about every second
    // tick.
    if (N > 0 && processor->inputHistory[0].getNumReady() >= 10 && historyGraphics != nullptr)
    {
        writeIndex %= N;
        // All three queues write from the same index, so one slot holds the same moment in each
        // ring. Advancing by the smallest count keeps them in step when one queue delivered fewer
        // values.
        const int nIn = processor->inputHistory[0].writeToArray (&inputValues, writeIndex);
        const int nGain = processor->gainHistory[0].writeToArray (&gainValues, writeIndex);
        const int nOut = processor->outputHistory[0].writeToArray (&outputValues, writeIndex);
        const int t = juce::jmin (nIn, nGain, nOut);
        writeIndex = (writeIndex + t) % N;

        // Shifts the record left by t columns. The freed strip at the right still shows old pixels
        // until the background fill below covers it.
        historyImage.moveImageSection (0, 0, t, 0, W - t, H);

        juce::Path inputPath, outputPath, gainPath;
        for (auto* path : { &inputPath, &outputPath })
        {
            // Subpaths without lines draw nothing but widen the bounds. Values are plotted
            // negated, so these points hold the level scale to at least 0 to -100 dB; without them
            // a quiet strip would be stretched to full height.
            path->startNewSubPath ((float) W, 0.0f);
            path->startNewSubPath ((float) W, 100.0f);
        }
        gainPath.startNewSubPath ((float) W, 0.0f);
        if (isUpwardMode (mode))
        {
            // Upward modes can raise the gain, so their scale reaches at least 40 dB both ways;
            // the others need 0 to -60 dB.
            gainPath.startNewSubPath ((float) W, 40.0f);
            gainPath.startNewSubPath ((float) W, -40.0f);
        }
        else
        {
            gainPath.startNewSubPath ((float) W, 60.0f);
        }
        // The previous strip ended in column W - 1, which the scroll has moved to W - t - 1.
        // Starting there with the stored last values joins the strips without a gap.
        const float x0 = (float) (W - t - 1);
        inputPath.startNewSubPath (x0, lastInput);
        outputPath.startNewSubPath (x0, lastOutput);
        gainPath.startNewSubPath (x0, lastGain);

        auto valueAt = [] (const juce::Array<float>& ring, int k) { return k >= 0 && k < ring.size() ? ring.getUnchecked (k) : 0.0f; };
        for (int i = 1; i <= t; ++i)
        {
            // The write index has already advanced, so the new values lie in the t slots before
            // it. With N = 500, an index of 5 and t = 10, k runs from 495 to 499 and then from 0
            // to 4.
            const int k = (writeIndex + N - t + i - 1) % N;
            const float x = (float) (W - t + i - 1);
            lastInput = -valueAt (inputValues, k);
            lastGain = -valueAt (gainValues, k);
            lastOutput = -valueAt (outputValues, k);
            inputPath.lineTo (x, lastInput);
            gainPath.lineTo (x, lastGain);
            outputPath.lineTo (x, lastOutput);
        }

        // The output is fitted with the input's extent, not its own, so the distance between the
        // two lines shows the real level difference. At H = 300, 0 dB lies at 100 and -100 dB at
        // 250.
        const auto inputExtent = inputPath.getBounds();
        fitVertically (inputPath, inputExtent, (float) (H / 3), (float) (H / 2));
        fitVertically (outputPath, inputExtent, (float) (H / 3), (float) (H / 2));
        fitVertically (gainPath, gainPath.getBounds(), 4.0f, (float) (H / 2) - 4.0f);
        const auto fitted = inputPath.getBounds();

        // Takes the path by value, so the original stays open and can be stroked as a line later.
        auto closeDown = [H] (juce::Path p) {
            const auto b = p.getBounds();
            p.lineTo (b.getRight(), (float) H);
            p.lineTo (b.getX(), (float) H);
            p.closeSubPath();
            return p;
        };
        const auto areaA = closeDown (inputPath), areaB = closeDown (outputPath);

        // The threshold band.
        const float th = processor->param (CompressorProcessor::thresholdIndex)->valueObject->getValue();
        // The threshold's height as a fraction of the graph: with h = 300, a fitted range of 100
        // to 250 and a threshold of -20, it is (250 - 150 * 80 / 120) / 300 = 0.5.
        const float f = (fitted.getBottom() - fitted.getHeight() * (th + 100.0f) / 120.0f) / (float) juce::jmax (1, h);
        const auto base = findColour (StyleSheet::displayColourId).interpolatedWith (juce::Colours::black, 0.5f);
        const auto accent = findColour (StyleSheet::widgetColourId);
        juce::ColourGradient band (base, 0.0f, 0.0f, accent, 0.0f, (float) h, false);
        // A stop at position 0 replaces the gradient's first colour instead of adding one. A
        // threshold near the top therefore leaves fewer than five stops, which is why the
        // recolouring checks the index.
        band.addColour (juce::jlimit (0.0, 1.0, (double) f - 0.05), base.interpolatedWith (accent, juce::jlimit (0.0f, 1.0f, f - 0.2f)));
        band.addColour (juce::jlimit (0.0, 1.0, (double) f), juce::Colours::blue);
        band.addColour (juce::jlimit (0.0, 1.0, (double) f + 0.05), base.interpolatedWith (accent, juce::jlimit (0.0f, 1.0f, f + 0.2f)));
        // With five stops, index 2 is the one at the threshold, so the blue set above is replaced
        // before anything is drawn.
        if (band.getNumColours() >= 3)
            band.setColour (2, withBrightness (accent, accent.getBrightness() * 0.2f).withRotatedHue (-0.1f));
        const int stops = band.getNumColours();

        const int tw = juce::jmin (t, w);
        historyGraphics->setGradientFill (band);
        historyGraphics->fillRect (w - tw, 0, tw, h);

        // Changes colours but not positions, so the band stays at the threshold's height in the
        // background, the input area and the output area.
        auto recolour = [&] (int stop, juce::Colour c) { if (stop < stops) band.setColour (stop, c); };
        recolour (0, withBrightness (accent, accent.getBrightness() * 0.6f).withRotatedHue (-0.07f));
        recolour (1, withBrightness (accent, accent.getBrightness() * 0.6f).withRotatedHue (-0.07f));
        recolour (2, withBrightness (accent, accent.getBrightness() * 0.66f).withRotatedHue (-0.07f));
        recolour (3, withBrightness (accent, accent.getBrightness() * 0.5f).withRotatedHue (-0.07f));
        recolour (4, withBrightness (accent, accent.getBrightness() * 0.5f).withRotatedHue (-0.07f));
        historyGraphics->setGradientFill (band);
        historyGraphics->fillPath (areaA);

        const auto c2 = findColour (StyleSheet::textColourId).withRotatedHue (0.066f);
        const juce::PathStrokeType thin (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
        historyGraphics->setColour (c2.withBrightness (0.4f).withRotatedHue (-0.07f));
        historyGraphics->strokePath (inputPath, thin);

        const bool upward = isUpwardMode (mode);
        // The output area is painted over the input area, and its alpha decides how much of the
        // input shows through: the first stop has 60 % (0x99) in upward modes and is opaque
        // otherwise.
        recolour (0, c2.interpolatedWith (juce::Colours::white, 0.75f).withAlpha ((juce::uint8) (upward ? 0x99 : 0xff)));
        recolour (1, withBrightness (c2, c2.getBrightness() * 1.1f).withAlpha ((juce::uint8) (upward ? 0x80 : 0xb2)));
        recolour (2, withBrightness (c2, c2.getBrightness() * 0.9f).withAlpha ((juce::uint8) (upward ? 0x4c : 0x80)));
        recolour (3, accent.withAlpha ((juce::uint8) (upward ? 0x66 : 0xb2)));
        recolour (4, accent.withAlpha ((juce::uint8) (upward ? 0x66 : 0xb2)));
        historyGraphics->setGradientFill (band);
        historyGraphics->fillPath (areaB);

        historyGraphics->setColour (c2.withBrightness (0.8f));
        historyGraphics->strokePath (outputPath, thin);
        historyGraphics->setColour (findColour (StyleSheet::accentColourId));
        historyGraphics->strokePath (gainPath, thin);
    }

    g.drawImageAt (historyImage, 0, 0);

    // Passing false leaves out child components, so nothing is read out over the zoom handle. The
    // marks go onto the component, not into the image, and so do not scroll away with the record.
    if (isMouseOver (false) && N > 0)
    {
        const int mx = getMouseXYRelative().x;
        // The rightmost column is the newest value: with N = w = 500, a write index of 5 and mx =
        // 499, k is 4, the slot just before the index. The second modulo keeps k positive if the
        // sum is negative.
        const int k = ((writeIndex + N - w + mx) % N + N) % N;
        auto valueAt = [] (const juce::Array<float>& ring, int i) { return i >= 0 && i < ring.size() ? ring.getUnchecked (i) : 0.0f; };
        auto readOut = [&] (float v, float y) {
            g.fillEllipse ((float) mx - 2.0f, y - 2.0f, 4.0f, 4.0f);
            g.drawText (juce::String (v, 1), mx + 3, (int) y, 40, 20, juce::Justification::centredLeft);
        };
        g.setColour (findColour (StyleSheet::textColourId));
        for (float v : { valueAt (inputValues, k), valueAt (outputValues, k) })
            readOut (v, (0.8333f - 0.5f * juce::jlimit (0.0f, 1.0f, (v + 100.0f) / 100.0f)) * (float) h);
        g.setColour (findColour (StyleSheet::accentColourId));
        const float gain = valueAt (gainValues, k);
        readOut (gain, (0.5f - 0.5f * juce::jlimit (0.0f, 1.0f, (gain + 60.0f) / 60.0f)) * (float) h + 4.0f);
    }
}

//==============================================================================
HistoryGraph::ZoomButton::ZoomButton (CompressorProcessor* p) : processor (p) {}
HistoryGraph::ZoomButton::~ZoomButton() = default;

void HistoryGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    // The drag works from this stored rate and the total offset, so rounding does not build up
    // between events.
    startRate = processor->requestedHistoryRate.load();
}

void HistoryGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    const int dx = juce::roundToInt (e.getOffsetFromDragStart().toFloat().x);
    const int dy = juce::roundToInt (e.getOffsetFromDragStart().toFloat().y);
    // One pixel is worth 10 values per second, and right or up raises the rate. From 200, a drag
    // of 30 to the right and 10 up gives (30 + 20 + 10) * 10 = 600.
    processor->requestedHistoryRate = juce::jlimit (100.0f, 2000.0f, ((float) dx + startRate / 10.0f - (float) dy) * 10.0f);
    repaint();
}

void HistoryGraph::ZoomButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    // Half the icon's side grows with the rate, from 0.25 w at 100 to about 0.47 w at 2000, so the
    // icon stays inside the button.
    const float s = 0.25f * w + ((processor->requestedHistoryRate.load() - 100.0f) / 2000.0f) * 0.23f * w;
    if (auto* style = StyleSheet::getDefault())
        style->getIcon (StyleSheet::zoomIcon).drawWithin (g, { w / 2.0f - s, w / 2.0f - s, 2.0f * s, 2.0f * s }, juce::RectanglePlacement::stretchToFit, 1.0f);
}
