#pragma once

#include <JuceHeader.h>

#include "params/LockFreeQueue.h"
#include "services/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <array>

class LimiterProcessor;
class KV_Slider;

/** The limiter's level display: the three stages' input and output levels, either as three
    bands of curves (the band view, switched on by its button) or as a scrolling trail of the
    first two stages (the default), with each stage's threshold as a line. It repaints every
    40 ms while the transport plays. It is the only reader of the stages' history queues. */
class LimiterGraph : public ColorShiftingComponent,
                     public juce::Timer
{
public:
    explicit LimiterGraph (LimiterProcessor* processor);
    ~LimiterGraph() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void timerCallback() override;

    static constexpr int historyLength = 300;

    juce::DrawableButton viewButton { "timeGraph", juce::DrawableButton::ImageFitted };
    std::array<juce::Array<float>, 6> histories;
    std::array<int, 6> writePositions {};
    std::array<juce::Path, 6> levelPaths;
    std::array<juce::Point<float>, 6> lastPoints {};
    juce::Image previousFrame { juce::Image::ARGB, 400, 400, true }, nextFrame { juce::Image::ARGB, 400, 400, true };
    LimiterProcessor* processor = nullptr;
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    void paintBands (juce::Graphics&);
    void paintTrail (juce::Graphics&);
    void paintThresholds (juce::Graphics&, bool bands);
    /** The queue of series s: stage s / 2, input for even s, output for odd s. */
    LockFreeQueue& queueOf (int stage, bool output) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterGraph)
};

/** The limiter's editor: the level display over the whole editor and, over its right third, a
    panel of the twelve stage knobs in three rows (Compress, Expand, Gate). */
class LimiterUI : public ColorShiftingComponent,
                  public juce::SettableTooltipClient
{
public:
    explicit LimiterUI (LimiterProcessor* processor);
    ~LimiterUI() override;

    void resized() override;

    class LimiterControls : public ColorShiftingComponent
    {
    public:
        explicit LimiterControls (LimiterProcessor* processor);
        ~LimiterControls() override;
        void paint (juce::Graphics&) override;
        void resized() override;

        juce::OwnedArray<KV_Slider> knobs;
    };

    LimiterProcessor* processor = nullptr;
    LimiterGraph graph;
    LimiterControls controls;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterUI)
};
