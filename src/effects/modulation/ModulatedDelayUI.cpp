/*
 * Builds and arranges the editor that two modulated-delay effects share: parameter sliders, an LFO
 * graph and a goniometer fed from the effect's two sample queues. The constructor makes the
 * sliders in parameter order, which lets resized() place them by index. The two subclasses differ
 * in the parameters they hand to the graph and in their size, which they set once the shared
 * children exist.
 */
#include "effects/modulation/ModulatedDelayUI.h"

#include "effects/modulation/Flanger.h"
#include "effects/modulation/Vibrato.h"
#include "ui/Goniometer.h"
#include "ui/KV_Slider.h"

ModulatedDelayEditor::ModulatedDelayEditor (InternalPlugin& processor, WaveGenerator& generator, MidiParam* graphRate,
                                            MidiParam* graphDepth, LockFreeQueue& left, LockFreeQueue& right)
{
    goniometer = std::make_unique<Goniometer> (&left, &right);

    for (int i = 0; i < processor.getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new KV_Slider (processor.getControlParameter (i)));
        addAndMakeVisible (slider);
        slider->showLabels();
    }

    graph = std::make_unique<WaveGeneratorGraph> (&generator);
    graph->rateParam = graphRate;
    graph->depthParam = graphDepth;
    addAndMakeVisible (*graph);
    graph->refreshUI();

    addAndMakeVisible (*goniometer);
    goniometer->xParam = processor.getControlParameter (2);
    goniometer->yParam = processor.getControlParameter (5);

    setWantsKeyboardFocus (false);
}

ModulatedDelayEditor::~ModulatedDelayEditor() = default;

void ModulatedDelayEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    // An index without a slider is skipped, so an effect that registers fewer parameters can still
    // be laid out.
    auto place = [this] (int index, juce::Rectangle<int> r) {
        if (index < sliders.size())
            sliders[index]->setBounds (r);
    };

    place (4, { 20, 0, W / 2 - 25, 20 });
    place (0, { W / 2 + 25, 0, W / 2 - 25, 20 });
    place (1, { 0, 25, 20, H - 45 });
    const int x1 = 20;
    // The graph must get its bounds first, since the pieces below and to the right are measured
    // from it. At 400 x 250 it covers x 20 to 195, the spread slider 205 to 225, and the
    // goniometer the remaining 175.
    graph->setBounds (x1, 25, W / 2 - x1 - 5, H - 45);
    place (3, { x1, graph->getBottom(), graph->getWidth(), 20 });
    place (5, { graph->getRight() + 10, 25, 20, H - 45 });
    const int x2 = graph->getRight() + 30;
    goniometer->setBounds (x2, 25, W - x2, H - 45);
    place (2, { x2, goniometer->getBottom(), goniometer->getWidth(), 20 });
}

//==============================================================================
FlangerUI::FlangerUI (FlangerProcessor* p)
    : ModulatedDelayEditor (*p, p->lfo.waveGenerator, p->param (FlangerProcessor::freqIndex),
                            p->param (FlangerProcessor::depthIndex), p->line.leftQueue, p->line.rightQueue),
      processor (p)
{
    // setSize() calls resized(), which uses the graph and the goniometer, so it has to follow the
    // base constructor.
    setSize (400, 250);
    setTooltip ("Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.");
}

VibratoUI::VibratoUI (VibratoProcessor* p)
    : ModulatedDelayEditor (*p, p->lfo.waveGenerator, p->lfo.getControlParameter (0), p->lfo.getControlParameter (1),
                            p->line.leftQueue, p->line.rightQueue),
      processor (p)
{
    setSize (250, 150);
}
