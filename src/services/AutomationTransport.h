#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cmath>

/** What the automators read of the host's transport and the audio device: the tempo, the
    beats per bar and the sample rate. Every rack's transport holds one, which the rack feeds
    from its position on every block and from prepareToPlay; the process-wide one serves
    parameters that belong to no processor. The automators read it from any thread. Every
    field is a single atomic value. */
class AutomationTransport
{
public:
    /** Copies what the automators use of a host position (the fields the host gives). */
    void setFromPosition (const juce::AudioPlayHead::PositionInfo& position) noexcept;
    void setTempo (double bpm) noexcept { tempo.store (bpm); }
    void setBeatsPerBar (int numerator) noexcept { beatsPerBar.store (numerator); }
    void setSampleRate (double newSampleRate) noexcept { sampleRate.store (newSampleRate); }

    /** The host's tempo, 0 when it gives none. */
    double getTempo() const noexcept { return tempo.load(); }
    /** The time signature's numerator, 0 when the host gives none. */
    int getBeatsPerBar() const noexcept { return beatsPerBar.load(); }
    /** The device's sample rate (44.1 kHz until the first preparation; 0 means unknown). */
    double getSampleRate() const noexcept { return sampleRate.load(); }

    /** The tempo to run at: the host's, or 120 bpm when it gives none (or a useless one). */
    static double usableTempo (double bpm) noexcept { return std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0; }

private:
    // The shared play head starts at 120 bpm in 4/4, the shared data at 44.1 kHz.
    std::atomic<double> tempo { 120.0 };
    std::atomic<int> beatsPerBar { 4 };
    std::atomic<double> sampleRate { 44100.0 };
};
