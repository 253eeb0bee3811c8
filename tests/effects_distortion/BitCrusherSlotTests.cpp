// The rack asks for "BitCrusher" in its second slot: the catalogue entry of that name reaches
// the effect factory by its type number and the slot runs a bit crusher.
#include "effects/distortion/BitCrusher.h"
#include "shell/EffectHost.h"
#include "shell/NativePlugins.h"
#include "shell/PluginEffects.h"

#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

TEST (BitCrusherSlot, TheCatalogueEntryBitCrusherRunsInSlotOne)
{
    testing_support::TestPlatform platform;
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setProcessingSpec (48000.0, 256);

    juce::PluginDescription description;
    for (auto& e : NativePlugins::entries())
        if (juce::String (e.name) == "BitCrusher")
            description = NativePlugins::describe (e);
    ASSERT_EQ (description.uniqueId, BitCrusherProcessor::typeNumber);

    {
        EffectsHost host;
        while (host.getNumSlots() < 4) // the rack's four slots
            host.addEffect();
        auto& slot = *host.getSlot (1);
        slot.loadPlugin (description, true);
        testing_support::pumpMessages (50);

        ASSERT_NE (slot.effect, nullptr);
        auto* crusher = dynamic_cast<BitCrusherProcessor*> (slot.effect->getPlugin());
        ASSERT_NE (crusher, nullptr);
        EXPECT_TRUE (slot.effect->isNativeEffect());
        EXPECT_EQ (crusher->getSampleRate(), 48000.0);
        EXPECT_NE (crusher->getPlayHead(), nullptr);
        EXPECT_EQ (crusher->filter.getPlayHead(), crusher->getPlayHead()) << "the noise filter runs too";

        // A fresh crusher at 2 bits: 0.3 becomes 0.25 (and the noise follows the signal).
        crusher->param (BitCrusherProcessor::noiseIndex)->getValueObject()->setValue (-100.0f);
        crusher->param (BitCrusherProcessor::spreadIndex)->getValueObject()->setValue (100.0f);
        juce::AudioBuffer<float> block (2, 256);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.3f, 256);
        juce::MidiBuffer midi;
        crusher->processBlock (block, midi);
        EXPECT_FLOAT_EQ (block.getSample (0, 100), 0.25f);
        EXPECT_FLOAT_EQ (block.getSample (1, 255), 0.25f);
    }
    testing_support::pumpMessages (30);
}
