#pragma once

#include <JuceHeader.h>

#include "dsp/FFTKiss.h"
#include "dsp/WaveGenProcessor.h"
#include "dsp/filterdesign/RBJFilters.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

#include <atomic>
#include <complex>
#include <memory>

/** "AutoFilter": a stereo resonant filter of one of nine cookbook shapes whose cutoff a
    built-in LFO and an external modulation input sweep once per block, with a spectrum
    analyser fed from the filtered signal. Also the filter block of several other effects,
    which call createFilter, write externalMod and link its parameters by index.

    Parameters, by index: 0 "Enabled", 1 "Mix" (linked copies of the effect's own), 2 "Freq"
    (20..20000 Hz on the mel axis), 3 "Res" (0.1..2), 4 "LFO Freq", 5 "LFO Amp" (shown
    "LFO %"), 6 "LFO Warp" (shown "Warp"), 7 "LFO Phase" (shown "Phase"), the last four
    sharing the LFO's parameters 0 to 3.

    Threads: the audio thread owns the running filter. createFilter builds a new filter on the
    calling thread and publishes it through the audio-thread hand-over; the audio thread takes
    it at the start of a block, and the one it replaces is deleted on the message thread once no
    block can still be using it. Freq and Res
    changes reach the running filter the same way, as values the audio thread applies. So no
    filter is ever deleted or rewritten while the audio thread uses it, and the audio thread
    neither locks nor allocates (unless the block length grows). */
class AutoFilterProcessor : public InternalPlugin
{
public:
    AutoFilterProcessor();
    ~AutoFilterProcessor() override;

    const juce::String getName() const override { return "AutoFilter"; }
    void releaseResources() override {}
    void reset() override;
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float normalisedValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** Replaces the filter by the design with this number (1..9, see Dsp::RBJ::Type); another
        number keeps the current design and only re-applies Freq and Res. The second argument
        is not used. Message or load-save thread (allocates). */
    void createFilter (int type, int = 0);

    /** For effects that embed the filter: the filter's own processing of a block, with its
        parameters' learnt MIDI, automation and modulation, but without the rest of the
        processing wrapper (no level meters, dry copy or load time). As the wrapper would, it
        leaves the block unchanged until the filter is prepared and silences it while the filter
        has no play head. Audio thread. */
    void processEmbedded (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** The response the running filter has at a frequency in Hz: its design with the cutoff the
        modulation applied last. Message thread. */
    std::complex<double> getResponseAt (double hz);

    /** The cutoff that the audio thread last applied, in Hz. */
    float getAppliedCutoff() const { return lastCutoff.load(); }
    /** The cutoff and resonance parameters of the running filter (audio thread or tests with
        no audio running). */
    const Dsp::Filter* getRunningFilter() const { return audioFilter; }

    /** Set by embedders that move Res from the audio thread without notifications (a
        modulation every block): each block then applies it to the running filter whenever it
        changed. (The LFO reads its own parameters at every block.) */
    bool followsValuesOnAudioThread = false;

    int filterType = 0;
    /** Samples between two designs while the cutoff glides, for the filters createFilter makes
        from then on (the filter design's own interval unless an embedder sets another). */
    int glideInterval = 16;
    /** External cutoff modulation in normalised Freq units, written by embedders before a block. */
    float externalMod = 0.0f;
    juce::AudioBuffer<float> workBuffer;
    std::atomic<float> lastCutoff { 0.0f };
    /** The filter as the message side designs it (type, Freq, Res); read for its parameter
        descriptions and response. */
    std::unique_ptr<Dsp::Filter> filter;
    EffectInstance<FFTProcessor> analyser;
    EffectInstance<WaveGenProcessor> lfo;

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 2;
    static constexpr int transitionSamples = 1024;

private:
    void createParameters();
    void takeHandOvers();
    void followValues();
    void postFilter (Dsp::Filter* newFilter);
    void requestParam (int index, double value, int forType = 0);

    /** The running filter as the design side publishes it (through the audio-thread hand-over)
        and the one the audio thread took at the start of its block. */
    std::atomic<Dsp::Filter*> publishedFilter { nullptr };
    Dsp::Filter* audioFilter = nullptr;

    enum RequestBits
    {
        freqRequest = 1,
        param2Request = 2
    };
    std::atomic<int> requests { 0 };
    std::atomic<double> requestedFreq { 0.0 }, requestedParam2 { 0.0 };
    /** The design a parameter-2 request was made for: it is applied only to that design. */
    std::atomic<int> requestedParam2Type { 0 };
    std::atomic<bool> resetRequested { false };
    std::atomic<double> preparedRate { 0.0 };
    // What followValues applied last (NaN: nothing yet; a new running filter applies again).
    float followedRes = NAN;
    const Dsp::Filter* followedFilter = nullptr;

    std::unique_ptr<Dsp::Filter> displayFilter;
    /** Guards filter and displayFilter among the threads that design (message, load-save and a
        host's parameter thread). The audio thread never takes it. */
    juce::CriticalSection designLock;
    /** The design of filter, readable from any thread. */
    std::atomic<int> designType { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterProcessor)
};
