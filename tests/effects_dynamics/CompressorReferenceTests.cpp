#include "effects/dynamics/Compressor.h"
#include "services/CustomPlayHead.h"

#include "support/ReferenceOutput.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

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
    std::vector<std::pair<int, float>> values; // parameter index, value in its units
    double boundDb;
};
} // namespace

TEST (CompressorReference, OutputMatchesTheRecordingsWithinTheBound)
{
    using P = CompressorProcessor;
    const Setting settings[] = {
        { "compressor_defaults", {}, -60.0 },
        { "compressor_long_window_lookahead_autorelease",
          { { P::thresholdIndex, -30.0f }, { P::ratioIndex, 0.8f }, { P::attackIndex, 5.0f }, { P::releaseIndex, 100.0f }, { P::kneeIndex, 0.0f }, { P::windowIndex, 1000.0f }, { P::lookaheadIndex, 3.0f }, { P::autoReleaseIndex, 1.0f }, { P::stereoLinkIndex, 50.0f } },
          -60.0 },
        { "compressor_peak_feedback_knee_detector_eq",
          { { P::thresholdIndex, -20.0f }, { P::usePeakIndex, 1.0f }, { P::feedbackIndex, 1.0f }, { P::preGainIndex, 6.0f }, { P::kneeIndex, 1.0f }, { P::detectorFreqIndex, 200.0f }, { P::releaseIndex, 40.0f } },
          -60.0 },
    };

    for (const auto& s : settings)
    {
        testing_support::TestPlatform platform;
        CustomPlayHead playHead;
        auto comp = std::make_unique<EffectInstance<CompressorProcessor>>();
        comp->setPlayHead (&playHead);
        for (const auto& [index, value] : s.values)
        {
            auto* p = comp->param (index);
            p->updateValue (p->convertTo0to1 (value), true, 0.0);
        }
        testing_support::pumpMessages (30);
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

// The block gain computer the audio path uses against the exact one, in every mode, with and
// without a knee, over levels from silence to above full scale (and values that are no level).
TEST (CompressorReference, BlockGainsMatchTheGainComputer)
{
    std::vector<float> levels { 0.0f, -1.0f, 1.0e-12f, 1.0e-10f, 2.0e-10f, std::nanf (""), 30.0f, 1.0e30f };
    for (float db = -120.0f; db <= 12.0f; db += 0.37f)
        levels.push_back (std::pow (10.0f, db / 20.0f));

    for (int mode = 0; mode < 5; ++mode)
        for (float knee : { 0.0f, 0.3f, 1.0f })
            for (float threshold : { -15.0f, -40.0f })
            {
                CompressorDsp dsp;
                dsp.compressorMode = mode;
                dsp.kneeAmount = knee;
                dsp.thresholdDb = threshold;
                dsp.ratioValue = 0.75f;
                auto gains = levels;
                dsp.gainsFor (gains.data(), (int) gains.size());
                for (size_t i = 0; i < levels.size(); ++i)
                {
                    const float r = dsp.getGainTargetFor (levels[i]);
                    const float exact = r < 100.0f ? std::pow (10.0f, -r / 20.0f) : 0.0f;
                    if (exact == 0.0f || gains[i] == 0.0f)
                        EXPECT_EQ (gains[i], exact) << "mode " << mode << " knee " << knee << " level " << levels[i];
                    else
                        EXPECT_NEAR (20.0f * std::log10 (gains[i] / exact), 0.0f, 1.0e-4f)
                            << "mode " << mode << " knee " << knee << " level " << levels[i];
                }
            }
}

// While playing, the history takes one value every fs / historyRate samples, counted across
// blocks of any length.
TEST (CompressorReference, HistoryKeepsItsCadenceAcrossBlocks)
{
    for (int block : { 1, 100, 239, 240, 241, 512 })
    {
        CompressorDsp dsp;
        dsp.playing = true;
        dsp.prepare (48000.0, block);
        const int before = dsp.inputHistory[0].getNumReady();
        juce::AudioBuffer<float> buffer (2, block);
        int total = 0;
        while (total + block <= 2400)
        {
            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            dsp.processDsp (buffer);
            total += block;
        }
        // Values at samples 239, 479, ...: one per 240 samples (48000 / 200).
        EXPECT_EQ (dsp.inputHistory[0].getNumReady() - before, total / 240) << "block " << block;
        EXPECT_EQ (dsp.gainHistory[1].getNumReady() - before, total / 240) << "block " << block;
    }
}
