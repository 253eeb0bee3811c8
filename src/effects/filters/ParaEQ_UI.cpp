/*
 * Runs the editor of the four-band equaliser: a response graph with a draggable handle per band, a
 * column of band numbers, and sliders for the chosen band. The graph and the column each hold
 * their own selection and report clicks by change message; ParaEQControls copies the selection
 * from one to the other and swaps the sliders. Drags write to the processor's parameters, and the
 * graph reads them back on a timer to redraw curve and handles. Curve, grid, handles and drags
 * share the same frequency mapping, so a change to it must keep its two directions inverse.
 */
#include "effects/filters/ParaEQ_UI.h"

#include "effects/PadHandle.h"
#include "effects/filters/ParaEQ.h"

#include "ui/Style.h"

#include <cmath>

namespace
{
// Scales each colour channel by 5/7 in integers, so 255 becomes 182, and keeps the alpha.
juce::Colour dimmed (juce::Colour c)
{
    return juce::Colour ((juce::uint8) (c.getRed() * 5 / 7), (juce::uint8) (c.getGreen() * 5 / 7), (juce::uint8) (c.getBlue() * 5 / 7),
                         c.getAlpha());
}
} // namespace

//==============================================================================
BasicSelector::BasicSelector (const juce::StringArray& rows)
    : items (rows)
{
}

// A click below the last row selects nothing (-1). The message goes out in every case, even for
// the row already selected, so a listener must accept -1.
void BasicSelector::mouseDown (const juce::MouseEvent& e)
{
    const int row = e.y / rowHeight;
    selectedIndex = row >= 0 && row < items.size() ? row : -1;
    repaint();
    sendChangeMessage();
}

// Draws the rows as tabs: the selected one has no line on its right edge and opens towards the
// sliders, while the others are closed there.
void BasicSelector::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto c1 = findColour (StyleSheet::textColourId);
    const auto c2 = findColour (StyleSheet::widgetColourId);
    g.setColour (c1);
    g.drawVerticalLine (w - 1, (float) (items.size() * rowHeight), (float) h);
    g.setFont (12.0f);
    for (int i = 0; i < items.size(); ++i)
    {
        const int top = i * rowHeight, bottom = top + rowHeight;
        if (i == selectedIndex)
        {
            g.setColour (c1);
            g.drawVerticalLine (0, (float) top, (float) bottom);
            g.drawHorizontalLine (top, 0.0f, (float) w);
            g.drawHorizontalLine (bottom, 0.0f, (float) w);
            g.setColour (findColour (StyleSheet::accentColourId));
        }
        else
        {
            g.setColour (c2);
            g.drawVerticalLine (0, (float) top, (float) bottom);
            g.drawHorizontalLine (top, 0.0f, (float) (w - 2));
            g.drawHorizontalLine (bottom - 1, 0.0f, (float) (w - 2));
            g.setColour (c1);
            g.drawVerticalLine (w - 1, (float) top, (float) bottom);
            g.setColour (dimmed (c1));
        }
        g.drawText (items[i], 5, top + 1, 50, 15, juce::Justification::left);
    }
}

//==============================================================================
ParaFreqGraph::ParaFreqGraph (ParametricEQProcessor* p)
    : processor (p)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    spectrumView = std::make_unique<FFTGraphView> (&processor->analyser);
    spectrumView->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*spectrumView);
    startTimer (50);
}

ParaFreqGraph::~ParaFreqGraph()
{
    stopTimer();
}

double ParaFreqGraph::xForFrequency (double hz) const
{
    return std::log (juce::jmax (hz, lowestFrequency) / lowestFrequency) / std::log (highestFrequency / lowestFrequency);
}

double ParaFreqGraph::frequencyForX (double x) const
{
    return lowestFrequency * std::pow (highestFrequency / lowestFrequency, x);
}

// Puts rangeDb at the top edge, 0 dB at half height and -rangeDb at the bottom: in a graph 185
// pixels high, 0 dB gives 92.5.
float ParaFreqGraph::yForDb (double db) const
{
    return (float) getHeight() * (float) ((rangeDb - db) / (2.0 * rangeDb));
}

double ParaFreqGraph::dbForY (float y) const
{
    return rangeDb - 2.0 * rangeDb * (double) y / juce::jmax (1, getHeight());
}

juce::Point<float> ParaFreqGraph::handleOf (int band) const
{
    const auto* freq = processor->getControlParameter (ParametricEQProcessor::freqIndex (band));
    const auto* gain = processor->getControlParameter (ParametricEQProcessor::gainIndex (band));
    // At the ends of the axes the handle moves in just far enough to be drawn whole.
    const juce::Point<float> atValues ((float) getWidth() * (float) xForFrequency (freq->getCurrentValue()), yForDb (gain->getCurrentValue()));
    // 6.5 is the ring's outer radius in paintOverChildren, and the two must agree. Only the drawn
    // position moves; the parameters keep their values.
    return pad_handle::keptInside (atValues, getLocalBounds().toFloat(), 6.5f);
}

