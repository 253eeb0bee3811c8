/*
 * Draws an envelope as a curve whose stages can be reshaped with the mouse, and marks the point
 * the running envelope has reached. Painting first turns the stage times into fractions of the
 * width; the mouse code uses those same stored fractions to find the stage under the pointer, so
 * they are as fresh as the last paint. A press records the starting values, and a drag writes the
 * hovered stage's slope or the sustain level back to the generator's parameters. The running
 * stage, its time and level are read from the generator's atomics at each paint.
 */
#include "dsp/ADSR_GenGraph.h"

#include "ui/Painters.h"
#include "ui/Style.h"

ADSR_GenGraph::ADSR_GenGraph (ADSR_Generator* generator)
    : envelopeGenerator (generator)
{
    setName ("Envelope");
    // The generator may be null: nothing is registered then, and paint() stops after the
    // background.
    if (envelopeGenerator != nullptr)
        envelopeGenerator->addChangeListener (this);
    startTimer (50);
    setSize (150, 200);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    stopTimer();
    // Undoes the constructor's registration, so the generator keeps no pointer to a destroyed
    // component. A non-null generator must therefore still exist here.
    if (envelopeGenerator != nullptr)
        envelopeGenerator->removeChangeListener (this);
}

//==============================================================================
void ADSR_GenGraph::computeWidths()
{
    // Dereferences the generator unchecked, so callers test for null first, as paint() does.
    auto& e = *envelopeGenerator;
    const float a = e.attackParam.getCurrentValue();
    const float d = e.decayParam.getCurrentValue();
    const float r = e.releaseParam.getCurrentValue();

    if (e.useDecay.load())
    {
        total = a + d + r;
        // Avoids dividing by zero. The widths keep their earlier values, and paint() sees the same
        // total and draws no curve.
        if (total <= 0.0f)
            return;
        // Sustain has no duration, so it gets a fixed fifth and the three times share the rest.
        // Times of 100, 300 and 400 give widths of 0.1, 0.3, 0.2 and 0.4, which add up to 1.
        attackWidth = 0.8f * a / total;
        decayWidth = 0.8f * d / total;
        sustainWidth = 0.2f;
        releaseWidth = 0.8f * r / total;
        // Measured from the top, as y grows downwards: a sustain value of 0.75 puts the line at
        // 0.25 of the height.
        sustainHeight = 1.0f - e.sustainParam.getValue();
    }
    else
    {
        total = a + r;
        if (total <= 0.0f)
            return;
        attackWidth = a / total;
        decayWidth = 0.0f;
        sustainWidth = 0.0f;
        releaseWidth = r / total;
        // Without decay the release starts from the peak, at the top edge.
        sustainHeight = 0.0f;
    }
}

void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    const float w = (float) getWidth();
    const float x = e.position.x;
    const float edges[] = { attackWidth, attackWidth + decayWidth, attackWidth + decayWidth + sustainWidth,
                            attackWidth + decayWidth + sustainWidth + releaseWidth };
    for (int k = 0; k < 4; ++k)
    {
        // The first right edge at or beyond the pointer wins. With the widths 0.1, 0.3, 0.2 and
        // 0.4 in 150 pixels the edges are 15, 60, 90 and 150, so x = 70 gives stage 3. Stages of
        // zero width share the edge before them and are passed over; beyond the last edge the old
        // stage stays.
        if (edges[k] * w >= x)
        {
            hoverStage = k + 1;
            break;
        }
    }
    repaint();
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    auto& g = *envelopeGenerator;
    // Stored in stage order, so stage n finds its value at index n - 1.
    dragStartValues = { g.attackSlopeParam.getValue(), g.decaySlopeParam.getValue(), g.sustainParam.getValue(),
                        g.releaseSlopeParam.getValue() };
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    auto& g = *envelopeGenerator;
    // Measured from the press, not from the last event, so the offset is added to the recorded
    // values without accumulating. 100 pixels cover the whole 0 to 1 range.
    const float dy = (float) e.getDistanceFromDragStartY() / 100.0f;
    MidiParam* target = nullptr;
    float v = 0.0f;
    switch (hoverStage)
    {
        case 1:
            target = &g.attackSlopeParam;
            v = dragStartValues[0] + dy;
            break;
        case 2:
            target = &g.decaySlopeParam;
            v = dragStartValues[1] + dy;
            break;
        case 3:
            target = &g.sustainParam;
            // Subtracted because a higher level lies further up: from 0.5, dragging 30 pixels up
            // gives 0.8. The slopes are added instead, since a larger slope moves the curve's
            // control point down.
            v = dragStartValues[2] - dy;
            break;
        case 4:
            target = &g.releaseSlopeParam;
            v = dragStartValues[3] + dy;
            break;
        default: break;
    }
    if (target != nullptr)
        target->updateValue (juce::jlimit (0.0f, 1.0f, v), true, 0);
    repaint();
}

