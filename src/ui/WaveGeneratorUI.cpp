/*
 * Draws an LFO's output as a scrolling trace, with a draggable dot for rate and depth and a
 * wave-type chooser that fades in and out over it. A 50 ms timer only asks for repaints; painting
 * itself drains the generator's display queue into a ring of samples and draws the new stretch
 * onto an off-screen strip. The wave type travels both ways: the generator's type is selected in
 * the chooser, and a change message from the chooser sets it on the generator. Because the
 * generator may be deleted elsewhere, methods drop a dead pointer before using it, and openGraphs
 * counts the graphs that hold it.
 */
#include "ui/WaveGeneratorUI.h"

#include "services/MySharedData.h"
#include "ui/Painters.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;

// Corrects by one turn at most, so the input must lie within a turn of the range 0 to 2 pi.
// Exactly 2 pi is returned unchanged, which is why the table lookup below takes its index modulo
// the size.
float wrapAngle (float t)
{
    if (t < 0.0f)
        t += twoPi;
    if (t > twoPi)
        t -= twoPi;
    return t;
}
} // namespace

//==============================================================================
WaveformComboBox::WaveformComboBox() : KV_IconComboBox ("wave")
{
    redrawIcons();
}

WaveformComboBox::~WaveformComboBox() = default;

// Keeps the chooser no taller than half its width. The setSize() call re-enters this method once
// with a height that passes the test. Icons are built here only while there are none, so a later
// change of size or shape settings needs an explicit redrawIcons().
void WaveformComboBox::resized()
{
    if (getHeight() > getWidth() / 2)
        setSize (getWidth(), (int) (0.5 * getWidth()));
    if (icons.isEmpty())
        redrawIcons();
    repaint();
}

void WaveformComboBox::redrawIcons()
{
    const int w = getWidth(), h = getHeight();
    if (w == 0 || h == 0)
        return;
    clearIcons();

    auto& gen = shapeGenerator;
    // The tone offset as a frequency ratio: the wave restarts with every master cycle.
    const float r = gen.toneMultiplier / gen.masterPitchOffset;
    const float phi = gen.phaseOffset.getTargetValue();
    const auto& table = WaveGenerator::sinArray;
    const int size = table.size();

    juce::Path paths[5];
    for (int x = 0; x < w; ++x)
    {
        // Four master cycles span the icon's width. The angle is wrapped before it is scaled by
        // the ratio, and that makes the wave restart with each cycle: at r = 1.5 it runs one and a
        // half periods, then jumps back to its start.
        const float a = std::fmod ((float) x / (float) w * 4.0f * twoPi + phi, twoPi);
        float t = std::fmod (a * r, twoPi);
        if (gen.skew != 0.0f)
        {
            // Skew bends the phase by a cosine, which can push it below zero; fmod keeps the sign,
            // so a turn is added back.
            t = std::fmod (t + gen.skew * std::cos (t), twoPi);
            if (t < 0.0f)
                t += twoPi;
        }
        else
        {
            t += phi;
        }
        t = wrapAngle (t);

        float sine = 0.0f;
        if (size > 0)
        {
            // Linear interpolation between neighbouring table entries. The modulo joins the last
            // entry to the first and also covers t = 2 pi, where n equals size.
            const float pos = (float) size * t / twoPi;
            const int n = (int) pos;
            const float s0 = table[n % size], s1 = table[(n + 1) % size];
            sine = s0 + (s1 - s0) * std::fmod (pos, 1.0f);
        }
        // The saw is 0 at t = 0, climbs to 1 just before pi, drops to -1 there and climbs back to
        // 0. The triangle is shifted a quarter turn so that it also starts at 0: t = 0 gives u =
        // 0.25 and 0, t = pi / 2 gives u = 0.5 and the peak of 1.
        const float saw = std::fmod (t + pi, twoPi) / pi - 1.0f;
        const float u = std::fmod (t + pi * 0.5f, twoPi) / twoPi;
        const float tri = ((u < 0.5f ? 2.0f * u : 1.0f - 2.0f * (u - 0.5f)) - 0.5f) * 2.0f;
        const float sq = t < pi ? 1.0f : -1.0f;

        // The order fixes the item indices, which are used directly as wave types, so it must
        // match the generator's numbering.
        const float values[5] = { sine, -saw, saw, tri, sq };
        for (int k = 0; k < 5; ++k)
        {
            const juce::Point<float> p ((float) x, -(float) h * values[k]);
            if (x == 0)
                paths[k].startNewSubPath (p);
            else
                paths[k].lineTo (p);
        }
    }

    if (gen.stereo)
    {
        // Measured before the loop, since appending the mirrored copy enlarges paths[0]. For a
        // wave from -20 to 20 the height is 40 and e is 48, so the flipped copy spans 28 to 68,
        // leaving a gap of 8 below the original.
        const float e = 1.2f * paths[0].getBounds().getHeight();
        for (int k = 0; k < 5; ++k)
        {
            const bool plain = k == 0 || k == 4;
            const float dx = plain ? 0.0f : 0.1f, dy = plain ? 0.0f : 0.1f;
            juce::Path mirrored;
            bool first = true;
            // The paths hold only start and line elements, so x1 and y1 are the whole point. The
            // copy is collected separately because the path must not grow while it is being
            // iterated.
            for (juce::Path::Iterator it (paths[k]); it.next();)
            {
                const juce::Point<float> p (it.x1 + dx, e + dy - it.y1);
                if (first)
                    mirrored.startNewSubPath (p);
                else
                    mirrored.lineTo (p);
                first = false;
            }
            paths[k].addPath (mirrored);
        }
    }

    for (auto& p : paths)
    {
        juce::DrawablePath icon;
        icon.setPath (p);
        addIconItem (icon);
    }

    if (auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        addIconItem (style->getIcon (StyleSheet::randomWaveIcon));
    }
    else
    {
        // A blank sixth item keeps the item count, so the random type can still be selected under
        // another look and feel.
        juce::DrawablePath empty;
        addIconItem (empty);
    }
    repaint();
}

