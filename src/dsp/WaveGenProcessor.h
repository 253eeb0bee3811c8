#pragma once

#include <JuceHeader.h>

#include "dsp/filterdesign/RBJFilters.h"
#include "framework/InternalPlugin.h"
#include "params/WaveGenerator.h"

#include <array>
#include <atomic>

/** The system's low-frequency oscillator: a tempo-aware, band-limited waveform generator with
    host-style parameters and a state tree, held as a member by the effects it modulates. It is
    never built by the factory.

    Parameters, by index: 0 "Freq" (0.1..10 Hz, or measures of the host's tempo), 1 "Amp"
    (0..100 %), 2 "Warp" (shown "Skew", -100..100 %), 3 "Phase" (-180..180 degrees), 4 "Tone"
    (0..24 semitones above the master, hard-synced), 5 "Tone Depth" (4..128), 6 "Pitch Offset"
    (-24..24 semitones).

    Embedders either run it as a plug-in (processBlock writes the signal over the buffer), call
    processInternal(n) and read outputBuffer, or drive waveGenerator at control rate after
    takeSettings() and calculateAngleDelta(). Parameter changes and loaded scenes reach the
    generator at the start of the next block (takeSettings, which processInternal calls), on the
    audio thread: a parameter's value is read there, whichever thread moved it and whether or
    not its notification has arrived yet, and a scene is handed over whole. Nothing here
    allocates on the audio thread once outputBuffer and the generator's sample array hold a
    block. */
class WaveGenProcessor : public InternalPlugin
{
public:
    WaveGenProcessor();
    ~WaveGenProcessor() override;

    const juce::String getName() const override { return "LFO"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float newValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** Fills outputBuffer with the next numSamples of the signal (left 0, right 1). Audio thread. */
    void processInternal (int numSamples);
    /** Takes what changed since the last block: a scene handed over first, then each parameter
        whose value moved since it was last applied. Audio thread (or the preparing thread). */
    void takeSettings();

    /** The settings the generator has, or will have once the audio thread has taken what waits:
        the last scene handed over, each setting whose parameter has moved since then following
        the parameter. Reads the parameters, the scene handed over and the generator's atomics
        only, never what the blocks write. Message or load-save thread (any other holds a
        handover::ReadScope meanwhile). */
    WaveGenerator::Scene getScene();
    /** Hands a scene to the audio thread whole, which takes it at its next block. It stands for
        the parameters as they are now: a parameter moved later sets its own setting. Load-save
        or message thread (an embedder's construction too, for settings it starts with). */
    void handOverScene (const WaveGenerator::Scene& scene);
    /** Converts the rate parameter into the generator's phase steps. */
    void calculateAngleDelta();
    /** Moves the phase to match the host's bar position (rate in measures only). */
    void syncToPlayCurrentPosition (juce::AudioPlayHead::PositionInfo position);

    /** The frequency in Hz the rate parameter stands for now; NaN when it cannot be told. */
    double getRateInHz();

    WaveGenerator waveGenerator;
    double lastBpm = 0.0;
    double lastAmpGain = 0.0;
    bool wasPlaying = false;
    juce::AudioBuffer<float> outputBuffer;

    /** 0: band-limiting corrections on; 2: off. */
    int blepMode = 0;

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 9;

private:
    MidiParam* addParameter (const char* id, float lo, float hi, float skew, float value, float normalisedDefault, bool wholeNumbers);
    void createParameters();
    void runHighPass (int numSamples);
    float angleAfterWarp (float x) const;
    static constexpr int numSettings = 7;
    using Values = std::array<float, numSettings>;

    /** A scene handed to the audio thread, with the parameter values it stands for. Never
        changed once published. */
    struct HandedScene
    {
        WaveGenerator::Scene scene;
        Values values {};
    };

    Values currentValues();
    /** The settings base comes to with the parameters at values: a setting whose parameter
        stands elsewhere than base says follows its parameter. */
    static WaveGenerator::Scene resolve (const HandedScene& base, const Values& values);

    /** The scene handed over last (never null); the one it replaces is deleted once no block
        can still be reading it. A new one comes with a new generation. */
    std::atomic<HandedScene*> publishedScene { nullptr };
    std::atomic<juce::uint32> sceneGeneration { 0 };
    /** Audio thread only: the generation taken, and the value each parameter's setting was last
        applied with. */
    juce::uint32 takenSceneGeneration = 0;
    Values appliedValues {};

    float lastAngle = 0.0f;
    float lastGainLeft = 0.0f, lastGainRight = 0.0f;
    Dsp::FilterDesign<Dsp::RBJ::Design::HighPass, 1, Dsp::DirectFormII> highPass;
    double highPassCorner = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenProcessor)
};
