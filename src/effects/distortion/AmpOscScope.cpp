/*
 * Draws the overdrive's recent output as a trace with a fading, drifting trail. A timer only
 * nudges the drift and fade values and asks for a repaint; paint() does the rest, taking new
 * values from the processor's queue into a ring, ageing the persistent image and stroking the new
 * trace over it. The image and the Graphics that draws into it belong together, so whatever
 * replaces the image must rebuild the Graphics.
 */
#include "effects/distortion/AmpOscScope.h"

#include "effects/distortion/Overdrive.h"
#include "ui/Painters.h"
#include "ui/Style.h"

AmpOscScope::AmpOscScope (OverdriveProcessor* p)
    : processor (p)
{
    setOpaque (true);
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
    const float r1 = random.nextFloat(), r2 = random.nextFloat(), r3 = random.nextFloat();
    // The start values lie within 1.5 pixels for x and, after limiting, 3 pixels for y.
    driftX = 3.0f * (r1 - 0.5f);
    driftY = juce::jlimit (-maxDrift, maxDrift, 10.0f * (r2 - 0.5f));
    driftAmount = 10.0f * r3;
    // The ring has its full length from the start, so the trace always spans 300 points and begins
    // as a flat line.
    ring.insertMultiple (0, 0.0f, ringSize);
    startTimer (50);
}

AmpOscScope::~AmpOscScope()
{
    // The timer stops first so that no callback can reach a partly destroyed scope, and the
    // Graphics goes before the image it draws into.
    stopTimer();
    trailGraphics.reset();
}

void AmpOscScope::timerCallback()
{
    const float a = driftAmount;
    const float r1 = random.nextFloat(), r2 = random.nextFloat(), r3 = random.nextFloat();
    // The walk stays within a few pixels, so the trail drifts rather than flies off.
    driftX = juce::jlimit (-maxDrift, maxDrift, driftX + a * (r1 - 0.5f) / 30.0f);
    // With the largest driftAmount of 10, one tick moves y by at most 10 * 0.5 / 20 = 0.25 pixels.
    driftY = juce::jlimit (-maxDrift, maxDrift, driftY + a * (r2 - 0.5f) / 20.0f);
    fadeBias = juce::jlimit (0.0f, 1.0f, fadeBias + a * (r3 - 0.5f) / 20.0f);
    repaint();
}

void AmpOscScope::resized()
{
    // Below 50 pixels either way the old image stays; paint() takes its sizes from the image, so
    // it still works.
    if (getWidth() < 50 || getHeight() < 50)
        return;
    trailGraphics.reset();
    trailImage = trailImage.rescaled (getWidth(), getHeight());
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
}

juce::Path AmpOscScope::tracePath (const juce::Array<float>& values)
{
    juce::Path path;
    path.startNewSubPath (0.0f, 1.1f);
    path.startNewSubPath (0.0f, -1.1f);
    for (int i = 0; i < values.size(); ++i)
    {
        if (i == 0)
            path.startNewSubPath (0.0f, values[0]);
        else
            path.lineTo ((float) i, values[i]);
    }
    return path;
}

juce::AffineTransform AmpOscScope::traceTransform (juce::Rectangle<float> b, int w, int h)
{
    // The lower limit avoids a division by zero when the path has no extent.
    const float width = juce::jmax (1.0e-6f, b.getWidth()), height = juce::jmax (1.0e-6f, b.getHeight());
    // For bounds from -1.1 to 1.1 and h = 100, the value 0 moves to 1.1, scales by 90 / 2.2 to 45
    // and lands at 50, the middle.
    return juce::AffineTransform::translation (-b.getX(), -b.getY())
        .scaled ((float) w / width, 0.9f * (float) h / height)
        .translated (0.0f, 0.05f * (float) h);
}

void AmpOscScope::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::displayColourId));

    if (processor != nullptr && processor->scopeQueue.getNumReady() > 0)
    {
        const int count = processor->scopeQueue.writeToArray (&ring, writeIndex);
        // The index wraps at the ring's end: 290 plus 20 new values gives 10. The trace is drawn
        // in index order, not by age.
        writeIndex = (writeIndex + count) % ringSize;
    }

    const int w = trailImage.getWidth(), h = trailImage.getHeight();
    auto path = tracePath (ring);
    float peak = 0.0f;
    for (const float v : ring)
        peak = juce::jmax (peak, v);
    peak = juce::jlimit (0.0f, 2.0f, peak);
    path.applyTransform (traceTransform (path.getBounds(), w, h));

    // Ageing comes before the new stroke, so the newest trace is drawn undimmed. The factor stays
    // within 0.3 and 0.9; a fadeBias of 0.8 gives 0.86 at peak 0 and 0.46 at peak 2.
    trailImage.multiplyAllAlphas (juce::jlimit (0.0f, 1.0f, 0.7f + 0.2f * fadeBias - 0.2f * peak));
    // The casts drop fractions, so a drift of less than one pixel leaves the image where it is.
    const int dx = (int) driftX, dy = (int) driftY;
    if (dx != 0 || dy != 0)
        trailImage.moveImageSection (dx, dy, 0, 0, w, h);

    const auto centre = findColour (StyleSheet::textColourId)
                            .withRotatedHue (0.35f * peak)
                            .withBrightness (0.5f + 0.5f * peak)
                            .withSaturation (0.1f + 0.9f * peak);
    const auto rim = findColour (StyleSheet::backgroundColourId)
                         .withMultipliedBrightness (0.5f + 0.5f * peak)
                         .withSaturation (0.1f + 0.9f * peak);
    trailGraphics->setGradientFill (juce::ColourGradient (centre, (float) w * 0.5f, (float) h * 0.5f, rim, 0.0f, (float) h * 0.5f, true));
    trailGraphics->strokePath (path, juce::PathStrokeType (1.5f));

    g.drawImageAt (trailImage, 0, 0);
    paintShine (g, this);
    paintLitFrame (g, *this, juce::Colours::transparentBlack);
}
