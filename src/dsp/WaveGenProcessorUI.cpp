/*
 * Builds the LFO editor's child components in the constructor and lays them out in resized(), with
 * the graph in the upper half and the sliders in equal columns below.
 */
#include "dsp/WaveGenProcessorUI.h"

#include "dsp/WaveGenProcessor.h"

LFOUI::LFOUI (WaveGenProcessor* p)
    : juce::AudioProcessorEditor (p),
      processor (p)
{
    graph = std::make_unique<WaveGeneratorGraph> (&processor->waveGenerator);
    addAndMakeVisible (*graph);
    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        auto* s = sliders.add (new KV_Slider (processor->getControlParameter (i)));
        s->setVisible (true);
        addAndMakeVisible (s);
    }

    graph->rateParam = processor->getControlParameter (0);
    graph->depthParam = processor->getControlParameter (1);
    copyAllExplicitColoursTo (*graph);
    graph->refreshUI();
    graph->waveChooser.setVisible (true);
    graph->chooserEnabled = true;
    // Must come last: it triggers resized(), which uses graph and the sliders.
    setSize (300, 200);
}

LFOUI::~LFOUI() = default;

void LFOUI::resized()
{
    const int width = getWidth(), height = getHeight();
    graph->setBounds (0, 5, width, height / 2);
    const int n = sliders.size();
    if (n == 0)
        return;
    // Seven sliders in 300 pixels give w = 42.86, so the third starts at 85 and is 42 wide.
    const float w = (float) width / (float) n;
    for (int i = 0; i < n; ++i)
        sliders[i]->setBounds ((int) ((float) i * w), height / 2, (int) w, height / 2);
}
