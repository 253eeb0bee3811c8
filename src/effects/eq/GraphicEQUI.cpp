/*
 * Draws the 31 band gains as columns with the output spectrum and the computed response, and turns
 * the mouse into gain changes. A press or drag goes through handleMouse, which picks a band from x
 * and a normalised level from y and writes it to the processor's parameter inside a gesture. A 30
 * Hz timer compares the parameters and design rate with lastState and recomputes the curve when
 * they differ. curvePath then maps the stored levels to pixels on each paint.
 */
#include "effects/eq/GraphicEQUI.h"

#include "dsp/FFTGraphView.h"
#include "effects/eq/GraphicEQ.h"
#include "services/globals.h"
#include "ui/Painters.h"
#include "ui/Style.h"

#include <cmath>

void GraphicEQUI::EQSlider::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // A bar narrower than 10 pixels is not drawn; with 31 bars that happens once the editor is
    // under 318 pixels wide (31 * 10 + 8).
    if (w < 10 || h < 10)
        return;
    if (auto* l = getLabel())
        l->setVisible (false);
    auto* p = getParam();
    const float position = p != nullptr ? juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (p->getCurrentValue())) : 0.0f;
    // The limit of h - 2 leaves a one-pixel column at the lowest level: at h = 142, position 0
    // gives top 140 and a bar height of 1, position 0.5 gives top 71 and height 70.
    const float top = juce::jlimit (0.0f, (float) (h - 2), (float) h * (1.0f - position));

    // The hue shifts with the bar's place across the parent; a slider without a parent uses the
    // screen width.
    const int across = getParentComponent() != nullptr ? getParentComponent()->getWidth() : juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.getWidth();
    const auto colour = findColour (StyleSheet::foregroundColourId)
                            .withBrightness (0.5f + 0.5f * position)
                            .withRotatedHue (0.1f * position + 0.15f * (float) getX() / (float) juce::jmax (1, across));
    const juce::Rectangle<float> bar (1.0f, top, (float) w - 2.0f, (float) h - top - 1.0f);
    g.setColour (colour.withAlpha ((juce::uint8) 0x26));
    g.fillRect (bar);
    g.setColour (colour.withSaturation (0.5f).withAlpha ((juce::uint8) 0xb2));
    g.drawRect (bar, 1.0f);
}

//==============================================================================
GraphicEQUI::GraphicEQUI (GraphicEQProcessor& p)
    : processor (p)
{
    setName ("Graphic Equalizer");
    // Slider index equals parameter index, so Mix and Q take places 0 and 1 and band d is
    // sliders[d + 2]; resized gives the first two no bounds.
    for (int i = 0; i < processor.getNumParams(); ++i)
    {
        auto* s = sliders.add (new EQSlider (processor.getControlParameter (i)));
        if (auto* l = s->getLabel())
            l->setVisible (false);
        s->style = 7;
        addAndMakeVisible (s);
    }
    spectrumView = std::make_unique<FFTGraphView> (&processor.analyser);
    spectrumView->trailFade = 0.0f; // only the newest trace
    addAndMakeVisible (*spectrumView);
    // The children cover the display, so the editor listens to their mouse events as well as its
    // own.
    addMouseListener (this, true);

    // setSize calls resized at once, which uses spectrumView, so the view has to exist by now.
    setSize (450, 150);
    refreshCurve();
    startTimerHz (30);
}

GraphicEQUI::~GraphicEQUI()
{
    stopTimer();
    // Closes a gesture still open if the editor is deleted in mid-drag.
    endGesture();
    removeMouseListener (this);
}

void GraphicEQUI::resized()
{
    spectrumView->setBounds (displayArea());
    const int bars = sliders.size() - 2;
    if (bars >= 1)
    {
        // Positions come from the unrounded width, so rounding doesn't add up: at 450 pixels w is
        // 14.26, and band 30 starts at 431.
        const float w = (float) (getWidth() - 8) / (float) bars;
        for (int d = 0; d < bars; ++d)
            sliders[d + 2]->setBounds ((int) (4.0f + (float) d * w), 4, (int) w, getHeight() - 8);
    }
    refreshCurve();
}

void GraphicEQUI::paint (juce::Graphics& g)
{
    refreshColors();
    paintAsPanel (g, getLocalBounds().toFloat(), findColour (StyleSheet::displayColourId));
}

