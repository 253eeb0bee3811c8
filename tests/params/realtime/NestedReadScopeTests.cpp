#include "realtime/HandoverSupport.h"

#include "params/AudioThreadHandover.h"
#include "support/realtime/AllocationCounter.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

// Scopes nested in a scope of the same thread lean on the outer scope's pin: these cases check
// that the outer pin alone keeps what the inner scopes read alive, that an inner scope's end
// releases nothing, and that other threads' scopes coming and going leave the pin alone.
namespace
{
using handover_test::reclaimAll;
using handover_test::Tracked;

/** A reader thread that opens scopes `depth` deep one at a time and closes them one at a time,
    each step on the test's request; it reads the published object in every scope. */
class SteppedReader
{
public:
    SteppedReader (handover::SharedRef<Tracked>& r, int depth) : ref (r), depthOpened (depth)
    {
        thread = std::thread ([this, depth] { enter (depth); });
    }
    ~SteppedReader()
    {
        while (! finished.load())
            step();
        thread.join();
    }

    /** Lets the reader take its next step (open or close one scope) and waits for it. */
    void step()
    {
        const int target = steps.load() + 1;
        go.store (target);
        while (steps.load() < target && ! finished.load())
            std::this_thread::yield();
    }

    std::atomic<int> badReads { 0 };

private:
    void waitForTurn()
    {
        const int mine = steps.load() + 1;
        while (go.load() < mine)
            std::this_thread::yield();
    }

    void enter (int depth)
    {
        waitForTurn();
        {
            const handover::ReadScope scope;
            auto* seen = ref.get();
            steps.fetch_add (1);
            if (depth > 1)
                enter (depth - 1);
            waitForTurn();
            if (seen->canary.load() != 0x5eed)
                ++badReads;
        }
        steps.fetch_add (1);
        if (steps.load() == totalSteps())
            finished = true;
    }

    int totalSteps() const { return 2 * depthOpened; }

    handover::SharedRef<Tracked>& ref;
    const int depthOpened;
    std::thread thread;
    std::atomic<int> go { 0 }, steps { 0 };
    std::atomic<bool> finished { false };
};
} // namespace

TEST (NestedReadScope, OnlyTheOutermostScopesEndReleasesWhatTheThreadRead)
{
    for (const int depth : { 2, 3, 5 })
    {
        SCOPED_TRACE (depth);
        reclaimAll();
        auto& released = handover_test::newReleaseCounter();
        handover::SharedRef<Tracked> ref (new Tracked (0, released));
        {
            SteppedReader reader (ref, depth);
            for (int i = 0; i < depth; ++i)
                reader.step(); // every scope open

            // Replaced while every scope is open, then again after each inner scope closes:
            // each replaced object was or may have been read under the outer pin.
            ref = new Tracked (1, released);
            reclaimAll();
            EXPECT_EQ (released.load(), 0);
            for (int i = 0; i < depth - 1; ++i)
            {
                reader.step();
                ref = new Tracked (2 + i, released);
                reclaimAll();
                EXPECT_EQ (released.load(), 0) << "after closing inner scope " << i;
            }

            reader.step(); // the outermost scope
            reclaimAll();
            EXPECT_EQ (released.load(), depth);
            EXPECT_EQ (reader.badReads.load(), 0);
        }
        ref = nullptr;
        reclaimAll();
    }
}

// While one thread holds nested scopes, others enter and leave scopes of their own (also
// nested) and the writer replaces the object: nothing retired after the holder's outer scope
// began is released before it ends, and afterwards everything is.
TEST (NestedReadScope, OtherThreadsScopesLeaveTheOuterPinInPlace)
{
    reclaimAll();
    auto& released = handover_test::newReleaseCounter();
    handover::SharedRef<Tracked> ref (new Tracked (0, released));

    std::atomic<bool> holding { false }, letGo { false }, stop { false };
    std::atomic<int> badReads { 0 };
    std::thread holder ([&] {
        const handover::ReadScope outer;
        auto* first = ref.get();
        {
            const handover::ReadScope inner;
            holding = true;
            while (! letGo.load())
                if (first->canary.load() != 0x5eed || ref.get()->canary.load() != 0x5eed)
                    ++badReads;
        }
        if (first->canary.load() != 0x5eed)
            ++badReads;
    });
    while (! holding.load())
        std::this_thread::yield();

    auto churn = [&] {
        while (! stop.load())
        {
            const handover::ReadScope a;
            const handover::ReadScope b;
            if (ref.get()->canary.load() != 0x5eed)
                ++badReads;
        }
    };
    std::thread c1 (churn), c2 (churn);

    for (int i = 1; i <= 200; ++i)
    {
        ref = new Tracked (i, released);
        reclaimAll();
    }
    EXPECT_EQ (released.load(), 0);

    letGo = true;
    holder.join();
    stop = true;
    c1.join();
    c2.join();
    reclaimAll();
    EXPECT_EQ (released.load(), 200);
    EXPECT_EQ (badReads.load(), 0);
}

TEST (NestedReadScope, DeepNestingNeitherAllocatesNorLocks)
{
    auto& released = handover_test::newReleaseCounter();
    handover::SharedRef<Tracked> ref (new Tracked (7, released));
    int sum = 0;
    const auto events = allocation_counter::onOwnThread ([&] {
        const handover::ReadScope outer;
        for (int i = 0; i < 1000; ++i)
        {
            const handover::ReadScope a;
            const handover::ReadScope b;
            const handover::ReadScope c;
            sum += ref->id;
        }
    },
                                                         true);
    EXPECT_EQ (events, 0u);
    EXPECT_EQ (sum, 7000);
}
