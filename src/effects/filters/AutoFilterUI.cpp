/*
 * Shows a filter on screen and lets the mouse edit it: a chart turns pointer positions into two
 * parameter values and the filter's gains into a curve, and an editor surrounds that chart with
 * sliders and an LFO display. A choice of type goes through typeForEntry to createFilter, while
 * change messages from the processor lead back to refreshUI, which selects an entry only where it
 * differs. Each repaint runs paint for the background, then the child components, then
 * paintOverChildren, which rebuilds the curve and draws it with the handle. The sliders are stored
 * in the order of the parameter indices, and both layouts rely on that order.
 */
#include "effects/filters/AutoFilterUI.h"

#include "effects/PadHandle.h"
#include "effects/filters/AutoFilter.h"
#include "ui/Painters.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
void addFilterIcons (KV_IconComboBox& chooser)
{
    // The look-and-feel comes from the nearest parent that sets one, or else the application
    // default. It need not be a StyleSheet, so the shared default sheet is tried next; with
    // neither, the chooser stays without entries.
    auto* style = dynamic_cast<StyleSheet*> (&chooser.getLookAndFeel());
    if (style == nullptr)
        style = StyleSheet::getDefault();
    if (style == nullptr)
        return;
    // The array must hold at least numFilterIcons icons, in entry order, because an icon's
    // position is the entry that typeForEntry later turns into a type.
    auto* icons = style->filterIcons();
    for (int i = 0; i < StyleSheet::numFilterIcons; ++i)
        chooser.addIconItem (icons[i]);
}

bool fullyShowing (const juce::Component& c)
{
    // An exact comparison works because a finished fade ends at an alpha of exactly 1. A component
    // halfway through a fade counts as not showing, so callers start its fade again.
    return c.isVisible() && c.getAlpha() == 1.0f;
}

void fadeIn (juce::ComponentAnimator& animator, juce::Component& c, int ms)
{
    // Alpha drops to 0 before the component becomes visible; the other order could flash it at its
    // old alpha. The animator then fades the component itself, not a snapshot, and leaves its
    // bounds alone.
    c.setAlpha (0.0f);
    c.setVisible (true);
    animator.animateComponent (&c, c.getBounds(), 1.0f, ms, false, 1.0, 1.0);
}

void fadeOut (juce::ComponentAnimator& animator, juce::Component& c, int ms)
{
    // JUCE fades a snapshot and hides the real component at once, so it takes no more clicks
    // during the fade. The setVisible call below also covers a component that is not on screen,
    // for which there is nothing to animate.
    if (c.isShowing())
        animator.fadeOut (&c, ms);
    c.setVisible (false);
}
} // namespace

//==============================================================================
int BrickWallChart::entryForType (int type)
{
    if (type < 1)
        return -1;
    // Types 2 and 3 share entry 1, so later types move down by two: type 1 gives 0, 2 and 3 give
    // 1, 4 gives 2 and 8 gives 6.
    return type < 3 ? type - 1 : type - 2;
}

int BrickWallChart::typeForEntry (int entry)
{
    // The inverse of entryForType except for type 3, which no entry returns: entry 1 gives 2 and
    // entry 2 gives 4. A caller must therefore compare entries before rebuilding, or type 3 would
    // turn into type 2.
    return entry < 2 ? entry + 1 : entry + 2;
}

BrickWallChart::BrickWallChart (AutoFilterProcessor* p)
    : processor (p)
{
    spectrumView = std::make_unique<FFTGraphView> (&processor->analyser);
    addAndMakeVisible (*spectrumView);
    startTimer (50);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    addChildComponent (typeChooser);
    // The icons go in before the listener is registered, so filling the chooser cannot reach
    // changeListenerCallback.
    addFilterIcons (typeChooser);
    typeChooser.addChangeListener (this);

    xParam = processor->getControlParameter (2);
    yParam = processor->getControlParameter (3);
    setOpaque (true);
    setWantsKeyboardFocus (false);
    processor->addChangeListener (this);
}

BrickWallChart::~BrickWallChart()
{
    stopTimer();
    // Passing false stops a running fade where it is instead of jumping to its final state.
    animator.cancelAllAnimations (false);
    // The processor outlives the chart and keeps a plain pointer to each listener, so leaving this
    // out would have it call a destroyed object.
    processor->removeChangeListener (this);
    processor->lfo.removeChangeListener (this);
    typeChooser.removeChangeListener (this);
}

