#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"

#include <array>

class EnvFollowerProcessor;
class KV_Slider;
class MidiParam;

/** The recent history of an envelope follower: its input level in dB above a floor 15 dB below
    the threshold, and its envelope. With a parameter given, a press or drag sets it (1 at the
    top, 0 at the bottom); that parameter's value also gives the floor. The graph is the single
    reader of the follower's two display queues; the follower must outlive it. Message thread. */
class EnvGraph : public ColorShiftingComponent,
                 public juce::Timer
{
public:
    EnvGraph (EnvFollowerProcessor* follower, MidiParam* dragParam);
    ~EnvGraph() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void timerCallback() override { repaint(); }
    void paint (juce::Graphics&) override;

    /** The lowest level drawn, in dB. */
    float getFloor() const;

    static constexpr int historyLength = 300;

    EnvFollowerProcessor* follower = nullptr;
    MidiParam* dragParam = nullptr;
    juce::Array<float> levelHistory, envelopeHistory;
    int levelWritePos = 0, envelopeWritePos = 0;

private:
    void setFromMouse (const juce::MouseEvent&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvGraph)
};

/** The envelope follower's editor: its level graph above a row of knobs, one per parameter. */
class EnvFollowerUI : public ColorShiftingComponent
{
public:
    explicit EnvFollowerUI (EnvFollowerProcessor* follower);
    ~EnvFollowerUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    EnvFollowerProcessor* follower = nullptr;
    EnvGraph graph;
    juce::OwnedArray<KV_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerUI)
};
