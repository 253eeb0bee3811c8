#pragma once

#include <JuceHeader.h>

#include "dsp/ADSR_GenGraph.h"
#include "effects/dynamics/EnvFollowerUI.h"
#include "effects/filters/AutoFilterUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KV_Slider.h"
#include "ui/KV_buttons.h"
#include "ui/WaveGeneratorUI.h"

#include <memory>

class DezEriProcessor;

/** The envelope-driven filter's editor: the follower's level graph with the threshold slider on
    its edge (a press or drag in it sets the threshold), the mode switch, the envelope's shape
    with its A, D, S and R sliders below, the column of the five amounts, the filter chart with
    its resonance and cutoff sliders, the LFO with its rate, depth, warp and phase sliders, and
    the mix slider. The modulated sliders are repainted on a timer, since their modulation
    sends no change messages. Made by DezEriProcessor::createNativeUI; the processor must
    outlive it. */
class DezEriUI : public ColorShiftingComponent,
                 private juce::Timer
{
public:
    explicit DezEriUI (DezEriProcessor* processor);
    ~DezEriUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    DezEriProcessor* processor = nullptr;
    juce::OwnedArray<KV_Slider> sliders;
    EnvGraph envGraph;
    std::unique_ptr<ADSR_GenGraph> adsrGraph;
    std::unique_ptr<BrickWallChart> chart;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    KV_Button modeButton;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DezEriUI)
};
