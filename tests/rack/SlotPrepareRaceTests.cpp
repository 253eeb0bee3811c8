// The host prepares the rack on its own thread while the message thread replaces a slot's
// plug-in: each slot's plug-in is read under the slot's lock, so the host never prepares one
// that is being deleted (the sanitizer pass sees the use after free this used to be).
#include "RackFixtures.h"

#include <thread>

using namespace rack_test;

TEST_F (RackTest, HostPreparesWhileASlotPlugInIsReplaced)
{
    prepare (44100.0, 256);
    std::atomic<bool> done { false };
    std::atomic<int> prepares { 0 };
    std::thread host ([&] {
        while (! done)
        {
            rack->prepareToPlay (44100.0, 256);
            ++prepares;
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        node (1).setPlugin (new EffectInstance<ProbeEffect>());
        pump (2);
    }
    done = true;
    host.join();

    EXPECT_GT (prepares.load(), 0);
    ASSERT_NE (node (1).getPlugin(), nullptr);
    EXPECT_EQ (node (1).getPlugin()->getName(), "Probe");
}
