// Damaged states handed to the built plug-in as hosts hand them over (VST3 and LV2): cut at
// every sixteenth, with hostile counts, with random bytes flipped. The rack refuses each that
// is not whole, keeps its previous state and effects, and keeps processing.
#include "HostedRack.h"
#include "support/TestPlatform.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One plug-in format under test. The name selects the format in every hosted_rack call and becomes
// the test's suffix, so it must be "VST3" or "LV2" as those calls and googletest need it; path is
// where the built bundle lies.
struct Format
{
    const char* name;
    const char* path;
};

// googletest prints the parameter through this, so a failing case shows the format's name and not
// raw bytes.
std::ostream& operator<< (std::ostream& os, const Format& f) { return os << f.name; }

/** The block with the compressed int at offset replaced by other bytes. */
juce::MemoryBlock withCount (const juce::MemoryBlock& block, size_t offset, std::initializer_list<juce::uint8> count)
{
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // The first byte of JUCE's compressed int holds the number of value bytes in its low seven
    // bits and the sign in the top one. A count of 2 is stored as 01 02, so two bytes go; a 0 is
    // the single byte 00. The offset must point at that first byte, with the whole int inside the
    // block.
    const size_t oldLength = 1 + (size_t) (bytes[offset] & 0x7f);
    juce::MemoryBlock result (bytes, offset);
    for (auto b : count)
        result.append (&b, 1);
    // The rest follows unchanged, so the result may be longer or shorter than the block: 01 02
    // replaced by five bytes makes it three bytes longer.
    result.append (bytes + offset + oldLength, block.getSize() - offset - oldLength);
    return result;
}

size_t offsetAfter (const juce::MemoryBlock& block, const char* zeroTerminatedName)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    // Searching with the terminator keeps a longer name that merely starts with this one from
    // matching.
    const auto length = std::strlen (zeroTerminatedName) + 1; // with its terminator
    const auto* end = bytes + block.getSize();
    const auto* at = std::search (bytes, end, zeroTerminatedName, zeroTerminatedName + length);
    // Gives the offset just past the first match. 0 can only mean not found, as a match ends at
    // least one byte in.
    return at == end ? 0 : (size_t) (at - bytes) + length;
}

class HostDamagedState : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        const juce::File file (GetParam().path);
        ASSERT_TRUE (file.exists()) << file.getFullPathName();
        formats.addDefaultFormats();
        description = hosted_rack::find (formats, GetParam().name, file, BRIMVALE_LV2_URI);
        ASSERT_TRUE (description.name.isNotEmpty());

        juce::String error;
        plugin = formats.createPluginInstance (description, 44100.0, block, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->setRateAndBufferSizeDetails (44100.0, block);
        plugin->prepareToPlay (44100.0, block);

        // A chain with the gain effect and the bit crusher, as the tests made it.
        juce::MemoryBlock twoEffects;
        ASSERT_TRUE (juce::File (BRIMVALE_SOURCE_DIR).getChildFile ("tests/fuzz/rack_state/corpus/two-effects").loadFileAsData (twoEffects));
        // The host's own first state carries the format's framing around the rack's bytes.
        const auto framing = stateNow();
        // Without rack bytes in the framing there would be nothing for withRackBytes to replace.
        ASSERT_TRUE (rackBytesIn (framing).getSize() > 0);
        // What is kept is the plug-in's own save after loading, not the corpus file, so later
        // saves can be compared with it byte for byte.
        previousHost = restore (withRackBytes (framing, twoEffects));
        previous = rackBytesIn (previousHost);
        auto chain = juce::ValueTree::readFromData (previous.getData(), previous.getSize()).getChildWithName ("effectsChain");
        // Proves that the corpus state was really applied; otherwise the tests would only show
        // that a default rack stays as it is.
        ASSERT_TRUE (chain.getChildWithName ("effect0")["pluginName"].toString().contains ("Gain"));
        ASSERT_TRUE (chain.getChildWithName ("effect1")["pluginName"].toString().contains ("BitCrusher"));
    }

    bool isVst3() const { return hosted_rack::isVst3 (GetParam().name); }
    juce::MemoryBlock rackBytesIn (const juce::MemoryBlock& hostState) { return hosted_rack::rackBytesIn (GetParam().name, hostState); }
    juce::MemoryBlock withRackBytes (const juce::MemoryBlock& hostState, const juce::MemoryBlock& rackBytes)
    {
        return hosted_rack::withRackBytes (GetParam().name, hostState, rackBytes);
    }

    juce::MemoryBlock stateNow()
    {
        // This local hides the fixture's block size of the same name.
        juce::MemoryBlock block;
        plugin->getStateInformation (block);
        return block;
    }

    /** Applies the state: the rack is restored whole when the call returns. */
    juce::MemoryBlock restore (const juce::MemoryBlock& state)
    {
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        return stateNow();
    }

    // Runs four blocks of a quiet sine whose phase carries on from block to block, and fails on
    // the first NaN or infinity. Silence passes.
    bool processesCleanly()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int n = 0; n < 4; ++n)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, 0.25f * std::sin (0.01f * (float) (i + n * block)));
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        return false;
        }
        return true;
    }

    // Used for creating, preparing and every buffer, so no block is longer than the size prepared
    // for.
    static constexpr int block = 256;
    testing_support::TestPlatform testPlatform;
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    // Declared after formats and testPlatform, so it is destroyed before them.
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MemoryBlock previous;     // the rack's own bytes
    juce::MemoryBlock previousHost; // the host's state around them
};

