/*
 * Builds the overdrive's editor, places its parts and titles them. The constructor makes one
 * slider per parameter in index order, so the other methods can address a slider by its
 * ParameterIndex. Layout runs from left to right, with most parts taking their place from the
 * bounds of the one before, and paint reads those bounds to put each header above its part.
 */
#include "effects/distortion/OverdriveUI.h"

#include "effects/distortion/Overdrive.h"
#include "effects/dynamics/CompressorGraphs.h"
#include "ui/KV_Slider.h"
#include "ui/Painters.h"

OverdriveUI::OverdriveUI (OverdriveProcessor* p)
    : processor (p), scope (p)
{
    using P = OverdriveProcessor;
    for (int i = 0; i < processor->params.size(); ++i)
    {
        auto* slider = sliders.add (new KV_Slider (processor->param (i)));
        if (i >= P::fattenIndex && i <= P::distEIndex)
            slider->knobOnly = true;
        addAndMakeVisible (slider);
    }

    addAndMakeVisible (scope);

    curveGraph = std::make_unique<DynamicsCurveGraph> (&processor->compressor);
    addAndMakeVisible (*curveGraph);

    // The pointer comes back raw and bandEQEditor takes ownership; a null result is allowed for
    // here, in resized and in paint.
    bandEQEditor.reset (processor->bandEQ.createNativeUI());
    if (bandEQEditor != nullptr)
        addAndMakeVisible (*bandEQEditor);

    // Must stay last: setSize calls resized at once, which uses the sliders and curveGraph.
    setSize (700, 220);
}

// Defined here because DynamicsCurveGraph is only forward-declared in the header and its deleter
// needs the full type.
OverdriveUI::~OverdriveUI()
{
    bandEQEditor.reset();
    curveGraph.reset();
}

void OverdriveUI::resized()
{
    using P = OverdriveProcessor;
    const float W = (float) getWidth(), H = (float) getHeight();

    // The switch and the band gains are not placed: the gains are edited in the equaliser's
    // own editor, which shares their values.
    for (const int i : { (int) P::enabledIndex, (int) P::lowIndex, (int) P::midIndex, (int) P::midHiIndex, (int) P::hiIndex })
        sliders[i]->setBounds ({});

    sliders[P::preGainIndex]->setBounds (0, 0, 20, getHeight());

    const int scopeX = sliders[P::preGainIndex]->getRight() + 4;
    scope.setBounds (scopeX, 12, (int) (0.4f * W), (int) (0.6f * H) - 12);

    const int knobY = (int) (0.6f * H) + 4;
    // Five knobs of width k and a gap of 0.2 k after the first fill the scope's width: the last
    // starts at 4.2 k and ends at 5.2 k.
    const float k = 0.4f * W / 5.2f;
    const float offsets[] = { 0.0f, 1.2f, 2.2f, 3.2f, 4.2f };
    for (int j = 0; j < 5; ++j)
        sliders[P::fattenIndex + j]->setBounds ((int) ((float) scopeX + offsets[j] * k), knobY, (int) k, getHeight() - knobY);

    if (bandEQEditor != nullptr)
        bandEQEditor->setBounds (scope.getRight() + 4, 12, (int) (0.2f * W), getHeight() - 17);
    const int eqRight = bandEQEditor != nullptr ? bandEQEditor->getRight() : scope.getRight() + 4 + (int) (0.2f * W);

    // The 24 pixels hold the threshold bar (17 left of the graph); the 40 on the right hold gain
    // and mix, which end at 37.
    const int graphX = eqRight + 24;
    curveGraph->setBounds (graphX, 12, getWidth() - graphX - 40, getHeight() - 32);
    const auto graph = curveGraph->getBounds();

    sliders[P::thresholdIndex]->setBounds (graph.getX() - 17, graph.getY(), 15, graph.getHeight());
    sliders[P::ratioIndex]->setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), 15);
    sliders[P::gainIndex]->setBounds (graph.getRight() + 5, graph.getY(), 15, graph.getHeight());
    sliders[P::mixIndex]->setBounds (graph.getRight() + 22, graph.getY(), 15, graph.getHeight());
}

void OverdriveUI::paint (juce::Graphics& g)
{
    auto headerAbove = [&] (const juce::Component* child, const char* text) {
        const auto b = child->getBounds().toFloat();
        paintHeader (g, this, text, { b.getX(), b.getY() - 10.0f, b.getWidth(), 10.0f });
    };
    headerAbove (&scope, "Distortion");
    if (bandEQEditor != nullptr)
        headerAbove (bandEQEditor.get(), "Equalizer");
    headerAbove (curveGraph.get(), "Compressor");
}