//==============================================================================
WaveGeneratorGraph::WaveGeneratorGraph (WaveGenerator* g)
    : generator (g)
{
    if (generator != nullptr)
        ++generator->openGraphs;
    samples.insertMultiple (0, 0.0f, ringSize);
    addChildComponent (waveChooser);
    waveChooser.addChangeListener (this);
    syncChooser();
    stripImage = juce::Image (juce::Image::ARGB, 400, 20, true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setOpaque (true);
    startTimer (50);
    syncChooser();
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    // Must come first: the count below may only be lowered on a generator that still exists.
    dropDeadGenerator();
    if (generator != nullptr)
        --generator->openGraphs;
    stopTimer();
    animator.cancelAllAnimations (false);
    waveChooser.removeChangeListener (this);
}

// Without a stillAlive callback the pointer is kept, and the owner must then guarantee the
// lifetime. The count is not lowered here, because the object holding it is gone.
void WaveGeneratorGraph::dropDeadGenerator()
{
    if (generator != nullptr && generatorAlive && ! generatorAlive())
        generator = nullptr;
}

void WaveGeneratorGraph::setGenerator (WaveGenerator* newGenerator, std::function<bool()> stillAlive)
{
    // The old generator is checked with its own callback, so this has to happen before
    // generatorAlive is replaced. The new generator must be alive at the call, since its count is
    // raised before the new callback is first asked.
    dropDeadGenerator();
    if (generator != nullptr)
        --generator->openGraphs;
    generator = newGenerator;
    generatorAlive = std::move (stillAlive);
    if (generator != nullptr)
        ++generator->openGraphs;
    syncChooser();
    repaint();
}

void WaveGeneratorGraph::syncChooser()
{
    dropDeadGenerator();
    if (generator != nullptr && generator->waveType != waveChooser.selectedIndex)
        waveChooser.select (generator->waveType);
}

void WaveGeneratorGraph::refreshUI()
{
    dropDeadGenerator();
    if (generator != nullptr && generator->waveType != waveChooser.selectedIndex)
    {
        waveChooser.select (generator->waveType);
        repaint();
    }
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    dropDeadGenerator();
    if (source == &waveChooser && generator != nullptr)
        generator->setWaveType (waveChooser.selectedIndex);
}

void WaveGeneratorGraph::timerCallback()
{
    // A hidden graph requests no repaints, so the queue is not drained on its behalf until it
    // shows again.
    if (isShowing())
        repaint();
}

void WaveGeneratorGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 11 || h < 11)
        return;
    // Only the new size matters: the rescaled picture is wiped at once and the trace starts again
    // on a blank strip. Below 11 pixels either way the old strip stays and paint() stretches it.
    stripImage = stripImage.rescaled (w, h);
    stripImage.clear (stripImage.getBounds(), findColour (StyleSheet::displayColourId));
    // 40 by 20 is exactly the two-to-one shape that the chooser's resized() accepts without
    // changing it.
    waveChooser.setBounds (w - 42, 2, 40, 20);
}

