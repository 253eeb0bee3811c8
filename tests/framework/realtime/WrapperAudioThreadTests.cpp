#include "../FrameworkFixtures.h"
#include "support/realtime/AllocationCounter.h"
#include "support/MessageLoop.h"

#include <thread>

using namespace framework_test;

namespace
{
template <typename Fn>
std::size_t eventsOnAudioThread (Fn&& f) { return allocation_counter::onOwnThread (f, true); }

struct WrapperAudioThread : public ::testing::Test
{
    testing_support::TestPlatform platform;
    FixedPlayHead head;

    std::unique_ptr<TestEffect> makeMaster()
    {
        auto e = std::make_unique<EffectInstance<TestEffect>>();
        e->setAsMasterProcessor (true);
        waitForLoadSave (*e);
        e->prepareToPlay (48000.0, 512);
        e->setPlayHead (&head);
        return e;
    }
};
} // namespace

// The master's first block asks for the default preset and program changes step through the
// presets: the requests go to the message thread without allocating or locking on the audio
// thread, and are carried out there.
TEST_F (WrapperAudioThread, PresetRequestsNeitherAllocateNorLock)
{
    auto e = makeMaster();
    juce::AudioBuffer<float> b (2, 512);
    b.clear();

    // Built here: the host hands the blocks over ready-made.
    std::vector<juce::MidiBuffer> blocks (4);
    blocks[1].addEvent (juce::MidiMessage::programChange (1, 5), 3);
    blocks[2].addEvent (juce::MidiMessage::programChange (1, 7), 0);
    blocks[3].addEvent (juce::MidiMessage::programChange (1, 3), 0);

    const auto events = eventsOnAudioThread ([&] {
        for (auto& m : blocks)
            e->processBlock (b, m);
    });
    EXPECT_EQ (events, 0u);
    EXPECT_TRUE (e->isStateRequested());
    EXPECT_EQ (e->getLastProgramChange(), 3);

    // The requests reach the message thread and find no presets to load.
    testing_support::pumpMessages (50);
    EXPECT_TRUE (e->getCurrentPresetName().isEmpty());
}

// Long system-exclusive events pass through the wrapper whole, without a copy on the heap.
TEST_F (WrapperAudioThread, LongMessagesPassWithoutAllocating)
{
    auto e = makeMaster();
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    e->setStateRequested (true); // no default preset

    juce::uint8 sysex[40];
    for (auto& byte : sysex)
        byte = 0x11;
    const auto longMessage = juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex));

    std::vector<juce::MidiBuffer> blocks (2);
    blocks[0].addEvent (longMessage, 2);
    blocks[1].addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    blocks[1].addEvent (longMessage, 9);
    for (auto& m : blocks)
        m.ensureSize (4096);

    const auto events = eventsOnAudioThread ([&] {
        for (auto& m : blocks)
            e->processBlock (b, m);
    });
    EXPECT_EQ (events, 0u);
    EXPECT_FLOAT_EQ (e->getMidiInLevel(), 1.0f);

    int longOnes = 0;
    for (const auto meta : blocks[1])
        if (meta.numBytes == longMessage.getRawDataSize())
            ++longOnes;
    EXPECT_EQ (longOnes, 1);
}

// A master prepared for blocks longer than the output stage's first size runs its very first
// block, and every shorter one, without allocating.
TEST_F (WrapperAudioThread, FirstLongBlockAllocatesNothing)
{
    auto e = std::make_unique<EffectInstance<TestEffect>>();
    e->setAsMasterProcessor (true);
    waitForLoadSave (*e);
    e->setStateRequested (true); // no default preset
    e->prepareToPlay (48000.0, 2048);
    e->setPlayHead (&head);

    juce::AudioBuffer<float> b (2, 2048);
    juce::MidiBuffer m;
    const auto events = eventsOnAudioThread ([&] {
        for (int n : { 2048, 1, 700, 2048 })
        {
            juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), 2, n);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (view.getWritePointer (c), 0.25f, n);
            e->processBlock (view, m);
        }
    });
    EXPECT_EQ (events, 0u);
    EXPECT_GE (e->audioNode.nodeBuffer.getNumSamples(), 2048);
}
