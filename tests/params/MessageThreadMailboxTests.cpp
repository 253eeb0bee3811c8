/*
 * Exercises a bounded queue that carries integer entries from other threads to clients on the
 * message thread. post() names the client by weak reference and returns false when the queue is
 * full; drain(), or the mailbox's own timer, hands the entries over. The tests share one mailbox
 * type through a shared pointer, so they empty what they post.
 */
#include "params/MessageThreadMailbox.h"
#include "TestEffect.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
struct Recorder : MailboxClient
{
    // Clears the weak references while the members still exist, so an entry left in the mailbox
    // finds no client.
    ~Recorder() override { masterReference.clear(); }
    void handleMailboxEntry (int kind) override
    {
        EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        received.push_back (kind);
    }
    std::vector<int> received;
};

TEST (MessageThreadMailbox, EveryEntryFromManyThreadsArrivesOnceAndInEachThreadsOrder)
{
    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    constexpr int producers = 4, perProducer = 6000; // more than the mailbox holds at once
    std::vector<std::unique_ptr<Recorder>> clients;
    for (int i = 0; i < producers; ++i)
        clients.push_back (std::make_unique<Recorder>());

    std::vector<std::thread> threads;
    std::atomic<int> finished { 0 };
    for (int t = 0; t < producers; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < perProducer; ++i)
                while (! mailbox->post (clients[(size_t) t]->selfReference(), i))
                    std::this_thread::yield(); // full: the test's producers try again
            ++finished;
        });

    // Draining has to go on before the joins: producers spin while the mailbox is full, so joining
    // first could wait forever.
    while (finished.load() < producers)
        mailbox->drain(); // the message thread drains while the others post
    for (auto& th : threads)
        th.join();
    // Takes entries posted after the loop's last drain but before the final producer was counted.
    mailbox->drain();

    for (auto& c : clients)
    {
        ASSERT_EQ ((int) c->received.size(), perProducer);
        for (int i = 0; i < perProducer; ++i)
            ASSERT_EQ (c->received[(size_t) i], i);
    }
}

TEST (MessageThreadMailbox, AFullMailboxRefusesInsteadOfWaitingAndRecovers)
{
    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    // Starts from an empty mailbox, otherwise fewer than capacity entries would be accepted.
    mailbox->drain();
    Recorder r;
    size_t accepted = 0;
    while (mailbox->post (r.selfReference(), 1))
        ++accepted;
    EXPECT_EQ (accepted, MessageThreadMailbox::capacity);
    EXPECT_EQ ((size_t) mailbox->drain(), accepted);
    EXPECT_TRUE (mailbox->post (r.selfReference(), 2));
    mailbox->drain();
    EXPECT_EQ (r.received.back(), 2);
}

TEST (MessageThreadMailbox, EntriesForADeletedClientAreDropped)
{
    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    auto r = std::make_unique<Recorder>();
    // Joining first guarantees that the entry is queued before its client is deleted.
    std::thread ([&] { mailbox->post (r->selfReference(), 5); }).join();
    r.reset();
    EXPECT_EQ (mailbox->drain(), 1); // taken, but nobody is called
}

TEST (MessageThreadMailbox, TheTimerDrainsWhileTheMessageLoopRuns)
{
    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    Recorder r;
    std::thread ([&] { mailbox->post (r.selfReference(), 9); }).join();
    // The timer's period is short, but a loaded machine (or a sanitizer build) may run late.
    for (int waited = 0; r.received.empty() && waited < 3000; waited += 50)
        params_test::pumpMessages (50);
    ASSERT_EQ (r.received.size(), 1u);
    EXPECT_EQ (r.received[0], 9);
}
} // namespace
