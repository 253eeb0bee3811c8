/*
 * Drives the spectrum analyser as a host would and checks each stage of its path. Blocks passed to
 * processBlock put samples into a queue, a painted view takes them out and transforms them, and
 * the levels it shows end up in displayLevels. The fixture owns the analyser and wraps preparing
 * and processing; the tests then read its queue, window and spectrum directly. Since the queue
 * outlives a second prepare of the same size, tests that count samples must allow for what is
 * already in it.
 */
#include "dsp/FFTGraphView.h"
#include "dsp/FFTKiss.h"

#include "framework/EffectInstance.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class AnalyserTest : public ::testing::Test
{
protected:
    void prepare (double rate, int block)
    {
        // The play head is in place before prepareToPlay, so the analyser has one from its first
        // block on.
        analyser.setPlayHead (&analyser.sharedData->playHead);
        analyser.prepareToPlay (rate, block);
    }

    void process (juce::AudioBuffer<float>& b)
    {
        juce::MidiBuffer midi;
        analyser.processBlock (b, midi);
    }

    // Members are built in this order and destroyed in reverse, so the platform is there for the
    // analyser's whole life.
    testing_support::TestPlatform platform;
    EffectInstance<FFTProcessor> analyser;
};

juce::AudioBuffer<float> sine (int channels, int n, double hz, double rate, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return b;
}
} // namespace

TEST_F (AnalyserTest, ResolutionIsTheNextPowerOfTwo)
{
    EXPECT_EQ (analyser.getName(), "FFT Processor");
    EXPECT_EQ (analyser.fftSize, 2048);
    const struct
    {
        // A power of two stays as it is, anything else goes up: 1024 keeps 1024, while 1025
        // becomes 2048.
        int asked, size;
    } cases[] = { { 1000, 1024 }, { 1024, 1024 }, { 1025, 2048 }, { 4410, 8192 }, { 1, 1 } };
    for (const auto& c : cases)
    {
        analyser.setResolution (c.asked);
        EXPECT_EQ (analyser.fftSize, c.size) << c.asked;
        EXPECT_EQ (analyser.windowTable.size(), c.size);
        EXPECT_EQ (analyser.spectrum.size(), c.size);
        EXPECT_EQ (analyser.sampleQueue.getCapacity(), 2 * c.size);
    }
    analyser.setResolution (1024);
    // A periodic window of 1024 reaches exactly 1 at index 512. A symmetric one, divided by 1023,
    // would fall short by about 2.4e-6 and miss this tolerance.
    EXPECT_NEAR (analyser.windowTable[512], 1.0f, 1e-6f); // periodic Hann
    EXPECT_EQ (analyser.windowTable[0], 0.0f);

    // The sizes agree with a tenth of a second rounded up to a power of two: 4800 samples give
    // 8192, 9600 give 16384 and 19200 give 32768.
    for (auto [rate, size] : { std::pair { 44100.0, 8192 }, { 48000.0, 8192 }, { 96000.0, 16384 }, { 192000.0, 32768 } })
    {
        prepare (rate, 512);
        EXPECT_EQ (analyser.fftSize, size) << rate;
    }
}

