// A rack state block kept as a fixture: the bytes the rack writes for the same chain and
// control points do not change when the framework under it is rearranged.
#include "RackFixtures.h"

#include "support/SavedBytes.h"

using namespace rack_test;

TEST_F (RackTest, TheStateBlockOfAFixedRackIsTheKeptFixtureByteForByte)
{
    // Catalogue effects in slots 1 and 3, changed control points and parameter looks.
    auto describe = [this] (const juce::String& name) {
        for (const auto& d : rack->sharedData->knownPluginList.getTypes())
            if (d.name == name)
                return d;
        return juce::PluginDescription();
    };
    auto gain = describe ("Gain");
    auto compressor = describe ("Compressor");
    ASSERT_TRUE (gain.name.isNotEmpty());
    ASSERT_TRUE (compressor.name.isNotEmpty());
    for (int s : { 1, 3 })
        node (s).setLiveMode (false);
    chain().getSlot (1)->loadPlugin (gain, true);
    chain().getSlot (3)->loadPlugin (compressor, true);
    ASSERT_TRUE (waitFor ([&] { return node (1).getPlugin() != nullptr && node (3).getPlugin() != nullptr; }));
    pump (50);

    auto* gainEffect = dynamic_cast<InternalPlugin*> (node (1).getPlugin());
    ASSERT_NE (gainEffect, nullptr);
    gainEffect->getControlParameter (0)->updateValue (0.25f, true, 0.0);
    rack->controlPoints[2]->start_x = 0.75f;
    rack->controlPoints[6]->start_x = 0.25f;
    rack->controlPoints[6]->invert = true;
    param (11).valueObject->colour = juce::Colour (0xff00ff00);
    pump (50);

    juce::MemoryBlock block;
    rack->getStateInformation (block);
    EXPECT_TRUE (testing_support::matchesFixture (block, "rack/fixtures/rack-state.bin"));

    // Written again, the block is the same.
    juce::MemoryBlock again;
    rack->getStateInformation (again);
    EXPECT_TRUE (again == block);
}
