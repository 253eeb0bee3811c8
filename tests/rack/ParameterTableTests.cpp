// The rack's 14 host parameters, its slots and control points as the constructor leaves them.
#include "RackFixtures.h"

#include <cmath>

using namespace rack_test;

namespace
{
// One expected row per host parameter. The test uses index both as the position in getParameters()
// and as the number given to getControlParameter(), and expects id to be the parameter's ID and
// its name alike.
struct ParameterRow
{
    int index;
    const char* id;
    const char* units;  // null for a control: it shows those of the slot parameter it drives,
    float min, max;     // with that parameter's value and default, on its own declared range
    float initial;      // in the parameter's units
    float defaultValue; // normalised
};

// Rows with null units are checked only for id, name and range; their last two numbers are never
// read, because the linked slot parameter supplies the expected value and default. X and Y start
// at 0 although their default is 0.5, so initial cannot be derived from defaultValue.
const ParameterRow rows[] = {
    { 0, "Input Gain", "dB", -120.0f, 6.0f, 0.0f, 0.5f },
    { 1, "Mix", "%", 0.0f, 100.0f, 100.0f, 1.0f },
    { 2, "Engage", "", 0.0f, 1.0f, 0.0f, 0.0f },
    { 3, "X", "%", 0.0f, 100.0f, 0.0f, 0.5f },
    { 4, "Y", "%", 0.0f, 100.0f, 0.0f, 0.5f },
    { 5, "Control 1", nullptr, 0.0f, 100.0f, 0.0f, 0.0f },
    { 6, "Control 2", nullptr, 0.0f, 100.0f, 0.0f, 0.0f },
    { 7, "Control 3", nullptr, 0.0f, 100.0f, 0.0f, 0.0f },
    { 8, "Control 4", nullptr, 0.0f, 100.0f, 0.0f, 0.0f },
    { 9, "Control 5", nullptr, 0.0f, 100.0f, 0.0f, 0.0f },
    { 10, "Control 6", nullptr, 0.0f, 100.0f, 0.0f, 0.0f },
    { 11, "Control 7", nullptr, 0.0f, 100.0f, 0.0f, 0.0f },
    { 12, "Control 8", nullptr, 0.0f, 100.0f, 0.0f, 0.0f },
    { 13, "Rec Auto", "", 0.0f, 1.0f, 0.0f, 0.0f },
};
} // namespace

TEST_F (RackTest, HostSeesFourteenParametersWithStableIdsRangesValuesAndDefaults)
{
    // As constructed, with no message delivered yet: hosts read every parameter as soon as
    // they have made the rack, its controls already linked to their points' slot parameters.
    rack.reset();
    rack = std::make_unique<EffectInstance<BrimvaleProcessor>>();
    auto& hostParams = rack->getParameters();
    ASSERT_EQ (hostParams.size(), 14);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        // The cast gives null for a parameter that is not a MidiParam, and the lines below
        // dereference p, so the check after it has to end the test.
        auto* p = dynamic_cast<MidiParam*> (hostParams[row.index]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p, rack->getControlParameter (row.index));
        EXPECT_EQ (p->getParameterID(), juce::String (row.id));
        EXPECT_EQ (p->getName (64), juce::String (row.id));
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, row.min);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, row.max);
        if (row.units == nullptr)
        {
            // Control rows start at firstControlIndex, so the subtraction gives the control
            // point's number: Control 4 is row 8 and point 3, which by default drives slot 1,
            // parameter 1.
            const auto& point = *rack->controlPoints[row.index - BrimvaleProcessor::firstControlIndex];
            auto* target = chain().getSlot (point.plugIndex)->effect->getControlParameter (point.paramIndex);
            ASSERT_NE (target, nullptr);
            // The same pointer means that control and slot parameter share one value object,
            // rather than holding two values kept equal.
            EXPECT_EQ (p->valueObject, target->valueObject);
            EXPECT_EQ (p->getLabel(), target->getLabel());
            EXPECT_FLOAT_EQ (p->getCurrentValue(), target->getCurrentValue());
            EXPECT_NEAR (p->getDefaultValue(), target->getDefaultValue(), 1.0e-5f);
            continue;
        }
        EXPECT_EQ (p->getLabel(), juce::String (row.units));
        EXPECT_FLOAT_EQ (p->getCurrentValue(), row.initial);
        EXPECT_NEAR (p->getDefaultValue(), row.defaultValue, 1.0e-5f);
    }
}

