#include "FrameworkFixtures.h"
#include "support/MessageLoop.h"

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace framework_test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

struct Wrapper : public PreparedEffects
{
    std::unique_ptr<TestEffect> makePrepared (bool master) { return PreparedEffects::makePrepared (master, rate, block); }

    static juce::MidiBuffer someMidi()
    {
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
        m.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 10);
        return m;
    }
};
} // namespace

TEST_F (Wrapper, UnpreparedProcessorPassesAudioAndMidiUnchanged)
{
    EffectInstance<TestEffect> e;
    juce::AudioBuffer<float> b (2, 64);
    fill (b, 0.25f);
    auto midi = someMidi();
    e.processBlock (b, midi);
    EXPECT_EQ (b.getSample (0, 10), 0.25f);
    EXPECT_EQ (b.getSample (1, 63), 0.25f);
    EXPECT_EQ (midi.getNumEvents(), 2);
    EXPECT_EQ (e.audioNode.inputRms[0], 0.0f); // not even metered
}

TEST_F (Wrapper, WithoutPlayHeadTheBlockIsSilentAndMidiStays)
{
    EffectInstance<TestEffect> e;
    e.prepareToPlay (rate, block);
    juce::AudioBuffer<float> b (2, 64);
    fill (b, 0.5f);
    auto midi = someMidi();
    e.processBlock (b, midi);
    EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 2);
    EXPECT_NEAR (e.audioNode.inputPeak[0], 0.5f, 1e-6); // the input is still metered
}

TEST_F (Wrapper, EmptyBlockChangesNothing)
{
    auto e = makePrepared (false);
    juce::AudioBuffer<float> b (2, 0);
    auto midi = someMidi();
    e->processBlock (b, midi);
    EXPECT_EQ (midi.getNumEvents(), 2);
}

TEST_F (Wrapper, NonMasterRunsTheEffectWithoutMixOrOutputStage)
{
    auto e = makePrepared (false);
    juce::AudioBuffer<float> b (2, 64);
    fill (b, 0.25f);
    auto midi = someMidi();
    e->processBlock (b, midi);
    EXPECT_EQ (b.getSample (0, 0), 0.5f);
    EXPECT_EQ (b.getSample (1, 63), 0.5f);
    EXPECT_EQ (midi.getNumEvents(), 2); // events inside the block go back to the host
}

TEST_F (Wrapper, SilentWhileAStateIsBeingApplied)
{
    auto e = makePrepared (true);
    juce::MemoryBlock state;
    e->getStateInformation (state);

    // A block the host's audio thread runs meanwhile: silent, its MIDI dropped, the node's
    // buffer cleared, and the master's own mix step keeps its hands off.
    struct Seen
    {
        float output = -1.0f, node = -1.0f, mixed = 0.0f;
        bool midiEmpty = false;
    };
    const auto blockWhileLoading = [&] {
        Seen seen;
        juce::AudioBuffer<float> b (2, block);
        fill (b, 0.5f);
        e->audioNode.nodeBuffer.setSample (0, 0, 1.0f);
        auto midi = someMidi();
        e->processBlock (b, midi);
        seen.output = b.getMagnitude (0, block);
        seen.node = e->audioNode.nodeBuffer.getMagnitude (0, e->audioNode.nodeBuffer.getNumSamples());
        seen.midiEmpty = midi.isEmpty();
        juce::AudioBuffer<float> untouched (2, 16);
        fill (untouched, 0.3f);
        e->mixToBuffer (untouched);
        seen.mixed = untouched.getSample (1, 15);
        return seen;
    };
    const auto expectSilent = [] (const Seen& seen) {
        EXPECT_EQ (seen.output, 0.0f);
        EXPECT_EQ (seen.node, 0.0f);
        EXPECT_TRUE (seen.midiEmpty);
        EXPECT_EQ (seen.mixed, 0.3f);
    };

    {
        SCOPED_TRACE ("a preset's state, applied on the load-save thread");
        // Holding the load-save lock keeps the load-save thread waiting inside its run.
        const juce::ScopedLock sl (e->getLoadSaveLock());
        e->setStateFromData (state.getData(), (int) state.getSize(), false);
        ASSERT_TRUE (waitFor ([&] { return e->isLoading(); }));
        expectSilent (blockWhileLoading());
    }
    ASSERT_TRUE (waitFor ([&] { return ! e->isLoading(); }));

    {
        SCOPED_TRACE ("a host's restore, applied before it returns");
        Seen seen;
        e->duringSceneLoad = [&] { std::thread audio ([&] { seen = blockWhileLoading(); }); audio.join(); };
        e->setStateInformation (state.getData(), (int) state.getSize());
        e->duringSceneLoad = nullptr;
        expectSilent (seen);
        EXPECT_FALSE (e->isLoading());
    }

    juce::AudioBuffer<float> b (2, block);
    fill (b, 0.5f);
    juce::MidiBuffer midi;
    e->processBlock (b, midi);
    EXPECT_GT (b.getMagnitude (0, block), 0.0f);
}

