#pragma once

#include "params/MidiParam.h"
#include "params/WaveGenerator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KV_IconComboBox.h"

#include <JuceHeader.h>
#include <functional>

class MySharedData;

/** The wave-type chooser of an LFO: six icons (sine, falling saw, rising saw, triangle, square,
    random walk) drawn from a generator's own shape settings; item i is wave type i. */
class WaveformComboBox : public KV_IconComboBox
{
public:
    WaveformComboBox();
    ~WaveformComboBox() override;

    void resized() override;
    /** Rebuilds the six icons at the chooser's size; nothing while it has no size. */
    void redrawIcons();

    /** Only shapes the icons (phase target, skew, tone offset, stereo). */
    WaveGenerator shapeGenerator;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};

/** The scrolling display of an LFO: the values its generator queues for display, drawn as a
    trace over a filled band moving from right to left; a dot at the rate (x) and depth (y)
    parameters that dragging moves; and a wave-type chooser in the top right corner that fades
    in while the mouse is over the graph. The generator and parameters belong to the owner and
    must outlive the graph. Message thread only; the graph is the only reader of the
    generator's display queue. */
class WaveGeneratorGraph : public ColorShiftingComponent,
                           public juce::Timer,
                           public juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph (WaveGenerator* generator);
    ~WaveGeneratorGraph() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Shows the generator's wave type in the chooser when they differ (with the chooser's
        change message). */
    void refreshUI();

    /** Shows another generator (null: none). stillAlive, when given, is asked before every use
        of the generator: once it answers false the graph lets go of the generator without
        touching it again (for a generator that its owner may delete while the graph shows it). */
    void setGenerator (WaveGenerator* newGenerator, std::function<bool()> stillAlive = {});

    WaveGenerator* generator = nullptr;
    juce::Image stripImage;
    float lastY = 0.0f;
    MidiParam* rateParam = nullptr;
    MidiParam* depthParam = nullptr;
    WaveformComboBox waveChooser;
    /** A press hides the chooser, the release shows it again. */
    bool chooserEnabled = true;
    juce::ComponentAnimator animator;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::Array<float> samples;
    int writePos = 0;
    int ringSize = 512;

private:
    void syncChooser();
    /** Forgets a generator that stillAlive reports gone. */
    void dropDeadGenerator();
    std::function<bool()> generatorAlive;
    static float normalisedValueOf (const MidiParam* p);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
