/*
 * Exercises LockFreeQueue, a ring buffer of floats filled with push and emptied with readFrom or
 * writeToArray. These calls return how many samples they really moved, and the tests check that
 * count along with the samples. Rising input values make a lost, repeated or misplaced sample
 * visible. The last test runs a producer and a consumer thread at the same time.
 */
#include "params/LockFreeQueue.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
// Counts up by 1 from start, so the value of a sample tells its place in the push order.
std::vector<float> ramp (int n, float start = 0.0f)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = start + (float) i;
    return v;
}
}

TEST (LockFreeQueue, FreshQueueHas512ZeroedEntriesAndIsEmpty)
{
    LockFreeQueue q;
    EXPECT_EQ (q.getCapacity(), 512);
    EXPECT_EQ (q.getNumReady(), 0);
    ASSERT_EQ (q.getBuffer().size(), 512);
    EXPECT_EQ (q.getBuffer()[511], 0.0f);

    // The usable capacity drops to 100 while 512 entries stay allocated, so the limit has to come
    // from getCapacity, not from the buffer size.
    q.setTotalSize (100);
    EXPECT_EQ (q.getBuffer().size(), 512); // a longer buffer keeps its length
    EXPECT_EQ (q.getCapacity(), 100);
    EXPECT_EQ (q.getNumReady(), 0);
}

TEST (LockFreeQueue, CapacityNHoldsNMinusOneAndDropsWhenFull)
{
    LockFreeQueue q;
    q.setTotalSize (100);
    float s = 1.0f;
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ (q.push (&s, 1), 1) << i;
    EXPECT_EQ (q.push (&s, 1), 0); // the 100th is dropped
    EXPECT_EQ (q.getNumReady(), 99);

    float out;
    EXPECT_EQ (q.readFrom (&out, 1), 1);
    EXPECT_EQ (q.push (&s, 1), 1); // room again after a read

    // A push larger than the free space keeps the oldest and drops the newest.
    LockFreeQueue small;
    small.setTotalSize (8);
    auto in = ramp (10);
    // 0 to 6 are stored and 7, 8 and 9 dropped; the return value is how the caller learns of it.
    EXPECT_EQ (small.push (in.data(), 10), 7);
    std::vector<float> got (7);
    // Asks for 10 with room for 7, which stays in bounds because just 7 are ready.
    EXPECT_EQ (small.readFrom (got.data(), 10), 7);
    EXPECT_EQ (got, ramp (7));
}

TEST (LockFreeQueue, ReadingMoreThanReadyLeavesTheRestOfTheDestination)
{
    LockFreeQueue q;
    q.setTotalSize (16);
    auto in = ramp (3, 10.0f);
    q.push (in.data(), 3);
    std::vector<float> out (6, -1.0f);
    EXPECT_EQ (q.readFrom (out.data(), 6), 3);
    EXPECT_EQ (out, (std::vector<float> { 10, 11, 12, -1, -1, -1 }));
    EXPECT_EQ (q.readFrom (out.data(), 6), 0); // nothing ready: nothing copied
    EXPECT_EQ (q.getReadPosition(), 3);
}

TEST (LockFreeQueue, WrappedReadyRegionComesOutInPushOrder)
{
    LockFreeQueue q;
    q.setTotalSize (16);
    auto first = ramp (10);
    auto second = ramp (10, 10.0f);
    q.push (first.data(), 10);
    std::vector<float> out (7);
    q.readFrom (out.data(), 7);
    // 3 samples are left over. The new 10 start at position 10: six fill 10 to 15 and four wrap to
    // 0 to 3.
    EXPECT_EQ (q.push (second.data(), 10), 10);

    std::vector<float> rest (13);
    EXPECT_EQ (q.readFrom (rest.data(), 13), 13);
    EXPECT_EQ (rest, ramp (13, 7.0f));
    EXPECT_EQ (q.getReadPosition(), (10 + 10) % 16);
}

TEST (LockFreeQueue, WriteToArraySkipsTheOldestAndWrapsAroundTheArray)
{
    struct Case
    {
        // Samples go in from entry position onwards; the pairs below are index and value, with -1
        // for an entry that must stay untouched.
        int ready, position, expectedCount;
        std::vector<std::pair<int, float>> expected;
    };
    const Case cases[] = {
        // 80 ready into 50 entries: the 30 oldest are skipped.
        { 80, 0, 50, { { 0, 30.0f }, { 49, 79.0f } } },
        // 20 ready at position 40: entries 40..49 then 0..9.
        { 20, 40, 20, { { 40, 0.0f }, { 49, 9.0f }, { 0, 10.0f }, { 9, 19.0f }, { 10, -1.0f } } },
        // Ending exactly at the array's end: the second read is empty.
        { 10, 40, 10, { { 40, 0.0f }, { 49, 9.0f }, { 0, -1.0f } } },
        { 0, 5, 0, { { 5, -1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ready) + " ready at " + juce::String (c.position));
        LockFreeQueue q;
        // Leaves room for the 80 samples of the largest case, which push would otherwise cut
        // short.
        q.setTotalSize (128);
        auto in = ramp (c.ready);
        q.push (in.data(), c.ready);

        juce::Array<float> array;
        array.insertMultiple (0, -1.0f, 50);
        EXPECT_EQ (q.writeToArray (&array, c.position), c.expectedCount);
        for (auto [index, value] : c.expected)
            EXPECT_EQ (array[index], value) << "entry " << index;
        // Skipped samples are consumed too and do not wait for the next call.
        EXPECT_EQ (q.getNumReady(), 0);
    }

    LockFreeQueue q;
    juce::Array<float> array;
    array.resize (10);
    float s = 1.0f;
    q.push (&s, 1);
    // A negative position is refused without taking anything, so the sample stays ready.
    EXPECT_EQ (q.writeToArray (&array, -1), 0);
    EXPECT_EQ (q.getNumReady(), 1);
}

TEST (LockFreeQueue, OneProducerAndOneConsumerKeepEverySampleInOrder)
{
    LockFreeQueue q;
    q.setTotalSize (64);
    // Far more than the 63 samples that fit, so the positions wrap thousands of times. A float
    // holds whole numbers of this size exactly, which allows the comparison with ==.
    constexpr int total = 200000;
    std::thread producer ([&] {
        for (int i = 0; i < total;)
        {
            float v = (float) i;
            // i moves on only after an accepted push, so a sample refused by a full queue is tried
            // again.
            if (q.push (&v, 1) == 1)
                ++i;
            else
                std::this_thread::yield();
        }
    });

    int expected = 0;
    bool inOrder = true;
    float chunk[32];
    while (expected < total)
    {
        int n = q.readFrom (chunk, 32);
        for (int i = 0; i < n; ++i)
            inOrder = inOrder && chunk[i] == (float) expected++;
        if (n == 0)
            std::this_thread::yield();
    }
    // Needed before the thread object is destroyed, as a std::thread that is still joinable then
    // ends the program.
    producer.join();
    EXPECT_TRUE (inOrder);
}
