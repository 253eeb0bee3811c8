#pragma once

#include <JuceHeader.h>

#include "effects/filters/AutoFilterUI.h"
#include "ui/WaveGeneratorUI.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>

class BitCrusherProcessor;
class Goniometer;
class KV_Slider;

/** The bit crusher's editor: the bits and rate knobs, the goniometer of the output with the
    spread and noise sliders on its edges (dragging in it sets Noise across and Spread up), the
    noise-mode switch, the noise filter's chart with its resonance and frequency sliders, the
    filter LFO's display with its depth, rate, warp and phase sliders, and the mix slider.
    Made by BitCrusherProcessor::createNativeUI; the processor must outlive it. */
class BitCrusherUI : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Button::Listener
{
public:
    explicit BitCrusherUI (BitCrusherProcessor* processor);
    ~BitCrusherUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    BitCrusherProcessor* processor = nullptr;
    std::unique_ptr<Goniometer> goniometer;
    juce::DrawableButton noiseButton { "noise", juce::DrawableButton::ImageOnButtonBackground };
    /** One per parameter, in parameter order (0, 5, 6 and 7 are never placed). */
    juce::OwnedArray<KV_Slider> sliders;
    /** The noise filter's chart and the filter LFO's display. */
    std::unique_ptr<BrickWallChart> filterChart;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;

private:
    void followProcessor();
    juce::Rectangle<int> filterColumn() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherUI)
};
