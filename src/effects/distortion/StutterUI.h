#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"

class KV_Slider;
class MidiParam;
class StutterProcessor;

/** The stutter's editor: the measure view over the width, the "Gate" and "Dynamics" switches
    under it and six knobs for the grain (length, window, speed, move, position, fade). Made by
    StutterProcessor::createNativeUI; the processor must outlive it. */
class StutterUI : public ColorShiftingComponent,
                  public juce::Button::Listener
{
public:
    /** The last measure of input as a mirrored envelope, with the write head (gold), the grain
        that plays and its read head (light cyan, brighter while triggered), the window grid
        (grey) and the grain grid (sky blue). Pressing the mouse triggers the stutter (for as
        long as it is held in a live slot) and places the grain: across is its position in the
        measure, up its length. */
    class MeasureViewer : public ColorShiftingComponent,
                          public juce::Timer,
                          public juce::ChangeListener
    {
    public:
        explicit MeasureViewer (StutterProcessor* processor);
        ~MeasureViewer() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        /** Draws the part of the measure written since the last tick into the envelope. */
        void timerCallback() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

        StutterProcessor* processor = nullptr;
        MidiParam* trigger = nullptr;
        MidiParam* grainLength = nullptr;
        MidiParam* grainPosition = nullptr;
        /** The envelope drawn so far (one column per stretch of the measure). */
        juce::Image envelope;
        /** The measure position the envelope reaches, and the outline's last point. */
        int lastDrawn = 0;
        juce::Point<float> lastPoint;

    private:
        bool isLive() const;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasureViewer)
    };

    explicit StutterUI (StutterProcessor* processor);
    ~StutterUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button*) override {}

    StutterProcessor* processor = nullptr;
    /** One per registered parameter, in parameter order (0 and 1 are never placed). */
    juce::OwnedArray<KV_Slider> sliders;
    MeasureViewer viewer;
    juce::TextButton gateButton { "Gate" }, dynamicsButton { "Dynamics" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterUI)
};
