/*
 * Runs an effect on a real audio thread while the message thread paints the view that reads its
 * recording, and now and then prepares the effect again under the painter. One lock, shared by the
 * audio loop and the preparation, stands in for the host's own; painting takes no lock, so it
 * truly overlaps with recording. Each effect is a table row that supplies its factory, its view
 * and its timer step, and both go through the same loop. At the end the audio thread is joined
 * before the editor goes, and the handover list must then be empty.
 */
#include "effects/distortion/Glitch.h"
#include "effects/distortion/GlitchUI.h"
#include "effects/distortion/Stutter.h"
#include "effects/distortion/StutterUI.h"
#include "support/Snapshot.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

// The editors' views read the recorded measure while the audio thread writes it and while the
// effect is prepared again (which replaces the recording): the views keep painting whatever the
// audio side does, and a replaced recording is released only once no view can hold it.
TEST (MeasureViewStress, ViewsPaintWhileTheAudioSideRecordsAndIsPreparedAgain)
{
    testing_support::TestPlatform platform;
    // The functions hide the concrete types, so one loop can drive both effects. The static casts
    // in view and tick rely on each row's make producing the matching processor and editor.
    struct Row
    {
        const char* what;
        std::function<std::unique_ptr<InternalPlugin>()> make;
        std::function<juce::Component*(InternalPlugin&, juce::Component&)> view;
        std::function<void (juce::Component&)> tick;
    };
    const Row rows[] = {
        { "stutter", [] { return std::make_unique<EffectInstance<StutterProcessor>>(); },
          [] (InternalPlugin&, juce::Component& editor) { return &static_cast<StutterUI&> (editor).viewer; },
          [] (juce::Component& view) { static_cast<StutterUI::MeasureViewer&> (view).timerCallback(); } },
        { "glitch", [] { return std::make_unique<EffectInstance<GlitchProcessor>>(); },
          [] (InternalPlugin&, juce::Component& editor) { return &static_cast<GlitchMachineUI&> (editor).viewer; },
          [] (juce::Component&) {} },
    };
    // Each pass builds its own effect, transport and thread, so nothing recorded by one row
    // reaches the next.
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        auto fx = r.make();
        CustomPlayHead transport;
        transport.position.setBpm (120.0);
        transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        fx->setPlayHead (&transport);
        fx->prepareToPlay (48000.0, 512);
        if (auto* glitch = dynamic_cast<GlitchProcessor*> (fx.get()))
            for (int q = 0; q < 16; ++q)
                glitch->sequencer.setChance (q, 0.5f);
        std::unique_ptr<juce::Component> editor (fx->createNativeUI());
        ASSERT_NE (editor, nullptr);
        auto* view = r.view (*fx, *editor);

        juce::CriticalSection callbackLock; // what a host holds around processing and preparation
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&] {
            juce::AudioBuffer<float> b (2, 512);
            juce::MidiBuffer midi;
            double ppq = 0.0;
            while (! stop.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        b.setSample (c, i, 0.5f * (float) std::sin (0.01 * (blocks.load() * 512 + i)));
                // The lock covers the transport position as well as the block, because the other
                // thread changes the tempo of the same transport. Filling the buffer stays
                // outside, as it touches only this thread's data and the atomic counter.
                const juce::ScopedLock lock (callbackLock);
                transport.position.setPpqPosition (ppq);
                // At 120 bpm a quarter note lasts half a second, 24000 samples at 48 kHz, so a
                // block of 512 advances about 0.021 quarter notes.
                ppq += 512.0 / 24000.0;
                fx->processBlock (b, midi);
                ++blocks;
            }
        });

        for (int k = 0; k < 60; ++k)
        {
            // Happens at k = 5, 15, 25, 35, 45 and 55, alternating 90 and 140 bpm. The tempo
            // changes each time, so the measure has a new length when the effect is prepared
            // again.
            if (k % 10 == 5)
            {
                const juce::ScopedLock lock (callbackLock);
                transport.position.setBpm (k % 20 == 5 ? 90.0 : 140.0);
                fx->prepareToPlay (48000.0, 512);
            }
            // Only the stutter row does anything here: its timer callback is called directly, so
            // every pass refreshes the view without waiting for the timer to fire.
            r.tick (*view);
            const auto image = testing_support::paintedImage (*view);
            ASSERT_EQ (image.getWidth(), view->getWidth());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        // The thread uses the effect, the transport and the lock by reference, so it has to end
        // before the checks and before any of them is destroyed.
        stop.store (true);
        audio.join();
        EXPECT_GT (blocks.load(), 0);
        // The view goes first, so that it no longer holds a recording. The messages pumped
        // afterwards give the replaced recordings their chance to be released before the count is
        // read.
        editor.reset();
        testing_support::pumpMessages (20);
        EXPECT_EQ (handover::numWaiting(), 0);
    }
}
