// The ranges, units and quantisation of a parameter change only inside a writer's span (an
// editor on the message thread, a state load on the load-save thread); host automation and the
// audio thread read them only when they are whole, and a host value that meets a writer waits
// for its end.
#include "../TestEffect.h"
#include "params/ParameterSetup.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <future>
#include <thread>

using namespace params_test;

namespace
{
template <typename Fn>
void onOtherThread (Fn&& fn)
{
    std::thread t (std::forward<Fn> (fn));
    t.join();
}

juce::ValueTree sceneWithRange (const juce::String& id, double lo, double hi, double value)
{
    juce::ValueTree scene ("scene");
    juce::ValueTree node (juce::Identifier { id });
    node.setProperty ("UnQ_Prop_CurrentRange_min", lo, nullptr);
    node.setProperty ("UnQ_Prop_CurrentRange_max", hi, nullptr);
    node.setProperty ("value", value, nullptr);
    scene.appendChild (node, nullptr);
    return scene;
}
/** Host automation on a thread of its own: sets random values and reads them back, counting
    the reads outside 0..1. It has run at least once when the constructor returns. */
struct HostAutomation
{
    HostAutomation (MidiParam& p, int seed)
        : thread ([this, &p, seed] {
              juce::Random random (seed);
              while (! done)
              {
                  ++rounds;
                  p.setValue (random.nextFloat());
                  const float v = p.getValue();
                  if (! (v >= 0.0f && v <= 1.0f))
                      ++bad;
              }
          })
    {
        while (rounds.load() == 0)
            std::this_thread::yield();
    }
    ~HostAutomation() { stop(); }

    void stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> done { false };
    std::atomic<int> bad { 0 }, rounds { 0 };
    std::thread thread;
};
} // namespace

TEST (ParameterRanges, AHostValueMeetingAWriterWaitsAndTakesTheNewRanges)
{
    TestEffect fx;
    auto* p = fx.add ("Level", { 0.0f, 100.0f });
    fx.registerParams();
    auto& vo = *p->valueObject;
    p->updateValue (0.2f, false, 0.0);
    ASSERT_FLOAT_EQ (vo.getValue(), 20.0f);

    {
        const ParameterValueObject::RangeWrite write (vo);
        vo.unQProps.currentRange.start = 0.0f;
        vo.unQProps.currentRange.end = 10.0f;

        onOtherThread ([&] { p->setValue (0.5f); }); // the host, mid-change
        EXPECT_FLOAT_EQ (vo.getValue(), 20.0f) << "applied through half-written ranges";
        float seen = -1.0f;
        onOtherThread ([&] { seen = p->getValue(); });
        EXPECT_FLOAT_EQ (seen, 0.2f) << "the host reads the last whole value";
    }

    // Applied as the writer ends, through the new current range (0..10 of 0..100).
    EXPECT_FLOAT_EQ (vo.getValue(), 10.0f);
    EXPECT_FLOAT_EQ (p->getValue(), 0.1f);
}

TEST (ParameterRanges, ALinkedParameterHeldBackIsAppliedWhenTheWriterEnds)
{
    TestEffect fx;
    auto* a = fx.add ("A", { 0.0f, 100.0f });
    auto* b = fx.adopt (new MidiParam (*a));
    fx.registerParams();
    {
        // The writer works through one parameter, the host sets the other.
        const ParameterValueObject::RangeWrite write (*a->valueObject);
        onOtherThread ([&] { b->setValue (0.75f); });
        EXPECT_NE (a->valueObject->getValue(), 75.0f);
    }
    EXPECT_FLOAT_EQ (a->valueObject->getValue(), 75.0f);
}

// Run under the thread-race detector: state loads restore ranges on one thread while host
// automation sets and reads the parameter on another.
TEST (ParameterRanges, HostAutomationDuringLoadsReadsWholeRanges)
{
    TestEffect fx;
    auto* p = fx.add ("Cutoff", { 0.0f, 100.0f });
    fx.registerParams();

    auto& vo = *p->valueObject;
    const auto& current = vo.unQProps.currentRange;
    const auto outsideText = [&] (float v) {
        return juce::String (v, 6) + " outside " + juce::String (current.start) + ".." + juce::String (current.end);
    };

    HostAutomation host (*p, 7);
    int outside = 0;
    juce::String firstOutside;
    for (int i = 0; i < 300 || host.rounds.load() < 300; ++i)
    {
        const double lo = (double) (i % 40), hi = lo + 10.0 + (double) (i % 50);
        p->loadScene (sceneWithRange ("Cutoff", lo, hi, (lo + hi) / 2.0));

        // Every host write from here on goes through these ranges, and none made through the
        // earlier ones may still arrive.
        if (const float v = vo.getValue(); ! (v >= current.start && v <= current.end) && outside++ == 0)
            firstOutside = outsideText (v);
    }
    host.stop();

    EXPECT_EQ (host.bad.load(), 0);
    EXPECT_EQ (outside, 0) << "after a load, first " << firstOutside;
    const float v = vo.getValue();
    EXPECT_TRUE (v >= current.start && v <= current.end) << outsideText (v);
}

