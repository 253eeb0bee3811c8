// The rack's controls as a host format that converts through a parameter's range (LV2) sees
// them: the 0..100 % they declare, whatever slot parameter a control drives, while the number
// the host moves still drives that parameter across its own range.
#include "RackFixtures.h"

#include <cmath>

using namespace rack_test;

namespace
{
struct LinkCase
{
    const char* what;
    const char* units; // of the slot parameter to link to; null: leave the control on an empty slot
};
} // namespace

TEST_F (RackTest, ControlsKeepTheRangeTheyDeclaredToHostsWhateverTheyDrive)
{
    prepare();

    const LinkCase cases[] = {
        { "linked to a frequency", "Hz" },
        { "linked to a level", "dB" },
        { "linked to a percentage", "%" },
        { "on an empty slot", nullptr },
    };

    int control = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int index = BrimvaleProcessor::firstControlIndex + control;
        MidiParam* target = nullptr;

        if (c.units != nullptr)
        {
            // The first parameter of the default rack's slots with those units.
            for (int s = 0; s < 2 && target == nullptr; ++s)
                for (int i = 0; i < node (s).getNumParams() && target == nullptr; ++i)
                    if (auto* p = node (s).getControlParameter (i); p != nullptr && p->getLabel() == c.units)
                    {
                        rack->controlPoints[control]->plugIndex = s;
                        rack->linkControlToParam ((BrimvaleProcessor::Parameter) index, i);
                        target = p;
                    }
            ASSERT_NE (target, nullptr) << "no slot parameter in " << c.units;
            ASSERT_EQ (param (index).getValueObject(), target->getValueObject());
        }
        else
        {
            rack->controlPoints[control]->plugIndex = 5;
            rack->linkControlToParam ((BrimvaleProcessor::Parameter) index, 0);
        }

        // What the format reads: through the base class, as its wrapper does.
        const juce::RangedAudioParameter& host = param (index);
        EXPECT_EQ (host.getNormalisableRange().start, 0.0f);
        EXPECT_EQ (host.getNormalisableRange().end, 100.0f);

        for (float percent : { 0.0f, 10.0f, 50.0f, 90.0f, 100.0f })
        {
            SCOPED_TRACE (percent);
            param (index).setValueNotifyingHost (host.convertTo0to1 (percent));
            pump (5);
            EXPECT_NEAR (host.convertFrom0to1 (param (index).getValue()), percent, 0.2f);
            if (target != nullptr)
            {
                // The slot parameter moves across its own range by the same proportion.
                EXPECT_NEAR (target->getValue(), percent / 100.0f, 2.0e-3f);
                EXPECT_NEAR (target->getCurrentValue(), target->getValueRange().convertFrom0to1 (percent / 100.0f),
                             1.0e-3f * (target->getValueRange().end - target->getValueRange().start));
            }
        }
        ++control;
    }
}

TEST_F (RackTest, ALinkedControlSetByTheHostIsKeptByTheSavedState)
{
    prepare();
    const int index = BrimvaleProcessor::firstControlIndex + 1; // Control 2: the first slot's frequency
    param (BrimvaleProcessor::mixIndex).setValueNotifyingHost (0.37f);
    param (index).setValueNotifyingHost (0.25f);
    pump (100);
    auto* target = node (0).getControlParameter (rack->controlPoints[1]->paramIndex);
    ASSERT_NE (target, nullptr);
    const float frequency = target->getCurrentValue();

    juce::MemoryBlock saved;
    rack->getStateInformation (saved);

    EffectInstance<BrimvaleProcessor> restored;
    restored.setAsMasterProcessor (true);
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (testing_support::waitForLoads (restored));
    pump (500);

    EXPECT_NEAR (restored.getControlParameter (BrimvaleProcessor::mixIndex)->getValue(), 0.37f, 1.0e-3f);
    EXPECT_NEAR (restored.getControlParameter (index)->getValue(), 0.25f, 1.0e-3f);
    auto* restoredTarget = restored.chain().getSlot (0)->effect->getControlParameter (rack->controlPoints[1]->paramIndex);
    ASSERT_NE (restoredTarget, nullptr);
    EXPECT_NEAR (restoredTarget->getCurrentValue(), frequency, 1.0e-3f * frequency);
}
