#pragma once

#include <array>

// The parameters a host must find first, in this order, with these names.
namespace expected_parameters
{
inline constexpr std::array<const char*, 14> leading {
    "Input Gain", "Mix", "Engage", "X", "Y",
    "Control 1", "Control 2", "Control 3", "Control 4",
    "Control 5", "Control 6", "Control 7", "Control 8",
    "Rec Auto"
};
}
