#pragma once

#include <JuceHeader.h>
#include <atomic>
#include <cstdint>
#include <functional>

/** The hand-over of objects that the audio thread reads and another thread replaces.

    A writer publishes a replacement with one atomic store and hands the old object to retire();
    its release then runs on the message thread (reclaim(), driven by the mailbox's timer), once
    every reader that could still have seen it has finished. Readers mark the span in which they
    hold published objects with a ReadScope: entering and leaving one is a few atomic operations
    on a fixed table of reader cells, never an allocation, a lock or a wait.

    Every processing callback, host automation call and load-save run holds a ReadScope; the
    message thread needs none, since releases run there between its own calls. */
namespace handover
{
/** Pins the objects published now for as long as it lives. Nested and concurrent scopes are
        allowed: each takes a cell of its own, but a scope nested in one of the same thread that
        holds that thread's preferred cell takes none (the outer pin covers it). Construction
        never allocates or locks; it waits only while every cell is taken. */
class ReadScope
{
public:
    ReadScope() noexcept;
    ~ReadScope() noexcept;

private:
    int cell = -1;
    JUCE_DECLARE_NON_COPYABLE (ReadScope)
};

/** Hands a release to the message thread: it runs there once every ReadScope alive now has
        ended. Any thread but the audio thread (this allocates and takes a lock). */
void retire (std::function<void()> release);

/** Runs every retired release that no reader can block any more, in retiring order.
        Message thread only (elsewhere it does nothing and returns 0); returns the number run. */
int reclaim();

/** Releases retired and not yet run. */
int numWaiting();

/** Returns once every ReadScope alive at the call (on other threads) has ended. Never on the
        audio thread; used before a listener that an audio thread may still call is destroyed. */
void waitForReaders();

/** waitForReaders for a worker thread that may be asked to stop meanwhile (a reader it waits
        for may itself be waiting for this thread to end): returns false as soon as the calling
        thread is asked to exit, true once the readers have ended. */
bool waitForReadersUnlessExiting();

/** An atomically replaceable reference to a juce::ReferenceCountedObject. The holder owns
        one count of the object it points at; replacing the object (set, or the holder's
        destruction) retires the old count, so the release, and with it the object's deletion
        when that was the last count, happens on the message thread after the readers. */
template <typename ObjectType>
class SharedRef
{
public:
    SharedRef() = default;
    explicit SharedRef (ObjectType* initial) { set (initial); }
    ~SharedRef() { set (nullptr); }

    /** Readers: the object published now. Hold a ReadScope while using it off the writer's
            and the message thread. */
    ObjectType* get() const noexcept { return pointer.load (std::memory_order_seq_cst); }
    ObjectType* operator->() const noexcept { return get(); }
    ObjectType& operator*() const noexcept { return *get(); }

    /** Writers: publishes fresh (which may be null) and retires the old reference. */
    void set (ObjectType* fresh)
    {
        if (fresh != nullptr)
            fresh->incReferenceCount();

        if (auto* old = pointer.exchange (fresh, std::memory_order_seq_cst))
            retire ([old] { old->decReferenceCount(); });
    }

    SharedRef& operator= (ObjectType* fresh)
    {
        set (fresh);
        return *this;
    }

    bool operator== (const ObjectType* other) const noexcept { return get() == other; }
    bool operator!= (const ObjectType* other) const noexcept { return get() != other; }
    bool operator== (std::nullptr_t) const noexcept { return get() == nullptr; }
    bool operator!= (std::nullptr_t) const noexcept { return get() != nullptr; }
    bool operator== (const SharedRef& other) const noexcept { return get() == other.get(); }
    bool operator!= (const SharedRef& other) const noexcept { return get() != other.get(); }

private:
    std::atomic<ObjectType*> pointer { nullptr };
    JUCE_DECLARE_NON_COPYABLE (SharedRef)
};
}
