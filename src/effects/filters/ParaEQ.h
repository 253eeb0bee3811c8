#pragma once

#include <JuceHeader.h>

#include "dsp/FFTKiss.h"
#include "effects/filters/DynFilter.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

/** "Parametric EQ" (type 6): four bands in series, each a dynamic filter holding a
    second-order Butterworth design gliding over 50 samples (a low shelf, two band shelves and
    a high shelf), followed by a spectrum analyser of the equalised signal.

    Parameters, by index, three per band b (0..3), each a linked copy of the band's own
    parameter under the id "p" + index: 3b the band's width (Hz; the shelves have none, so
    p0 and p9 drive nothing), 3b + 1 its frequency ("Fc"), 3b + 2 its gain (-15..15 dB, so that
    all four bands boosting one frequency stay within 60 dB). Their host
    defaults are the neutral values (0 dB: a fresh EQ passes audio unchanged).

    Threads: as the dynamic filter's; the bands' designs never change after construction. */
class ParametricEQProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 6;
    static constexpr int numBands = 4;
    static constexpr int bandTransition = 50;
    /** The largest boost or cut of one band. */
    static constexpr float maxBandGainDb = 15.0f;

    /** The EQ parameter index of a band's width, frequency and gain. */
    static constexpr int widthIndex (int band) { return 3 * band; }
    static constexpr int freqIndex (int band) { return 3 * band + 1; }
    static constexpr int gainIndex (int band) { return 3 * band + 2; }

    ParametricEQProcessor();
    ~ParametricEQProcessor() override;

    const juce::String getName() const override { return "Parametric EQ"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void reset() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float normalisedValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree) override {}

    /** The magnitude of the four bands together at a frequency in Hz, at the running rate;
        a band whose Enabled is 0 is left out. Not on the audio thread. */
    double getMagnitudeAt (double hz) const;
    double getSampleRateForDisplay() const { return bands[0].getDesignSampleRate(); }

    EffectInstance<DynFilterProcessor> bands[numBands];
    EffectInstance<FFTProcessor> analyser;

private:
    void createParameters();
    /** Runs every enabled band's sections as one cascade over a stereo block when no band is
        gliding; false (the block untouched) otherwise. */
    bool runBandsTogether (juce::AudioBuffer<float>& buffer) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametricEQProcessor)
};
