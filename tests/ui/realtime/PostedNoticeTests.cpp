#include "support/realtime/AllocationCounter.h"
#include "support/TestPlatform.h"
#include "ui/DisplayWindow.h"

#include <gtest/gtest.h>

namespace
{
TEST (AudioThreadNotice, PostingANoticeNeitherAllocatesNorLocks)
{
    testing_support::TestPlatform platform;
    PostedNotice notice ("Clipping");
    notice.post(); // the mailbox exists and has handed out its first cell
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    const auto events = allocation_counter::onOwnThread ([&notice] {
        for (int i = 0; i < 100; ++i)
            notice.post();
    }, true);
    EXPECT_EQ (events, 0u);

    // Shown later on the message thread, once for all the posts that waited together.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    int shown = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
        {
            ++shown;
            delete w;
        }
    EXPECT_EQ (shown, 2) << "the first post's notice and the one of the hundred";
}
} // namespace
