#include "effects/filters/AutoFilter.h"

#include "support/ReferenceOutput.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

// The auto filter's sound, held against recordings of its output: defaults (the LFO sweeping,
// so the design glides every block), a resonant high pass with the LFO at full depth and a
// fast rate in short blocks, and a low pass near the bottom of the range at 192 kHz (where the
// section's precision matters most). The bound is on the level of the difference relative to
// the recorded output.
namespace
{
using testing_support::ReferenceOutput;

struct Setting
{
    const char* name;
    double rate;
    int block;
    int type;
    std::vector<std::pair<int, float>> normalised; // parameter index, normalised value
    double boundDb;
};

void setNormalised (AutoFilterProcessor& f, int index, float v)
{
    f.getControlParameter (index)->updateValue (v, true, 0.0);
}
} // namespace

TEST (AutoFilterReference, OutputMatchesTheRecordingsWithinTheBound)
{
    const Setting settings[] = {
        { "autofilter_defaults", 48000.0, 512, 1, {}, -60.0 },
        { "autofilter_highpass_resonant_fast_lfo", 48000.0, 256, 2, { { 3, 1.0f }, { 4, 0.8f }, { 5, 1.0f } }, -60.0 },
        { "autofilter_lowpass_30hz_192k", 192000.0, 512, 1, { { 2, 0.01f }, { 3, 0.7f } }, -60.0 },
    };

    for (const auto& s : settings)
    {
        testing_support::TestPlatform platform;
        EffectInstance<AutoFilterProcessor> filter;
        filter.sharedData->setProcessingSpec (s.rate, s.block);
        filter.sharedData->playHead.position = CustomPlayHead::initialPosition();
        filter.setPlayHead (&filter.sharedData->playHead);
        if (s.type != 1)
            filter.createFilter (s.type);
        for (const auto& [index, value] : s.normalised)
            setNormalised (filter, index, value);
        filter.prepareToPlay (s.rate, s.block);

        juce::MidiBuffer midi;
        const auto out = testing_support::renderBlocks (2, 65536, s.block, 0.5f, [&] (juce::AudioBuffer<float>& b) {
            filter.processBlock (b, midi);
        });
        ReferenceOutput::check ("effects_filters", s.name, out, s.boundDb);
    }
}
