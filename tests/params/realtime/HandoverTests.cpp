/*
 * Checks when an object swapped out of a SharedRef is released: only in a reclaim on the message
 * thread, and not while a ReadScope older than its retirement is open. The test thread plays the
 * message thread, so releases happen just where a test calls reclaim or reclaimAll. The queue of
 * waiting releases is shared by the whole process, so tests that count what a reclaim runs empty
 * it first. Reader and writer threads signal through atomics, which fixes the order of entering,
 * replacing and leaving where a test depends on it.
 */
#include "realtime/HandoverSupport.h"

#include "params/AudioThreadHandover.h"
#include "support/realtime/AllocationCounter.h"

#include <gtest/gtest.h>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace
{
using handover_test::reclaimAll;
using handover_test::Tracked;

/** A reader standing in for an audio callback: enters a scope, reads what is published, and
    holds both until told to let go. */
struct HeldReader
{
    explicit HeldReader (handover::SharedRef<Tracked>& ref)
        : thread ([this, &ref] {
              // The scope opens before the pointer is read. The other way round, the object could
              // be retired and released between the two steps.
              const handover::ReadScope scope;
              seen = ref.get();
              // Set after `seen`, so whoever sees `entered` true also sees the plain pointer
              // written before it.
              entered = true;
              while (! letGo.load())
                  std::this_thread::yield();
              // Read while the scope is still open. The destructor of Tracked zeroes the canary,
              // so 0x5eed here means the object had not been released.
              seenCanary = seen->canary.load();
          })
    {
        while (! entered.load())
            std::this_thread::yield();
    }

    // Must run before the reader is destroyed, because destroying a std::thread that is still
    // joinable ends the process. `seenCanary` may be read only after this join.
    void release()
    {
        letGo = true;
        thread.join();
    }

    std::atomic<bool> entered { false }, letGo { false };
    Tracked* seen = nullptr;
    int seenCanary = 0;
    // Declared last because members are initialised in this order: the thread uses the flags and
    // `seen` as soon as it starts.
    std::thread thread;
};
} // namespace

TEST (AudioThreadHandover, ReleasesRunInRetiringOrderOnceReclaimed)
{
    // Releases left waiting by earlier tests would otherwise be added to the count of 3 below.
    reclaimAll();

    std::vector<int> order;
    handover::retire ([&] { order.push_back (1); });
    handover::retire ([&] { order.push_back (2); });
    handover::retire ([&] { order.push_back (3); });
    EXPECT_TRUE (order.empty()) << "retiring never releases at once";

    EXPECT_EQ (reclaimAll(), 3);
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3 }));
}

TEST (AudioThreadHandover, PublishingShowsTheNewObjectAtOnceAndReleasesTheOldOneLater)
{
    auto& released = handover_test::newReleaseCounter();
    handover::SharedRef<Tracked> ref (new Tracked (1, released));
    Tracked::Ptr second (new Tracked (2, released));

    ref = second.get();
    // Drops the test's own reference, leaving `ref` to keep the second object alive. Otherwise the
    // final count could not reach 2.
    second = nullptr;
    EXPECT_EQ (ref->id, 2);
    EXPECT_EQ (released.load(), 0) << "the first object waits for the message thread";

    reclaimAll();
    EXPECT_EQ (released.load(), 1);
    EXPECT_EQ (ref->id, 2);

    // Publishing null retires the current object just as a replacement does, so the count moves
    // only at the next reclaim.
    ref = nullptr;
    EXPECT_EQ (released.load(), 1);
    reclaimAll();
    EXPECT_EQ (released.load(), 2);
}

TEST (AudioThreadHandover, NothingIsReleasedWhileAReaderThatCouldHaveSeenItHoldsItsScope)
{
    reclaimAll();
    auto& released = handover_test::newReleaseCounter();
    handover::SharedRef<Tracked> ref (new Tracked (1, released));

    HeldReader reader (ref);
    ASSERT_EQ (reader.seen->id, 1);

    ref = new Tracked (2, released); // the first one is retired while the reader holds it
    // reclaimAll stops at the first reclaim that runs nothing, so a blocked release ends its loop
    // instead of spinning.
    EXPECT_EQ (reclaimAll(), 0);
    EXPECT_EQ (released.load(), 0);
    EXPECT_GE (handover::numWaiting(), 1);

    reader.release();
    EXPECT_EQ (reader.seenCanary, 0x5eed) << "the reader read a live object to the end of its scope";
    reclaimAll();
    EXPECT_EQ (released.load(), 1);
}

TEST (AudioThreadHandover, AReaderThatEnteredAfterTheReplacementDoesNotHoldTheOldObject)
{
    reclaimAll();
    auto& released = handover_test::newReleaseCounter();
    handover::SharedRef<Tracked> ref (new Tracked (1, released));
    ref = new Tracked (2, released);

    HeldReader reader (ref); // enters after the first object was retired
    EXPECT_EQ (reader.seen->id, 2);
    // The reader's scope is still open here. Reclaiming after `release()` would pass even if a
    // later reader did block the old object.
    reclaimAll();
    EXPECT_EQ (released.load(), 1) << "only readers older than the retirement block it";
    reader.release();
}