// Run under the thread-race detector: an editor changes the range, units and beat rule on the
// message thread while the audio thread sets the value from MIDI and reads it and its units.
TEST (ParameterRanges, EditorChangesWhileTheAudioThreadConvertsValues)
{
    TestEffect fx;
    auto* p = fx.add ("Rate", { 0.0f, 100.0f });
    p->setQProps (QuantizeType::Beat, { 0.0f, 4.0f }, 0);
    fx.registerParams();

    std::atomic<bool> done { false };
    std::atomic<int> bad { 0 }, rounds { 0 };
    std::thread audio ([&] {
        const handover::ReadScope scope;
        juce::Random random (11);
        while (! done)
        {
            ++rounds;
            p->updateValue (random.nextFloat(), false, 0.0);
            const float v = p->getValue();
            const auto units = p->getLabel();
            if (! std::isfinite (v) || units.length() > 8)
                ++bad;
        }
    });

    while (rounds.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 300 || rounds.load() < 300; ++i)
    {
        p->setRange ((float) (i % 30), 50.0f + (float) (i % 40));
        p->setUnits (i % 2 == 0 ? "Hz" : "ms");
        p->valueObject->setBeatQuant (i % 3 == 0 ? BeatQuantizations::straight : BeatQuantizations::none);
        p->valueObject->resetToMaxRange();
    }
    done = true;
    audio.join();
    EXPECT_EQ (bad.load(), 0);
}

// Run under the thread-race detector: an effect's state load re-applies its fixed ranges and
// skews (on the load-save thread) while host automation sets and reads the parameter.
TEST (ParameterRanges, SetUpStepsDuringLoadsWriteWholeRanges)
{
    TestEffect fx;
    auto* p = fx.add ("Bits", { 0.0f, 1.0f });
    param_setup::forceRange (*p, 2.0f, 24.0f);
    fx.registerParams();

    HostAutomation host (*p, 3);
    int outside = 0;
    float firstOutside = 0.0f;
    for (int i = 0; i < 150 || host.rounds.load() < 300; ++i)
        for (const bool wide : { true, false }) // ends on the narrow set-up
        {
            const float lo = wide ? 1.0f : 2.0f, hi = wide ? 32.0f : 24.0f;
            param_setup::forceRange (*p, lo, hi);
            param_setup::setSkew (*p, wide ? 0.5f : 1.0f);
            param_setup::setStoredDefault (*p, wide ? 0.25f : 0.5f);

            // No host write made through the other set-up's range may arrive after this one.
            if (const float v = p->valueObject->getValue(); ! (v >= lo && v <= hi) && outside++ == 0)
                firstOutside = v;
        }
    host.stop();

    EXPECT_EQ (host.bad.load(), 0);
    EXPECT_EQ (outside, 0) << "after a set-up, first " << juce::String (firstOutside, 6);
    const auto& full = p->valueObject->unQProps.fullRange;
    EXPECT_EQ (full.start, 2.0f);
    EXPECT_EQ (full.end, 24.0f);
    EXPECT_EQ (full.skew, 1.0f);
    const float v = p->valueObject->getValue();
    EXPECT_TRUE (v >= 2.0f && v <= 24.0f) << v;
}

// A load that restores the ranges a parameter already has writes nothing, so it never waits
// for a reader at work (nor makes readers fall back to their last value).
TEST (ParameterRanges, RestoringTheSameSetUpNeverWaitsForReaders)
{
    TestEffect fx;
    auto* p = fx.add ("Rate", { 0.0f, 1.0f });
    param_setup::forceRange (*p, 1.0f, 200.0f);
    param_setup::setSkew (*p, 0.3f);
    param_setup::setStoredDefault (*p, 0.4f);
    fx.registerParams();

    std::promise<void> readerIn, readerOut;
    std::thread reader ([&] {
        const ParameterValueObject::RangeRead read (*p->valueObject);
        readerIn.set_value();
        readerOut.get_future().wait();
    });
    readerIn.get_future().wait();

    auto load = std::async (std::launch::async, [p] {
        param_setup::forceRange (*p, 1.0f, 200.0f);
        param_setup::setSkew (*p, 0.3f);
        param_setup::setStoredDefault (*p, 0.4f);
    });
    // The time only guards against a hang: generous, so that a loaded machine still passes.
    const bool finished = load.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    readerOut.set_value();
    reader.join();
    load.wait();
    EXPECT_TRUE (finished) << "a load that changed nothing waited for a reader";

    const auto& full = p->valueObject->unQProps.fullRange;
    EXPECT_EQ (full.start, 1.0f);
    EXPECT_EQ (full.end, 200.0f);
    EXPECT_EQ (full.skew, 0.3f);
}
