/*
 * Pins down shared constants that other code relies on: folder locations, the mappings of
 * parameter ranges, file extensions and the product version. The folder tests use the fixture's
 * test platform, because the folders are resolved against whichever platform is installed. The
 * range and constant tests need no fixture and compare with fixed numbers, so a changed formula or
 * list shows up here.
 */
#include "ServicesFixture.h"

TEST_F (ServicesTest, FoldersLieInsideTheRootsAndAreNotCreated)
{
    auto user = platform.userApplicationSupport().getChildFile ("Kestrivane Software");
    auto system = platform.systemApplicationSupport().getChildFile ("Kestrivane Software");

    struct Case
    {
        // A reference, so the shared constant itself is asked for its path.
        const FolderConstant& folder;
        juce::File expected;
    };
    const Case cases[] = {
        { sysAppDir, system },
        { factoryPresetDir, system.getChildFile ("Presets") },
        { appDir, user },
        { downloadDirectory, user.getChildFile ("Downloads") },
        { mediaDirectory, user.getChildFile ("Downloads/API/Media") },
        { settingsDir, user.getChildFile ("Settings") },
        { layoutsDir, user.getChildFile ("Layouts") },
        { mapsDir, user.getChildFile ("Midi Maps") },
        { testsDir, user.getChildFile ("Tests") },
        { updateDir, user.getChildFile ("Updates") },
        { libraryDir, user.getChildFile ("Library") },
        { presetDir, user.getChildFile ("Presets") },
        { sampleBanksDir, user.getChildFile ("SampleBanks") },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.expected.getFullPathName());
        EXPECT_EQ (c.folder.get(), c.expected);
        // Asking for a path must not create the folder; the same is checked for the user root
        // after the loop.
        EXPECT_FALSE (c.folder.exists());
    }
    EXPECT_FALSE (user.exists());
    // Opening a file for reading in a missing folder has to fail without creating anything.
    EXPECT_TRUE (juce::FileInputStream (mapsDir.getChildFile ("Compressor")).failedToOpen());
}

// The path is looked up at each get(). While the inner platform lives, appDir lies under its root;
// once it is destroyed, the outer path is back.
TEST_F (ServicesTest, FoldersFollowTheInstalledPlatform)
{
    auto outer = appDir.get();
    {
        testing_support::TestPlatform inner;
        EXPECT_TRUE (appDir.isAChildOf (inner.root()));
    }
    EXPECT_EQ (appDir.get(), outer);
}

TEST (SharedRanges, ButtonRangeSnapsToZeroOrOne)
{
    // The switch point is 0.5 itself: 0.4999 gives 0 and 0.5 gives 1. NaN gives 0, and is tried on
    // the function alone, not through the range.
    const std::pair<float, float> cases[] = { { 0.4999f, 0.0f }, { 0.5f, 1.0f }, { 0.73f, 1.0f }, { 0.0f, 0.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f } };
    for (auto [in, out] : cases)
    {
        EXPECT_EQ (buttonSnap (0, 1, in), out) << in;
        if (! std::isnan (in))
        {
            EXPECT_EQ (buttonRange.snapToLegalValue (in), out) << in;
        }
    }
    // Converting from the normalised value does not snap, so 0.25 stays 0.25.
    EXPECT_EQ (buttonRange.convertFrom0to1 (0.25f), 0.25f);
}

TEST (SharedRanges, SpectrumRange)
{
    EXPECT_NEAR (AudioSpectrumRange.convertFrom0to1 (0.0f), 39.98f, 1e-3);
    EXPECT_NEAR (AudioSpectrumRange.convertFrom0to1 (0.5f), 651.8f, 0.1);
    EXPECT_NEAR (AudioSpectrumRange.convertFrom0to1 (1.0f), 20000.0f, 1e-2);
    // Frequencies at or below the range's start of 39.98 Hz map to 0 rather than to a negative
    // position.
    for (float hz : { 20.0f, 30.0f, 39.98f })
        EXPECT_NEAR (AudioSpectrumRange.convertTo0to1 (hz), 0.0f, 1e-5) << hz;
    EXPECT_NEAR (AudioSpectrumRange.convertTo0to1 (651.82f), 0.5f, 1e-4);
    EXPECT_NEAR (AudioSpectrumRange.convertTo0to1 (20000.0f), 1.0f, 1e-6);
    // With both ends at 0 the result is 0, not NaN or infinity.
    EXPECT_EQ (convertSpectrumNormalized (0, 0, 10.0f), 0.0f);
}

// The mel range's two mappings are each other's inverse, so that a frequency written through
// the range (by a host reading the normalised value back, say) does not drift.
TEST (SharedRanges, MelRangeRoundTripsWithoutDrift)
{
    // The figures fit even spacing on the mel scale, 2595 * log10 (1 + hz / 700): 20 Hz is about
    // 31.7 mel and 20000 Hz about 3816.9, so the midpoint of 1924.3 mel is 3160.6 Hz.
    EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (0.0f), 20.0f, 1e-3);
    EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (0.25f), 967.2f, 0.1);
    EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (0.5f), 3160.6f, 0.1);
    EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (1.0f), 20000.0f, 0.5);
    EXPECT_NEAR (AudioSpectrumMel.convertTo0to1 (20.0f), 0.0f, 1e-5);
    EXPECT_NEAR (AudioSpectrumMel.convertTo0to1 (20000.0f), 1.0f, 1e-5);

    for (float hz : { 20.0f, 100.0f, 1000.0f, 5000.0f, 19999.0f })
    {
        auto back = AudioSpectrumMel.convertFrom0to1 (AudioSpectrumMel.convertTo0to1 (hz));
        // The tolerance grows with the frequency: 0.002 Hz at 20 Hz, 0.5 Hz at 5000 Hz.
        EXPECT_NEAR (back, hz, hz * 1e-4) << hz;
    }
}

TEST (SharedConstants, ExtensionListsAndProduct)
{
    // The arrays are compared in order, so moving an extension fails just as removing one does.
    EXPECT_EQ (audio_exts, (juce::StringArray { ".wav", ".aif", ".aiff", ".flac", ".mp3" }));
    EXPECT_EQ (image_exts, (juce::StringArray { ".jpg", ".jpeg", ".png" }));
    EXPECT_EQ (PLUGIN_FORMAT_INTERNAL, "Kestrivane");
    EXPECT_EQ (productVersionText(), "8.28");
}
