#include "support/CostWatch.h"

#include <cstdio>
#include <sys/resource.h>

namespace testing_support
{
namespace
{
/** A "Vm...:  <n> kB" line of /proc/self/status, in bytes; -1 when it cannot be read. */
juce::int64 statusBytes (const char* key)
{
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith (key))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return -1;
}

/** Sets the kernel's peak of resident memory ("VmHWM") back to what is resident now. */
bool resetPeak()
{
    auto* f = std::fopen ("/proc/self/clear_refs", "w");
    if (f == nullptr)
        return false;
    const bool written = std::fputs ("5", f) >= 0;
    return std::fclose (f) == 0 && written;
}

juce::int64 peakSinceStart()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (juce::int64) usage.ru_maxrss * 1024;
}
} // namespace

Cost measureCost (const std::function<void()>& work)
{
    const bool peakReset = resetPeak();
    const auto residentBefore = statusBytes ("VmRSS:");
    const auto peakBefore = peakSinceStart();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    work();

    Cost cost;
    cost.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto peakAfter = peakReset ? statusBytes ("VmHWM:") : peakSinceStart();
    cost.peakGrowthBytes = juce::jmax ((juce::int64) 0, peakAfter - (peakReset ? residentBefore : peakBefore));
    return cost;
}
} // namespace testing_support
