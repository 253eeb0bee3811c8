#pragma once

#include "framework/LoadSaveWorker.h"
#include "params/MessageThreadMailbox.h"
#include "support/MessageLoop.h"

namespace testing_support
{
/** Waits until every state load and save in hand has ended, those an effect's load hands to the
    effects it embeds included: they start from messages that load posts, so it is over when no
    run is under way, twice over, after what was posted has been delivered. */
inline bool waitForEveryLoadSave()
{
    for (int quietRounds = 0; quietRounds < 2;)
    {
        if (! waitFor ([] { return LoadSaveWorker::runsUnderWay() == 0; }) || ! deliverPosted())
            return false;
        juce::SharedResourcePointer<MessageThreadMailbox>()->drain(); // what the runs reported
        quietRounds = LoadSaveWorker::runsUnderWay() == 0 ? quietRounds + 1 : 0;
    }
    return true;
}
} // namespace testing_support
