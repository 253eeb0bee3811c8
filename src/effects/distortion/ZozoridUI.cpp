/*
 * Builds the controls and embedded editors in the constructor, then places them in a column to the
 * right of the equaliser, with sizes derived from the window.
 */
#include "effects/distortion/ZozoridUI.h"

#include "effects/distortion/Zozorid.h"
#include "effects/dynamics/CompressorGraphs.h"

ZozoridProcessorUI::ZozoridProcessorUI (ZozoridProcessor& p)
    : processor (p),
      limiterButton (p.getControlParameter (ZozoridProcessor::useLimiterIndex)),
      filterButton (p.getControlParameter (ZozoridProcessor::filterMixIndex))
{
    setName ("Zozorid");
    for (int i = 0; i < processor.getNumParams(); ++i)
    {
        auto* s = sliders.add (new KV_Slider (processor.getControlParameter (i)));
        s->knobOnly = true;
        addAndMakeVisible (s);
    }
    curveGraph = std::make_unique<DynamicsCurveGraph> (&processor.compressor);
    addAndMakeVisible (*curveGraph);
    equaliserEditor.reset (processor.equaliser.createNativeUI());
    addAndMakeVisible (*equaliserEditor);
    addAndMakeVisible (limiterButton);
    addAndMakeVisible (filterButton);
    // Comes last because setting the size calls resized, which uses the equaliser's editor.
    setSize (670, 280);
}

ZozoridProcessorUI::~ZozoridProcessorUI() = default;

void ZozoridProcessorUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 670 x 280 the equaliser is 612 wide and the column starts at 616, leaving 50 for the
    // knobs.
    equaliserEditor->setBounds (0, 4, w - 50 - 8, h - 4);
    const int x = equaliserEditor->getRight() + 4;
    limiterButton.setBounds (x, 4, 50, 22);
    filterButton.setBounds (x, limiterButton.getBottom(), 50, 22);
    const int y = filterButton.getBottom() + 4;
    // The knobs share the height below the switches: (280 - 52 - 8) / 2 gives 110 each, with a gap
    // of 4 between them.
    const int knobHeight = (int) ((float) (h - y - 8) * 0.5f);
    if (sliders.size() > ZozoridProcessor::qIndex)
    {
        sliders[ZozoridProcessor::qIndex]->setBounds (x, y, w - x - 4, knobHeight);
        sliders[ZozoridProcessor::mixIndex]->setBounds (x, y + knobHeight + 4, w - x - 4, knobHeight);
    }
}
