#include "params/ObjectWithParamArray.h"

#include <benchmark/benchmark.h>
#include <thread>

// CPU for one second of 48 kHz in blocks of 512 of the per-block parameter work an effect does:
// 32 parameters, each with two learnt mappings, matched against a block of eight MIDI events
// (four of which move a parameter), and four of them modulated with a running ramp.
static void ParameterMidiAndModulation_OneSecond48k (benchmark::State& state)
{
    MidiParam::setProcessSampleRate (48000.0);
    ObjectWithParamArray array;
    for (int i = 0; i < 32; ++i)
    {
        auto* p = array.getMidiParam (i);
        p->setRange (0.0f, 100.0f);
        MidiMessageParsed cc, note;
        cc.message = juce::MidiMessage::controllerEvent (1, i, 0);
        note.message = juce::MidiMessage::noteOn (2, 36 + i, (juce::uint8) 1);
        p->mapMidiCommand (cc);
        p->mapMidiCommand (note);
    }

    juce::MidiBuffer in, out;
    for (int e = 0; e < 4; ++e)
    {
        in.addEvent (juce::MidiMessage::controllerEvent (1, e * 7, 64), e * 100);
        in.addEvent (juce::MidiMessage::controllerEvent (3, e, 64), e * 100 + 1); // matches nothing
    }

    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    int block = 0;
    for (auto _ : state)
    {
        // On a thread of its own, as on the host's audio thread (the benchmark's own thread is
        // the message thread); the thread's start is part of the figure.
        std::thread audio ([&] {
            for (int b = 0; b < 48000 / 512 + 1; ++b, ++block)
            {
                for (auto* p : array.params)
                    p->processMidi (in, out, {}, p->getValue());
                for (int m = 0; m < 4; ++m)
                {
                    auto* p = array.params.getUnchecked (m * 8 + 1);
                    p->setMod ((float) ((block + m) % 10) / 10.0f);
                    p->advanceModRamp (512);
                }
            }
        });
        audio.join();
        benchmark::DoNotOptimize (array.params.getFirst()->getValue());

        state.PauseTiming();
        mailbox->drain(); // what the message thread does meanwhile
        state.ResumeTiming();
    }
}
BENCHMARK (ParameterMidiAndModulation_OneSecond48k)->Unit (benchmark::kMicrosecond)->UseRealTime();
