/*
 * Lays out and draws the equaliser's editor: the spectrum takes the upper 60 % of the height, the
 * four sliders share the rest. The sliders are bound to the processor's parameters, so a moved
 * gain reaches this code only through the 30 Hz timer, which asks the processor whether its curve
 * is out of date. Painting goes from the background through the child components to the curve,
 * which is read from the processor's stored points and not computed here.
 */
#include "effects/eq/MultiBandEQUI.h"

#include "dsp/FFTGraphView.h"
#include "effects/eq/MultiBandEQ.h"
#include "ui/Painters.h"
#include "ui/Style.h"

MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor& p)
    : processor (p),
      hiSlider (p.getControlParameter (MultiBandEQProcessor::hiIndex)),
      midSlider (p.getControlParameter (MultiBandEQProcessor::midIndex)),
      midHiSlider (p.getControlParameter (MultiBandEQProcessor::midHiIndex)),
      lowSlider (p.getControlParameter (MultiBandEQProcessor::lowIndex))
{
    setName ("Three Band EQ");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    spectrumView = std::make_unique<FFTGraphView> (&processor.analyser);
    addAndMakeVisible (*spectrumView);
    for (auto* s : { &lowSlider, &midSlider, &midHiSlider, &hiSlider })
        addAndMakeVisible (s);
    addMouseListener (this, true);

    // The curve is computed before the first paint. setSize then calls resized at once, which
    // places the spectrum view, so the view has to exist by this point.
    processor.refreshReponseCurve();
    setSize (450, 150);
    startTimerHz (30);
}

MultiBandEQ_UI::~MultiBandEQ_UI()
{
    stopTimer();
    removeMouseListener (this);
}

void MultiBandEQ_UI::timerCallback()
{
    // The repaint is limited to the spectrum's area, where the curve is clipped anyway, and
    // happens only when the points were recomputed.
    if (processor.refreshCurveIfStale())
        repaint (spectrumView->getBounds());
}

void MultiBandEQ_UI::resized()
{
    const auto area = getLocalBounds().toFloat();
    const auto part = [&] (float x, float y, float w, float h) {
        return juce::Rectangle<float> (area.getWidth() * x, area.getHeight() * y, area.getWidth() * w, area.getHeight() * h).toNearestInt();
    };
    spectrumView->setBounds (part (0.0f, 0.0f, 1.0f, 0.6f));
    lowSlider.setBounds (part (0.0f, 0.6f, 0.25f, 0.4f));
    midSlider.setBounds (part (0.25f, 0.6f, 0.25f, 0.4f));
    midHiSlider.setBounds (part (0.5f, 0.6f, 0.25f, 0.4f));
    hiSlider.setBounds (part (0.75f, 0.6f, 0.25f, 0.4f));
}

void MultiBandEQ_UI::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::displayColourId));
    g.fillRect (spectrumView->getBounds());
}

juce::Path MultiBandEQ_UI::curvePath (const MultiBandEQProcessor& p, int width, int height)
{
    juce::Path path;
    path.startNewSubPath (0.0f, 1.0f - p.curveAt (0));
    for (int k = 1; k < MultiBandEQProcessor::curvePoints; ++k)
        path.lineTo ((float) k, 1.0f - p.curveAt (k));
    // Two empty sub-paths keep the extent 0..1 high whatever the curve.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (0.0f, 1.0f);

    const auto extent = path.getBounds();
    const float bottom = (float) (height / 2);
    // The x extent is 0..63, so 450 by 150 gives scales of 430/63 and 65: a curve value of 0.5
    // lands at y = 0.5 * 65 + 10 = 42.5. At 20 pixels or less in width or height the scale would
    // be zero or negative, and the path is returned unscaled.
    if (extent.getHeight() > 0.01f && extent.getWidth() > 1.0f && width > 20 && bottom > 10.0f)
        path.applyTransform (juce::AffineTransform::translation (-extent.getX(), -extent.getY())
                                 .scaled (((float) width - 20.0f) / extent.getWidth(), (bottom - 10.0f) / extent.getHeight())
                                 .translated (10.0f, 10.0f));
    return path;
}

void MultiBandEQ_UI::paintOverChildren (juce::Graphics& g)
{
    // The curve goes over the spectrum, in the view's top half.
    const auto view = spectrumView->getBounds();
    // The whole editor's size is passed, because curvePath halves the height itself.
    const auto path = curvePath (processor, getWidth(), getHeight());
    {
        // The clip must end with this block, or it would also cut the shine and the frame painted
        // next.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (view);
        g.setColour (juce::Colours::grey);
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }
    paintShine (g, spectrumView.get());
    juce::Graphics::ScopedSaveState save (g);
    g.setOrigin (view.getPosition());
    paintLitFrame (g, *spectrumView, findColour (StyleSheet::widgetColourId));
}
