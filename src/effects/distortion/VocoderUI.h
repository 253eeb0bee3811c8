#pragma once

#include <JuceHeader.h>

class Vocoder;
class KV_Slider;

/** The pitch shifter's editor (400 x 200): the "Pitch Shift" knob. It lays itself out again at
    every change message of the effect. Made by Vocoder::createNativeUI; the effect must outlive
    it. */
class VocoderUI : public juce::Component,
                  public juce::ChangeListener
{
public:
    explicit VocoderUI (Vocoder* processor);
    ~VocoderUI() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override { resized(); }

    Vocoder* processor = nullptr;
    /** One per parameter, in parameter order (the Mix slider is not placed). */
    juce::OwnedArray<KV_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocoderUI)
};
