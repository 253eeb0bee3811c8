// The seed corpus of the fuzz targets (tests/fuzz), made from real states, files and replies:
// each seed is written to the test output's "fuzz-seeds" folder (scripts/fuzz.sh starts from
// there and from the committed corpus) and is accepted by the reader it seeds.
#include "RackFixtures.h"

#include "presets/PresetFile.h"
#include "services/JsonToJuce.h"
#include "services/StateBlockCheck.h"
#include "support/FuzzSeeds.h"

using namespace rack_test;

namespace
{
void writeSeed (const char* target, const juce::String& name, const void* data, size_t size)
{
    testing_support::writeFuzzSeed (target, name, data, size);
}
} // namespace

// Builds a rack with two effects, then derives seeds for four targets: the rack state, single
// effect states, a preset file and JSON replies. Most inputs go through their reader in the same
// test, so a format change that makes them unreadable shows up here.
TEST_F (RackTest, FuzzSeedsAreRealInputsThatTheirReadersAccept)
{
    prepare (44100.0, 256);
    for (auto [slot, name] : { std::pair<int, const char*> { 0, "Gain" }, { 1, "BitCrusher" } })
        for (auto d : rack->sharedData->knownPluginList.getTypes())
            if (d.name == name)
                chain().getSlot (slot)->loadPlugin (d, true);
    // The effects arrive asynchronously. Saving before both are in place would give a seed without
    // the content its name promises.
    ASSERT_TRUE (waitFor ([&] { return node (0).getPlugin() != nullptr && node (1).getPlugin() != nullptr; }));
    pump (100);

    juce::MemoryBlock rackState;
    rack->getStateInformation (rackState);
    juce::String error;
    EXPECT_TRUE (StateBlockCheck::readStateBlock (rackState.getData(), rackState.getSize(), error).isValid()) << error;
    writeSeed ("rack_state", "two-effects", rackState.getData(), rackState.getSize());

    // The effect target's first byte picks the effect: 0 auto filter, 1 bit crusher,
    // 2 compressor, 3 gain.
    const INTERNAL_PLUGIN_TYPE types[] = { 2, 17, 37, 40 };
    for (juce::uint8 i = 0; i < 4; ++i)
    {
        std::unique_ptr<juce::AudioPluginInstance> effect (InternalPlugin::CreatePluginInstance (types[i]));
        ASSERT_NE (effect, nullptr);
        // One selector byte comes first and the state follows. For the gain, i is 3, so the seed
        // is the byte 3 and then the state of type 40. The index is a juce::uint8 so that its
        // address yields exactly one byte.
        juce::MemoryBlock seed (&i, 1);
        juce::MemoryBlock state;
        effect->getStateInformation (state);
        // Checks the state alone, because the selector byte is not part of the tree stream.
        EXPECT_TRUE (StateBlockCheck::isWellFormedTreeStream (state.getData(), state.getSize()));
        seed.append (state.getData(), state.getSize());
        writeSeed ("effect_state", "type-" + juce::String (types[i]), seed.getData(), seed.getSize());

        if (i == 3)
        {
            // The older binary XML form of the same state.
            auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
            juce::MemoryBlock xml;
            juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), xml);
            // This form needs the same selector byte in front, or the first byte of the XML block
            // would be taken as the choice of effect.
            juce::MemoryBlock xmlSeed (&i, 1);
            xmlSeed.append (xml.getData(), xml.getSize());
            writeSeed ("effect_state", "type-40-binary-xml", xmlSeed.getData(), xmlSeed.getSize());
        }

        if (i == 1)
        {
            // The bit crusher's state doubles as the preset's payload. The child with an id gives
            // the metadata a nested level as well as plain properties.
            juce::ValueTree meta ("meta");
            meta.setProperty ("name", "Crushed", nullptr);
            meta.setProperty ("pack", "User", nullptr);
            juce::ValueTree asset ("asset");
            asset.setProperty ("id", 12, nullptr);
            meta.appendChild (asset, nullptr);
            const auto file = platform.root().getChildFile ("Crushed.fx");
            ASSERT_TRUE (PresetFile::write (file, meta, state).wasOk());
            PresetFile::Contents contents;
            EXPECT_TRUE (PresetFile::read (file, contents).wasOk());
            juce::MemoryBlock bytes;
            // The seed is taken from the file on disk, so it holds the exact bytes PresetFile
            // wrote, container included.
            file.loadFileAsData (bytes);
            writeSeed ("preset_file", "bit-crusher.fx", bytes.getData(), bytes.getSize());
        }
    }

    // Between them the replies have an object and an array at the root, mixed value types and deep
    // nesting. The first spells its accented letter as a JSON escape, which the raw literal keeps
    // intact; the last holds it as two UTF-8 bytes.
    const char* replies[] = {
        R"({"status":"ok","user":{"email":"a@b.example","name":"A \u00e9"},"packs":[{"id":1,"name":"One"},[1,2.5,"x"],true,null]})",
        R"([{"file":"clip.wav","size":1024},{"file":"other.wav","tags":["a","b"]}])",
        "{\"name\":\"Caf\xc3\xa9\",\"deep\":{\"a\":{\"b\":{\"c\":[[[1]]]}}}}",
    };
    int n = 0;
    for (const char* reply : replies)
    {
        juce::ValueTree tree ("response");
        EXPECT_TRUE (JsonToJuceReader().ReadJsonSynchronous (juce::String (juce::CharPointer_UTF8 (reply)), tree)) << reply;
        // The length leaves out the terminating zero, so the seed is just the reply's text.
        writeSeed ("json_reply", "reply-" + juce::String (++n), reply, std::strlen (reply));
    }
}