void ParaFreqGraph::update()
{
    responsePath.clear();
    const int w = getWidth();
    highestFrequency = juce::jmin (20000.0, processor->getSampleRateForDisplay() * 0.5);
    if (w <= 0 || getHeight() <= 0)
        return;

    // One design per band, then every column from the sections.
    Dsp::Cascade cascades[ParametricEQProcessor::numBands];
    bool on[ParametricEQProcessor::numBands];
    double rate = 44100.0;
    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
    {
        // The last band's rate serves for all, since the processor prepares every band at the same
        // sample rate.
        rate = processor->bands[b].getDisplayCascade (cascades[b]);
        on[b] = processor->bands[b].enabledParam.getCurrentValue() != 0.0f;
    }
    for (int i = 0; i < w; ++i)
    {
        const double hz = frequencyForX ((double) i / juce::jmax (1, w - 1));
        // Bands in series multiply, which adds their levels: two bands of magnitude 2, about 6 dB
        // each, give 4, about 12 dB. A band switched off counts as 1.
        double m = 1.0;
        for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
            if (on[b])
                m *= std::abs (cascades[b].response (hz / rate));
        const double db = m > 0.0 && std::isfinite (m) ? juce::jmax (-100.0, 20.0 * std::log10 (m)) : -100.0;
        // Two dB past either end is height / rangeDb pixels outside, so an overshooting curve
        // leaves the graph instead of running along its edge.
        const float y = yForDb (juce::jlimit (-rangeDb - 2.0, rangeDb + 2.0, db));
        if (i == 0)
            responsePath.startNewSubPath ((float) i, y);
        else
            responsePath.lineTo ((float) i, y);
    }
}

// The repaint also moves the handles after a slider or automation change, since paintOverChildren
// reads their parameters afresh.
void ParaFreqGraph::timerCallback()
{
    update();
    repaint();
}

void ParaFreqGraph::resized()
{
    spectrumView->setBounds (getLocalBounds());
    update();
}

void ParaFreqGraph::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void ParaFreqGraph::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool enabled = processor->enabledParam.getCurrentValue() != 0.0f;
    const auto text = findColour (StyleSheet::textColourId);

    g.setFont (10.0f);
    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0)
        for (int k = 1; k <= 9; ++k)
        {
            const double hz = decade * k;
            if (hz < lowestFrequency || hz > highestFrequency)
                continue;
            const int x = (int) ((double) w * xForFrequency (hz));
            g.setColour (text.withMultipliedBrightness (0.3f));
            g.drawVerticalLine (x, 0.0f, (float) h);
            if (k == 1 && decade >= 100.0)
            {
                g.setColour (text);
                g.drawText (decade >= 1000.0 ? juce::String ((int) (decade / 1000.0)) + "k" : juce::String ((int) decade), x + 2, h - 12, 20, 10,
                            juce::Justification::left);
            }
        }
    g.setColour (text.withMultipliedBrightness (0.3f));
    g.drawHorizontalLine ((int) yForDb (0.0), 0.0f, (float) w);

    g.setColour (enabled ? juce::Colours::goldenrod : dimmed (text));
    g.strokePath (responsePath, juce::PathStrokeType (1.0f));
    g.setColour (enabled ? text : dimmed (text));
    g.drawRect (0, 0, w, h, 1);

    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
    {
        const auto p = handleOf (b);
        const auto colour = b == selectedBand ? juce::Colours::orangered : (enabled ? juce::Colours::darkorange : findColour (StyleSheet::widgetColourId));
        juce::Path ring;
        ring.addEllipse (p.x - 6.5f, p.y - 6.5f, 13.0f, 13.0f);
        ring.addEllipse (p.x - 5.5f, p.y - 5.5f, 11.0f, 11.0f);
        ring.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (ring);
        g.drawText (juce::String (b + 1), (int) p.x - 3, (int) p.y - 5, 10, 10, juce::Justification::left);
    }
}

void ParaFreqGraph::mouseDown (const juce::MouseEvent& e)
{
    // The band whose handle is nearest the click, within 10 pixels; none otherwise.
    selectedBand = -1;
    float best = 10.0f;
    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
    {
        const float d = handleOf (b).getDistanceFrom (e.position);
        // With <= a later band wins a tie. Handles are drawn in band order, so of two at the same
        // spot the one on top is taken.
        if (d <= best)
        {
            best = d;
            selectedBand = b;
        }
    }
    // A click only selects a band and opens its gestures; no value changes until the first drag.
    if (selectedBand >= 0)
    {
        processor->getControlParameter (ParametricEQProcessor::freqIndex (selectedBand))->startGesture();
        processor->getControlParameter (ParametricEQProcessor::gainIndex (selectedBand))->startGesture();
    }
    sendChangeMessage();
    repaint();
}

void ParaFreqGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (selectedBand < 0)
        return;
    auto* freq = processor->getControlParameter (ParametricEQProcessor::freqIndex (selectedBand));
    auto* gain = processor->getControlParameter (ParametricEQProcessor::gainIndex (selectedBand));
    // The handle takes the pointer's position, not its movement, so grabbing it off centre makes
    // it jump on the first drag. Positions outside the graph are held at the ends of the axes.
    const double x = juce::jlimit (0.0, 1.0, (double) e.position.x / juce::jmax (1, getWidth()));
    const double db = juce::jlimit (-rangeDb, rangeDb, dbForY (e.position.y));
    freq->updateValue (juce::jlimit (0.0f, 1.0f, freq->convertTo0to1 ((float) frequencyForX (x))), true, 0);
    // Clamped again after the conversion, because the graph's axis need not match the parameter's
    // range, which for a band's gain is -15 to 15 dB.
    gain->updateValue (juce::jlimit (0.0f, 1.0f, gain->convertTo0to1 ((float) db)), true, 0);
    repaint();
}

// Ends the gestures mouseDown opened. selectedBand must still be the same band, as it picks the
// parameters.
void ParaFreqGraph::mouseUp (const juce::MouseEvent&)
{
    if (selectedBand < 0)
        return;
    processor->getControlParameter (ParametricEQProcessor::freqIndex (selectedBand))->endGesture();
    processor->getControlParameter (ParametricEQProcessor::gainIndex (selectedBand))->endGesture();
}

//==============================================================================
ParaEQControls::ParaEQControls (ParametricEQProcessor* p)
    : processor (p),
      graph (p),
      selector ({ "1", "2", "3", "4" })
{
    setName ("tt filter control");
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setRepaintsOnMouseActivity (true);

    addAndMakeVisible (graph);
    addAndMakeVisible (selector);
    selector.addChangeListener (this);
    graph.addChangeListener (this);
    processor->addChangeListener (this);
    // Relies on shownBand not starting at 0, or the early return in showBand would leave the
    // editor without sliders.
    showBand (0);
    setSize (300, 200);
}

ParaEQControls::~ParaEQControls()
{
    processor->removeChangeListener (this);
    selector.removeChangeListener (this);
    graph.removeChangeListener (this);
}

void ParaEQControls::showBand (int band)
{
    const int b = band >= 0 && band < ParametricEQProcessor::numBands ? band : 0;
    // Repeated clicks on one band send messages too; returning here keeps its sliders as they are.
    if (b == shownBand)
        return;
    shownBand = b;
    sliders.clear();
    // The order fixes the slider positions: the width must stay third, because its visibility is
    // set through sliders[2] below.
    const int indexes[] = { ParametricEQProcessor::freqIndex (b), ParametricEQProcessor::gainIndex (b), ParametricEQProcessor::widthIndex (b) };
    for (int index : indexes)
    {
        auto* s = sliders.add (new KV_Slider (processor->getControlParameter (index)));
        s->style = 7;
        // These are the equaliser's names, in which createParameters has already replaced "none"
        // by the parameter's id. The test for a missing width below therefore asks the band's own
        // parameter.
        s->setName (processor->getControlParameter (index)->getName (100));
        s->showLabels();
        addAndMakeVisible (s);
    }
    // The shelves have no width.
    sliders[2]->setVisible (processor->bands[b].getControlParameter (DynFilterProcessor::resIndex)->getName (100) != "none");
    resized();
}

// Selections are copied by writing the fields and repainting, which sends no message, so graph and
// selector cannot keep answering each other. A message from the processor matches neither branch
// and only repaints.
void ParaEQControls::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &selector)
    {
        if (selector.selectedIndex >= 0)
        {
            graph.selectedBand = selector.selectedIndex;
            showBand (selector.selectedIndex);
        }
        graph.repaint();
    }
    else if (source == &graph)
    {
        // Copied even when it is -1, which clears the highlighted row while the sliders stay on
        // the last band.
        selector.selectedIndex = graph.selectedBand;
        if (graph.selectedBand >= 0)
            showBand (graph.selectedBand);
        selector.repaint();
    }
    repaint();
}

void ParaEQControls::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void ParaEQControls::resized()
{
    const int w = getWidth(), h = getHeight();
    selector.setBounds (0, 10, 25, juce::jmax (0, h - 20));
    // Columns start at 30, 52 and 74, so the third ends at 94, before the graph at 100. A hidden
    // width slider keeps its column.
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (30 + 22 * i, 10, 20, juce::jmax (0, h - 20));
    graph.setBounds (100, 10, juce::jmax (0, w - 105), juce::jmax (0, h - 15));
}
