// Control-point values from the pad position, and what Engage, X, Y and Rec Auto do.
#include "RackFixtures.h"

#include <cmath>

using namespace rack_test;
using CP = BrimvaleProcessor::ControlPoint;

namespace
{
CP point (float sx, float sy, float ex, float ey, bool radial, bool invert = false)
{
    CP p;
    p.enabled = true;
    p.start_x = sx;
    p.start_y = sy;
    p.end_x = ex;
    p.end_y = ey;
    p.radial = radial;
    p.invert = invert;
    return p;
}

struct InfluenceCase
{
    const char* what;
    CP cp;
    float x, y; // pad coordinates
    float expected;
};
} // namespace

TEST (ControlPointValue, InfluenceTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const InfluenceCase cases[] = {
        { "default point 0 at its start", CP::defaultFor (0), 0.0f, 1.0f, 1.0f },
        { "default point 2 far from its start", CP::defaultFor (2), 0.0f, 1.0f, 0.0f },
        { "radial centre", point (0.5f, 0.5f, 0.5f, 0.75f, true), 0.5f, 0.5f, 1.0f },
        { "radial half way", point (0.5f, 0.5f, 0.5f, 0.75f, true), 0.625f, 0.5f, 0.5f },
        { "radial at its radius", point (0.5f, 0.5f, 0.5f, 0.75f, true), 0.5f, 0.25f, 0.0f },
        { "radial beyond", point (0.5f, 0.5f, 0.5f, 0.75f, true), 0.9f, 0.9f, 0.0f },
        { "linear at x 0.3", point (0.0f, 0.5f, 1.0f, 0.5f, false), 0.3f, 0.1f, 0.7f },
        { "linear at x 0.3, other y", point (0.0f, 0.5f, 1.0f, 0.5f, false), 0.3f, 0.95f, 0.7f },
        { "linear at its end", point (0.0f, 0.5f, 1.0f, 0.5f, false), 1.0f, 0.5f, 0.0f },
        { "linear behind its start", point (0.5f, 0.5f, 1.0f, 0.5f, false), 0.1f, 0.2f, 1.0f },
        { "radial inverted at the centre", point (0.5f, 0.5f, 0.5f, 0.75f, true, true), 0.5f, 0.5f, 0.0f },
        { "radial inverted beyond", point (0.5f, 0.5f, 0.5f, 0.75f, true, true), 0.9f, 0.9f, 1.0f },
        { "linear inverted", point (0.0f, 0.5f, 1.0f, 0.5f, false, true), 0.3f, 0.5f, 0.3f },
        { "no length, at its start", point (0.4f, 0.4f, 0.4f, 0.4f, true), 0.4f, 0.4f, 1.0f },
        { "no length, elsewhere", point (0.4f, 0.4f, 0.4f, 0.4f, true), 0.6f, 0.4f, 0.0f },
        { "no length, linear at its start", point (0.4f, 0.4f, 0.4f, 0.4f, false), 0.4f, 0.4f, 1.0f },
        { "coordinates not a number", point (nan, 0.4f, 0.4f, 0.4f, true), 0.4f, 0.4f, 0.0f },
    };

    for (const auto& c : cases)
    {
        const float v = BrimvaleProcessor::pointInfluence (c.cp, c.x, c.y);
        EXPECT_TRUE (std::isfinite (v)) << c.what;
        EXPECT_NEAR (v, c.expected, 1.0e-5f) << c.what;
    }
}

TEST (ControlPointValue, SweepsOnlyTheCurrentRange)
{
    ParameterValueObject::QProps block;
    block.fullRange = { 0.0f, 100.0f };
    block.currentRange = { 25.0f, 75.0f };
    EXPECT_NEAR (BrimvaleProcessor::sweepAcrossCurrentRange (0.0f, block), 0.25f, 1.0e-6f);
    EXPECT_NEAR (BrimvaleProcessor::sweepAcrossCurrentRange (1.0f, block), 0.75f, 1.0e-6f);
    EXPECT_NEAR (BrimvaleProcessor::sweepAcrossCurrentRange (0.5f, block), 0.5f, 1.0e-6f);

    // A skewed full range maps back through its skew.
    block.fullRange = { 0.0f, 100.0f, 0.0f, 2.0f };
    block.currentRange = { 0.0f, 100.0f };
    EXPECT_NEAR (BrimvaleProcessor::sweepAcrossCurrentRange (0.5f, block), 0.25f, 1.0e-6f);
}

TEST_F (RackTest, CalculateFollowsThePadParameters)
{
    // X = 0, Y = 0 is pad point (0, 1): points 0 and 1 sit at their start, 2 and 3 far away.
    param (3).setValueNotifyingHost (0.0f);
    param (4).setValueNotifyingHost (0.0f);
    EXPECT_FLOAT_EQ (rack->calculate_CP_Value (0), 1.0f);
    EXPECT_FLOAT_EQ (rack->calculate_CP_Value (1), 1.0f);
    EXPECT_FLOAT_EQ (rack->calculate_CP_Value (2), 0.0f);
    EXPECT_FLOAT_EQ (rack->calculate_CP_Value (3), 0.0f);

    // Y = 1 is pad y 0: now points 2 and 3 are at their start.
    param (4).setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (rack->calculate_CP_Value (2), 1.0f);

    // The control's current range limits the sweep: 25..75 of 0..100.
    param (5).valueObject->getFullRange() = { 0.0f, 100.0f };
    param (5).valueObject->getCurrentRange() = { 25.0f, 75.0f };
    EXPECT_NEAR (rack->calculate_CP_Value (0), 0.25f, 1.0e-5f); // far from its start
    param (4).setValueNotifyingHost (0.0f);
    EXPECT_NEAR (rack->calculate_CP_Value (0), 0.75f, 1.0e-5f); // at its start
}

