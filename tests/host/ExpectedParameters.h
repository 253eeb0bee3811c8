#pragma once

#include <array>

// The parameters a host must find first, in this order, with these names.
namespace expected_parameters
{
    inline constexpr std::array<const char*, 0> leading {};
}
