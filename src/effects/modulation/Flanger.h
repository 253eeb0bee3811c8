#pragma once

#include <JuceHeader.h>

#include "effects/modulation/ModulatedDelayEffect.h"
#include "params/minBlepGenerator.h"

/** The internal effect "Flanger" (type 8): the input plus a feedback signal is written into a
    delay line and read back at a delay that an embedded LFO sweeps around the Depth setting,
    the two channels in opposite directions; part of the delayed signal returns through a
    feedback line of one sixteenth of a bar (the longest seen since preparation, at most two
    seconds), and the delayed signal's width is set by Spread before it is added to the input:
    out = 0.7 x (input + fed back) + 0.7 x delayed.

    Parameters, by index: 0 "Mix" (linked copy of the effect's own), 1 "Amp" (shown "Depth",
    0.025..10 ms: the centre delay and, normalised, the LFO's amplitude), 2 "Feedback"
    (0..50 %), 3 "Freq" (the LFO's rate, 0.1..10 Hz or 1/64..4 bars per cycle), 4 "Warp" (the
    LFO's phase warp), 5 "Spread" (0..200 %, 100 leaves the width alone).

    No latency. The audio thread neither allocates nor locks: the lines are sized at
    preparation, longer blocks run in pieces, a tempo of 0 keeps the feedback line as it is, and
    the LFO's queued discontinuities are taken every block into storage reserved up front. */
class FlangerProcessor : public ModulatedDelayEffect
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 8;

    FlangerProcessor();
    ~FlangerProcessor() override;

    const juce::String getName() const override { return "Flanger"; }
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    MinBlepGenerator blepLeft, blepRight;
    bool blepCorrectionOn = true;
    float blepRateFactor = 8.0f;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int offset, int n) override;

    juce::Array<MinBlepGenerator::BlepOffset> takenBleps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerProcessor)
};
