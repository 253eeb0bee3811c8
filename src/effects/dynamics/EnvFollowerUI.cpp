/*
 * Draws the follower's recent level and envelope as two curves and lays out a slider for each of
 * its parameters beneath them. The audio side fills two queues; EnvGraph::paint empties them into
 * circular histories, builds a path from each and scales it to its part of the graph. The
 * histories therefore advance only when the graph is painted.
 */
#include "effects/dynamics/EnvFollowerUI.h"

#include "effects/dynamics/EnvFollower.h"
#include "ui/KV_Slider.h"
#include "ui/Painters.h"
#include "ui/Style.h"

// Both histories get their full length here, because paint indexes all historyLength entries from
// the first call. The parameter may be null: the mouse then does nothing and the floor stays at
// -100 dB.
EnvGraph::EnvGraph (EnvFollowerProcessor* f, MidiParam* p)
    : follower (f), dragParam (p)
{
    levelHistory.insertMultiple (0, 0.0f, historyLength);
    envelopeHistory.insertMultiple (0, 0.0f, historyLength);
    startTimer (40);
}

EnvGraph::~EnvGraph()
{
    stopTimer();
}

void EnvGraph::setFromMouse (const juce::MouseEvent& e)
{
    if (dragParam == nullptr || getHeight() <= 0)
        return;
    // The top edge is 1 and the bottom 0, so y = 25 in a height of 100 gives 0.75. The limit
    // matters for drags that leave the component.
    dragParam->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) getHeight()), true, 0);
}

void EnvGraph::mouseDown (const juce::MouseEvent& e)
{
    setFromMouse (e);
}

void EnvGraph::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e);
}

float EnvGraph::getFloor() const
{
    if (dragParam == nullptr)
        return -100.0f;
    // Keeps 15 dB visible below the parameter's value: -40 gives a floor of -55, while -95 is held
    // at -100.
    return juce::jlimit (-100.0f, 0.0f, dragParam->getCurrentValue() - 15.0f);
}

void EnvGraph::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::displayColourId));

    if (follower != nullptr)
    {
        if (follower->levelQueue.getNumReady() > 0)
            levelWritePos = (levelWritePos + follower->levelQueue.writeToArray (&levelHistory, levelWritePos)) % historyLength;
        if (follower->envelopeQueue.getNumReady() > 0)
            envelopeWritePos = (envelopeWritePos + follower->envelopeQueue.writeToArray (&envelopeHistory, envelopeWritePos)) % historyLength;
    }

    const float floor = getFloor();
    juce::Path levelCurve, envelopeCurve;
    // This lone point draws nothing but widens the path's bounds, so the scaling below always
    // spans 0 dB to the floor and not just the levels present. The envelope's first point does the
    // same for 0 to 1.
    levelCurve.startNewSubPath (0.0f, 0.0f);
    levelCurve.startNewSubPath (0.0f, -floor);
    envelopeCurve.startNewSubPath (0.0f, 0.0f);
    envelopeCurve.startNewSubPath (0.0f, 1.0f);
    for (int i = 0; i < historyLength; ++i)
    {
        const int k = (levelWritePos + i + 1) % historyLength;
        // Negated because y grows downwards: -10 dB becomes 10 and lies above the floor's 55.
        levelCurve.lineTo ((float) i, -juce::jmax (levelHistory[k], floor));
        const int j = (envelopeWritePos + i + 1) % historyLength;
        envelopeCurve.lineTo ((float) i, juce::jlimit (0.0f, 1.0f, envelopeHistory[j]));
    }
    levelCurve.lineTo ((float) (historyLength - 1), -floor);
    levelCurve.closeSubPath();
    envelopeCurve.lineTo ((float) (historyLength - 1), 1.0f);

    const float third = (float) (h / 3), twoThirds = (float) (2 * h / 3);
    if (w > 8 && h > 12)
    {
        // Both axes stretch independently. At a height of 125, the level curve fills y 41 to 116
        // and the envelope 8 to 49.
        levelCurve.applyTransform (levelCurve.getTransformToScaleToFit ({ 4.0f, third, (float) w - 8.0f, twoThirds - 8.0f }, false));
        envelopeCurve.applyTransform (envelopeCurve.getTransformToScaleToFit ({ 4.0f, 8.0f, (float) w - 8.0f, third }, false));

        // Stroked after the scaling, so the line widths stay in pixels.
        const juce::PathStrokeType thin (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
        const juce::PathStrokeType wide (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
        g.setColour (findColour (StyleSheet::textColourId).withBrightness (0.4f));
        g.strokePath (levelCurve, thin);
        g.setColour (findColour (StyleSheet::accentColourId).withBrightness (0.4f));
        g.strokePath (envelopeCurve, wide);
    }

    if (w > 0)
    {
        g.setColour (juce::Colours::lightgrey.withAlpha ((juce::uint8) 0xc4));
        g.fillRect (0.0f, third + twoThirds, (float) w, 1.0f);
    }

    paintLitFrame (g, *this, findColour (StyleSheet::widgetColourId));
    paintShine (g, this);
}

//==============================================================================
EnvFollowerUI::EnvFollowerUI (EnvFollowerProcessor* f)
    : follower (f), graph (f, nullptr)
{
    addAndMakeVisible (graph);
    for (int i = 0; i < follower->getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new KV_Slider (follower->param (i)));
        slider->style = 7;
        addAndMakeVisible (slider);
    }
    // Comes last because it triggers resized, which places the sliders added above.
    setSize (400, 250);
}

EnvFollowerUI::~EnvFollowerUI() = default;

void EnvFollowerUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph.setBounds (0, 0, w, h / 2);
    const int n = sliders.size();
    if (n == 0)
        return;
    // Whole-pixel columns: 8 sliders in 405 pixels get 50 each, leaving 5 free at the right.
    for (int i = 0; i < n; ++i)
    {
        sliders[i]->setBounds (i * (w / n), h / 2, w / n, h / 2);
        sliders[i]->setVisible (true);
    }
}
