#pragma once

#include <JuceHeader.h>

#include "dsp/ADSR_Generator.h"
#include "ui/ColorShiftingComponent.h"

#include <array>

/** Draws an envelope generator's shape, marks the stage that is running and where in it the
    envelope is, and reshapes it: a vertical drag over a stage changes that stage's slope (over
    the sustain, the sustain level). The generator must outlive the graph. Message thread. */
class ADSR_GenGraph : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    explicit ADSR_GenGraph (ADSR_Generator* generator);
    ~ADSR_GenGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    /** Each stage's share of the width for the generator's current settings (they add up to 1),
        and the sustain's height as a fraction from the top. Also done by every paint. */
    void computeWidths();

    float attackWidth = 0.0f, decayWidth = 0.0f, sustainWidth = 0.0f, releaseWidth = 0.0f;
    float sustainHeight = 0.0f;
    std::array<float, 4> dragStartValues {};
    /** 0 none, then 1..4: attack, decay, sustain, release. */
    int hoverStage = 0;
    ADSR_Generator* envelopeGenerator = nullptr;

private:
    float total = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};
