#include "support/realtime/AllocationCounter.h"
#include "support/TestPlatform.h"
#include "ui/DisplayWindow.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
int shownNotices (bool close)
{
    int shown = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
        {
            ++shown;
            if (close)
                delete w;
        }
    return shown;
}

/** Runs the message loop until count notices show (or twenty seconds pass, on a loaded machine). */
int waitForNotices (int count)
{
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (shownNotices (false) < count && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return shownNotices (false);
}

TEST (AudioThreadNotice, PostingANoticeNeitherAllocatesNorLocks)
{
    testing_support::TestPlatform platform;
    PostedNotice notice ("Clipping");
    notice.post(); // the mailbox exists and has handed out its first cell
    ASSERT_EQ (waitForNotices (1), 1);

    const auto events = allocation_counter::onOwnThread ([&notice] {
        for (int i = 0; i < 100; ++i)
            notice.post();
    },
                                                         true);
    EXPECT_EQ (events, 0u);

    // Shown later on the message thread, once for all the posts that waited together.
    waitForNotices (2);
    testing_support::pumpMessages (100);
    EXPECT_EQ (shownNotices (true), 2) << "the first post's notice and the one of the hundred";
}
} // namespace
