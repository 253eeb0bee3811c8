#pragma once

#include <JuceHeader.h>

#include <functional>

namespace testing_support
{
/** What a piece of work cost the process: its wall time and how far it raised the peak of the
    process's resident memory above what was resident when it began. */
struct Cost
{
    double seconds = 0.0;
    juce::int64 peakGrowthBytes = 0;
};

/** Runs the work on the calling thread and measures it. On Linux the kernel's peak is reset
    first, so the growth is the work's own (when that cannot be done, the growth counts only
    what rose above the earlier peak of the process). */
Cost measureCost (const std::function<void()>& work);
} // namespace testing_support