TEST_F (Wrapper, MasterClearsRunawayChannelsBeforeAndAfterTheEffect)
{
    struct Case
    {
        const char* what;
        float bad;
        bool injectAfter; // the effect itself produces the bad sample
        bool master;
        bool cleared;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "NaN in the input", nan, false, true, true },
        { "20.5 in the input", 20.5f, false, true, true },
        { "-20.5 in the input", -20.5f, false, true, true },
        { "infinity in the input", std::numeric_limits<float>::infinity(), false, true, true },
        { "exactly 20 in the input", 20.0f, false, true, false },
        { "NaN made by the effect", nan, true, true, true },
        { "30 made by the effect", 30.0f, true, true, true },
        { "a slot effect is not guarded", 20.5f, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto e = makePrepared (c.master);
        e->factor = 1.0f;
        if (c.injectAfter)
            e->process = [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer&) { b.setSample (0, 7, c.bad); };

        // Two warm-up blocks let the wet ramp and the output gains settle.
        for (int i = 0; i < 3; ++i)
        {
            juce::AudioBuffer<float> b (2, block);
            fill (b, 0.5f);
            if (i == 2 && ! c.injectAfter)
                b.setSample (0, 7, c.bad);
            juce::MidiBuffer midi;
            e->processBlock (b, midi);

            if (i == 2)
            {
                const float* ch0 = b.getReadPointer (0);
                bool allZero = true;
                for (int k = 0; k < block; ++k)
                    allZero = allZero && ch0[k] == 0.0f;
                EXPECT_EQ (allZero, c.cleared);
                EXPECT_GT (b.getSample (1, 100), 0.0f); // the other channel is left alone
            }
        }
    }
}

// A slot effect given a sample that is no number runs on silence: checked at every position of
// blocks of several lengths (the four-lane part of the check and the samples after it), for each
// kind of value that is no number, and for the largest, smallest and subnormal finite values,
// which pass.
TEST_F (Wrapper, AnInfinityOrNaNAnywhereInTheInputSilencesASlotEffect)
{
    const std::vector<float> bad { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    const std::vector<float> good { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                    std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), -0.0f };
    auto e = makePrepared (false);
    for (int n : { 1, 3, 4, 7, 64, 67 })
        for (int channel = 0; channel < 2; ++channel)
            for (int at = 0; at < n; ++at)
            {
                for (bool isBad : { false, true })
                    for (float v : isBad ? bad : good)
                    {
                        juce::AudioBuffer<float> b (2, n);
                        fill (b, 0.25f);
                        b.setSample (channel, at, v);
                        juce::MidiBuffer midi;
                        e->processBlock (b, midi);
                        // The other channel shows whether the effect ran on the input or on silence.
                        EXPECT_EQ (b.getSample (1 - channel, n - 1), isBad ? 0.0f : 0.5f) << v << " at " << at << " of " << n;
                    }
            }
}

TEST_F (Wrapper, MetersRiseAtOnceAndFallBackByTheLaw)
{
    auto e = makePrepared (false);
    e->factor = 1.0f;
    auto run = [&] (float v) {
        juce::AudioBuffer<float> b (2, 256);
        fill (b, v);
        juce::MidiBuffer m;
        e->processBlock (b, m);
    };

    run (0.5f);
    EXPECT_NEAR (e->audioNode.inputRms[0], 0.5f, 1e-6);
    EXPECT_NEAR (e->audioNode.inputPeak[1], 0.5f, 1e-6);
    EXPECT_NEAR (e->audioNode.outputRms[0], 0.5f, 1e-6);

    run (0.0f);
    EXPECT_NEAR (e->audioNode.inputRms[0], 0.475f, 1e-6);
    EXPECT_NEAR (e->audioNode.outputPeak[1], 0.475f, 1e-6);

    run (0.1f); // quieter than the stored level: 0.95 x 0.475 + 0.05 x 0.1
    EXPECT_NEAR (e->audioNode.inputPeak[0], 0.45625f, 1e-6);

    run (3.0f); // measures are limited to 1
    EXPECT_NEAR (e->audioNode.inputPeak[0], 1.0f, 1e-6);

    for (int i = 0; i < 400; ++i)
        run (0.0f);
    EXPECT_EQ (e->audioNode.inputRms[0], 0.0f); // falls to exactly 0 below 0.00001
}

