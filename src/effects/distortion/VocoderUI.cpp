/*
 * Shows one placed knob for the effect, though a slider is built for each parameter, and stays
 * registered as the effect's change listener from construction until destruction.
 */
#include "effects/distortion/VocoderUI.h"

#include "effects/distortion/Vocoder.h"
#include "ui/KV_Slider.h"

VocoderUI::VocoderUI (Vocoder* p)
    : processor (p)
{
    for (int i = 0; i < processor->params.size(); ++i)
        addAndMakeVisible (sliders.add (new KV_Slider (processor->param (i))));
    processor->addChangeListener (this);
    resized();
    setSize (400, 200);
}

VocoderUI::~VocoderUI()
{
    processor->removeChangeListener (this);
}

void VocoderUI::resized()
{
    if (sliders.size() > Vocoder::pitchShiftIndex)
        sliders[Vocoder::pitchShiftIndex]->setBounds (10, 10, 80, 80);
}
