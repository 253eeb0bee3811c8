// The tempo widget and the scope read their rack's transport while the rack's audio callback
// advances it, and hand new tempos to that callback: run under the thread-race detector.
#include "ui/Goniometer.h"
#include "ui/MetronomeWidget.h"
#include "params/LockFreeQueue.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

TEST (TransportWidgets, ReadAndSetTheRacksTransportWhileItsCallbackRuns)
{
    CustomPlayHead rack;
    MetronomeWidget metronome;
    metronome.setTransportSource ([&rack] { return &rack; });
    metronome.setSize (200, 18);
    LockFreeQueue left, right;
    left.setTotalSize (1000);
    right.setTotalSize (1000);
    Goniometer scope (&left, &right);
    scope.transportSource = [&rack] { return &rack; };
    scope.setSize (100, 100);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        const float sample = 0.25f;
        while (! done)
        {
            // What the rack's callback does with its own transport on every block.
            rack.applyRequests();
            const double bpm = rack.position.getBpm().orFallback (120.0);
            rack.position.setPpqPosition (rack.position.getPpqPosition().orFallback (0.0) + bpm / 60.0 * 0.01);
            rack.publish();
            for (int i = 0; i < 30; ++i)
            {
                left.push (&sample, 1);
                right.push (&sample, 1);
            }
            ++blocks;
            std::this_thread::yield();
        }
    });

    juce::Image canvas (juce::Image::ARGB, 200, 100, true);
    for (int i = 0; i < 300; ++i)
    {
        metronome.tempoLabel.setText (juce::String (60 + i % 120), juce::dontSendNotification);
        metronome.labelTextChanged (&metronome.tempoLabel);
        metronome.timerCallback();
        scope.timerCallback();
        juce::Graphics g (canvas);
        metronome.display.paint (g);
    }
    while (blocks.load() < 10)
        std::this_thread::yield();
    done = true;
    audio.join();

    rack.applyRequests();
    rack.publish();
    EXPECT_EQ (rack.getPublishedPosition().getBpm().orFallback (0.0), (double) (60 + 299 % 120));
}