// A block with a sample that is not a number leaves the meters readable: the broken block
// measures as silence and the next blocks are measured as usual.
TEST_F (Wrapper, MetersStayNumbersAfterABlockWithANaN)
{
    for (bool master : { false, true })
    {
        SCOPED_TRACE (master ? "master" : "slot effect");
        auto e = makePrepared (master);
        e->factor = 1.0f;
        juce::MidiBuffer m;

        juce::AudioBuffer<float> b (2, 256);
        fill (b, 0.5f);
        e->processBlock (b, m);

        fill (b, 0.5f);
        b.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
        e->processBlock (b, m);

        fill (b, 0.5f);
        e->processBlock (b, m);
        for (auto* levels : { &e->audioNode.inputRms, &e->audioNode.inputPeak,
                              &e->audioNode.outputRms, &e->audioNode.outputPeak })
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_TRUE (std::isfinite (levels->get (c))) << c;
                EXPECT_GT (levels->get (c), 0.3f) << c; // the master's pan law takes 3 dB
            }
    }
}

TEST_F (Wrapper, MasterMixesWetAndDryThenAppliesTheOutputStage)
{
    const float centreGain = std::pow (10.0f, -3.0f / 20.0f);
    struct Case
    {
        const char* what;
        float mix;
        float enabled;
        float expected; // for an input of 1 and an effect that doubles it
    };
    const Case cases[] = {
        { "mix 100 %", 100.0f, 1.0f, 2.0f },
        { "mix 50 %", 50.0f, 1.0f, 0.5f * 2.0f + 0.5f * 1.0f },
        { "mix 0 %", 0.0f, 1.0f, 1.0f },
        { "Enabled off gives the dry copy", 100.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto e = makePrepared (true);
        e->mixParam.valueObject->setValue (c.mix);
        e->enabledParam.valueObject->setValue (c.enabled);

        juce::AudioBuffer<float> b (2, block);
        for (int i = 0; i < 3; ++i)
        {
            fill (b, 1.0f);
            juce::MidiBuffer m;
            e->processBlock (b, m);
        }
        EXPECT_NEAR (b.getSample (0, 0), c.expected * centreGain, 1e-4);
        EXPECT_NEAR (b.getSample (1, block - 1), c.expected * centreGain, 1e-4);
    }
}

TEST_F (Wrapper, AMixChangeIsSpreadOverOneBlock)
{
    auto e = makePrepared (true);
    e->audioNode.outputGain = 1.0f;
    auto run = [&] {
        juce::AudioBuffer<float> b (1, block);
        fill (b, 1.0f);
        juce::MidiBuffer m;
        e->processBlock (b, m);
        return b;
    };
    run();
    run(); // wet level 1, output gains settled

    e->mixParam.valueObject->setValue (0.0f);
    auto b = run();
    const float g = std::pow (10.0f, -3.0f / 20.0f);
    // The wet share runs from 1 to 0 over the block: from 2 (all wet) towards 1 (all dry).
    EXPECT_NEAR (b.getSample (0, 0), 2.0f * g, 1e-3);
    EXPECT_NEAR (b.getSample (0, block / 2), 1.5f * g, 1e-2);
    EXPECT_NEAR (run().getSample (0, 0), 1.0f * g, 1e-4);
}

TEST_F (Wrapper, FreeRunningTransportAdvancesInDoublePrecision)
{
    auto e = makePrepared (true);
    e->setFollowHost (false);
    auto& pos = e->getTransport().position;
    pos.setBpm (120.0);
    pos.setPpqPosition (0.0);
    pos.setTimeInSamples (juce::nullopt);

    juce::AudioBuffer<float> b (2, 480);
    juce::MidiBuffer m;
    e->processBlock (b, m);
    EXPECT_NEAR (*pos.getPpqPosition(), 0.02, 1e-12);
    EXPECT_EQ (*pos.getTimeInSamples(), 480);
    EXPECT_NEAR (*pos.getTimeInSeconds(), 0.01, 1e-12);
    EXPECT_TRUE (pos.getIsPlaying());

    // Far into a free-running session the step stays exact (a float would round 16384.02 to
    // 16384.0195...) and whole samples keep counting past 2^24.
    pos.setPpqPosition (16384.0);
    pos.setTimeInSamples ((juce::int64) 1 << 26);
    e->processBlock (b, m);
    EXPECT_NEAR (*pos.getPpqPosition(), 16384.02, 1e-9);
    EXPECT_EQ (*pos.getTimeInSamples(), ((juce::int64) 1 << 26) + 480);

    // Without a tempo the transport runs at 120 bpm.
    pos.setBpm (juce::nullopt);
    pos.setPpqPosition (1.0);
    e->processBlock (b, m);
    EXPECT_NEAR (*pos.getPpqPosition(), 1.02, 1e-12);
}

TEST_F (Wrapper, MasterCopiesTheHostPositionIntoItsOwnTransport)
{
    auto e = makePrepared (true);
    auto& shared = e->getTransport().position;
    shared = CustomPlayHead::initialPosition();

    juce::AudioPlayHead::PositionInfo host;
    host.setBpm (97.0);
    host.setPpqPosition (12.5);
    host.setIsPlaying (false);
    host.setIsLooping (true);
    host.setTimeInSamples (4800);
    head.position = host;

    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer m;
    e->processBlock (b, m);
    EXPECT_EQ (*shared.getBpm(), 97.0);
    EXPECT_EQ (*shared.getPpqPosition(), 12.5);
    EXPECT_EQ (*shared.getPpqPositionOfLastBarStart(), 0.0); // not given: 0
    EXPECT_FALSE (shared.getIsPlaying());
    EXPECT_TRUE (shared.getIsLooping());
    EXPECT_EQ (*shared.getTimeInSamples(), 4800);
    EXPECT_FALSE (shared.getTimeInSeconds().hasValue());
    EXPECT_EQ (shared.getTimeSignature()->numerator, 4); // not given: unchanged

    // A host without tempo or position: the stored tempo and the last position stay.
    head.position = juce::AudioPlayHead::PositionInfo();
    e->processBlock (b, m);
    EXPECT_EQ (*shared.getBpm(), 97.0);
    EXPECT_EQ (*shared.getPpqPosition(), 12.5);

    // A play head without any position changes nothing.
    head.position.reset();
    shared.setBpm (133.0);
    e->processBlock (b, m);
    EXPECT_EQ (*shared.getBpm(), 133.0);

    // A slot effect never writes the shared position.
    auto slot = makePrepared (false);
    head.position = host;
    slot->processBlock (b, m);
    EXPECT_EQ (*shared.getBpm(), 133.0);
}

TEST_F (Wrapper, MidiActivityFollowsTheMessages)
{
    auto e = makePrepared (false);
    juce::AudioBuffer<float> b (2, 64);

    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0);
    e->processBlock (b, m);
    EXPECT_NEAR (e->getMidiInLevel(), 16383.0f / 16129.0f, 1e-6);

    juce::MidiBuffer none;
    e->processBlock (b, none);
    EXPECT_NEAR (e->getMidiInLevel(), 0.9f * 16383.0f / 16129.0f, 1e-5);

    juce::MidiBuffer quiet;
    quiet.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 12), 0);
    e->processBlock (b, quiet);
    EXPECT_NEAR (e->getMidiInLevel(), 0.9f * (0.9f * 16383.0f / 16129.0f) + 0.1f * (12.0f / 127.0f), 1e-5);

    for (int i = 0; i < 40; ++i)
        e->processBlock (b, none);
    EXPECT_EQ (e->getMidiInLevel(), 0.0f);
}

