/*
 * Checks the catalogue of built-in effects and the play head's position answers. The catalogue is
 * read two ways: as the plugin list that AddNativePlugs fills, and as the NativePlugins::entries()
 * table behind fixed names and type numbers. The play head tests read a fresh head's defaults,
 * then change its stored position and read it back through getPosition().
 */
#include "services/CustomPlayHead.h"
#include "shell/NativePlugins.h"

#include <gtest/gtest.h>

TEST (Catalogue, FillsAFreshListWithTwentyEntriesOnceOnly)
{
    juce::KnownPluginList list;
    AddNativePlugs (&list);
    EXPECT_EQ (list.getNumTypes(), 20);
    // A second call on a filled list must leave the count at 20: no entry is added twice.
    AddNativePlugs (&list);
    EXPECT_EQ (list.getNumTypes(), 20);

    for (const auto& d : list.getTypes())
    {
        SCOPED_TRACE (d.name.toStdString());
        EXPECT_EQ (d.pluginFormatName, "custom");
        EXPECT_EQ (d.category, "Native");
        EXPECT_EQ (d.manufacturerName, "Kestrivane Software");
        EXPECT_TRUE (d.version.isEmpty());
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
        EXPECT_FALSE (d.isInstrument);
        EXPECT_EQ (d.deprecatedUid, 0);
        // One string serves as name, descriptive name and identifier, so renaming an entry changes
        // its identifier too.
        EXPECT_EQ (d.name, d.descriptiveName);
        EXPECT_EQ (d.name, d.fileOrIdentifier);
    }
}

TEST (Catalogue, EntriesKeepTheirOrderNamesAndTypes)
{
    // Compared index by index, so a moved row fails as a renamed one does. The number is the
    // entry's type.
    const std::vector<std::pair<juce::String, int>> expected {
        { "AutoFilter", 2 },
        { "MultiBand EQ", 5 },
        { "Compressor", 37 },
        { "Reverb", 10 },
        { "Flanger", 8 },
        { "Tremolo", 34 },
        { "Vibrato", 35 },
        { "VaveVidod", 36 },
        { "BitCrusher", 17 },
        { "Chorus", 15 },
        { "Limiter", 16 },
        { "Delay", 4 },
        { "DezEri", 20 },
        { "Glitch Machine", 11 },
        { "RingMod", 32 },
        { "Overdrive 5", 18 },
        { "Gain", 40 },
        { "Graphic Equalizer", 39 },
        { "Zozorid", 38 },
        { "Stutter", 49 },
    };
    const auto& entries = NativePlugins::entries();
    // Stops here on a size mismatch, since the loop indexes entries by the expected table's
    // length.
    ASSERT_EQ (entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (juce::String (entries[i].name), expected[i].first);
        EXPECT_EQ (entries[i].type, expected[i].second);
    }

    // One name with a digit, not a version of "Overdrive".
    juce::KnownPluginList list;
    AddNativePlugs (&list);
    int found = 0;
    // In the list the type number appears as uniqueId: type 18 in the table above is found here as
    // 18.
    for (const auto& d : list.getTypes())
        if (d.uniqueId == 18)
        {
            ++found;
            EXPECT_EQ (d.name, "Overdrive 5");
        }
    // Without this count the name check would pass unnoticed if no entry had the id 18.
    EXPECT_EQ (found, 1);
}

TEST (SharedPlayHead, StartsAt120Bpm44Playing)
{
    CustomPlayHead head;
    auto pos = head.getPosition();
    // The position is optional, and the lines below dereference it, so an empty one must end the
    // test here.
    ASSERT_TRUE (pos.hasValue());
    EXPECT_EQ (*pos->getBpm(), 120.0);
    ASSERT_TRUE (pos->getTimeSignature().hasValue());
    EXPECT_EQ (pos->getTimeSignature()->numerator, 4);
    EXPECT_EQ (pos->getTimeSignature()->denominator, 4);
    EXPECT_EQ (*pos->getPpqPosition(), 0.0);
    EXPECT_EQ (*pos->getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_TRUE (pos->getIsPlaying());
    ASSERT_TRUE (pos->getFrameRate().hasValue());
    EXPECT_EQ (pos->getFrameRate()->getBaseRate(), 30);
    EXPECT_FALSE (pos->getFrameRate()->isDrop());
    // Sample time, seconds and loop points start unset, which differs from being zero.
    EXPECT_FALSE (pos->getTimeInSamples().hasValue());
    EXPECT_FALSE (pos->getTimeInSeconds().hasValue());
    EXPECT_FALSE (pos->getLoopPoints().hasValue());
}

TEST (SharedPlayHead, AnswersWithTheStoredFieldsOnly)
{
    CustomPlayHead head;
    // Clearing the tempo must give an empty answer, not a fallback to the 120 bpm the head starts
    // with.
    head.position.setBpm (juce::nullopt);
    head.position.setTimeInSamples (1234);
    auto pos = head.getPosition();
    EXPECT_FALSE (pos->getBpm().hasValue());
    EXPECT_EQ (*pos->getTimeInSamples(), 1234);
}