void BrickWallChart::refreshUI()
{
    const int entry = entryForType (processor->filterType);
    if (entry >= 0 && entry != typeChooser.selectedIndex)
        typeChooser.select (entry);
}

void BrickWallChart::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &typeChooser)
    {
        // Only a choice that differs from what the filter already is rebuilds it, so showing the
        // filter's type in the chooser never changes the sound (a band-pass of the first kind,
        // which shares the high-pass entry, stays what it is).
        if (typeChooser.selectedIndex >= 0 && typeChooser.selectedIndex != entryForType (processor->filterType))
            processor->createFilter (typeForEntry (typeChooser.selectedIndex));
        repaint();
    }
    else if (source == processor)
    {
        refreshUI();
    }
}

void BrickWallChart::timerCallback()
{
    // The 50 ms timer redraws about 20 times a second, which is how moving parameters and the
    // spectrum reach the screen. While parameter 0 reads zero the timer asks for no redraw.
    if (auto* enabled = processor->getControlParameter (0); enabled != nullptr && enabled->getCurrentValue() != 0.0f)
        repaint();
}

void BrickWallChart::resized()
{
    const int w = getWidth(), h = getHeight();
    spectrumView->setBounds (3, 3, juce::jmax (0, w - 6), juce::jmax (0, h - 6));
    // The limit of 20 pixels is the one paint and paintOverChildren use, so the spectrum
    // disappears together with the rest of the drawing.
    spectrumView->setVisible (w >= 20 && h >= 20);
    typeChooser.setBounds (w - 42, 2, 40, 20);
}

//==============================================================================
void BrickWallChart::mouseEnter (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseEnter (e);
    typeChooser.toFront (false);
    if (! fullyShowing (typeChooser))
        fadeIn (animator, typeChooser, 250);
}

void BrickWallChart::mouseExit (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseExit (e);
    // Moving onto a child such as the chooser also counts as leaving the chart. Asking with
    // children included keeps the chooser from fading away just as the pointer reaches it.
    if (isMouseOver (true))
        return;
    fadeOut (animator, typeChooser, 1000);
}

void BrickWallChart::mouseDown (const juce::MouseEvent& e)
{
    // The rectangle and radius must match those in handleCentre, or the handle would be drawn away
    // from the pointer.
    const auto v = pad_handle::valuesAt (e.position, getLocalBounds().toFloat(), handleRadius);
    if (xParam != nullptr)
    {
        // The gesture opens before the first value is written, so the press and all drag updates
        // fall inside one gesture, which mouseUp closes.
        xParam->startGesture();
        xParam->updateValue (v.x, true, 0);
    }
    if (yParam != nullptr)
    {
        yParam->startGesture();
        yParam->updateValue (v.y, true, 0);
    }
    if (hideChooserOnPress)
        fadeOut (animator, typeChooser, 500);
}

void BrickWallChart::mouseDrag (const juce::MouseEvent& e)
{
    const auto v = pad_handle::valuesAt (e.position, getLocalBounds().toFloat(), handleRadius);
    if (xParam != nullptr)
        xParam->updateValue (v.x, true, 0);
    if (yParam != nullptr)
        yParam->updateValue (v.y, true, 0);
}

void BrickWallChart::mouseUp (const juce::MouseEvent&)
{
    // Brings back the chooser that mouseDown faded out. The new animation replaces a fade-out
    // still running on the same component, so a quick click also ends with the chooser visible.
    if (hideChooserOnPress && ! fullyShowing (typeChooser))
        fadeIn (animator, typeChooser, 500);
    if (xParam != nullptr)
        xParam->endGesture();
    if (yParam != nullptr)
        yParam->endGesture();
}

void BrickWallChart::focusLost (FocusChangeType)
{
    if (xParam != nullptr)
        xParam->endGesture();
    if (yParam != nullptr)
        yParam->endGesture();
}