TEST_F (Wrapper, ProgramChangesStepOnlyWithinTenOfTheLastOne)
{
    struct Case
    {
        int last, number, step;
    };
    const Case cases[] = {
        { -1, 5, 0 },   // the first only records its number
        { 5, 7, 1 },    // 2 up: next preset
        { 7, 20, 0 },   // 13 up: too far
        { 20, 12, -1 }, // 8 down: previous preset
        { 12, 12, 0 },  // the same number
        { 12, 22, 1 },  // 10 up is still a step
        { 22, 11, 0 },  // 11 down is not
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.last) + " -> " + juce::String (c.number));
        int last = c.last;
        EXPECT_EQ (InternalPlugin::programChangeStep (last, c.number), c.step);
        EXPECT_EQ (last, c.number);
    }

    // Through the wrapper: only the master follows program changes.
    for (bool master : { true, false })
    {
        auto e = makePrepared (master);
        juce::AudioBuffer<float> b (2, 64);
        for (int program : { 5, 7, 20, 12 })
        {
            juce::MidiBuffer m;
            m.addEvent (juce::MidiMessage::programChange (1, program), 0);
            e->processBlock (b, m);
        }
        EXPECT_EQ (e->getLastProgramChange(), master ? 12 : -1);
    }
    // The posted steps find their plug-in gone and do nothing.
    testing_support::pumpMessages (20);
}

TEST_F (Wrapper, DefaultPresetIsAskedForOnceAndNotAfterAHostRestore)
{
    auto e = makePrepared (true);
    EXPECT_FALSE (e->isStateRequested());
    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer m;
    e->processBlock (b, m);
    EXPECT_TRUE (e->isStateRequested());

    // A host restore before the first block: no default preset is asked for afterwards.
    auto restored = makePrepared (true);
    juce::MemoryBlock state;
    e->getStateInformation (state);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (restored->isStateRequested());
    waitForLoadSave (*restored);

    // A slot effect never asks for one itself.
    auto slot = makePrepared (false);
    slot->processBlock (b, m);
    EXPECT_FALSE (slot->isStateRequested());
}
