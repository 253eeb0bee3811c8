// A preset loaded into the rack from its own editor, as the host that holds the rack sees it:
// hosts learn a parameter's value when it is made and from the changes the plug-in reports
// afterwards (JUCE's wrappers listen to the processor for them). A preset that puts another
// effect into slot 0 moves the controls onto that effect's parameters: once it has been
// applied, the host must hold every value the rack holds.
#include "RackStates.h"
#include "support/LoadSaveWait.h"
#include "support/TestPlatform.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <map>

namespace
{
/** What a host holds of a processor's parameters: what it read when it attached, then each
    change the processor reported (from whichever thread it reported it). */
class HostView : public juce::AudioProcessorListener
{
public:
    explicit HostView (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            held[parameter->getParameterIndex()] = parameter->getValue();
        processor.addListener (this);
    }

    ~HostView() override { processor.removeListener (this); }

    float valueOf (int index) const
    {
        const juce::ScopedLock sl (lock);
        return held.at (index);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const juce::ScopedLock sl (lock);
        held[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

private:
    juce::AudioProcessor& processor;
    juce::CriticalSection lock;
    std::map<int, float> held;
};

class PresetLoad : public ::testing::TestWithParam<std::string>
{
protected:
    testing_support::TestPlatform testPlatform;
};

TEST_P (PresetLoad, TheHostHoldsEveryValueOfTheRackOnceAPresetWithAnotherEffectIsApplied)
{
    const auto made = rack_states::makeState (GetParam(), 0.3f);
    ASSERT_GT (made.bytes.getSize(), 0u) << "the rack could not load " << GetParam();

    EffectInstance<BrimvaleProcessor> rack;
    rack.setAsMasterProcessor (true);
    rack.setStateRequested (true); // no default preset of its own meanwhile
    rack.prepareToPlay (48000.0, 1024);
    ASSERT_TRUE (testing_support::waitForEveryLoadSave());
    HostView host (rack);

    // The road of a preset chosen in the rack's editor: applied on the load-save thread, the
    // slots then rebuilt on the message thread and the controls linked to their parameters.
    rack.setStateFromData (made.bytes.getData(), (int) made.bytes.getSize(), false);
    auto& slot = *rack.chain().getSlot (0);
    auto firstTarget = [&]() -> MidiParam* {
        auto* plugin = slot.effect->getPlugin();
        return plugin != nullptr && plugin->getName() == juce::String (GetParam())
                   ? slot.effect->getControlParameter (rack.controlPoints[0]->paramIndex)
                   : nullptr;
    };
    ASSERT_TRUE (testing_support::waitFor ([&] {
        const auto* target = firstTarget();
        return target != nullptr && rack.getControlParameter (BrimvaleProcessor::firstControlIndex)->valueObject == target->valueObject;
    })) << "the preset's effect never drove control 1";
    ASSERT_TRUE (testing_support::waitForEveryLoadSave());

    for (int i = 0; i < BrimvaleProcessor::numParameters; ++i)
    {
        auto* p = rack.getControlParameter (i);
        EXPECT_NEAR (host.valueOf (p->getParameterIndex()), p->getValue(), 1.0e-4f) << p->getName (64);
    }
}

INSTANTIATE_TEST_SUITE_P (Effects, PresetLoad, ::testing::Values ("Compressor", "Delay", "Chorus"),
                          [] (const auto& info) { return juce::String (info.param).retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").toStdString(); });
} // namespace