TEST_F (RackTest, InputGainSitsAtZeroDecibelsInTheMiddleAndAHostResetGoesThere)
{
    auto& gain = param (BrimvaleProcessor::inputGainIndex);
    EXPECT_NEAR (gain.getValue(), 0.5f, 1.0e-4f);
    // The range is not linear: halfway between -120 and 6 would be -57 dB, yet normalised 0.5 has
    // to give 0 dB.
    EXPECT_NEAR (gain.getNormalisableRange().convertFrom0to1 (0.5f), 0.0f, 0.01f);

    gain.setValueNotifyingHost (1.0f);
    EXPECT_NEAR (gain.getCurrentValue(), 6.0f, 1.0e-4f);
    gain.setValueNotifyingHost (gain.getDefaultValue());
    EXPECT_NEAR (gain.getCurrentValue(), 0.0f, 0.01f);
}

TEST_F (RackTest, MixIsTheFrameworksOwnDryWetMix)
{
    auto& mix = param (BrimvaleProcessor::mixIndex);
    EXPECT_EQ (mix.valueObject, rack->mixParam.valueObject);
    // The host sends normalised values; 0.25 on the 0 to 100 range must arrive as 25 in the
    // framework's mixParam.
    mix.setValueNotifyingHost (0.25f);
    EXPECT_FLOAT_EQ (InternalPlugin::valueOf (rack->mixParam), 25.0f);
}

TEST_F (RackTest, ControlsHaveEightHuesAnEighthOfATurnApartFromBlue)
{
    const float blueHue = juce::Colours::blue.getHue();
    for (int i = 0; i < 8; ++i)
    {
        const auto c = param (5 + i).valueObject->colour;
        // Hue runs from 0 to 1 and blue is 2/3, so fmod wraps the later ones: i = 3 gives 0.667 +
        // 0.375 = 1.042, which becomes 0.042.
        float expected = std::fmod (blueHue + (float) i * 0.125f, 1.0f);
        EXPECT_NEAR (c.getHue(), expected, 0.01f) << i;
        EXPECT_NEAR (c.getSaturation(), 0.7f, 0.01f) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE (c, param (5 + j).valueObject->colour);
    }
    EXPECT_EQ (param (BrimvaleProcessor::engageIndex).valueObject->colour, juce::Colours::yellowgreen);
    EXPECT_EQ (param (BrimvaleProcessor::recAutoIndex).valueObject->colour, juce::Colours::maroon);
}

TEST_F (RackTest, RecAutoIsASwitchKeptOnlyWithASession)
{
    auto& rec = param (BrimvaleProcessor::recAutoIndex);
    EXPECT_TRUE (rec.isBoolean());
    EXPECT_EQ (rec.saveScope, 1);
    EXPECT_FALSE (rec.valueObject->iconPath.isEmpty());
    EXPECT_FALSE (rec.valueObject->activeIconPath.isEmpty());
}

