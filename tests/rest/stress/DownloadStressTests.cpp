// Downloads end on threads of their own while other threads ask whether they still run.
#include "../RestFixture.h"
#include "services/DownloadFiles.h"

#include <thread>

using namespace rest_testing;

namespace
{
struct DownloadStressTest : public RestFixture
{
    API_Adaptor adaptor;
};
} // namespace

// The question is asked in a tight loop on this thread, without running the message loop,
// so that nothing but the adaptor's own state orders it after the download's end.
TEST_F (DownloadStressTest, WhetherADownloadRunsIsReadSafelyWhileItEnds)
{
    juce::MemoryBlock body (64 * 1024, true);
    server.setHandler ([&] (const RecordedRequest&) { return Reply::file (body); });

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (settle (adaptor)); // a busy worker would be started again by the message loop
        const auto url = juce::URL (server.address() + "/clips/" + juce::String (round) + ".wav");
        const auto target = getLocalFileForDownload (url);
        ASSERT_TRUE (adaptor.download (url));

        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (! target.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        while (adaptor.isDownloading (target) && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE (target.existsAsFile());
        EXPECT_FALSE (adaptor.isDownloading ({}));
    }
    EXPECT_EQ (server.count(), 20);
}
