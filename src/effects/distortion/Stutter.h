#pragma once

#include <JuceHeader.h>

#include "dsp/LiveResampler.h"
#include "dsp/SkipFader.h"
#include "effects/distortion/MeasureRing.h"
#include "framework/InternalPlugin.h"
#include "params/AudioThreadHandover.h"

#include <atomic>

/** The internal effect "Stutter" (type 49): it keeps the last measure of its input in a ring
    written in step with the host's bar, and while triggered replays a short piece of it (the
    grain) over and over, resampled to a speed in semitones, on top of the live signal or (Gate)
    instead of it.

    Parameters, by index: 0 "Enabled" (linked copy of the effect's own: the trigger), 1 "Mix"
    (linked copy), 2 "Grain Length" (shown "Size"), 3 "Grain Window" ("Window": the grid grains
    start on), both in measures (1/256..1/2) or ms (0.01..500); 4 "Grain Freq" ("Freq",
    -24..24 semitones, or 50..200 % of the speed); 5 "Grain Move" ("Move", -4..4 grain lengths
    per repetition); 6 "Grain Position" ("Position", 0..100 % of the measure); 7 "Fade Length"
    ("Fade", 0..100 % of half the grain; at least 1 ms).

    Every buffer is sized when the effect is prepared and only ever touched by the audio thread
    afterwards: parameter changes (trigger, position, fade) are noticed by the audio thread at
    the start of its next block and acted on there. The measure ring holds at most
    MeasureRing::maxSeconds of audio; a longer measure (a very slow tempo) is cut to that
    length. The editor reads the ring through the published MeasureRing (getMeasureRing).
    No latency. */
class StutterProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        triggerIndex = 0,
        mixIndex,
        lengthIndex,
        windowIndex,
        freqIndex,
        moveIndex,
        positionIndex,
        fadeIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 49;
    StutterProcessor();
    ~StutterProcessor() override;

    const juce::String getName() const override { return "Stutter"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree) override {}

    MidiParam* param (int i) const { return params[i]; }

    /** The grain and window lengths in samples ("meas" x the measure, "ms" x rate / 1000). */
    float getRelGrainLength() const noexcept;
    float getWinLength() const noexcept;

    /** The ring as the editor reads it (message thread: it stays alive until the caller's
        current call returns; hold the pointer to keep it longer). */
    MeasureRing::Ptr getMeasureRing() const { return MeasureRing::Ptr (measure.get()); }

    /** What the editor shows, as the audio thread left it after its last block. */
    int getMeasureLength() const noexcept;
    int getWritePosition() const noexcept { return shownWritePosition.load (std::memory_order_relaxed); }
    int getGrainStart() const noexcept { return shownGrainStart.load (std::memory_order_relaxed); }
    float getReadPosition() const noexcept { return shownReadPosition.load (std::memory_order_relaxed); }
    float getSpeedTarget() const noexcept { return shownSpeed.load (std::memory_order_relaxed); }
    int getGrainBufferLength() const noexcept { return shownGrainLength.load (std::memory_order_relaxed); }

    /** Gate: the grain replaces the live signal while triggered (turning it on lets the live
        signal back in until the next grain starts). Dynamics: the output is matched to the
        input's level. Neither is saved. */
    void setGate (bool on) noexcept;
    bool getGate() const noexcept { return gate.load(); }
    void setDynamics (bool on) noexcept { dynamics.store (on); }
    bool getDynamics() const noexcept { return dynamics.load(); }

    /** The playback speed "Grain Freq" asks for: 2^(semitones / 12), or percent / 100. */
    float speedFromFreq() const noexcept;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int offset, int n, MeasureRing& store);
    void reactToParameters (MeasureRing& store);
    /** False when the grain stays where it is (too short, or the position lies inside it). */
    bool startGrain (int position, MeasureRing& store);
    void rebuildGrain (bool fadeOutOld, MeasureRing& store);
    void resample (const float* speeds, int n, int sourceLength, float frac);
    juce::AudioBuffer<float> grainView() noexcept;
    bool triggered() const noexcept { return params[triggerIndex]->getCurrentValue() != 0.0f; }

    handover::SharedRef<MeasureRing> measure;

    LiveResampler resampler;
    SkipFader fader;
    juce::AudioBuffer<float> grain, source, resampled, tail;
    juce::HeapBlock<float> speeds;
    int capacity = 0, grainLength = 0, grainStart = 0, writePosition = 0;
    float readPosition = 0.0f, lastSpeed = 0.0f, levelTarget = 1.0f;
    double rate = 0.0;
    bool prepared = false;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> speed { 1.0f }, through { 1.0f }, levelMatch { 1.0f };

    // What the audio thread last saw of the parameters it reacts to.
    bool lastTrigger = true;
    float lastPosition = 0.0f, lastFade = 0.0f;

    std::atomic<bool> gate { false }, dynamics { false }, gateOpened { false };
    std::atomic<int> shownWritePosition { 0 }, shownGrainStart { 0 }, shownGrainLength { 0 };
    std::atomic<float> shownReadPosition { 0.0f }, shownSpeed { 1.0f };
    std::atomic<double> shownRate { 44100.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterProcessor)
};
