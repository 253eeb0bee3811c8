#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace testing_support
{
/** The largest difference between a and b sample by sample, relative to the largest magnitude
    of a (the absolute difference when a is silent). */
inline double relativeDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double peak = 0.0, worst = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        peak = std::max (peak, (double) std::abs (a[i]));
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));
    }
    return peak > 0.0 ? worst / peak : worst;
}
} // namespace testing_support
