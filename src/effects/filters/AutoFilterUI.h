#pragma once

#include "dsp/FFTGraphView.h"
#include "ui/WaveGeneratorUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KV_IconComboBox.h"
#include "ui/KV_Slider.h"

#include <JuceHeader.h>

class AutoFilterProcessor;

/** The auto filter's XY pad and display: the magnitude response of the filter over the spectrum
    of the filtered signal, a handle whose x sets the cutoff ("Freq", mel axis) and whose y the
    resonance ("Res"), and a filter-type chooser that fades in while the mouse is over the chart.
    Embedding editors make the chooser visible, may set hideChooserOnPress and call refreshUI.
    The processor must outlive the chart. Message thread only. */
class BrickWallChart : public ColorShiftingComponent,
                       public juce::Timer,
                       public juce::ChangeListener
{
public:
    explicit BrickWallChart (AutoFilterProcessor* processor);
    ~BrickWallChart() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** Shows the processor's filter type in the chooser. */
    void refreshUI();

    /** The chooser entry of a filter type (-1 for types below 1) and the type of an entry.
        Entries 0..6 are LowPass, HighPass, BandPass2, BandStop, LowShelf, HighShelf and
        BandShelf; BandPass1 shows as HighPass's entry and AllPass as entry 7, which has no icon. */
    static int entryForType (int type);
    static int typeForEntry (int entry);

    /** Where the handle is drawn for the values of xParam and yParam: kept whole inside the
        chart; a press there gives the same values. */
    juce::Point<float> handleCentre() const;
    /** The handle's outer radius. */
    static constexpr float handleRadius = 5.65f;

    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;
    juce::Path responsePath;
    juce::AffineTransform responseTransform;
    std::unique_ptr<FFTGraphView> spectrumView;
    AutoFilterProcessor* processor = nullptr;
    bool hideChooserOnPress = false;
    KV_IconComboBox typeChooser { "filter type" };
    juce::ComponentAnimator animator;

private:
    void buildResponse (int w, int h);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrickWallChart)
};

/** The auto filter's editor ("tt filter control"): the filter chart with the cutoff and
    resonance sliders on its edges, the LFO's display with its rate, depth, warp and phase
    sliders, and the mix slider. Made by AutoFilterProcessor::createNativeUI. */
class AutoFilterUI : public ColorShiftingComponent,
                     public juce::ChangeListener
{
public:
    explicit AutoFilterUI (AutoFilterProcessor* processor);
    ~AutoFilterUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Re-reads the processor: slider names, the LFO's wave type and the filter type. */
    void refreshUI();

    /** Selects the layout for a narrow column inside another effect's editor: the chart over
        the LFO's display, each with its sliders, every slider wide enough for its name. The
        mix slider is not shown there: an embedded filter always filters fully. */
    void setEmbeddedLayout (bool embedded);

    AutoFilterProcessor* processor = nullptr;
    std::unique_ptr<BrickWallChart> chart;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    juce::OwnedArray<KV_Slider> sliders;
    KV_IconComboBox typeChooser { "filter type" };

private:
    void layOutEmbedded();

    bool embeddedLayout = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterUI)
};
