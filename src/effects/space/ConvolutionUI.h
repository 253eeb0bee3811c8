#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"

class ConvolutionProcessor;
class KV_Slider;

/** The convolver's own small editor: its Mix slider and a framed strip below it. Made by
    ConvolutionProcessor::createNativeUI; the processor must outlive it. */
class FIRImpulseFilterUI : public ColorShiftingComponent
{
public:
    explicit FIRImpulseFilterUI (ConvolutionProcessor* processor);
    ~FIRImpulseFilterUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** The framed strip, repainted twice a second. */
    class IR_Histogram : public juce::Component,
                         private juce::Timer
    {
    public:
        explicit IR_Histogram (ConvolutionProcessor* p);
        ~IR_Histogram() override;
        void paint (juce::Graphics& g) override;

    private:
        void timerCallback() override { repaint(); }
        ConvolutionProcessor* processor;
    };

    ConvolutionProcessor* processor = nullptr;
    juce::OwnedArray<KV_Slider> sliders;
    IR_Histogram histogram;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FIRImpulseFilterUI)
};
