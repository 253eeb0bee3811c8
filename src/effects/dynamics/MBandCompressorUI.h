#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"

#include <memory>

class KV_Slider;
class MBandCompressorProcessor;

/** The multiband compressor's bands as three rows (Hi, Mid, Lo from the top): each band's
    threshold and ratio as a bar growing leftwards from the right edge, and its compressor's
    output level as a meter (-40 dB at the left, 0 dB at the right). Dragging in a row sets that
    band's threshold from the horizontal position. Repaints every 50 ms. */
class BandedAudioLevelIndicators : public ColorShiftingComponent,
                                   private juce::Timer
{
public:
    explicit BandedAudioLevelIndicators (MBandCompressorProcessor* processor);
    ~BandedAudioLevelIndicators() override;

    void paint (juce::Graphics& g) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    /** The meter's end for a linear level in a component w wide. */
    static float meterEnd (float level, int width) noexcept;

    MBandCompressorProcessor* processor = nullptr;

private:
    void timerCallback() override { repaint(); }
};

/** The multiband compressor's editor: three knobs ("Mid Mix", "Hi Mix" and "Lo Ratio") beside
    the banded level display. The processor must outlive it. */
class MBandCompressorUI : public ColorShiftingComponent
{
public:
    explicit MBandCompressorUI (MBandCompressorProcessor* processor);
    ~MBandCompressorUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    MBandCompressorProcessor* processor = nullptr;
    std::unique_ptr<KV_Slider> topKnob, middleKnob, bottomKnob;
    std::unique_ptr<BandedAudioLevelIndicators> indicators;
};
