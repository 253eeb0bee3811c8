/*
 * Builds the convolver's small editor from the processor's registered parameters and lays it out
 * above a strip that repaints on its own timer.
 */
#include "effects/space/ConvolutionUI.h"

#include "effects/space/Convolution.h"
#include "ui/KV_Slider.h"
#include "ui/Painters.h"

FIRImpulseFilterUI::FIRImpulseFilterUI (ConvolutionProcessor* p)
    : processor (p), histogram (p)
{
    histogram.setOpaque (true);
    addAndMakeVisible (histogram);
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
        addAndMakeVisible (sliders.add (new KV_Slider (processor->param (i))));
    // Comes last because it triggers resized(), which can place the slider only once it exists.
    setSize (300, 120);
}

FIRImpulseFilterUI::~FIRImpulseFilterUI() = default;

void FIRImpulseFilterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (! sliders.isEmpty())
        sliders[0]->setBounds (10, 10, 20, 100);
    // At 300 by 120 this gives x 10, y 48, 280 by 70.
    histogram.setBounds (10, h - 72, w - 20, 70);
}

FIRImpulseFilterUI::IR_Histogram::IR_Histogram (ConvolutionProcessor* p)
    : processor (p)
{
    startTimer (500);
}

FIRImpulseFilterUI::IR_Histogram::~IR_Histogram() { stopTimer(); }

void FIRImpulseFilterUI::IR_Histogram::paint (juce::Graphics& g)
{
    // Passing true lets the colour lookup continue through the parent components.
    g.fillAll (findColour (10000, true));
    paintBorder (g, this);
}
