#include "effects/space/Reverb.h"

#include "support/ReferenceOutput.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

// The reverb's sound, held against recordings of its whole output (pre-filter, reverb,
// pre-delay and mix): the defaults (the filter's LFO sweeping), a large bright wide room in odd
// blocks, a small damped narrow room in short blocks at a high rate, and a room whose size and
// damping change while it rings (the reverb glides to the new settings). The bound is on the
// level of the difference relative to the recorded output.
namespace
{
using testing_support::ReferenceOutput;
using R = ReverbProcessor;

struct Setting
{
    const char* name;
    double rate;
    int block;
    std::vector<std::pair<int, float>> values; // parameter index, value in its units
    std::vector<std::pair<int, float>> later;  // set after a third of the blocks
    double boundDb;
};

void setValue (MidiParam& p, float v)
{
    p.updateValue (p.convertTo0to1 (v), true, 0.0);
}
} // namespace

TEST (ReverbReference, OutputMatchesTheRecordingsWithinTheBound)
{
    const Setting settings[] = {
        { "reverb_defaults", 48000.0, 512, {}, {}, -60.0 },
        { "reverb_large_bright_wide", 44100.0, 333, { { R::sizeIndex, 95.0f }, { R::dampingIndex, 0.0f }, { R::widthIndex, 100.0f }, { R::preDelayIndex, 0.0f } }, {}, -60.0 },
        { "reverb_small_damped_narrow_96k", 96000.0, 64, { { R::sizeIndex, 10.0f }, { R::dampingIndex, 100.0f }, { R::widthIndex, 0.0f }, { R::preDelayIndex, 40.0f } }, {}, -60.0 },
        { "reverb_settings_gliding", 48000.0, 1024, { { R::sizeIndex, 30.0f }, { R::dampingIndex, 20.0f } }, { { R::sizeIndex, 85.0f }, { R::dampingIndex, 70.0f }, { R::widthIndex, 20.0f } }, -60.0 },
    };

    for (const auto& s : settings)
    {
        testing_support::TestPlatform platform;
        EffectInstance<ReverbProcessor> reverb;
        reverb.sharedData->setProcessingSpec (s.rate, s.block);
        reverb.sharedData->playHead.position = CustomPlayHead::initialPosition();
        reverb.setPlayHead (&reverb.sharedData->playHead);
        setValue (reverb.enabledParam, 1.0f);
        for (const auto& [index, value] : s.values)
            setValue (*reverb.param (index), value);
        reverb.prepareToPlay (s.rate, s.block);

        const int total = 65536, changeAt = total / 3;
        int position = 0;
        juce::MidiBuffer midi;
        const auto out = testing_support::renderBlocks (2, total, s.block, 0.5f, [&] (juce::AudioBuffer<float>& b) {
            if (position <= changeAt && changeAt < position + b.getNumSamples())
                for (const auto& [index, value] : s.later)
                    setValue (*reverb.param (index), value);
            position += b.getNumSamples();
            reverb.processBlock (b, midi);
        });
        ReferenceOutput::check ("effects_space", s.name, out, s.boundDb);
    }
}
