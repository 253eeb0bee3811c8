/*
 * Lays out the LFO's graph over a row of knobs bound to the processor's parameters, and draws
 * markers from the atomic values that the audio thread leaves after each piece. The graph works
 * directly on the processor's own LFO and its rate and depth parameters.
 */
#include "effects/modulation/ChorusUI.h"

#include "effects/modulation/Chorus.h"
#include "ui/KV_Slider.h"

ChorusUI::ChorusUI (ChorusProcessor* p)
    : processor (p)
{
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new KV_Slider (processor->param (i)));
        slider->style = 7;
        addAndMakeVisible (slider);
    }

    processor->blepCorrectionOn = true;

    graph = std::make_unique<WaveGeneratorGraph> (&processor->lfo.waveGenerator);
    graph->rateParam = processor->lfo.getControlParameter (0);
    graph->depthParam = processor->lfo.getControlParameter (1);
    addAndMakeVisible (*graph);
    graph->refreshUI();

    // Comes last, because it leads to resized, which uses the graph and the sliders.
    setSize (250, 150);
}

ChorusUI::~ChorusUI() = default;

void ChorusUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int q = w / 4;
    graph->setBounds (0, 0, w, h / 2);
    // The knobs start under the graph and keep 4 pixels at the bottom.
    const int y = h / 2;
    // Only the first four sliders get bounds; a further one, such as Stereo's, stays at zero size
    // and is not seen.
    for (int i = 0; i < 4 && i < sliders.size(); ++i)
        sliders[i]->setBounds (i * q, y, q, y - 4);
    for (auto* s : sliders)
        s->showLabels();
}

int ChorusUI::lfoMarkerX() const
{
    const int w = getWidth();
    const int L = juce::jmax (1, processor->lineLength.load());
    // Enlarged twenty times: with 250 pixels and a line of 48000 samples, an offset of 240 samples
    // lies about 25 pixels right of the centre.
    return (int) ((float) (w / 2) + (float) w / (float) L * (float) processor->lastLfoOffset[0].load() * 20.0f);
}

int ChorusUI::delayMarkerX() const
{
    const int w = getWidth();
    const int L = juce::jmax (1, processor->lineLength.load());
    return (int) ((float) (w / 2) + (float) w / (float) L * processor->lastDelaySamples.load() * 20.0f);
}

void ChorusUI::paintOverChildren (juce::Graphics& g)
{
    // A negative delay (never after a block) draws nothing.
    if (processor->lastDelaySamples.load() < 0.0f)
        return;
    const int w = getWidth();
    g.setColour (juce::Colours::white);
    g.fillRect (w / 2, 0, 1, 40);
    g.setColour (juce::Colours::yellowgreen);
    g.fillRect (lfoMarkerX(), 0, 1, 40);
    g.setColour (juce::Colours::red);
    g.fillRect (delayMarkerX(), 0, 1, 40);
}
