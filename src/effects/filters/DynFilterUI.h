#pragma once

#include "dsp/FFTGraphView.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KV_Slider.h"

#include <JuceHeader.h>

class DynFilterProcessor;

/** The design chooser: a family selector and a type selector whose menu follows the family
    (Dsp::Designs numbers). A type keeps its number across families when the new family offers
    it, else the family's first type is chosen. onChange runs after a choice by the user;
    show() displays a design without calling it. Message thread only. */
class FilterDesignChooser : public ColorShiftingComponent,
                            public juce::ComboBox::Listener
{
public:
    FilterDesignChooser();
    ~FilterDesignChooser() override;

    void show (int family, int type);
    int getFamily() const { return familyBox.getSelectedId(); }
    int getType() const { return typeBox.getSelectedId(); }

    void comboBoxChanged (juce::ComboBox* box) override;
    void resized() override;

    std::function<void (int family, int type)> onChange;
    juce::ComboBox familyBox { "family" }, typeBox { "type" };

private:
    void buildTypeMenu (int family);
    int lastTypeId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterDesignChooser)
};

/** The dynamic filter's response over the spectrum of its output: the magnitude in dB over a
    logarithmic frequency axis from 10 Hz to 20 kHz (or Nyquist, when lower), drawn at the true
    frequencies for the rate the filter runs at, the 0 dB line, and a handle whose x sets
    xParam and whose y sets yParam (normalised values). Message thread only. */
class DynFilterDisplay : public ColorShiftingComponent,
                         public juce::Timer
{
public:
    explicit DynFilterDisplay (DynFilterProcessor* processor);
    ~DynFilterDisplay() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Rebuilds the curve from the processor's design. */
    void update();

    /** The x of a frequency and the frequency of an x (0..1) on the display's axis. */
    double xForFrequency (double hz) const;
    double frequencyForX (double x) const;
    static constexpr float topDb = 24.0f, bottomDb = -48.0f;

    /** Where the handle is drawn: x at the frequency on the axis (or the x parameter's
        position), y at the y parameter's, kept whole inside the display. */
    juce::Point<float> handleCentre() const;
    /** The handle's outer radius. */
    static constexpr float handleRadius = 5.5f;

    DynFilterProcessor* processor = nullptr;
    juce::Path responsePath;
    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;
    std::unique_ptr<FFTGraphView> spectrumView;

private:
    void setHandle (const juce::MouseEvent&);
    double highestFrequency = 20000.0;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynFilterDisplay)
};

/** The dynamic filter's editor ("tt filter control"): the design chooser, one slider per
    parameter and the response display. Opening it shows the design that runs; only a choice
    by the user installs another. Made by DynFilterProcessor::createNativeUI. */
class DynAutoFilterUI : public ColorShiftingComponent,
                        public juce::ChangeListener
{
public:
    explicit DynAutoFilterUI (DynFilterProcessor* processor);
    ~DynAutoFilterUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** True for a slider whose parameter the running design does not use (named "none"). */
    static bool isUnused (const KV_Slider& slider);

    /** Slider names, the chooser and the handle's parameters after the processor. */
    void refreshUI();

    DynFilterProcessor* processor = nullptr;
    FilterDesignChooser chooser;
    std::unique_ptr<DynFilterDisplay> display;
    juce::OwnedArray<KV_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynAutoFilterUI)
};
