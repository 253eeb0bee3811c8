#pragma once

#include <JuceHeader.h>

#include "services/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <array>
#include <atomic>

/** Sixteen step probabilities and the random source that decides whether a step fires. Its
    embedders work out which step the host position is in (stepAt), ask whether it fires (roll)
    and record the step that fired (currentStep).

    Threads: the embedder's audio thread rolls and writes currentStep; the editor writes the
    probabilities on the message thread. Each probability is one atomic float. */
class ProbabilitySequencer
{
public:
    static constexpr int numSteps = 16;

    ProbabilitySequencer();

    /** The step a position in quarter notes falls into: int(4 x ppq) mod 16 with the sign of
        the position (a negative position gives a negative step, which never fires); -1 for a
        position that is no finite number. */
    static int stepAt (double ppq) noexcept;

    /** The position in quarter notes a host position stands for: its quarter-note position when
        it has one, else 0 (nothing is divided, whatever the tempo). */
    static double quarterNotesOf (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** Whether the step fires: one random draw r in [0, 1) at every call; true when the step's
        probability is above r (a step outside 0..15 has probability 0). */
    bool roll (int step) noexcept;

    float getChance (int step) const noexcept;
    void setChance (int step, float chance) noexcept;

    /** The properties "prob0" .. "prob15" of the tree (doubles); a missing one reads as 0. */
    void saveScene (juce::ValueTree tree) const;
    void loadScene (juce::ValueTree tree);

    /** Restarts the random source from a seed (tests; it starts from the clock's milliseconds). */
    void setSeed (juce::int64 seed) { random.setSeed (seed); }

    std::atomic<int> currentStep { -1 };

private:
    std::array<std::atomic<float>, numSteps> chances {};
    juce::Random random;
};

/** The sequencer's editor: sixteen bars whose heights are the step probabilities over a
    background shaded by beats, the step that fired last in the accent colour and a marker at
    the host's position in the bar. A press or drag sets the bar under the mouse. */
class ChanceSequenceUI : public ColorShiftingComponent,
                         public juce::Timer
{
public:
    explicit ChanceSequenceUI (ProbabilitySequencer* sequencer);
    ~ChanceSequenceUI() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent& e) override { setProbability (e); }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        setProbability (e);
        repaint();
    }
    void timerCallback() override { repaint(); }

    void setProbability (const juce::MouseEvent& e);

    ProbabilitySequencer* sequencer = nullptr;
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChanceSequenceUI)
};
