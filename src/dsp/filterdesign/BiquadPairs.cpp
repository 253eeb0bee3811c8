/*
 * Settles at program start whether the AVX run can be used, so that hasWideRun() only reads a
 * flag.
 */
#include "dsp/filterdesign/BiquadPairs.h"

namespace Dsp
{
namespace BiquadPairs
{
#if defined(__SSE2__)
namespace
{
#if BRIMVALE_BIQUAD_PAIRS_WIDE
const bool cpuHasWideRun = __builtin_cpu_supports ("avx");
#else
const bool cpuHasWideRun = false;
#endif
} // namespace

bool hasWideRun() noexcept
{
    return cpuHasWideRun;
}
#endif
} // namespace BiquadPairs
} // namespace Dsp