TEST_F (AnalyserTest, QueuesChannelZeroAndLeavesTheAudio)
{
    prepare (48000.0, 512); // size 8192
    auto block = sine (2, 512, 1000.0, 48000.0);
    const auto copy = block;
    process (block);
    EXPECT_EQ (analyser.sampleQueue.getNumReady(), 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (block.getSample (1, i), copy.getSample (1, i));
    EXPECT_TRUE (analyser.hasSignal.load());

    // A block longer than the transform queues its last fftSize - 1 samples.
    prepare (48000.0, 16384); // same size: the queue keeps its contents
    // Takes out the first block's 512 samples, so the count below comes from the long block alone.
    std::vector<float> drain (512);
    analyser.sampleQueue.readFrom (drain.data(), 512);
    auto big = sine (1, 16384, 100.0, 48000.0);
    process (big);
    EXPECT_EQ (analyser.sampleQueue.getNumReady(), 8191);
    std::vector<float> read (8191);
    analyser.sampleQueue.readFrom (read.data(), 8191);
    // The oldest sample kept is number 8193 of the block, so it is the start of the long block
    // that was dropped.
    EXPECT_EQ (read[0], big.getSample (0, 16384 - 8191));
}

TEST_F (AnalyserTest, SignalThresholdAndEnabled)
{
    prepare (48000.0, 256);
    juce::AudioBuffer<float> b (2, 256);
    // Silence left, a constant right: the mean RMS is half the right channel's.
    b.clear();
    // The RMS of a constant is the constant itself: 0.000021 on one of two channels averages to
    // 0.0000105, and 0.000019 below to 0.0000095, on either side of the threshold.
    for (int i = 0; i < 256; ++i)
        b.setSample (1, i, 0.000021f);
    process (b);
    EXPECT_TRUE (analyser.hasSignal.load()); // mean just above 0.00001
    for (int i = 0; i < 256; ++i)
        b.setSample (1, i, 0.000019f);
    process (b);
    EXPECT_FALSE (analyser.hasSignal.load());

    const int queued = analyser.sampleQueue.getNumReady();
    analyser.enabledParam.getValueObject()->setValue (0.0f);
    // Far above the threshold, so an analyser that still measured while disabled would turn
    // hasSignal on.
    auto loud = sine (2, 256, 440.0, 48000.0);
    process (loud);
    EXPECT_EQ (analyser.sampleQueue.getNumReady(), queued);
    EXPECT_FALSE (analyser.hasSignal.load());
}

TEST_F (AnalyserTest, TransformFindsTheSine)
{
    analyser.setResolution (1024);
    std::vector<float> input (2048, 0.0f);
    // Exactly 64 cycles in 1024 samples, which puts the sine in the centre of bin 64.
    for (int i = 0; i < 1024; ++i)
        input[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 64.0 * i / 1024.0);
    analyser.calculateFFT (input.data(), analyser.spectrum, true);
    int best = 0;
    for (int k = 1; k <= 512; ++k)
        if (std::abs (analyser.spectrum[k]) > std::abs (analyser.spectrum[best]))
            best = k;
    EXPECT_EQ (best, 64);
    // A full-scale sine gives N/2 = 512 in its bin, and the Hann window, whose mean is 0.5, halves
    // that to 256.
    EXPECT_NEAR (std::abs (analyser.spectrum[64]), 256.0f, 1.0f); // N/4 under the Hann window
}

TEST_F (AnalyserTest, ViewPaintsTheSpectrum)
{
    prepare (48000.0, 512);
    FFTGraphView view (&analyser);
    view.setSize (400, 200);
    view.setColour (10034, juce::Colours::darkblue);
    view.resized();
    EXPECT_EQ (FFTGraphView::pointCountForWidth (300), 128);
    EXPECT_EQ (FFTGraphView::pointCountForWidth (301), 256);
    EXPECT_EQ (FFTGraphView::pointCountForWidth (641), 512);

    // Too small: nothing painted, nothing drained.
    FFTGraphView small (&analyser);
    small.setSize (40, 200);
    auto block = sine (2, 512, 1000.0, 48000.0);
    // 20 blocks are 10240 samples, more than one transform of 8192, so an unchanged count is not
    // due to a lack of data.
    for (int i = 0; i < 20; ++i)
        process (block);
    const int ready = analyser.sampleQueue.getNumReady();
    juce::Image tiny (juce::Image::ARGB, 40, 200, true);
    {
        juce::Graphics g (tiny);
        small.paintEntireComponent (g, false);
    }
    EXPECT_EQ (analyser.sampleQueue.getNumReady(), ready);

    view.level = view.maxLevel;
    view.active = true;
    juce::Image image (juce::Image::ARGB, 400, 200, true);
    for (int frame = 0; frame < 3; ++frame)
    {
        // 16 blocks of 512 make 8192 samples, one whole transform for each frame.
        for (int i = 0; i < 16; ++i)
            process (block);
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }
    EXPECT_LT (analyser.sampleQueue.getNumReady(), ready + 16 * 512);
    float most = 0.0f;
    for (int i = 0; i < analyser.displayLevels.size(); ++i)
        most = juce::jmax (most, analyser.displayLevels[i]);
    EXPECT_GT (most, 0.5f);

    // The image starts out transparent, so any alpha comes from the view. Every second pixel in
    // both directions is looked at, 20000 in all.
    int lit = 0;
    for (int y = 0; y < 200; y += 2)
        for (int x = 0; x < 400; x += 2)
            lit += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (lit, 50);
    auto file = testing_support::testOutputFolder ("dsp").getChildFile ("spectrum-view.png");
    juce::FileOutputStream out (file);
    // The picture is just for looking at; failing to open the file does not fail the test.
    if (out.openedOk())
    {
        // A JUCE file stream opens at the end of an existing file, so the old picture has to be
        // cut away before the new one is written.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