TEST (AudioThreadHandover, ReleasesHappenOnTheMessageThreadOnly)
{
    reclaimAll();
    auto& released = handover_test::newReleaseCounter();
    // The flag is static and each release can only clear it, so a false left by an earlier test
    // would stick.
    Tracked::allReleasedOnMessageThread = true;

    // Both objects are retired on this thread: the first by the replacement, the second when `ref`
    // goes out of scope. That gives the 2 releases expected after the join.
    std::thread writer ([&] {
        handover::SharedRef<Tracked> ref (new Tracked (1, released));
        ref = new Tracked (2, released);
        // The writer's own thread may not run releases.
        EXPECT_EQ (handover::reclaim(), 0);
    });
    writer.join();

    EXPECT_EQ (released.load(), 0);
    reclaimAll();
    EXPECT_EQ (released.load(), 2);
    EXPECT_TRUE (Tracked::allReleasedOnMessageThread.load());
}

TEST (AudioThreadHandover, WaitingForReadersReturnsOnceTheyLeaveAndIgnoresTheCallersOwnScope)
{
    // The reader and the waiter hold one scope each, or a scope nested in another.
    for (const bool nested : { false, true })
    {
        SCOPED_TRACE (nested ? "nested scopes" : "single scopes");
        std::atomic<bool> inside { false }, leave { false }, waited { false };
        std::thread reader ([&] {
            const handover::ReadScope scope;
            std::optional<handover::ReadScope> inner;
            if (nested)
                inner.emplace();
            inside = true;
            while (! leave.load())
                std::this_thread::yield();
        });
        while (! inside.load())
            std::this_thread::yield();

        std::thread waiter ([&] {
            // Opened before the wait on purpose: if waitForReaders counted the caller's own scope,
            // it would wait for itself and the join below would hang.
            const handover::ReadScope own; // a load-save run waiting for the audio thread
            std::optional<handover::ReadScope> ownInner;
            if (nested)
                ownInner.emplace();
            handover::waitForReaders();
            waited = true;
        });

        // Gives a wait that wrongly ignores the reader time to return. A slow machine cannot make
        // the check fail, since the reader leaves only after it.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_FALSE (waited.load());
        leave = true;
        reader.join();
        waiter.join();
        EXPECT_TRUE (waited.load());
    }
}

TEST (AudioThreadHandover, EnteringAndLeavingAScopeAndReadingNeitherAllocateNorLock)
{
    auto& released = handover_test::newReleaseCounter();
    handover::SharedRef<Tracked> ref (new Tracked (1, released));
    int sum = 0;
    const auto events = allocation_counter::onOwnThread ([&] {
        for (int i = 0; i < 1000; ++i)
        {
            const handover::ReadScope outer;
            const handover::ReadScope nested;
            sum += ref->id;
        }
    },
                                                         true);
    EXPECT_EQ (events, 0u);
    // 1000 rounds reading id 1 add up to 1000, which shows that the loop really read the object.
    EXPECT_EQ (sum, 1000);
}

// Readers on two threads read the published object's canary in a loop while the writer
// replaces it thousands of times and the message thread reclaims in between: a reader never
// meets a released object, and everything but the last object is released in the end.
TEST (AudioThreadHandover, ReadersNeverMeetAReleasedObjectUnderConstantReplacement)
{
    reclaimAll();
    auto& released = handover_test::newReleaseCounter();
    constexpr int replacements = 3000;
    handover::SharedRef<Tracked> ref (new Tracked (0, released));

    std::atomic<bool> done { false };
    std::atomic<int> badReads { 0 };
    auto readLoop = [&] {
        while (! done.load())
        {
            const handover::ReadScope scope;
            auto* o = ref.get();
            // Reading several times within one scope widens the window in which a release that
            // came too early would show.
            for (int k = 0; k < 8; ++k)
                if (o->canary.load() != 0x5eed)
                    ++badReads;
        }
    };
    std::thread a (readLoop), b (readLoop);

    std::thread writer ([&] {
        for (int i = 1; i <= replacements; ++i)
            ref = new Tracked (i, released);
    });
    // Reclaims while the writer is still publishing, or soon after, until 1500 of the 3000
    // replaced objects are gone. The readers run throughout, so these releases compete with open
    // scopes.
    while (released.load() < replacements / 2)
        handover::reclaim();
    writer.join();
    // Readers stop only after the last replacement. Once they are joined, no scope is left to hold
    // back the final reclaimAll.
    done = true;
    a.join();
    b.join();
    reclaimAll();

    EXPECT_EQ (badReads.load(), 0);
    // Ids 0 to 3000 make 3001 objects; the last is still published, so 3000 are released.
    EXPECT_EQ (released.load(), replacements);
    EXPECT_EQ (ref->id, replacements);
}