TEST_F (RackTest, EngageSwitchesLiveSlotsOnlyAndHoldsThem)
{
    installProbe (0);
    installProbe (1);
    installProbe (2);
    node (0).setLiveMode (true);
    node (1).setLiveMode (true);
    for (int s = 0; s < 3; ++s)
        node (s).enabledParam.updateValue (0.0f, false, 0.0);
    pump (20);

    param (BrimvaleProcessor::engageIndex).setValueNotifyingHost (1.0f);
    pump (20);
    EXPECT_EQ (InternalPlugin::valueOf (node (0).enabledParam), 1.0f);
    EXPECT_EQ (InternalPlugin::valueOf (node (1).enabledParam), 1.0f);
    EXPECT_EQ (InternalPlugin::valueOf (node (2).enabledParam), 0.0f);
    EXPECT_TRUE ((bool) node (0).enabledParam.valueObject->gesture.getValue());

    param (BrimvaleProcessor::engageIndex).setValueNotifyingHost (0.0f);
    pump (20);
    EXPECT_EQ (InternalPlugin::valueOf (node (0).enabledParam), 0.0f);
    EXPECT_FALSE ((bool) node (0).enabledParam.valueObject->gesture.getValue());
    EXPECT_EQ (InternalPlugin::valueOf (node (2).enabledParam), 0.0f);
}

TEST_F (RackTest, RecAutoOffReleasesEngage)
{
    param (BrimvaleProcessor::recAutoIndex).setValueNotifyingHost (1.0f);
    param (BrimvaleProcessor::engageIndex).setValueNotifyingHost (1.0f);
    pump (20);
    param (BrimvaleProcessor::recAutoIndex).setValueNotifyingHost (0.0f);
    pump (20);
    EXPECT_EQ (param (BrimvaleProcessor::engageIndex).getValue(), 0.0f);
}

TEST_F (RackTest, PadGesturesHoldControlsOnlyWhileRecAutoIsOff)
{
    auto& x = param (BrimvaleProcessor::xIndex);
    auto controlHeld = [this] (int i) { return (bool) param (5 + i).valueObject->gesture.getValue(); };

    param (BrimvaleProcessor::recAutoIndex).setValueNotifyingHost (1.0f);
    x.beginChangeGesture();
    pump (20);
    EXPECT_FALSE (controlHeld (0));
    x.endChangeGesture();

    param (BrimvaleProcessor::recAutoIndex).setValueNotifyingHost (0.0f);
    pump (20); // releasing Rec Auto releases Engage, which ends the control gestures
    x.beginChangeGesture();
    pump (20);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (controlHeld (i)) << i;

    // While held, the pad moves the enabled points' control values.
    param (BrimvaleProcessor::yIndex).setValueNotifyingHost (0.0f);
    x.setValueNotifyingHost (0.0f);
    pump (20);
    EXPECT_NEAR (param (5).getValue(), 1.0f, 1.0e-5f);
    EXPECT_NEAR (param (7).getValue(), 0.0f, 1.0e-5f);

    x.endChangeGesture();
    pump (20);
    EXPECT_FALSE (controlHeld (0));
}

namespace
{
/** A slot effect with eight parameters; says when it is deleted. */
class WideEffect : public SlotTestEffect
{
public:
    WideEffect() : SlotTestEffect ("Wide", "wide", 8) { alive = true; }
    ~WideEffect() override { alive = false; }

    static inline std::atomic<bool> alive { false };
};
} // namespace

// A control linked to a parameter index that the slot's next effect does not have stays on the
// slot's own parameter at that index: it reaches neither the deleted effect nor the new one.
TEST_F (RackTest, AControlBeyondTheNewEffectsParametersDrivesOnlyTheSlotsOwnParameter)
{
    prepare (48000.0, 256);
    auto* wide = new EffectInstance<WideEffect>();
    node (0).setPlugin (wide);
    pump (20);

    constexpr int linked = 6;
    auto& control = param (BrimvaleProcessor::firstControlIndex);
    rack->controlPoints[0]->enabled = true;
    rack->controlPoints[0]->plugIndex = 0;
    rack->linkControlToParam (BrimvaleProcessor::firstControlIndex, linked);
    ASSERT_EQ (control.valueObject, wide->getControlParameter (linked)->valueObject);

    // The wide effect goes (deleted), a two-parameter one comes; the chain's change relinks.
    auto& probe = installProbe (0);
    ASSERT_TRUE (waitFor ([&] { return node (0).getPlugin() == &probe && ! WideEffect::alive; }));
    testing_support::deliverPosted();
    EXPECT_EQ (control.valueObject, node (0).params[linked]->valueObject);
    const float before[] = { probe.getControlParameter (0)->getValue(), probe.getControlParameter (1)->getValue() };

    // Moving the control, by hand and from the pad while audio runs, touches nothing freed
    // and none of the new effect's parameters.
    control.updateValue (0.9f, true, 0.0);
    param (BrimvaleProcessor::xIndex).beginChangeGesture();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (float x : { 0.0f, 0.5f, 1.0f })
    {
        param (BrimvaleProcessor::xIndex).setValueNotifyingHost (x);
        fill (buffer, 0.25f);
        rack->processBlock (buffer, midi);
        testing_support::deliverPosted();
    }
    param (BrimvaleProcessor::xIndex).endChangeGesture();
    testing_support::deliverPosted();
    EXPECT_EQ (probe.getControlParameter (0)->getValue(), before[0]);
    EXPECT_EQ (probe.getControlParameter (1)->getValue(), before[1]);
    EXPECT_EQ (node (0).params[linked]->getValue(), control.getValue());
}
