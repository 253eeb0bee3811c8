#include "params/MessageThreadMailbox.h"

#include "params/AudioThreadHandover.h"

namespace
{
std::atomic<juce::Thread::ThreadID> messageThreadId { nullptr };
}

bool MessageThreadMailbox::isMessageThread() noexcept
{
    const auto id = messageThreadId.load (std::memory_order_acquire);
    return id != nullptr && id == juce::Thread::getCurrentThreadId();
}

void MessageThreadMailbox::noteMessageThread() noexcept
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        messageThreadId.store (mm->getCurrentMessageThread(), std::memory_order_release);
}

juce::CriticalSection& MessageThreadMailbox::deliveryLock()
{
    static auto* lock = new juce::CriticalSection(); // outlives every client
    return *lock;
}

MessageThreadMailbox::DeliveryPause::DeliveryPause() noexcept
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;
    auto& delivery = deliveryLock();
    for (int waited = 0; waited < 2000 && ! (locked = delivery.tryEnter()); ++waited)
        juce::Thread::sleep (1);
}

MessageThreadMailbox::DeliveryPause::~DeliveryPause() noexcept
{
    if (locked)
        deliveryLock().exit();
}

class MessageThreadMailbox::Drainer final : private juce::Timer
{
public:
    explicit Drainer (std::shared_ptr<Queue> q) : queue (std::move (q)) { startTimer (10); }
    ~Drainer() override { stopTimer(); }

    void stop() { stopTimer(); }

private:
    void timerCallback() override
    {
        messageThreadId.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
        // A client may let go of the last holder while it is called: the queue stays for the
        // rest of the drain, and nothing of this object is read after it.
        const auto held = queue;
        held->drain();
        handover::reclaim(); // objects retired from the audio thread's view, once it has let go
    }

    std::shared_ptr<Queue> queue;
};

MessageThreadMailbox::Queue::Queue()
    : cells (new Cell[capacity])
{
    for (size_t i = 0; i < capacity; ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);
}

MessageThreadMailbox::MessageThreadMailbox()
    : queue (std::make_shared<Queue>())
{
    noteMessageThread();
    drainer = std::make_unique<Drainer> (queue);
}

MessageThreadMailbox::~MessageThreadMailbox()
{
    // The last holder may let go on a host's thread (the parameters of a rack deleted there)
    // while the message thread is running the timer: stopped here, the timer goes on the
    // message thread, once any drain it began has ended. Nothing here waits for the message
    // thread, which may itself be waiting for this one.
    drainer->stop();
    if (! juce::MessageManager::existsAndIsCurrentThread() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        auto* handed = drainer.release();
        if (! juce::MessageManager::callAsync ([handed] { delete handed; }))
            drainer.reset (handed);
    }
    drainer.reset();
    handover::reclaim();
}

bool MessageThreadMailbox::post (const juce::WeakReference<MailboxClient>& client, int kind) noexcept
{
    return queue->post (client, kind);
}

int MessageThreadMailbox::drain() { return queue->drain(); }

bool MessageThreadMailbox::Queue::post (const juce::WeakReference<MailboxClient>& client, int kind) noexcept
{
    // Bounded multi-producer queue: each cell's sequence says whose turn it is.
    size_t pos = writePosition.load (std::memory_order_relaxed);
    for (;;)
    {
        Cell& cell = cells[pos % capacity];
        const size_t seq = cell.sequence.load (std::memory_order_acquire);
        const auto diff = (std::intptr_t) seq - (std::intptr_t) pos;

        if (diff == 0)
        {
            if (writePosition.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
            {
                // The cell's previous reference was released by the reader, so this only
                // takes a reference count.
                cell.client = client;
                cell.kind = kind;
                cell.sequence.store (pos + 1, std::memory_order_release);
                return true;
            }
        }
        else if (diff < 0)
        {
            return false; // full
        }
        else
        {
            pos = writePosition.load (std::memory_order_relaxed);
        }
    }
}

int MessageThreadMailbox::Queue::drain()
{
    int count = 0;
    for (;;)
    {
        size_t pos = readPosition.load (std::memory_order_relaxed);
        Cell& cell = cells[pos % capacity];
        const size_t seq = cell.sequence.load (std::memory_order_acquire);

        if ((std::intptr_t) seq - (std::intptr_t) (pos + 1) < 0)
            return count; // empty

        if (! readPosition.compare_exchange_strong (pos, pos + 1, std::memory_order_relaxed))
            continue;

        juce::WeakReference<MailboxClient> client (std::move (cell.client));
        cell.client = nullptr;
        const int kind = cell.kind;
        cell.sequence.store (pos + capacity, std::memory_order_release);

        {
            const juce::ScopedLock sl (deliveryLock());
            if (auto* c = client.get())
                c->handleMailboxEntry (kind);
        }
        ++count;
    }
}
