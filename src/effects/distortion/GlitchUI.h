#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"

#include <memory>

class AudioLevelIndicator;
class BrickWallChart;
class ChanceSequenceUI;
class GlitchProcessor;
class KV_Slider;
class WaveGeneratorGraph;

/** The glitch's repeat view: the recorded measure as a mirrored envelope, the slice that
    repeats (what lies outside it shaded) and the read position. Repaints itself every 100 ms. */
class StutterViewer : public ColorShiftingComponent,
                      public juce::Timer
{
public:
    explicit StutterViewer (GlitchProcessor* processor);
    ~StutterViewer() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }

    GlitchProcessor* processor = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterViewer)
};

/** The glitch's editor: the repeat view over the sixteen step chances, the slice and pitch
    knobs under them, meters with faders for the dry ("Thru") and wet ("Glitches") levels at
    both sides, and the embedded filter's chart and LFO with their sliders on the right. Made by
    GlitchProcessor::createNativeUI; the processor must outlive it. Opening it names parameter
    1 "Thru" for the host and every menu. */
class GlitchMachineUI : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    explicit GlitchMachineUI (GlitchProcessor* processor);
    ~GlitchMachineUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    GlitchProcessor* processor = nullptr;
    StutterViewer viewer;
    std::unique_ptr<ChanceSequenceUI> chances;
    /** One per parameter, in parameter order (0, 1, 2, 11, 12 and 18 are never placed). */
    juce::OwnedArray<KV_Slider> sliders;
    std::unique_ptr<AudioLevelIndicator> dryMeter, wetMeter;
    std::unique_ptr<BrickWallChart> filterChart;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchMachineUI)
};
