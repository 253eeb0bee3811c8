#pragma once

#include <JuceHeader.h>

#include "services/MySharedData.h"
#include "ui/ChannelLevels.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>

class AudioNode;
class KV_Slider;
class MidiParam;

/** The stereo level meter: two vertical bars (left, right) showing a level in decibels against
    a decibel range, each with a marker that jumps up with the level and sinks back smoothly,
    filled with a fixed gradient from transparent dark green through green, yellow and orange
    to red. It may carry a parameter slider in its meter-fader style over its whole area, so
    that one strip both shows a level and edits a gain.

    It reads its two levels at each paint and repaints every 40 ms. The levels (linear
    amplitudes, 1 = full scale) are either channel levels that the audio thread stores
    atomically, or two values that the caller's own timer sets on the message thread; whoever
    supplies them keeps them alive for the meter's whole life. Message thread only. */
class AudioLevelIndicator : public ColorShiftingComponent,
                            public juce::Timer
{
public:
    /** A meter of a node's output (output true) or input RMS levels, entries 0 and 1, with the
        node's "Volume" as its slider and that parameter's range as its own. */
    AudioLevelIndicator (AudioNode* node, juce::String name, bool output);
    /** A meter of channels 0 and 1 of levels the audio thread stores; named "Volume", without
        a slider. */
    explicit AudioLevelIndicator (const ChannelLevels& levels);
    /** A meter of two values the caller owns and sets on the message thread; named "Volume",
        without a slider. */
    AudioLevelIndicator (float* left, float* right);
    ~AudioLevelIndicator() override;

    /** Attaches (or replaces) the overlay slider bound to param and makes the parameter's
        default its value 0 (0 dB for a gain); with useParamRange the meter's decibel range
        becomes the parameter's full range. */
    void addSliderParam (MidiParam* param, bool useParamRange);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override { repaint(); }

    /** The fraction of the height a level fills over a decibel range (0 and below: -100 dB). */
    static float fractionFor (float level, juce::Range<float> range) noexcept;
    /** A marker's next position: up at once, else 0.9 of the way it stood plus 0.1 of f. */
    static float nextHold (float hold, float fraction) noexcept;

    KV_Slider* getSlider() const noexcept { return slider.get(); }

    /** The audio thread's levels the meter shows, or null when it shows leftLevel and
        rightLevel. */
    const ChannelLevels* sharedLevels = nullptr;
    float* leftLevel = nullptr;
    float* rightLevel = nullptr;
    juce::Range<float> dbRange { -80.0f, 0.0f };
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ColourGradient gradient;
    std::unique_ptr<KV_Slider> slider;
    /** The overlay shows only while this is set (and the meter is at least 11 x 31); the next
        resized applies a change. */
    bool showSlider = true;
    float leftHold = 0.0f;
    float rightHold = 0.0f;

private:
    void paintBar (juce::Graphics& g, float x, float level, float& hold);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};