TEST_F (RackTest, ChainStartsWithFourLiveSlotsHoldingItsTwoEffects)
{
    // As constructed, with no message delivered yet, slots 0 and 1 hold the catalogue's effects
    // when the factory can build them; slots 2 and 3 are live, and stay so while empty.
    EffectInstance<BrimvaleProcessor> fresh;
    ASSERT_GE (fresh.chain().getNumSlots(), 4);
    // Two racks are checked: fresh, for which no messages have been pumped, and the fixture's,
    // which went through the pumping in SetUp, so that a late message switching live mode off
    // would show.
    for (int s = 2; s < 4; ++s)
    {
        EXPECT_NE (InternalPlugin::valueOf (fresh.chain().getSlot (s)->effect->liveParam), 0.0f) << s;
        EXPECT_NE (InternalPlugin::valueOf (node (s).liveParam), 0.0f) << s;
    }

    auto& known = rack->sharedData->knownPluginList;
    const char* names[] = { "AutoFilter", "BitCrusher" };
    for (int s = 0; s < 2; ++s)
    {
        bool offered = false;
        // An effect counts as offered only if it is listed and a trial instance can be built; the
        // temporary unique_ptr deletes that instance at once. If it is not offered, the slot must
        // be empty.
        for (const auto& d : known.getTypes())
            if (d.name == names[s] && std::unique_ptr<juce::AudioPluginInstance> (InternalPlugin::CreatePluginInstance (d.uniqueId)) != nullptr)
                offered = true;
        auto* plugin = fresh.chain().getSlot (s)->effect->getPlugin();
        if (! offered)
        {
            EXPECT_EQ (plugin, nullptr) << names[s];
            continue;
        }
        ASSERT_NE (plugin, nullptr) << names[s];
        EXPECT_EQ (plugin->getName(), juce::String (names[s]));
    }
}

TEST_F (RackTest, EightControlPointsWithTheirDefaults)
{
    ASSERT_EQ (rack->controlPoints.size(), 8);
    // Points go in pairs: point 5 drives slot 2, parameter 1. The first four are enabled. Points
    // 0, 1, 4 and 5 start at (0, 1), the others at (0, 0), and all end at the centre.
    for (int i = 0; i < 8; ++i)
    {
        const auto& p = *rack->controlPoints[i];
        EXPECT_EQ (p.enabled, i < 4);
        EXPECT_EQ (p.plugIndex, i / 2);
        EXPECT_EQ (p.paramIndex, i % 2);
        EXPECT_FLOAT_EQ (p.start_x, 0.0f);
        EXPECT_FLOAT_EQ (p.start_y, (i == 2 || i == 3 || i == 6 || i == 7) ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ (p.end_x, 0.5f);
        EXPECT_FLOAT_EQ (p.end_y, 0.5f);
        EXPECT_TRUE (p.radial);
        EXPECT_FALSE (p.invert);
    }
    EXPECT_EQ (rack->recordedX.size(), 100);
    EXPECT_EQ (rack->recordedEngage.size(), 100);
    EXPECT_EQ (rack->padQueue.getCapacity(), 100);
    EXPECT_EQ (rack->loopBars, 2);
}

TEST_F (RackTest, AChainChangeRelinksControlsAndTheyKeepTheirColour)
{
    auto& probe = installProbe (0);
    // The synchronous call runs the chain's listeners before it returns; the pump after it gives
    // work they post to the message thread a chance to run.
    chain().sendSynchronousChangeMessage();
    pump (20);

    auto& control = param (5); // point 0: slot 0, parameter 0
    // This is the parameter of the slot's own effect, not the probe's, and it is looked up after
    // the change so that the comparison uses the current one.
    auto* target = node (0).getControlParameter (0);
    ASSERT_NE (target, nullptr);
    EXPECT_EQ (control.valueObject, target->valueObject);
    EXPECT_NEAR (control.valueObject->colour.getHue(), juce::Colours::blue.getHue(), 0.01f);
    EXPECT_EQ (control.getName (64), juce::String ("Control 1"));

    // Moving the control moves the slot's parameter and through it the effect's.
    control.setValueNotifyingHost (0.75f);
    EXPECT_NEAR (target->getValue(), 0.75f, 1.0e-5f);
    EXPECT_NEAR (probe.getControlParameter (0)->getValue(), 0.75f, 1.0e-5f);
}