TEST_P (HostDamagedState, CutsAndHostileCountsAreRefusedWithThePreviousStateIntact)
{
    struct Case
    {
        juce::String what;
        juce::MemoryBlock bytes;
    };
    std::vector<Case> cases;
    // Multiplies before dividing: 1000 bytes give cuts of 62, 125 and so on to 937. k stops at 15
    // because 16/16 would be the whole state.
    for (int k = 1; k < 16; ++k)
        cases.push_back ({ "cut at " + juce::String (k) + "/16", juce::MemoryBlock (previous.getData(), previous.getSize() * (size_t) k / 16) });

    const auto rootCount = offsetAfter (previous, "Brimvale");
    const auto chainCount = offsetAfter (previous, "effectsChain");
    // The root's name opens the stream: eight letters and a terminator put its property count at
    // byte 9.
    ASSERT_EQ (rootCount, 9u);
    ASSERT_GT (chainCount, 0u);
    // Four value bytes, lowest first: ff ff ff 7f is 0x7fffffff.
    cases.push_back ({ "2^31-1 properties", withCount (previous, rootCount, { 0x04, 0xff, 0xff, 0xff, 0x7f }) });
    // 0x81 is the sign bit with one value byte, so 81 05 reads as -5.
    cases.push_back ({ "-5 properties", withCount (previous, rootCount, { 0x81, 0x05 }) });
    cases.push_back ({ "2^31-1 chain properties", withCount (previous, chainCount, { 0x04, 0xff, 0xff, 0xff, 0x7f }) });
    cases.push_back ({ "-1 chain properties", withCount (previous, chainCount, { 0x81, 0x01 }) });

    // The cases share one plug-in, so each also shows that the refusals before it left the rack
    // usable.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Only the rack's bytes are damaged; the format's framing around them is built anew.
        const auto handed = withRackBytes (previousHost, c.bytes);
        plugin->setStateInformation (handed.getData(), (int) handed.getSize());
        // A count believed as it stands would mean some two thousand million reads, which this
        // limit would expose.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
        EXPECT_TRUE (processesCleanly());
        // Compared after the four blocks have run, framing included.
        EXPECT_TRUE (stateNow() == previousHost);
    }
}

TEST_P (HostDamagedState, FlippedBytesNeverCrashAndARefusedStateChangesNothing)
{
    // The fixed seed repeats the same flips in each run.
    juce::Random random (20261227);
    int refused = 0;
    for (int n = 0; n < 12; ++n)
    {
        auto damaged = previous;
        auto* bytes = static_cast<juce::uint8*> (damaged.getData());
        // One, two or three flips in turn. The XOR value is 1 to 255, never 0, so each flip
        // changes its byte.
        for (int k = 0; k < 1 + n % 3; ++k)
            bytes[random.nextInt ((int) damaged.getSize())] ^= (juce::uint8) (1 + random.nextInt (255));
        SCOPED_TRACE ("flip set " + juce::String (n));

        const auto handed = withRackBytes (previousHost, damaged);
        plugin->setStateInformation (handed.getData(), (int) handed.getSize());
        EXPECT_TRUE (processesCleanly());

        // A flip inside a value can still leave a whole, readable state, which is then applied;
        // anything else leaves the previous state as it was.
        if (stateNow() == previousHost)
            ++refused;
        else
            ASSERT_TRUE (restore (previousHost) == previousHost);
    }
    // The number is reported, not asserted, since an applied state is allowed too. It also counts
    // a state that was applied but saves to the same bytes.
    std::cout << GetParam().name << ": " << refused << " of 12 flipped states left the previous state\n";
}

INSTANTIATE_TEST_SUITE_P (Formats, HostDamagedState,
                          ::testing::Values (Format { "VST3", BRIMVALE_VST3_PATH }, Format { "LV2", BRIMVALE_LV2_PATH }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
