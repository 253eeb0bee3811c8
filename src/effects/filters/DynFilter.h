#pragma once

#include <JuceHeader.h>

#include "dsp/FFTKiss.h"
#include "dsp/filterdesign/Designs.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

#include <atomic>
#include <complex>
#include <memory>

/** "Dynamic Filter" (type 14): one filter design of any family and type (see Dsp::Designs),
    exchangeable at run time, driven by four parameters whose names, ranges and units follow
    the design, with a spectrum analyser fed from the filtered signal. The parametric EQ holds
    four of them as its bands.

    Parameters, by index: 0 "Mix" (a linked copy of the effect's own), 1 "Freq" (shown "Fc",
    10..22000 Hz), 2 "Gain" (the design's gain in dB, else its stop-band attenuation, else its
    ripple; "none" when it has none of them), 3 "Res" (the design's bandwidth in octaves, else
    its bandwidth in Hz, else its Q, else its shelf slope; "none" when it has none). The value
    a parameter shows is the design's value: Q, bandwidth in octaves and slope are shown as
    their base-2 logarithm (-4..4, -2..2 for the slope), everything else as it is.

    The chosen design (family, type and every value of its parameter block) is stored in the
    effect's scene under "designFamily", "designType" and "designValue0".. "designValue7".

    Threads: the design side (message, load-save or a host's parameter thread) builds designs
    under designLock, which the audio thread never takes. The running filter is published to
    the audio thread with one atomic store and the one it replaces is deleted on the message
    thread once no block can be using it (params/AudioThreadHandover.h). Parameter changes
    reach the running filter as values the audio thread applies at the start of its next
    block; the design then glides to them over its transition. */
class DynFilterProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,
        freqIndex,
        gainIndex,
        resIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 14;
    /** The glide of every design the editor installs, in samples. */
    static constexpr int editorTransition = 1024;

    DynFilterProcessor();
    ~DynFilterProcessor() override;

    const juce::String getName() const override { return "Dynamic Filter"; }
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

    /** Installs the design of this family and type (Dsp::Designs numbers) gliding over
        transitionSamples: it takes the current design's values by parameter id (the design's
        defaults for the others), then the values the effect's parameters show; parameters 2
        and 3 are renamed after it, and a parameter whose meaning changes takes the design's
        value. False (and no change) for an unknown design. Not on the audio thread. */
    bool setDesign (int family, int type, int transitionSamples = editorTransition);

    /** Sets a value of the current design by its id (for instance its order), as the design's
        parameter description limits it; false when the design has no such parameter. Not on
        the audio thread. */
    bool setDesignParam (Dsp::ParamID id, double nativeValue);

    int getDesignFamily() const noexcept { return designFamily.load(); }
    int getDesignType() const noexcept { return designType.load(); }
    /** The current design's parameter block, with the values the parameters show. */
    Dsp::Params getDesignParams() const;
    /** The description of parameter index of the current design (any thread, no lock). */
    Dsp::ParamInfo getDesignParamInfo (int index) const;
    int getNumDesignParams() const;

    /** The magnitude and phase of the current design at a frequency in Hz, at the rate the
        effect runs at (44100 before it is prepared). Not on the audio thread. */
    std::complex<double> getResponseAt (double hz) const;
    /** The sections of the current design at the rate the effect runs at, for displays;
        returns that rate. Not on the audio thread. */
    double getDisplayCascade (Dsp::Cascade& out) const;
    /** The rate the designs run at. */
    double getDesignSampleRate() const noexcept;

    /** Renames and re-ranges parameters 2 and 3 after the current design. */
    void refreshParameters();

    /** Takes what the other threads handed over for the coming block and returns the running
        filter, or null when the effect is switched off or has none; for an owner that runs the
        filter itself (audio thread). */
    Dsp::Filter* takeRunningFilter() noexcept;
    /** Whether every one of n samples is a finite number. */
    static bool allFinite (const float* x, int n) noexcept;

    /** The running filter (audio thread, or tests with no audio running). */
    const Dsp::Filter* getRunningFilter() const noexcept { return audioFilter; }

    /** When set, every filtered block also feeds the analyser (the parametric EQ clears it). */
    bool feedAnalyser = true;
    EffectInstance<FFTProcessor> analyser;

private:
    void createParameters();
    /** Makes the running filter from design and publishes it. designLock held. */
    void publishRunning();
    void takeHandOvers() noexcept;
    /** Writes the values parameters 1..3 show into a parameter block of a design. */
    void applyShownValues (const Dsp::Filter& design, Dsp::Params& block) const;
    /** Renames parameters 2 and 3; with syncValues, a parameter whose meaning changed (or
        every one, with force) takes the design's value. designLock held. */
    void renameParameters (bool syncValues, bool force);

    std::unique_ptr<Dsp::Filter> design;
    int transition = editorTransition;
    mutable juce::CriticalSection designLock;

    std::atomic<Dsp::Filter*> publishedFilter { nullptr };
    Dsp::Filter* audioFilter = nullptr;

    /** The values parameters 1..3 show, waiting for the audio thread (bit i for index i). */
    std::atomic<int> requests { 0 };
    std::atomic<double> requested[numParameters];
    std::atomic<bool> resetRequested { false };

    std::atomic<int> designFamily { 0 }, designType { 0 };
    std::atomic<double> preparedRate { 0.0 };
    /** The design ids parameters 2 and 3 stand for now (-1: none). */
    int shownId[numParameters] = { -1, -1, -1, -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynFilterProcessor)
};

namespace DynFilterMapping
{
/** The design ids a parameter of the dynamic filter stands for, in the order they are looked
    for (ends with -1). */
const int* idsFor (int parameterIndex);
/** The first of those ids the design has, or -1. */
int findId (const Dsp::Filter& design, int parameterIndex, int* designIndex = nullptr);
/** The design's native value for a value a parameter shows, and back. */
double toNative (int id, double shown);
double toShown (int id, double native);
} // namespace DynFilterMapping