juce::Point<float> BrickWallChart::handleCentre() const
{
    // Without both parameters there is no position to show, so the centre of the chart stands in.
    if (xParam == nullptr || yParam == nullptr)
        return getLocalBounds().toFloat().getCentre();
    return pad_handle::centreFor (xParam->getValue(), yParam->getValue(), getLocalBounds().toFloat(), handleRadius);
}

//==============================================================================
void BrickWallChart::buildResponse (int w, int h)
{
    responsePath.clear();
    if (processor->filter == nullptr || xParam == nullptr)
        return;

    // One point per pixel of width. The caller has already turned away widths below 20, so n is at
    // least 14 and the division below is valid.
    const int n = w - 6;
    bool valid = true;
    for (int i = 0; i < n && valid; ++i)
    {
        const float x = (float) i / (float) n;
        // Going through the cutoff parameter's own conversion gives the curve the same horizontal
        // scale as that parameter. For n = 100, point 50 is the frequency at normalised value 0.5.
        const double hz = (double) xParam->convertFrom0to1 (x);
        const double magnitude = std::abs (processor->getResponseAt (hz));
        if (std::isnan (magnitude))
            valid = false;
        else if (i == 0)
            responsePath.startNewSubPath (x, (float) magnitude);
        else
            responsePath.lineTo (x, (float) magnitude);
    }
    // A single NaN discards the whole curve. The two subpath starts below contain no lines, so
    // isEmpty still reports true and nothing is stroked, yet the transform is computed and the
    // unity line keeps its place.
    if (! valid)
        responsePath.clear();

    // The extent always spans gains 0.5 to 1.5, and x 0 to 1.
    responsePath.startNewSubPath (1.0f, 0.5f);
    responsePath.startNewSubPath (1.0f, 1.5f);

    const auto extent = responsePath.getBounds();
    // The lower bounds avoid a division by zero, for instance when the curve was discarded and
    // both remaining points lie at x = 1.
    const float bw = juce::jmax (1.0e-6f, extent.getWidth()), bh = juce::jmax (1.0e-6f, extent.getHeight());
    const float areaW = (float) (w - 8), areaH = (float) (h - 8);
    // Larger gains upwards, 4-pixel margins.
    responseTransform = juce::AffineTransform::translation (-extent.getX(), -extent.getBottom())
                            .scaled (areaW / bw, -areaH / bh)
                            .translated (4.0f, 4.0f);
    // From here on the path is in pixels. With h = 108 and gains spanning 0.5 to 1.5, gain 1.5
    // lands at y = 4, gain 1 at 54 and gain 0.5 at 104.
    responsePath.applyTransform (responseTransform);
}

void BrickWallChart::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 20 || h < 20)
        return;
    refreshColors();
    g.fillAll (findColour (StyleSheet::displayColourId));
}

void BrickWallChart::paintOverChildren (juce::Graphics& g)
{
    // Everything but the background is drawn over the spectrum view.
    const int w = getWidth(), h = getHeight();
    if (w < 20 || h < 20)
        return;

    buildResponse (w, h);

    const auto display = findColour (StyleSheet::displayColourId);
    if (! responsePath.isEmpty())
    {
        // A copy is fitted to the narrower area, so responsePath keeps the coordinates
        // buildResponse gave it.
        auto curve = responsePath;
        curve.scaleToFit (8.0f, 8.0f, (float) (w - 16), (float) (h - 16), false);
        const float m = (float) juce::jmax (display.getRed(), display.getGreen(), display.getBlue());
        // Shifts the brightness by half the range, wrapping at 1, to set the curve off from the
        // background: a strongest channel of 51 gives 0.7, and 204 gives 1.3, which wraps to 0.3.
        const auto c = display.withBrightness (std::fmod (0.5f + m / 255.0f, 1.0f));
        juce::ColourGradient gradient (c, (float) w / 2.0f, (float) h / 2.0f,
                                       c.withRotatedHue (0.2f).withAlpha ((juce::uint8) 0x33), 0.0f, 0.0f, true);
        gradient.addColour (0.7, c.withAlpha ((juce::uint8) 0xcc));
        g.setGradientFill (gradient);
        g.strokePath (curve, juce::PathStrokeType (1.3f));
    }

    paintShine (g, this);

    // Gain 1 is mapped through the same transform as the curve's points. Until buildResponse has
    // once run to its end the transform is the identity, which gives y = 1, and the test below
    // leaves the line out.
    const float unity = juce::Point<float> (0.0f, 1.0f).transformedBy (responseTransform).y;
    if (unity >= 3.0f && w >= 13)
    {
        g.setColour (findColour (StyleSheet::panelColourId).withAlpha ((juce::uint8) 0xb2));
        g.fillRect (juce::Rectangle<float> (4.0f, (float) (int) unity, (float) (w - 12), 1.0f));
    }

    if (w >= 10 && h >= 10 && xParam != nullptr && yParam != nullptr)
    {
        const auto centre = handleCentre();
        const float cx = centre.x, cy = centre.y;
        const auto accent = findColour (StyleSheet::accentColourId);
        g.setColour (accent.withAlpha ((juce::uint8) 0x99));
        g.fillEllipse (cx - 5.0f, cy - 5.0f, 10.0f, 10.0f);
        juce::Path ring;
        ring.addEllipse (cx - 5.65f, cy - 5.65f, 11.3f, 11.3f);
        ring.addEllipse (cx - 4.35f, cy - 4.35f, 8.7f, 8.7f);
        // With the even-odd rule the inner ellipse cuts a hole in the outer one, leaving a band
        // 1.3 pixels wide around radius 5. Its outer edge is handleRadius.
        ring.setUsingNonZeroWinding (false);
        g.setColour (accent);
        g.fillPath (ring);
    }

    paintLitFrame (g, *this, findColour (StyleSheet::widgetColourId));
}

