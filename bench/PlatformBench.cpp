#include "platform/Platform.h"
#include <benchmark/benchmark.h>

// Reading the clock is on the audio thread's path (gesture timers, tap tempo): keep it cheap.
static void BM_PlatformClock (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (platform::get().millisecondCounterHiRes());
}
BENCHMARK (BM_PlatformClock);
