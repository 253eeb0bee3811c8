// The usage report: sent once per process, with the first editor, to the configured server.
#include "RackFixtures.h"
#include "support/LoopbackServer.h"

using namespace rack_test;

TEST_F (RackTest, FirstEditorReportsUsageToTheConfiguredServerOnce)
{
    rest_testing::LoopbackServer server;
    server.answer ("/usage/start_session/", rest_testing::Reply::json ("{}"));
    platform.setServerAddress (server.address());
    // The flag belongs to the class, not to one rack, so an editor opened by an earlier test could
    // have set it already; it is cleared to let this first editor report.
    BrimvaleProcessor::pinged = false;

    std::unique_ptr<juce::AudioProcessorEditor> first (rack->createEditor());
    ASSERT_TRUE (waitFor ([&] { return server.count ("/usage/start_session/") == 1; }));
    first.reset();

    std::unique_ptr<juce::AudioProcessorEditor> second (rack->createEditor());
    // Half a second of message handling gives a second report time to arrive, otherwise the count
    // below would pass too early.
    pump (500);
    second.reset();
    EXPECT_EQ (server.count ("/usage/start_session/"), 1);
    EXPECT_EQ (server.count(), 1);

    const auto request = server.requests().front();
    // Form fields are gathered before query fields, so the expected string fixes both the names
    // and their order.
    juce::StringArray names;
    for (const auto& f : request.fields)
        names.add (f.first);
    for (const auto& f : request.query)
        names.add (f.first);
    EXPECT_EQ (names.joinIntoString (","), "user_email,product_name,version,OS,host,region");
}
