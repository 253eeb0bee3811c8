#pragma once

#include <JuceHeader.h>

#include "effects/distortion/AmpOscScope.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>

class OverdriveProcessor;
class DynamicsCurveGraph;
class KV_Slider;

/** The overdrive's editor (700 x 220): the "Pre Gain" bar on the left, the amplitude scope with
    the "Fatten" and "Dist B".."Dist E" knobs under it ("Distortion"), the band equaliser's own
    editor ("Equalizer"), and the compressor's transfer curve with its threshold, ratio, output
    gain and mix bars around it ("Compressor"). The band gains are edited in the equaliser's
    editor, which shares their values. Made by OverdriveProcessor::createNativeUI; the processor
    must outlive it. */
class OverdriveUI : public ColorShiftingComponent,
                    public juce::Value::Listener
{
public:
    explicit OverdriveUI (OverdriveProcessor* processor);
    ~OverdriveUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueChanged (juce::Value&) override {}

    OverdriveProcessor* processor = nullptr;
    /** One per parameter, in parameter order (0 and 8..11 are never placed). */
    juce::OwnedArray<KV_Slider> sliders;
    AmpOscScope scope;
    std::unique_ptr<DynamicsCurveGraph> curveGraph;
    std::unique_ptr<juce::Component> bandEQEditor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveUI)
};