//==============================================================================
void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseEnter (e);
    waveChooser.toFront (false);
    if (! (waveChooser.isVisible() && waveChooser.getAlpha() == 1.0f))
    {
        waveChooser.setAlpha (0.0f);
        waveChooser.setVisible (true);
        animator.animateComponent (&waveChooser, waveChooser.getBounds(), 1.0f, 250, false, 1.0, 1.0);
    }
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseExit (e);
    // Moving onto the chooser, a child, also counts as leaving the graph; without this test it
    // would vanish as the mouse reached it.
    if (isMouseOver (true))
        return;
    if (waveChooser.isShowing())
        animator.fadeOut (&waveChooser, 1000);
    waveChooser.setVisible (false);
}

// Opens the parameter gestures that mouseUp() closes, and jumps to the pressed point. In a graph
// 200 wide and 100 high, a press at (50, 25) gives rate 0.25 and depth 0.75, as y grows downwards.
// Depth is handled only when a rate parameter is set.
void WaveGeneratorGraph::mouseDown (const juce::MouseEvent& e)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    if (rateParam != nullptr)
    {
        rateParam->startGesture();
        rateParam->updateValue (e.position.x / w, true, 0);
        if (depthParam != nullptr)
        {
            depthParam->startGesture();
            depthParam->updateValue (1.0f - e.position.y / h, true, 0);
        }
    }
    if (chooserEnabled)
    {
        if (waveChooser.isShowing())
            animator.fadeOut (&waveChooser, 500);
        waveChooser.setVisible (false);
    }
}

void WaveGeneratorGraph::mouseDrag (const juce::MouseEvent& e)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    if (rateParam != nullptr)
    {
        // Clamped, because a drag keeps reporting positions after the pointer has left the graph.
        rateParam->updateValue (juce::jlimit (0.0f, 1.0f, e.position.x / w), true, 0);
        if (depthParam != nullptr)
            depthParam->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h), true, 0);
    }
}

void WaveGeneratorGraph::mouseUp (const juce::MouseEvent&)
{
    if (chooserEnabled && ! (waveChooser.isVisible() && waveChooser.getAlpha() == 1.0f))
    {
        waveChooser.setAlpha (0.0f);
        waveChooser.setVisible (true);
        animator.animateComponent (&waveChooser, waveChooser.getBounds(), 1.0f, 500, false, 1.0, 1.0);
    }
    if (rateParam != nullptr)
    {
        rateParam->endGesture();
        if (depthParam != nullptr)
            depthParam->endGesture();
    }
}

//==============================================================================
float WaveGeneratorGraph::normalisedValueOf (const MidiParam* p)
{
    if (p == nullptr || p->getValueObject() == nullptr)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, p->getValueRange().convertTo0to1 (p->getCurrentValue()));
}

