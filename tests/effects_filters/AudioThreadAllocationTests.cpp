/*
 * Replaces the program's global new and delete to count allocations, then runs the auto filter,
 * its LFO and its analyser for 200 blocks and expects a count of zero. Counting is off except
 * inside a CountAllocations scope, so set-up and the test framework may allocate freely.
 */
#include "effects/filters/AutoFilter.h"

#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts the allocations the current thread makes while counting is switched on.
namespace
{
// Per thread, so allocations made by other threads during the measurement are not counted.
thread_local bool counting = false;
std::atomic<int> allocations { 0 };

// Counts for as long as it lives. Each new scope resets the total, which stays readable after the
// scope ends.
struct CountAllocations
{
    CountAllocations()
    {
        allocations = 0;
        counting = true;
    }
    ~CountAllocations() { counting = false; }
};
} // namespace

// The replacements pair malloc with free themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc may return null for size 0, but new must not, so one byte is requested.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete (p); }
#pragma GCC diagnostic pop

TEST (AudioThreadAllocation, AutoFilterLfoAndAnalyserAllocateNothingPerBlock)
{
    testing_support::TestPlatform platform;
    EffectInstance<AutoFilterProcessor> filter;
    filter.sharedData->setProcessingSpec (48000.0, 512);
    filter.setPlayHead (&filter.sharedData->playHead);
    filter.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (3);
    const auto fill = [&] {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
    };

    // A first block takes over the filter made by the constructor.
    fill();
    filter.processBlock_internal (buffer, midi);
    filter.createFilter (4); // a hand-over on the next block

    {
        CountAllocations scope;
        for (int b = 0; b < 200; ++b)
        {
            // Runs while counting, so fill must not allocate either.
            fill();
            filter.processBlock_internal (buffer, midi);
            filter.lfo.processInternal (512);
            filter.analyser.processBlock_internal (buffer, midi);
        }
    }
    EXPECT_EQ (allocations.load(), 0);
}
