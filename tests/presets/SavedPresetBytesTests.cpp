// A preset file that a real effect saves, kept as a fixture: the bytes an effect writes for the
// same state do not change when the framework under it is rearranged. The file holds no time
// and no random identifier; it does name the product's version ("product_version", twice: in
// the file's attributes and in the state block), so a new version number rewrites the fixture.
#include "PresetFixtures.h"

#include "effects/dynamics/Compressor.h"
#include "support/SavedBytes.h"
#include "support/MessageLoop.h"

using namespace presets_test;

TEST_F (PresetTest, TheCompressorsPresetFileIsTheKeptFixtureByteForByte)
{
    // The factory builds the effect as the rack does; its controls are set in their own units.
    std::unique_ptr<juce::AudioPluginInstance> made (InternalPlugin::CreatePluginInstance (37));
    auto* comp = dynamic_cast<CompressorProcessor*> (made.get());
    ASSERT_NE (comp, nullptr);
    testing_support::pumpMessages (30);

    const std::pair<int, float> settings[] = {
        { CompressorProcessor::thresholdIndex, -24.0f },
        { CompressorProcessor::ratioIndex, 0.75f },
        { CompressorProcessor::attackIndex, 5.0f },
        { CompressorProcessor::releaseIndex, 120.0f },
        { CompressorProcessor::postGainIndex, 6.0f },
        { CompressorProcessor::stereoLinkIndex, 50.0f },
    };
    for (const auto& [index, value] : settings)
    {
        auto* p = comp->param (index);
        p->updateValue (p->convertTo0to1 (value), true, 0.0);
    }
    comp->audioNode.volumeParam->valueObject->setValue (-6.0f);
    testing_support::pumpMessages (30);

    comp->getPresetMetaData().setProperty ("name", "Fixture Glue", nullptr);
    comp->getPresetMetaData().setProperty ("pack_name", "Factory", nullptr);
    comp->saveCurrentPreset();
    const auto file = PresetFile::find ("Compressor", "Fixture Glue");
    ASSERT_TRUE (file.existsAsFile());

    juce::MemoryBlock saved;
    ASSERT_TRUE (file.loadFileAsData (saved));
    EXPECT_TRUE (testing_support::matchesFixture (saved, "presets/fixtures/Fixture Glue.fx"));

    // Saving again writes the same bytes.
    comp->saveCurrentPreset();
    juce::MemoryBlock again;
    ASSERT_TRUE (file.loadFileAsData (again));
    EXPECT_TRUE (again == saved);
}
