#pragma once

#include <JuceHeader.h>

#include "dsp/PartitionedConvolver.h"
#include "framework/InternalPlugin.h"
#include "params/AudioThreadHandover.h"

#include <atomic>

/** The convolver "Impulse Tester" (type 33): convolves its input with an impulse response read
    from an audio file. It is built as a member of the impulse-response reverb; the factory
    does not offer it on its own.

    An impulse file is read, trimmed of silence at both ends, normalised, resampled to the
    prepared rate and partitioned on the convolver's loader thread (or in preparation, when
    the rate changes), then published to the audio thread through handover::SharedRef; the
    engine it replaces is released on the message thread. Until an impulse is loaded the
    convolver passes its input unchanged. The convolution adds no latency.

    Parameter 0 is a linked copy of the effect's own Mix.

    A scene names its impulse by "file": a path relative to the impulse folder
    (mediaDirectory/1/VaveVidod) for a file inside it, else the file's name alone, so that a
    shared state never carries a local path. A scene's file that is missing locally is asked
    for from the server by the preset's name, on the convolver's REST client (never on the
    thread that applies the state); the download it names then loads when it is complete. */
class ConvolutionProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 33;

    ConvolutionProcessor();
    ~ConvolutionProcessor() override;

    const juce::String getName() const override { return "Impulse Tester"; }
    void releaseResources() override {}
    void reset() override;
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void valueChanged (juce::Value&) override {}
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Loads an audio file as the impulse (asynchronously, read by ImpulseFile); anything
        else is ignored. Any thread but the audio thread. */
    void loadImpulseFromFile (juce::File file);
    /** Loads impulse, recorded at rate, as the impulse (asynchronously). Not the audio thread. */
    void loadImpulse (const juce::AudioBuffer<float>& impulse, double rate);
    /** The path of the impulse file last handed over; empty after reset(). Once the loader
        has refused a file, the path is again that of the impulse still playing. */
    juce::String getImpulsePath() const;
    /** Forgets the signal heard so far and the stored path (the impulse stays). Not the audio
        thread. */
    void resetConvolution();
    /** Convolves numSamples samples of numChannels channels (at most two; input and output may
        be the same arrays) with the impulse playing now, or copies them unchanged while there
        is none. The audio thread, inside the processing callback of this processor or of the
        effect that holds it (whose read scope keeps the engine alive). */
    void process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;
    /** Forgets the signal heard so far at the start of the next block. Any thread. */
    void clearConvolutionState() noexcept { clearRequested = true; }

    /** Impulses published so far (each load and each rebuild for a new rate). */
    int getNumPublished() const noexcept { return numPublished.load(); }
    /** True while a requested load has not been published yet. */
    bool isLoadPending() const noexcept { return loadsPending.load() > 0; }
    /** The engine playing now (null: none, the input passes). Message thread or tests. */
    const PartitionedConvolver* getEngine() const noexcept { return engine.get(); }
    /** The rate of the last preparation (truncated), 0 before it. */
    int getPreparedSampleRate() const noexcept { return preparedSampleRate.load(); }

    /** The folder of the impulse collection. */
    static juce::File impulseFolder();
    /** Whether the file's name has an audio file's extension (wav, aif, aiff, mp3, flac, ogg). */
    static bool isAudioFileName (const juce::String& name);
    /** How a scene names file: relative to the impulse folder when inside it, else by name. */
    static juce::String scenePathFor (const juce::File& file);
    /** Whether the file exists inside the impulse folder, the media folder or the downloads
        folder (by its real path: links and ".." steps that lead out do not count). */
    static bool isInImpulseFolders (const juce::File& file);
    /** The impulse file a scene path names locally (an empty File for none): an absolute
        audio file's path inside the impulse folders, or an audio file's path below the
        impulse folder without "..". */
    static juce::File resolveScenePath (juce::String path);

    MidiParam* param (int i) const { return params[i]; }

private:
    class Loader;
    friend class Loader;

    void rebuild();
    void publish (PartitionedConvolver* fresh);
    void requestClipInfo (const juce::String& presetName);
    void takeFinishedReplies();

    handover::SharedRef<PartitionedConvolver> engine;
    std::atomic<bool> clearRequested { false };
    std::atomic<int> preparedSampleRate { 0 };
    std::atomic<double> targetRate { 0.0 };
    std::atomic<int> numPublished { 0 }, loadsPending { 0 };

    /** Serialises builds (loader thread and preparation); never taken on the audio thread. */
    juce::CriticalSection buildLock;
    juce::AudioBuffer<float> source;
    double sourceRate = 0.0;

    mutable juce::CriticalSection pathLock;
    juce::String impulsePath;
    /** The file the impulse playing now was read from (empty for none or a buffer). */
    juce::String playingPath;

    std::unique_ptr<Loader> loader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
