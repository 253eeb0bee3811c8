/*
 * Checks how a node turns volume, pan and mute into one gain for the left channel and one for the
 * right, and how it moves between gains. The level tests store a rate and block size in the node's
 * shared data, then call calculateCurrentVolume and applyCurrentVolumeTo for a block. Their input
 * is constant, so an output sample shows the gain directly.
 */
#include "FrameworkFixtures.h"

#include "ui/AudioNode.h"
#include "ui/Style.h"

using namespace framework_test;

namespace
{
struct NodeLevels : public ::testing::Test
{
    // Declared before the node, so it is set up first and torn down after the node is gone.
    testing_support::TestPlatform platform;
    AudioNode node;

    void setShared (double rate, int block) { node.sharedData->setProcessingSpec (rate, block); }

    /** Runs whole blocks of constant 1 until the glide is over; returns the last block. */
    juce::AudioBuffer<float> settle (int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, 512);
        // Three blocks are 1536 samples, well past the 480 that a 10 ms glide takes at 48 kHz.
        for (int i = 0; i < 3; ++i)
        {
            // The gain is applied in place, so without a refill the blocks would multiply up.
            fill (b, 1.0f);
            node.calculateCurrentVolume();
            node.applyCurrentVolumeTo (b);
        }
        return b;
    }
};
} // namespace

TEST_F (NodeLevels, GainsFollowVolumePanAndMute)
{
    setShared (48000.0, 512);
    struct Case
    {
        const char* what;
        float volume, pan;
        bool mute, solo;
        float left, right;
    };
    const float centre = std::pow (10.0f, -3.0f / 20.0f);
    // Full pan lifts the near side to 3 - 3 / 0.99 = -0.03 dB, a gain of about 0.9965, not exactly
    // 1.
    const float near = std::pow (10.0f, (3.0f - 3.0f / 0.99f) / 20.0f);
    const Case cases[] = {
        { "centred at 0 dB", 0.0f, 0.0f, false, false, centre, centre },
        { "full left", 0.0f, -100.0f, false, false, near, 0.0f },
        { "full right", 0.0f, 100.0f, false, false, 0.0f, near },
        { "muted", 0.0f, 0.0f, true, false, 0.0f, 0.0f },
        { "solo does not act", 0.0f, 0.0f, false, true, centre, centre },
        { "-80 dB is not silence", -80.0f, 0.0f, false, false, 1.0e-4f * centre, 1.0e-4f * centre },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The node is reused, so all four values are set anew; otherwise the mute of one case
        // would silence the next.
        node.volumeParam->valueObject->setValue (c.volume);
        node.panParam->valueObject->setValue (c.pan);
        node.muteParam->valueObject->setValue (c.mute ? 1.0f : 0.0f);
        node.soloParam->valueObject->setValue (c.solo ? 1.0f : 0.0f);
        auto b = settle();
        // The tolerance shrinks with the expected gain: at -80 dB it is about 8e-9 around 7.1e-5,
        // so plain silence would fail.
        EXPECT_NEAR (b.getSample (0, 511), c.left, c.left * 1e-4f + 1e-9f);
        EXPECT_NEAR (b.getSample (1, 511), c.right, c.right * 1e-4f + 1e-9f);
    }
}

TEST_F (NodeLevels, AGainChangeGlidesAcrossBlockBoundariesInsteadOfStepping)
{
    setShared (48000.0, 128);
    // The glide has to start from a settled gain, or the expected line below would begin
    // elsewhere.
    settle();
    node.volumeParam->valueObject->setValue (-20.0f);

    const float centre = std::pow (10.0f, -3.0f / 20.0f);
    const float target = 0.1f * centre;
    std::vector<float> out;
    for (int blockIndex = 0; blockIndex < 6; ++blockIndex)
    {
        juce::AudioBuffer<float> b (2, 128);
        fill (b, 1.0f);
        // Called again with nothing changed in the middle of a glide; it must carry on and not
        // restart, or the line would bend at sample 128.
        node.calculateCurrentVolume();
        node.applyCurrentVolumeTo (b);
        for (int k = 0; k < 128; ++k)
            out.push_back (b.getSample (0, k));
    }
    // 10 ms at 48 kHz: 480 samples from the old gain to the new one, straight through the
    // block boundaries at 128, 256 and 384, then steady.
    for (int k = 0; k < 480; ++k)
    {
        // The first sample has already moved one step, so sample 239 is halfway and sample 479
        // lands on the target.
        const float expected = centre + (target - centre) * (float) (k + 1) / 480.0f;
        ASSERT_NEAR (out[(size_t) k], expected, 1e-4) << "sample " << k;
    }
    EXPECT_NEAR (out[500], target, 1e-6);
    EXPECT_NEAR (out.back(), target, 1e-6);
}

TEST_F (NodeLevels, ParametersAndDefaults)
{
    EXPECT_EQ (node.volumeParam->getName (10), "Volume");
    EXPECT_EQ (node.panParam->getName (10), "Pan");
    EXPECT_EQ (node.soloParam->getName (10), "S");
    EXPECT_EQ (node.muteParam->getName (10), "Mute");
    EXPECT_EQ (node.muteParam->midiMode, 1);
    EXPECT_EQ (node.soloParam->midiMode, 1);
    EXPECT_EQ (node.volumeParam->getLabel(), "dB");
    EXPECT_EQ (node.panParam->getLabel(), "%");
    EXPECT_EQ (node.volumeParam->getNormalisableRange().skew, 4.0f);
    EXPECT_EQ (valueOf (*node.volumeParam), 0.0f);

    // A host's reset to default returns Volume to 0 dB and Pan to the centre.
    EXPECT_NEAR (node.volumeParam->getNormalisableRange().convertFrom0to1 (node.volumeParam->getDefaultValue()), 0.0f, 1e-3);
    EXPECT_NEAR (node.panParam->getDefaultValue(), 0.5f, 1e-6);

    for (auto* levels : { &node.inputRms, &node.inputPeak, &node.outputRms, &node.outputPeak })
        EXPECT_EQ (levels->size(), 2);
    EXPECT_EQ (node.nodeBuffer.getNumChannels(), 2);
    EXPECT_EQ (node.nodeBuffer.getNumSamples(), 512);

    // Compared with the fixture's node and not with a fixed number, since nodes built earlier also
    // count.
    AudioNode second;
    EXPECT_EQ (second.nodeIndex, node.nodeIndex + 1);
    EXPECT_NE (StyleSheet::getDefault(), nullptr);
}

TEST_F (NodeLevels, NothingHappensBeforeARateIsKnownAndFurtherChannelsPass)
{
    setShared (0.0, 512);
    juce::AudioBuffer<float> b (2, 64);
    fill (b, 0.7f);
    node.calculateCurrentVolume();
    node.applyCurrentVolumeTo (b);
    // With a rate of 0 the block passes untouched; the centre gain would have made it about 0.5.
    EXPECT_EQ (b.getSample (0, 3), 0.7f);

    setShared (48000.0, 1024);
    juce::AudioBuffer<float> wide (3, 512);
    fill (wide, 1.0f);
    node.calculateCurrentVolume();
    node.applyCurrentVolumeTo (wide);
    // Only the first two channels get a gain, so the third stays exactly 1.
    EXPECT_EQ (wide.getSample (2, 300), 1.0f);
    EXPECT_GE (node.nodeBuffer.getNumSamples(), 1024); // grown to the shared block size
}
