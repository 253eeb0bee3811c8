#pragma once

#include "params/MidiParam.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace testing_support
{

/** What hosts and stored states see of one parameter of an effect: the id they store it by, the
    name and units they show and the value it starts at, in its own units. A null text or a NaN
    bound is not checked. */
struct ParameterRow
{
    int index;
    const char* id;
    const char* shown;
    const char* units;
    float value;
    float min = std::numeric_limits<float>::quiet_NaN();
    float max = std::numeric_limits<float>::quiet_NaN();
};

/** Checks each row against the effect's parameter at its index (fx.param (index)): the id, the
    name at 100 characters, the units, the starting value within `tolerance` and the bounds of
    the range it holds now within 1e-5. A failure names the row by its shown name. */
template <typename Effect>
void expectParameters (Effect& fx, std::initializer_list<ParameterRow> rows, float tolerance)
{
    for (const auto& r : rows)
    {
        const MidiParam* p = fx.param (r.index);
        ASSERT_NE (p, nullptr) << r.index;
        SCOPED_TRACE (juce::String (r.index) + " " + (r.shown != nullptr ? r.shown : ""));
        if (r.id != nullptr)
        {
            EXPECT_EQ (p->paramID, r.id);
        }
        if (r.shown != nullptr)
        {
            EXPECT_EQ (p->getName (100), r.shown);
        }
        if (r.units != nullptr)
        {
            EXPECT_EQ (p->getLabel(), r.units);
        }
        EXPECT_NEAR (p->getCurrentValue(), r.value, tolerance);
        if (! std::isnan (r.min))
        {
            EXPECT_NEAR (p->getValueRange().start, r.min, 1e-5f);
        }
        if (! std::isnan (r.max))
        {
            EXPECT_NEAR (p->getValueRange().end, r.max, 1e-5f);
        }
    }
}

} // namespace testing_support
