#pragma once

#include "framework/LoadSaveWorker.h"
#include "params/MessageThreadMailbox.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <memory>

namespace testing_support
{
/** Delivers what was posted to the message thread until now: a message posted now has arrived
    (the queue keeps its order), and the mailbox of the other threads has been emptied. */
inline bool deliverPosted()
{
    auto arrived = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });
    const bool delivered = waitFor ([&] { return arrived->load(); });
    juce::SharedResourcePointer<MessageThreadMailbox>()->drain();
    return delivered;
}

/** Waits until every state load and save in hand has ended, those an effect's load hands to the
    effects it embeds included: they start from messages that load posts, so it is over when no
    run is under way, twice over, after what was posted has been delivered. */
inline bool waitForEveryLoadSave()
{
    for (int quietRounds = 0; quietRounds < 2;)
    {
        if (! waitFor ([] { return LoadSaveWorker::runsUnderWay() == 0; }) || ! deliverPosted())
            return false;
        quietRounds = LoadSaveWorker::runsUnderWay() == 0 ? quietRounds + 1 : 0;
    }
    return true;
}
} // namespace testing_support
