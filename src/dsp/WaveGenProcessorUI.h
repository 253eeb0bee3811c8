#pragma once

#include "ui/WaveGeneratorUI.h"
#include "ui/KV_Slider.h"

#include <JuceHeader.h>

class WaveGenProcessor;

/** The LFO's own small editor: the waveform display of its generator (drag: x rate, y amount;
    the wave-type chooser in its corner) over one slider per parameter. */
class LFOUI : public juce::AudioProcessorEditor
{
public:
    explicit LFOUI (WaveGenProcessor* processor);
    ~LFOUI() override;

    void resized() override;

    WaveGenProcessor* processor = nullptr;
    std::unique_ptr<WaveGeneratorGraph> graph;
    juce::OwnedArray<KV_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LFOUI)
};
