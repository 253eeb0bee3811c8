#pragma once

#include <JuceHeader.h>
#include <atomic>
#include <memory>

/** Something that work from the audio thread (or any thread that is not the message thread)
    can be handed to, to be done later on the message thread. */
class MailboxClient
{
public:
    virtual ~MailboxClient() = default;

    /** Called on the message thread for every entry posted for this client, in posting order. */
    virtual void handleMailboxEntry (int kind) = 0;

    /** A weak reference taken at construction, so that posting never allocates. Owners clear
        masterReference at the start of their destructors so that late entries find nothing. */
    const juce::WeakReference<MailboxClient>& selfReference() const noexcept { return self; }

protected:
    MailboxClient() : self (this) {}
    juce::WeakReference<MailboxClient>::Master masterReference;
    friend class juce::WeakReference<MailboxClient>;

private:
    juce::WeakReference<MailboxClient> self;
};

/** A process-wide, fixed-size, lock-free queue of (client, kind) entries from any thread to the
    message thread, which drains it on a 10 ms timer and calls each client that still exists.
    The same timer runs the releases handed over by handover::retire.

    Posting neither allocates, locks nor waits; when the queue is full the entry is dropped and
    post returns false. Reach it through juce::SharedResourcePointer<MessageThreadMailbox>; it
    lives while any holder exists, and its last holder may let go on any thread. */
class MessageThreadMailbox
{
public:
    MessageThreadMailbox();
    ~MessageThreadMailbox();

    bool post (const juce::WeakReference<MailboxClient>& client, int kind) noexcept;

    /** Runs every waiting entry now (message thread only); returns the number run. */
    int drain();

    /** Held while an entry is delivered to its client. A client torn down on another thread
        takes it while it clears its reference, so that an entry being delivered finishes
        first and none is delivered after. Never taken on the audio thread. */
    static juce::CriticalSection& deliveryLock();

    /** Holds deliveryLock while a client torn down off the message thread clears its
        references (on the message thread nothing is being delivered meanwhile). The wait is
        bounded, so that an entry that waits on the tearing-down thread cannot hold it forever. */
    class DeliveryPause
    {
    public:
        DeliveryPause() noexcept;
        ~DeliveryPause() noexcept;

    private:
        bool locked = false;
        JUCE_DECLARE_NON_COPYABLE (DeliveryPause)
    };

    static constexpr size_t capacity = 8192;

    /** Whether the calling thread is the message thread, without the lock that the framework's
        own test takes (safe on the audio thread). The id is refreshed on every timer tick. */
    static bool isMessageThread() noexcept;

private:
    static void noteMessageThread() noexcept;

    /** The cells and their positions, shared by the mailbox and the timer that drains them. */
    struct Queue
    {
        Queue();
        bool post (const juce::WeakReference<MailboxClient>& client, int kind) noexcept;
        int drain();

        struct Cell
        {
            std::atomic<size_t> sequence { 0 };
            juce::WeakReference<MailboxClient> client;
            int kind = 0;
        };

        std::unique_ptr<Cell[]> cells;
        alignas (64) std::atomic<size_t> writePosition { 0 };
        alignas (64) std::atomic<size_t> readPosition { 0 };
    };

    /** The 10 ms timer on the message thread. A mailbox whose last holder lets go on another
        thread stops it there and hands it to the message thread to delete, since a drain may
        be under way meanwhile: it keeps the queue it reads until then. */
    class Drainer;

    std::shared_ptr<Queue> queue;
    std::unique_ptr<Drainer> drainer;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadMailbox)
};
