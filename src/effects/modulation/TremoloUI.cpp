/*
 * Builds one slider per registered parameter and sets them around a graph bound to the LFO's own
 * rate and depth controls.
 */
#include "effects/modulation/TremoloUI.h"

#include "effects/modulation/Tremolo.h"
#include "ui/KV_Slider.h"

TremoloUI::TremoloUI (TremoloProcessor* p)
    : processor (p)
{
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new KV_Slider (processor->param (i)));
        addAndMakeVisible (slider);
        slider->showLabels();
    }

    graph = std::make_unique<WaveGeneratorGraph> (&processor->lfo.waveGenerator);
    graph->rateParam = processor->lfo.getControlParameter (0);
    graph->depthParam = processor->lfo.getControlParameter (1);
    addAndMakeVisible (*graph);
    graph->refreshUI();

    setWantsKeyboardFocus (false);
    setTooltip ("Tremolo\nA Tremolo creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.");
    // Stays last: setting the size calls resized, which uses the sliders and the graph.
    setSize (250, 150);
}

TremoloUI::~TremoloUI() = default;

void TremoloUI::resized()
{
    const int W = getWidth(), H = getHeight();
    auto place = [this] (int index, juce::Rectangle<int> r) {
        if (index < sliders.size())
            sliders[index]->setBounds (r);
    };

    // At 250 x 150 the skew spans x 20 to 120 and the mix 150 to 250; the graph is 225 x 105 and
    // ends at y 130, leaving 20 for the rate slider.
    place (TremoloProcessor::skewIndex, { 20, 0, W / 2 - 25, 20 });
    place (TremoloProcessor::mixIndex, { W / 2 + 25, 0, W / 2 - 25, 20 });
    place (TremoloProcessor::depthIndex, { 0, 25, 20, H - 45 });
    const int x1 = 20;
    graph->setBounds (x1, 25, W - x1 - 5, H - 45);
    place (TremoloProcessor::freqIndex, { x1, graph->getBottom(), graph->getWidth(), 20 });
}
