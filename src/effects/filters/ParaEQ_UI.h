#pragma once

#include "dsp/FFTGraphView.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KV_Slider.h"

#include <JuceHeader.h>

class ParametricEQProcessor;

/** A column of numbered rows, one selected (or none: -1); a click selects the row under it
    and sends a change message. Message thread only. */
class BasicSelector : public ColorShiftingComponent,
                      public juce::ChangeBroadcaster
{
public:
    explicit BasicSelector (const juce::StringArray& items);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static constexpr int rowHeight = 17;
    int selectedIndex = -1;
    juce::StringArray items;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicSelector)
};

/** The EQ's combined response over a logarithmic frequency axis (20 Hz to 20 kHz, or Nyquist
    when lower, at the running rate) from -20 to +20 dB over the spectrum of its output, with
    one numbered handle per band at the band's frequency and gain; dragging a handle sets
    them. Message thread only. */
class ParaFreqGraph : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::ChangeBroadcaster
{
public:
    explicit ParaFreqGraph (ParametricEQProcessor* processor);
    ~ParaFreqGraph() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Rebuilds the combined curve. */
    void update();

    double xForFrequency (double hz) const;
    double frequencyForX (double x) const;
    float yForDb (double db) const;
    double dbForY (float y) const;
    juce::Point<float> handleOf (int band) const;

    static constexpr double rangeDb = 20.0, lowestFrequency = 20.0;

    ParametricEQProcessor* processor = nullptr;
    /** The selected band, -1 for none. */
    int selectedBand = -1;
    juce::Path responsePath;
    std::unique_ptr<FFTGraphView> spectrumView;

private:
    double highestFrequency = 20000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};

/** The parametric EQ's editor: the band selector, three sliders for the selected band's
    frequency, gain and width, and the response graph. Made by createNativeUI. */
class ParaEQControls : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    explicit ParaEQControls (ParametricEQProcessor* processor);
    ~ParaEQControls() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Binds the sliders to a band's parameters (none selected: the first band's). */
    void showBand (int band);

    ParametricEQProcessor* processor = nullptr;
    ParaFreqGraph graph;
    BasicSelector selector;
    juce::OwnedArray<KV_Slider> sliders;
    int shownBand = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaEQControls)
};