void WaveGeneratorGraph::paint (juce::Graphics& g)
{
    refreshColors();
    const int W = getWidth(), H = getHeight();
    const auto c = findColour (StyleSheet::displayColourId);

    dropDeadGenerator();
    if (generator == nullptr)
    {
        g.fillAll (c);
    }
    else
    {
        if (generator->graphQueue.getNumReady() >= 11 && stripImage.isValid())
        {
            const int n = generator->graphQueue.writeToArray (&samples, writePos);
            const int iw = stripImage.getWidth(), ih = stripImage.getHeight();
            // The strip's full width stands for ringSize values: 64 new values on a strip 256 wide
            // scroll it left by 32 pixels.
            const int s = (int) ((float) iw * (float) n / (float) ringSize);
            if (n > 0)
            {
                stripImage.moveImageSection (0, 0, s, 0, iw - s, ih);
                stripImage.clear ({ iw - s, 0, s, ih }, c);

                juce::Graphics ig (stripImage);
                const float b = c.getBrightness();
                const auto lineColour = c.withBrightness (std::fmod (0.5f + b, 1.0f));
                const auto fillColour = c.withBrightness (b + 0.2f);

                // Starts one pixel inside the old picture, at the last drawn height, so that the
                // new stretch joins the previous one.
                const float x0 = (float) (int) ((float) iw - (float) s - 1.0f);
                juce::Path trace, band;
                trace.startNewSubPath (x0, lastY);
                band.startNewSubPath (x0, (float) ih / 2.0f);
                band.lineTo (x0, lastY);

                const float depth = depthParam != nullptr ? normalisedValueOf (depthParam) : 1.0f;
                float x = x0, y = lastY;
                for (int k = 0; k < n; ++k)
                {
                    // Halving keeps a full-scale wave in the middle half of the strip: at depth 1
                    // and height 20, a value of 1 lands at y = 5 and -1 at y = 15.
                    const float v = samples[(k + writePos) % ringSize] * 0.5f * depth;
                    y = (1.0f - v) / 2.0f * (float) ih;
                    x = (float) (int) (x0 + (float) k / (float) n * (float) s);
                    trace.lineTo (x, y);
                    band.lineTo (x, y);
                    lastY = y;
                }
                band.lineTo (x + 1.0f, y);
                band.lineTo (x + 1.0f, (float) ih / 2.0f);

                // The fill is strongest towards the top and bottom and blends into the background
                // around the centre line.
                juce::ColourGradient grad (fillColour, 0.0f, 0.1f * (float) ih, fillColour, 0.0f, 0.9f * (float) ih, false);
                grad.addColour (0.45, c);
                grad.addColour (0.55, c);
                ig.setGradientFill (grad);
                ig.fillPath (band);

                ig.setColour (lineColour);
                ig.strokePath (trace, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::square));
                // Advanced only after the loop, which reads the new values relative to the old
                // position.
                writePos = (writePos + n) % ringSize;
            }
        }

        if (stripImage.getWidth() > 0)
            g.drawImage (stripImage, 0, 0, W, H, 0, 0, stripImage.getWidth(), stripImage.getHeight());
        else
            g.fillAll (c);
    }

    if (rateParam != nullptr && W >= 10 && H >= 10)
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (1, 1, W - 2, H - 2);
        // Inset so the whole dot shows inside the frame drawn over the edges.
        const float inset = 5.65f + ui::litFrameThickness ((float) W, (float) H);
        const float px = ui::handlePosition (normalisedValueOf (rateParam), (float) W, inset);
        const float py = (float) H - ui::handlePosition (normalisedValueOf (depthParam), (float) H, inset);
        const auto accent = findColour (StyleSheet::accentColourId);
        g.setColour (accent.withAlpha ((juce::uint8) 0x99));
        g.fillEllipse (px - 5.0f, py - 5.0f, 10.0f, 10.0f);
        juce::Path ring;
        ring.addEllipse (px - 5.65f, py - 5.65f, 11.3f, 11.3f);
        ring.addEllipse (px - 4.35f, py - 4.35f, 8.7f, 8.7f);
        // Even-odd filling leaves the inner ellipse empty, giving a ring 1.3 pixels thick around
        // the dot.
        ring.setUsingNonZeroWinding (false);
        g.setColour (accent);
        g.fillPath (ring);
    }

    paintShine (g, this);
    paintLitFrame (g, *this, findColour (StyleSheet::widgetColourId));
}
