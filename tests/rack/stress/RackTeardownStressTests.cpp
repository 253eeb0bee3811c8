// A host deleting the rack on a thread of its own (as LV2 and VST3 hosts do) while the message
// thread delivers the changes of the rack's chain: no callback may run through the rack or its
// slots while they are being destroyed.
#include "../RackFixtures.h"

#include <thread>

using namespace rack_test;

TEST (RackTeardown, ARackDeletedOnAHostThreadWhileItsChainReportsChangesIsNeverReadHalfGone)
{
    for (int round = 0; round < 30; ++round)
    {
        auto rack = std::make_unique<EffectInstance<BrimvaleProcessor>>();
        rack->setAsMasterProcessor (true);
        testing_support::pumpMessages (5);
        auto& chain = rack->chain();

        // The chain's changes wait on the message thread, which delivers them while the host
        // thread deletes the rack.
        std::atomic<bool> deleted { false };
        std::thread host ([&] {
            for (int i = 0; i < 20; ++i)
            {
                chain.sendChangeMessage();
                std::this_thread::yield();
            }
            rack.reset();
            deleted = true;
        });
        EXPECT_TRUE (waitFor ([&] { return deleted.load(); }));
        host.join();
        testing_support::pumpMessages (5);
    }
}