//==============================================================================
int GraphicEQUI::bandAt (float x) const noexcept
{
    const int bars = juce::jmax (1, sliders.size() - 2);
    // Inverse of the layout in resized: at width 450, x = 225 gives 31 * 221 / 442 = 15.5, so band
    // 15. Points outside fall to the end bands.
    const int k = (int) ((float) bars * (x - 4.0f) / (float) juce::jmax (1, getWidth() - 8));
    return k < 0 ? 0 : juce::jmin (k, bars - 1);
}

float GraphicEQUI::valueAt (float y) const noexcept
{
    return juce::jlimit (0.0f, 1.0f, 1.0f - (y - 4.0f) / (float) juce::jmax (1, getHeight() - 8));
}

void GraphicEQUI::handleMouse (const juce::MouseEvent& e)
{
    if (sliders.size() < 3)
        return;
    // The event may come from a child, so its position is converted to editor coordinates first.
    const auto at = e.getEventRelativeTo (this).position;
    auto* param = processor.getControlParameter (GraphicEQProcessor::firstBandIndex + bandAt (at.x));
    if (param == nullptr)
        return;
    // Crossing into another band ends the old gesture before the new one starts, so one gesture at
    // most is open.
    if (param != gestureParameter)
    {
        endGesture();
        gestureParameter = param;
        param->startGesture();
    }
    param->updateValue (valueAt (at.y), true, 0.0);
}

void GraphicEQUI::endGesture()
{
    if (gestureParameter != nullptr)
        gestureParameter->endGesture();
    gestureParameter = nullptr;
}

void GraphicEQUI::mouseDown (const juce::MouseEvent& e) { handleMouse (e); }
void GraphicEQUI::mouseDrag (const juce::MouseEvent& e) { handleMouse (e); }
void GraphicEQUI::mouseUp (const juce::MouseEvent&) { endGesture(); }

//==============================================================================
void GraphicEQUI::timerCallback()
{
    // The curve follows the parameters; it is recomputed only when one of them moved.
    std::vector<float> state;
    state.reserve ((size_t) processor.getNumParams() + 1);
    // Starts at 1, so moving Mix alone doesn't trigger a recompute.
    for (int i = 1; i < processor.getNumParams(); ++i)
        state.push_back (processor.getControlParameter (i)->getCurrentValue());
    state.push_back ((float) processor.getDesignRate());
    if (state != lastState)
    {
        refreshCurve();
        repaint();
    }
}

void GraphicEQUI::refreshCurve()
{
    // Must gather the same values in the same order as timerCallback, or each tick would see a
    // change.
    lastState.clear();
    for (int i = 1; i < processor.getNumParams(); ++i)
        lastState.push_back (processor.getControlParameter (i)->getCurrentValue());
    lastState.push_back ((float) processor.getDesignRate());

    const int points = juce::jmax (2, displayArea().getWidth());
    frequencies.resize ((size_t) points);
    decibels.resize ((size_t) points);
    for (int k = 0; k < points; ++k)
    {
        const float hz = convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) k / (float) (points - 1));
        frequencies[(size_t) k] = hz;
        const double magnitude = std::abs (processor.currentResponseAt (hz));
        // The floor of 1.0e-5 is -100 dB, the bottom of the gain range, and keeps log10 away from
        // zero.
        decibels[(size_t) k] = magnitude > 1.0e-5 ? (float) (20.0 * std::log10 (magnitude)) : -100.0f;
    }
}

juce::Path GraphicEQUI::curvePath() const
{
    juce::Path path;
    auto* band = processor.bandParameter (0);
    const auto area = displayArea().toFloat();
    if (band == nullptr || decibels.size() < 2 || area.getWidth() < 2.0f || area.getHeight() < 2.0f)
        return path;
    const float last = (float) (decibels.size() - 1);
    for (size_t k = 0; k < decibels.size(); ++k)
    {
        const float level = juce::jlimit (GraphicEQProcessor::minDecibels, GraphicEQProcessor::maxDecibels, decibels[k]);
        const float x = area.getX() + area.getWidth() * (float) k / last;
        // Band 0's conversion sets the vertical scale, so 0 dB lies at half height.
        const float y = area.getY() + area.getHeight() * (1.0f - band->convertTo0to1 (level));
        if (k == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    return path;
}

void GraphicEQUI::paintOverChildren (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (displayArea());
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.8f));
    g.strokePath (curvePath(), juce::PathStrokeType (1.5f));
}
