#include "effects/dynamics/Compressor.h"
#include "shell/CustomPlayHead.h"

#include "support/ReferenceOutput.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

// The compressor's sound, held against recordings of its output through the whole processor
// (detector equaliser included) on noise whose level rises and falls across the threshold: at
// the defaults; with a long RMS window, lookahead, automatic release and half stereo link and
// no knee; and in peak mode with feedback, pre gain, a full knee and the detector equaliser
// moved to 200 Hz. The bound is on the level of the difference relative to the recording.
namespace
{
using testing_support::ReferenceOutput;

struct Setting
{
    const char* name;
    std::vector<std::pair<int, float>> values;   // parameter index, value in its units
    double boundDb;
};
} // namespace

TEST (CompressorReference, OutputMatchesTheRecordingsWithinTheBound)
{
    using P = CompressorProcessor;
    const Setting settings[] = {
        { "compressor_defaults", {}, -60.0 },
        { "compressor_long_window_lookahead_autorelease",
          { { P::thresholdIndex, -30.0f }, { P::ratioIndex, 0.8f }, { P::attackIndex, 5.0f }, { P::releaseIndex, 100.0f },
            { P::kneeIndex, 0.0f }, { P::windowIndex, 1000.0f }, { P::lookaheadIndex, 3.0f }, { P::autoReleaseIndex, 1.0f },
            { P::stereoLinkIndex, 50.0f } }, -60.0 },
        { "compressor_peak_feedback_knee_detector_eq",
          { { P::thresholdIndex, -20.0f }, { P::usePeakIndex, 1.0f }, { P::feedbackIndex, 1.0f }, { P::preGainIndex, 6.0f },
            { P::kneeIndex, 1.0f }, { P::detectorFreqIndex, 200.0f }, { P::releaseIndex, 40.0f } }, -60.0 },
    };

    for (const auto& s : settings)
    {
        testing_support::TestPlatform platform;
        CustomPlayHead playHead;
        auto comp = std::make_unique<CompressorProcessor>();
        comp->setPlayHead (&playHead);
        for (const auto& [index, value] : s.values)
        {
            auto* p = comp->param (index);
            p->updateValue (p->convertTo0to1 (value), true, 0.0);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        comp->prepareToPlay (48000.0, 512);

        juce::MidiBuffer midi;
        int position = 0;
        const auto out = testing_support::renderBlocks (2, 65536, 512, 1.0f, [&] (juce::AudioBuffer<float>& b) {
            // A level that swings between about -40 and -3 dB a few times a second.
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const float env = 0.01f + 0.7f * (0.5f + 0.5f * std::sin (0.0007f * (float) (position + i)));
                for (int c = 0; c < b.getNumChannels(); ++c)
                    b.setSample (c, i, b.getSample (c, i) * env);
            }
            position += b.getNumSamples();
            comp->processBlock (b, midi);
        });
        ReferenceOutput::check ("effects_dynamics", s.name, out, s.boundDb);
    }
}