//==============================================================================
AutoFilterUI::AutoFilterUI (AutoFilterProcessor* p)
    : processor (p)
{
    setName ("tt filter control");
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setRepaintsOnMouseActivity (true);

    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        // Slider i belongs to parameter i. The layouts and setEmbeddedLayout pick sliders by these
        // numbers, so a change in the parameter order must be followed there.
        auto* s = sliders.add (new KV_Slider (processor->getControlParameter (i)));
        addAndMakeVisible (s);
        s->setVisible (true);
    }

    chart = std::make_unique<BrickWallChart> (processor);
    addAndMakeVisible (*chart);
    chart->typeChooser.setVisible (true);
    chart->typeChooser.toFront (false);
    chart->hideChooserOnPress = true;
    chart->refreshUI();
    chart->xParam = processor->getControlParameter (2);
    chart->yParam = processor->getControlParameter (3);

    addFilterIcons (typeChooser);
    typeChooser.addChangeListener (this);
    // Added without being made visible: this chooser is kept in step with the filter, but the one
    // users see here is the chart's.
    addChildComponent (typeChooser);

    lfoGraph = std::make_unique<WaveGeneratorGraph> (&processor->lfo.waveGenerator);
    lfoGraph->rateParam = processor->lfo.getControlParameter (0);
    lfoGraph->depthParam = processor->lfo.getControlParameter (1);
    addAndMakeVisible (*lfoGraph);
    lfoGraph->refreshUI();
    lfoGraph->waveChooser.setVisible (true);

    processor->addChangeListener (this);
    // The LFO's scene is applied on its own, after the filter's: its change message refreshes too.
    processor->lfo.addChangeListener (this);
    // A change of size calls resized at once, and that uses chart and lfoGraph without a null
    // check, so both must exist before this line.
    setSize (500, 250);
    refreshUI();
    setSize (500, 312);
}

AutoFilterUI::~AutoFilterUI()
{
    processor->removeChangeListener (this);
    processor->lfo.removeChangeListener (this);
    typeChooser.removeChangeListener (this);
}

void AutoFilterUI::refreshUI()
{
    for (auto* s : sliders)
    {
        if (auto* param = s->getParam())
            s->setName (param->getName (100));
        s->showLabels();
    }

    const int wave = processor->lfo.waveGenerator.waveType;
    // Selecting only on a difference leaves a chooser that already agrees untouched, so a refresh
    // caused by its own change message does not select again.
    if (wave >= 0 && wave != lfoGraph->waveChooser.selectedIndex)
        lfoGraph->waveChooser.select (wave);

    const int entry = BrickWallChart::entryForType (processor->filterType);
    if (entry >= 0 && entry != typeChooser.selectedIndex)
        typeChooser.select (entry);
}

void AutoFilterUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &typeChooser)
    {
        // As the chart's chooser: only a type the filter is not already rebuilds it.
        if (typeChooser.selectedIndex >= 0 && typeChooser.selectedIndex != BrickWallChart::entryForType (processor->filterType))
            processor->createFilter (BrickWallChart::typeForEntry (typeChooser.selectedIndex));
        refreshUI();
        refreshUI();
        chart->repaint();
    }
    else if (source == processor || source == &processor->lfo)
    {
        refreshUI();
    }
}

void AutoFilterUI::setEmbeddedLayout (bool embedded)
{
    embeddedLayout = embedded;
    if (auto* mix = sliders[1])
        mix->setVisible (! embedded);
    // Called directly because switching the layout does not change the bounds, and JUCE calls
    // resized by itself only when the size changes.
    resized();
}

void AutoFilterUI::layOutEmbedded()
{
    // Rows from the top: chart (Res at its left), Freq, LFO display (LFO % at its left), LFO
    // Freq, then Warp and Phase side by side.
    constexpr int bar = 15, gap = 4;
    const int w = getWidth(), h = getHeight();
    // The height left after three slider rows and the gap, split 3 to 2. For h = 249 it is 200:
    // the chart takes 0 to 120, Freq ends at 135, the LFO display spans 139 to 219, and the last
    // two rows end at 249.
    const int room = juce::jmax (0, h - 3 * bar - gap);
    const juce::Rectangle<int> c (bar, 0, juce::jmax (0, w - bar), (room * 3) / 5);
    chart->setBounds (c);
    typeChooser.setBounds (c.getCentreX() - 50, c.getY(), 100, 15);

    auto place = [this] (int index, juce::Rectangle<int> r) {
        // OwnedArray returns null for an index out of range, so a missing slider is skipped.
        if (auto* s = sliders[index])
            s->setBounds (r);
    };
    place (3, { 0, c.getY(), bar, c.getHeight() });
    place (2, { c.getX(), c.getBottom(), c.getWidth(), bar });

    const juce::Rectangle<int> graph (c.getX(), c.getBottom() + bar + gap, c.getWidth(), room - c.getHeight());
    lfoGraph->setBounds (graph);
    place (5, { 0, graph.getY(), bar, graph.getHeight() });
    place (4, { graph.getX(), graph.getBottom(), graph.getWidth(), bar });
    const int half = graph.getWidth() / 2;
    place (6, { graph.getX(), graph.getBottom() + bar, half, bar });
    // Takes the remainder, so an odd width leaves no gap: 101 splits into 50 and 51.
    place (7, { graph.getX() + half, graph.getBottom() + bar, graph.getWidth() - half, bar });
}

void AutoFilterUI::resized()
{
    if (embeddedLayout)
    {
        layOutEmbedded();
        return;
    }
    const int w = getWidth(), h = getHeight();
    // At 500 by 312 the chart is 313 wide and ends at x = 328. The LFO display starts at 347,
    // which leaves room for the 15-pixel slider at its left and 4 pixels of space.
    const juce::Rectangle<int> c (15, 0, 2 * w / 3 - 20, h - 15);
    chart->setBounds (c);
    typeChooser.setBounds (c.getCentreX() - 50, c.getY() - 15, 100, 15);

    auto place = [this] (int index, int x, int y, int width, int height) {
        if (auto* s = sliders[index])
            s->setBounds (x, y, width, height);
    };
    place (3, c.getX() - 15, c.getY(), 15, c.getHeight());
    place (2, c.getX(), c.getBottom(), c.getWidth(), 15);

    const int gx = c.getRight() + 19;
    const juce::Rectangle<int> graph (gx, 0, w - gx, h / 3);
    lfoGraph->setBounds (graph);
    place (5, graph.getX() - 15, graph.getY(), 15, graph.getHeight());
    place (4, graph.getX(), graph.getBottom(), graph.getWidth(), 15);
    place (6, graph.getX(), graph.getBottom() + 15, graph.getWidth() / 2, 15);
    place (7, graph.getX() + graph.getWidth() / 2, graph.getBottom() + 15, graph.getWidth() / 2, 15);
    place (1, graph.getX() - 15, c.getBottom(), graph.getWidth() + 15, 15);
}
