#pragma once

#include <JuceHeader.h>

#include "effects/modulation/ModulatedDelayEffect.h"

/** The internal effect "Vibrato" (type 35): the signal is replaced by a delay line read back at
    a position that an embedded LFO moves around the Depth setting, so that the pitch rises and
    falls; part of the delayed signal returns through a feedback line of exactly one sixteenth
    of a bar (held at two seconds for slower bars), and Spread sets the delayed signal's width.
    The output is the delayed signal alone.

    Parameters, by index: 0 "Mix" (linked copy of the effect's own), 1 "Depth" (read as
    milliseconds in either of its blocks: 0.05..10, or 1/256..1/2 while the beat block is
    active), 2 "Feedback" (0..50 %), 3 "Freq" (the LFO's rate, 0.1..10 Hz or 1/64..2 bars per
    cycle), 4 "Warp" (shown "Skew", the LFO's phase warp), 5 "Spread" (0..200 %, 100 leaves the
    width alone). The LFO's own amplitude (100 % by default) scales the excursion; the editor's
    display drags it.

    The LFO corrects its own jumps. No latency reported: the delay is the effect. The audio
    thread neither allocates nor locks; longer blocks run in pieces, and a tempo of 0 keeps the
    feedback line's length. */
class VibratoProcessor : public ModulatedDelayEffect
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 35;

    VibratoProcessor();
    ~VibratoProcessor() override;

    const juce::String getName() const override { return "Vibrato"; }
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;


private:
    void processPiece (juce::AudioBuffer<float>& buffer, int offset, int n) override;


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoProcessor)
};
