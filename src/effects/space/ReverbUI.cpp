/*
 * Builds the reverb's sliders and lays them out around the editor its embedded filter makes. The
 * sliders are stored in parameter order, so resized finds each by its parameter index. The
 * constructor sets the size last, since that runs resized, which needs the sliders and the filter
 * editor to exist.
 */
#include "effects/space/ReverbUI.h"

#include "effects/filters/AutoFilterUI.h"
#include "effects/space/Reverb.h"
#include "ui/KV_Slider.h"

Reverb_Editor::Reverb_Editor (ReverbProcessor* p)
    : processor (p)
{
    for (int i = 0; i < ReverbProcessor::freezeIndex; ++i)
    {
        auto* slider = sliders.add (new KV_Slider (processor->param (i)));
        addAndMakeVisible (slider);
        const auto name = processor->param (i)->getName (100);
        if (name.isNotEmpty())
        {
            slider->setName (name);
            slider->showLabels();
        }
    }

    filterEditor.reset (processor->filter.createNativeUI());
    if (auto* filterUI = dynamic_cast<AutoFilterUI*> (filterEditor.get()))
        filterUI->setEmbeddedLayout (true);
    addAndMakeVisible (*filterEditor);

    freezeButton.setButtonText ("Freeze");
    freezeButton.setClickingTogglesState (true);
    addAndMakeVisible (freezeButton);

    setSize (400, 200);
}

Reverb_Editor::~Reverb_Editor()
{
    filterEditor.reset();
}

void Reverb_Editor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int s = h / 2;
    sliders[ReverbProcessor::sizeIndex]->setBounds (0, 0, s, s);
    sliders[ReverbProcessor::widthIndex]->setBounds (0, s, s, s);
    sliders[ReverbProcessor::dampingIndex]->setBounds (s, 0, s, s);
    sliders[ReverbProcessor::preDelayIndex]->setBounds (s, s, s, s);
    const int x = sliders[ReverbProcessor::dampingIndex]->getRight() + 4;
    // The 28 pixels kept free hold the 20-wide Mix slider and a gap of 4 on either side: at 400 by
    // 200, x is 204, the filter editor is 168 wide and Mix starts at 376.
    filterEditor->setBounds (x, 0, juce::jmax (0, w - x - 8 - 20), h);
    sliders[ReverbProcessor::mixIndex]->setBounds (filterEditor->getRight() + 4, 0, 20, h);
    freezeButton.setBounds (filterEditor->getRight() + 4, 20, w / 2, 20);
    freezeButton.setVisible (false);
}