//==============================================================================
void ADSR_GenGraph::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::displayColourId));
    if (envelopeGenerator == nullptr || w <= 0.0f || h <= 0.0f)
        return;

    auto& e = *envelopeGenerator;
    computeWidths();
    if (total <= 0.0f)
        return;

    const bool withDecay = e.useDecay.load();
    // Longer envelopes shift the colours further: a total of 10000 turns the hue by 0.15.
    const float hue = total * 0.3f / 20000.0f;
    const auto widget = findColour (StyleSheet::widgetColourId);
    juce::ColourGradient fill (findColour (StyleSheet::accentColourId).withRotatedHue (0.5f * hue), w / 2.0f, 0.0f,
                               widget.withRotatedHue (hue).withBrightness (0.0f), w, h, true);
    fill.addColour (0.66, widget.withRotatedHue (0.8f * hue));
    fill.addColour (0.8, widget.withRotatedHue (hue));

    const float na = e.attackSlopeParam.getValue();
    const float nd = e.decaySlopeParam.getValue();
    const float nr = e.releaseSlopeParam.getValue();
    const float s = sustainHeight;
    const float xa = attackWidth * w;
    const float xd = (attackWidth + decayWidth) * w;
    // Without decay xd and xs both equal xa, so the release joins straight onto the attack.
    const float xs = withDecay ? xd + sustainWidth * w : xa;

    // The stages are separate paths as well as parts of the outline, so that the running one can
    // be stroked and measured alone.
    juce::Path attackSegment, decaySegment, sustainSegment, releaseSegment;
    attackSegment.startNewSubPath (0.0f, h);
    // A slope of 0.5 puts the control point midway between the ends and gives a straight line;
    // smaller values bend the curve up, larger ones down. Decay and release follow the same rule
    // between their own end heights.
    attackSegment.quadraticTo (xa / 2.0f, h * na, xa, 0.0f);
    decaySegment.startNewSubPath (xa, 0.0f);
    decaySegment.quadraticTo ((xa + xd) / 2.0f, nd * s * h, xd, s * h);
    sustainSegment.startNewSubPath (xd, s * h);
    sustainSegment.lineTo (xs, s * h);
    releaseSegment.startNewSubPath (xs, s * h);
    releaseSegment.quadraticTo ((xs + w) / 2.0f, h + (nr - 1.0f) * h * (1.0f - s), w, h);

    juce::Path outline;
    outline.startNewSubPath (0.0f, h);
    outline.quadraticTo (xa / 2.0f, h * na, xa, 0.0f);
    if (withDecay)
    {
        outline.quadraticTo ((xa + xd) / 2.0f, nd * s * h, xd, s * h);
        outline.lineTo (xs, s * h);
    }
    outline.quadraticTo ((xs + w) / 2.0f, h + (nr - 1.0f) * h * (1.0f - s), w, h);

    const int state = e.state.load();
    const juce::Path* running = nullptr;
    float parameterLength = 0.0f;
    switch (state)
    {
        case ADSR_Generator::attack:
            running = &attackSegment;
            parameterLength = e.attackParam.getCurrentValue();
            break;
        case ADSR_Generator::decay:
            // With decay switched off there is no segment to highlight, so running stays null.
            if (withDecay)
                running = &decaySegment;
            parameterLength = e.decayParam.getCurrentValue();
            break;
        // The length stays 0 here, so m is 0 and sustain is highlighted without a moving dot.
        case ADSR_Generator::sustain: running = &sustainSegment; break;
        case ADSR_Generator::release:
            running = &releaseSegment;
            parameterLength = e.releaseParam.getCurrentValue();
            break;
        default: break;
    }
    // The fraction of the stage completed, clamped because time and length are read separately and
    // the length can change meanwhile.
    const float m = parameterLength > 0.0f ? juce::jlimit (0.0f, 1.0f, (float) e.stageTime.load() / parameterLength) : 0.0f;

    // Both paths live in 0..w x 0..h, drawn inside (4, 8) .. (w - 4, h - 4).
    const auto toInner = juce::AffineTransform::scale ((w - 8.0f) / w, (h - 12.0f) / h).translated (4.0f, 8.0f);

    g.setGradientFill (fill);
    g.strokePath (outline, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved), toInner);
    g.fillPath (outline, toInner);
    // Black at 0xcc, or 80 percent, dims the filled body and the inner half of the stroke, leaving
    // the outer edge bright.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    g.fillPath (outline, toInner);

    const float level = juce::jlimit (0.0f, 1.0f, (float) e.currentValue.load());
    const auto c = findColour (StyleSheet::accentColourId).withBrightness (0.5f + 0.5f * level).withRotatedHue (0.1f * level);
    if (running != nullptr)
    {
        g.setColour (c);
        g.strokePath (*running, juce::PathStrokeType (2.2f), toInner);

        if (m != 0.0f)
        {
            // m is applied to the path's length, not to x: at 0.25 the dot has covered a quarter
            // of the curve.
            const auto at = running->getPointAlongPath (m * running->getLength()).transformedBy (toInner);
            const auto glow = c.withRotatedHue (0.1f * level).withMultipliedBrightness (1.0f + 0.3f * level);
            const float radius = 4.0f + 7.0f * level;
            g.setGradientFill (juce::ColourGradient (glow, at.x, at.y, glow.withAlpha (0.0f), at.x + radius, at.y, true));
            g.fillEllipse (at.x - radius, at.y - radius, 2.0f * radius, 2.0f * radius);
        }
    }

    if (isMouseOverOrDragging() && hoverStage > 0)
    {
        const float widths[] = { attackWidth, decayWidth, sustainWidth, releaseWidth };
        // hoverStage can still be 2 or 3 from before decay was switched off; those stages are not
        // highlighted.
        const bool exists = withDecay || hoverStage == 1 || hoverStage == 4;
        if (exists)
        {
            float left = 0.0f;
            for (int k = 0; k < hoverStage - 1; ++k)
                left += widths[k];
            // Uses the same 4 pixel side margins as toInner, so the band lines up with the drawn
            // curve.
            const float x0 = 4.0f + left * (w - 8.0f);
            const float x1 = 4.0f + (left + widths[hoverStage - 1]) * (w - 8.0f);
            g.setColour (findColour (StyleSheet::textColourId).withAlpha ((juce::uint8) 0x21));
            g.fillRect (x0, 4.0f, x1 - x0, h - 8.0f);
        }
    }

    paintShine (g, this);
    paintLitFrame (g, *this, widget);
}
