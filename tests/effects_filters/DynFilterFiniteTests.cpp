#include "effects/filters/DynFilter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

// The check that decides whether a filtered block is replaced by silence: one bad sample
// anywhere (in the eight-sample turns or the tail after them) is found, and finite extremes
// are not taken for bad ones.
TEST (DynFilterBlockCheck, FindsEveryInfinityAndNaNWherever)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float finiteExtremes[] { 0.0f, -0.0f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min() };
    for (int n = 0; n <= 19; ++n)
    {
        SCOPED_TRACE (n);
        std::vector<float> block ((size_t) n, 0.25f);
        for (int i = 0; i < n; ++i)
            block[(size_t) i] = finiteExtremes[i % 6];
        EXPECT_TRUE (DynFilterProcessor::allFinite (block.data(), n));

        for (int at = 0; at < n; ++at)
            for (const float bad : { inf, -inf, nan, -nan })
            {
                auto copy = block;
                copy[(size_t) at] = bad;
                EXPECT_FALSE (DynFilterProcessor::allFinite (copy.data(), n)) << "bad sample at " << at;
            }
    }
}
