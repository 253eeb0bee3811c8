// The internal effects against the Debian LV2 plug-ins doing the same job, in one run: each
// job builds one rack whose slots hold the internal effects and one rack per peer chain whose
// slots host the LV2 plug-ins through the rack's own slot loading, then times them interleaved
// (round after round, each side in turn, one second of 48 kHz stereo noise per round) and
// prints CPU seconds per second of audio and the ratio internal / peer.
//
// Every internal effect adds its row to jobs() below: the job's name, the block size, whether
// the whole rack is timed (the rack ratio) or only the slots, the internal chain and the peer
// chains (the first peer chain is the one the job's ratio is judged by; the others are printed
// too). A peer that is not installed or does not load is reported and its row skipped.
//
// The peers come from Debian's calf-plugins, x42-plugins, lsp-plugins-lv2, zam-plugins,
// rubberband-lv2 and mda-lv2 (scripts/setup.sh installs them). Only the ratios mean something
// on a shared machine; the machine's load is printed with them. BRIMVALE_PEER_ROUNDS (default 15) and
// BRIMVALE_PEER_SECONDS (seconds of audio per side and round, default 1) set the run's length.
// Run alone with: brimvale_bench --benchmark_filter=PeerBench; BRIMVALE_PEER_JOB=<text> runs only
// the jobs whose name holds that text (for example "compressor").
#include "BenchSignal.h"
#include "support/Lv2Lookup.h"
#include "effects/EffectFactory.h"
#include "effects/distortion/Glitch.h"
#include "effects/space/VaveVidod.h"
#include "shell/EffectHost.h"
#include "shell/NativePlugins.h"
#include "shell/PluginEffects.h"
#include "shell/XYPad.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
/** One plug-in of a chain: an internal effect by its catalogue name, or an LV2 plug-in by its
    URI, with parameters set after the load (parameter name, normalised value). */
struct Plug
{
    const char* id;
    std::vector<std::pair<const char*, float>> settings {};
    /** LV2 control ports set through the plug-in's state (port symbol, value in its units). */
    std::vector<std::pair<const char*, float>> ports {};
    /** The LV2 state property that names the job's impulse file (empty: none). */
    const char* impulseProperty = "";
    /** Settings that are no parameters (an internal effect's own state), made after the
        parameters (nullptr: none). */
    void (*setUp) (juce::AudioProcessor&) = nullptr;
};

struct PeerChain
{
    const char* label;
    std::vector<Plug> plugs;
};

struct Job
{
    const char* name;
    int block;
    bool wholeRack; // the rack's whole block is timed; otherwise only its slots
    std::vector<Plug> internal;
    std::vector<PeerChain> peers; // the first is the job's ratio; the rest are printed too
    bool withImpulse = false;     // every side convolves with the same 4 s stereo impulse file
    /** Only the slots timed, with the rack's transport moving on block by block as a playing
        rack's does (the slots alone do not move it): for effects that follow the bar. */
    bool transportRolls = false;
};

namespace uri
{
const char* const calfFilter = "http://calf.sourceforge.net/plugins/Filter";
const char* const calfCrusher = "http://calf.sourceforge.net/plugins/Crusher";
const char* const darc = "http://gareus.org/oss/lv2/darc#stereo";
const char* const lspCompressor = "http://lsp-plug.in/plugins/lv2/compressor_stereo";
const char* const zamCompX2 = "urn:zamaudio:ZamCompX2";
const char* const mdaRezFilter = "http://drobilla.net/plugins/mda/RezFilter";
const char* const mdaDegrade = "http://drobilla.net/plugins/mda/Degrade";
const char* const mdaDelay = "http://drobilla.net/plugins/mda/Delay";
const char* const calfVintageDelay = "http://calf.sourceforge.net/plugins/VintageDelay";
const char* const calfReverb = "http://calf.sourceforge.net/plugins/Reverb";
const char* const dragonflyRoom = "urn:dragonfly:room";
const char* const calfEnvelopeFilter = "http://calf.sourceforge.net/plugins/EnvelopeFilter";
const char* const x42Limiter = "http://gareus.org/oss/lv2/dpl#stereo";
const char* const lspLimiter = "http://lsp-plug.in/plugins/lv2/limiter_stereo";
const char* const lspExpander = "http://lsp-plug.in/plugins/lv2/expander_stereo";
const char* const calfEq5 = "http://calf.sourceforge.net/plugins/Equalizer5Band";
const char* const lspCrossover = "http://lsp-plug.in/plugins/lv2/crossover_stereo";
const char* const lspMultiband = "http://lsp-plug.in/plugins/lv2/mb_compressor_stereo";
const char* const calfMultiband = "http://calf.sourceforge.net/plugins/MultibandCompressor";
const char* const zamMultiband = "urn:zamaudio:ZaMultiCompX2";
const char* const calfPulsator = "http://calf.sourceforge.net/plugins/Pulsator";
const char* const calfMultiChorus = "http://calf.sourceforge.net/plugins/MultiChorus";
const char* const calfFlanger = "http://calf.sourceforge.net/plugins/Flanger";
const char* const calfRingModulator = "http://calf.sourceforge.net/plugins/RingModulator";
const char* const lspParaEq = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
const char* const fil4 = "http://gareus.org/oss/lv2/fil4#stereo";
const char* const calfEq30 = "http://calf.sourceforge.net/plugins/Equalizer30Band";
const char* const lspGraphicEq32 = "http://lsp-plug.in/plugins/lv2/graph_equalizer_x32_stereo";
const char* const zamGeq31 = "urn:zamaudio:ZamGEQ31";
const char* const calfSaturator = "http://calf.sourceforge.net/plugins/Saturator";
const char* const zamAutoSat = "urn:zamaudio:ZamAutoSat";
const char* const zamGrains = "urn:zamaudio:ZamGrains";
const char* const mdaRePsycho = "http://drobilla.net/plugins/mda/RePsycho";
const char* const lspImpulseReverb = "http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo";
const char* const lspImpulseFile0 = "http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo/ports#ifn0";
const char* const mdaOverdrive = "http://drobilla.net/plugins/mda/Overdrive";
const char* const rubberbandMono = "http://breakfastquay.com/rdf/lv2-rubberband#mono";
const char* const rubberbandStereo = "http://breakfastquay.com/rdf/lv2-rubberband#stereo";
} // namespace uri

/** LSP's impulse reverb convolving the left input with track 1 and the right with track 2 of
    its first file, like the internal reverb's two channels. */
const Plug lspImpulseReverbStereo { uri::lspImpulseReverb, {}, { { "csf0", 1.0f }, { "cst0", 0.0f }, { "cim0", -100.0f }, { "com0", -100.0f }, { "csf1", 1.0f }, { "cst1", 1.0f }, { "cim1", 100.0f }, { "com1", 100.0f } }, uri::lspImpulseFile0 };

/** The glitch machine with every step of its sequence firing: it repeats all the time. */
void everyStepFires (juce::AudioProcessor& p)
{
    if (auto* glitch = dynamic_cast<GlitchProcessor*> (&p))
        for (int q = 0; q < ProbabilitySequencer::numSteps; ++q)
            glitch->sequencer.setChance (q, 1.0f);
}

/** Every internal effect's row. Internal effects and peers run at their defaults unless a
    row sets parameters. */
const std::vector<Job>& jobs()
{
    static const std::vector<Job> table {
        { "default rack", 512, true, { { "AutoFilter" }, { "BitCrusher" } }, { { "Calf Filter > Calf Crusher", { { uri::calfFilter }, { uri::calfCrusher } } } } },
        { "default rack", 64, true, { { "AutoFilter" }, { "BitCrusher" } }, { { "Calf Filter > Calf Crusher", { { uri::calfFilter }, { uri::calfCrusher } } } } },
        { "compressor (defaults)", 512, false, { { "Compressor" } }, { { "x42 darc", { { uri::darc } } }, { "LSP compressor", { { uri::lspCompressor } } }, { "ZamCompX2", { { uri::zamCompX2 } } } } },
        { "auto filter (defaults, LFO sweeping)", 512, false, { { "AutoFilter" } }, { { "mda RezFilter", { { uri::mdaRezFilter } } } } },
        { "bit crusher", 512, false, { { "BitCrusher" } }, { { "Calf Crusher", { { uri::calfCrusher } } }, { "mda Degrade", { { uri::mdaDegrade } } } } },
        { "delay (defaults)", 512, false, { { "Delay" } }, { { "Calf Vintage Delay", { { uri::calfVintageDelay } } }, { "mda Delay", { { uri::mdaDelay } } } } },
        { "reverb (defaults)", 512, false, { { "Reverb" } }, { { "Calf Reverb", { { uri::calfReverb } } }, { "Dragonfly Room", { { uri::dragonflyRoom } } } } },
        // The limiter is three whole compressor stages in a row (downward, downward expander,
        // upward), so the same job is a chain of three dynamics processors in those modes; the
        // single-stage peak limiters are printed beside it.
        { "limiter (defaults)", 512, false, { { "Limiter" } }, { { "LSP compressor > LSP expander (down) > LSP compressor (up)", { { uri::lspCompressor }, { uri::lspExpander, {}, { { "em", 0.0f } } }, { uri::lspCompressor, {}, { { "cm", 1.0f } } } } }, { "x42 dpl", { { uri::x42Limiter } } }, { "LSP limiter", { { uri::lspLimiter } } } } },
        { "envelope filter (DezEri)", 512, false, { { "DezEri" } }, { { "Calf Envelope Filter", { { uri::calfEnvelopeFilter } } } } },
        { "three-band EQ (defaults)", 512, false, { { "MultiBand EQ" } }, { { "Calf Equalizer 5 Band", { { uri::calfEq5 } } }, { "LSP crossover", { { uri::lspCrossover } } } } },
        { "multiband compressor (defaults)", 512, false, { { "Multiband Compressor" } }, { { "Calf Multiband Compressor", { { uri::calfMultiband } } }, { "LSP multiband compressor", { { uri::lspMultiband } } }, { "ZaMultiCompX2", { { uri::zamMultiband } } } } },
        { "tremolo", 512, false, { { "Tremolo" } }, { { "Calf Pulsator", { { uri::calfPulsator } } } } },
        { "chorus", 512, false, { { "Chorus" } }, { { "Calf Multi Chorus", { { uri::calfMultiChorus } } } } },
        { "flanger", 512, false, { { "Flanger" } }, { { "Calf Flanger", { { uri::calfFlanger } } } } },
        { "vibrato", 512, false, { { "Vibrato" } }, { { "Calf Flanger", { { uri::calfFlanger } } } } },
        { "ring modulator", 512, false, { { "RingMod" } }, { { "Calf Ring Modulator", { { uri::calfRingModulator } } } } },
        { "parametric EQ (four bands boosting and cutting)", 512, false, { { "Parametric EQ", { { "Gain 1", 0.7f }, { "Gain 2", 0.3f }, { "Gain 3", 0.8f }, { "Gain 4", 0.4f } } } }, { { "LSP para EQ x16, 4 bands on", { { uri::lspParaEq, { { "Filter type 0", 0.625f }, { "Filter type 1", 0.125f }, { "Filter type 2", 0.125f }, { "Filter type 3", 0.375f }, { "Frequency 0", 0.004f }, { "Frequency 1", 0.02f }, { "Frequency 2", 0.08f }, { "Frequency 3", 0.33f }, { "Gain 0", 0.03f }, { "Gain 1", 0.005f }, { "Gain 2", 0.03f }, { "Gain 3", 0.005f } } } } }, { "LSP para EQ x16 (all bands off)", { { uri::lspParaEq } } }, { "Calf Equalizer 5 band", { { uri::calfEq5 } } }, { "x42 fil4", { { uri::fil4 } } } } },
        { "overdrive (harmonics at 25 %)", 512, false, { { "Overdrive 5", { { "Dist B", 0.25f }, { "Dist C", 0.25f }, { "Dist D", 0.25f }, { "Dist E", 0.25f } } } }, { { "Calf Saturator", { { uri::calfSaturator } } }, { "mda Overdrive", { { uri::mdaOverdrive } } } } },
        { "pitch shifter (+7 semitones, mono)", 512, false, { { "Vocoder", { { "Pitch Shift", 31.0f / 48.0f } } } }, { { "Rubber Band Mono Pitch Shifter", { { uri::rubberbandMono, { { "Semitones", 19.0f / 24.0f } } } } }, { "Rubber Band Stereo Pitch Shifter", { { uri::rubberbandStereo, { { "Semitones", 19.0f / 24.0f } } } } } } },
        { "dynamic filter (defaults)", 512, false, { { "Dynamic Filter" } }, { { "Calf Filter", { { uri::calfFilter } } }, { "x42 fil4", { { uri::fil4 } } } } },
        { "graphic EQ (defaults)", 512, false, { { "Graphic Equalizer" } }, { { "Calf Equalizer 30 Band", { { uri::calfEq30 } } }, { "LSP graphic EQ x32", { { uri::lspGraphicEq32 } } }, { "ZamGEQ31", { { uri::zamGeq31 } } } } },
        { "graphic EQ (bands boosting and cutting)", 512, false, { { "Graphic Equalizer", { { "Freq 102", 0.6f }, { "Freq 1012", 0.4f }, { "Freq 4361", 0.6f }, { "Freq 11342", 0.4f } } } }, { { "Calf Equalizer 30 Band", { { uri::calfEq30, { { "Gain 13", 0.8f }, { "Gain 115", 0.25f }, { "Gain 122", 0.7f }, { "Gain 127", 0.35f } } } } }, { "LSP graphic EQ x32", { { uri::lspGraphicEq32 } } }, { "ZamGEQ31", { { uri::zamGeq31, { { "63Hz", 0.8f }, { "999Hz", 0.25f }, { "3986Hz", 0.7f }, { "10032Hz", 0.35f } } } } } } },
        { "Zozorid (limiter and low pass on)", 512, false, { { "Zozorid", { { "Limit", 1.0f } } } }, { { "Calf Equalizer 30 Band > Calf Saturator > Calf Filter", { { uri::calfEq30 }, { uri::calfSaturator }, { uri::calfFilter } } }, { "ZamGEQ31 > ZamAutoSat", { { uri::zamGeq31 }, { uri::zamAutoSat } } } } },
        // No Debian LV2 plug-in repeats grains in step with the host's bar: the nearest are a
        // granular looper (mono) and a slice re-trigger with pitch and decay.
        { "stutter (triggered, grain a fifth up)", 512, false, { { "Stutter", { { "Freq", 0.6458333f } } } }, { { "ZamGrains", { { uri::zamGrains } } }, { "mda RePsycho!", { { uri::mdaRePsycho } } } } },
        // The glitch machine repeats slices of the bar (reversed or transposed by chance) and
        // sends its repeats through an LFO-swept resonant filter: the same job is a slice
        // re-trigger with pitch followed by a resonant filter with an LFO.
        { "glitch machine (defaults)", 512, false, { { "Glitch Machine" } }, { { "mda RePsycho! > mda RezFilter", { { uri::mdaRePsycho }, { uri::mdaRezFilter } } }, { "mda RePsycho!", { { uri::mdaRePsycho } } }, { "ZamGrains", { { uri::zamGrains } } } } },
        { "glitch machine (repeating every step, half reversed, half a fourth up)", 512, false, { { "Glitch Machine", { { "Reverse Chance", 0.5f }, { "Pitch Chance", 0.5f }, { "Pitch Shift", 17.0f / 24.0f } }, {}, "", &everyStepFires } }, { { "mda RePsycho! > mda RezFilter", { { uri::mdaRePsycho }, { uri::mdaRezFilter } } }, { "mda RePsycho!", { { uri::mdaRePsycho } } }, { "ZamGrains", { { uri::zamGrains } } } }, false, true },
        { "impulse reverb (4 s stereo impulse)", 512, false, { { "VaveVidod" } }, { { "LSP impulse reverb", { lspImpulseReverbStereo } } }, true },
        { "impulse reverb (4 s stereo impulse)", 64, false, { { "VaveVidod" } }, { { "LSP impulse reverb", { lspImpulseReverbStereo } } }, true },
    };
    return table;
}

constexpr double rate = 48000.0;

int environmentNumber (const char* name, int fallback)
{
    const auto text = juce::SystemStats::getEnvironmentVariable (name, {});
    return text.isNotEmpty() ? juce::jmax (1, text.getIntValue()) : fallback;
}

/** CPU time of the calling thread: what other processes on the machine take is not counted. */
double threadSeconds()
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
#else
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

juce::String machineLoad()
{
    return juce::File ("/proc/loadavg").loadFileAsString().trim();
}

using testing_support::findLv2;

/** The impulse of the convolution jobs: 4 s of stereo decaying noise at 48 kHz, written once. */
juce::File impulseFile()
{
    static const juce::File file = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimvale-peer-impulse.wav");
        juce::AudioBuffer<float> ir (2, 4 * (int) rate);
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < ir.getNumSamples(); ++i)
                ir.setSample (c, i, (2.0f * random.nextFloat() - 1.0f) * std::exp (-6.0f * (float) i / (float) ir.getNumSamples()));
        f.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), rate, 2, 32, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples());
        return f;
    }();
    return file;
}

/** An LV2 plug-in's state with control ports set and a file property added. */
juce::String editedLv2State (juce::String state, const Plug& plug, const juce::File& file)
{
    for (const auto& [symbol, value] : plug.ports)
    {
        const auto key = "lv2:symbol \"" + juce::String (symbol) + "\" ;";
        const int at = state.indexOf (key);
        const int valueAt = at < 0 ? -1 : state.indexOf (at, "pset:value ");
        if (valueAt < 0)
            continue;
        const int end = state.indexOfAnyOf ("\n]", valueAt);
        state = state.substring (0, valueAt) + "pset:value " + juce::String (value, 1) + state.substring (end);
    }
    if (juce::String (plug.impulseProperty).isNotEmpty())
    {
        const int at = state.indexOf ("state:state [");
        if (at >= 0)
        {
            const int insert = at + (int) std::strlen ("state:state [");
            state = state.substring (0, insert) + "\n\t\t<" + plug.impulseProperty + "> \"" + file.getFullPathName()
                  + "\"^^<http://lv2plug.in/ns/ext/atom#Path> ;" + state.substring (insert);
        }
    }
    return state;
}

juce::PluginDescription describeInternal (const juce::String& name)
{
    for (const auto& entry : NativePlugins::entries())
        if (name == entry.name)
            return NativePlugins::describe (entry);
    // An effect the catalogue does not offer, by its own name, as the factory builds it.
    for (const auto& kind : EffectFactory::kinds())
        if (name == kind.name && kind.create != nullptr)
            return NativePlugins::describe ({ kind.name, kind.type });
    return {};
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool holds (PluginReferencer& slot, const juce::PluginDescription& wanted)
{
    auto* p = slot.effect->getPlugin();
    if (p == nullptr)
        return false;
    juce::PluginDescription own;
    p->fillInPluginDescription (own);
    if (own.uniqueId != wanted.uniqueId)
        return false;
    if (auto* internal = dynamic_cast<InternalPlugin*> (p))
        return ! internal->isLoading();
    return true;
}

/** One side of a job: a rack whose slots hold one chain, and its figure per round. */
struct Side
{
    juce::String label;
    std::unique_ptr<BrimvaleProcessor> rack;
    std::vector<double> perRound;
    double outputDb = -200.0; // the output's level over one untimed second, to see that it processed
    juce::String problem;     // why the side cannot run; empty when it can

    Side (const juce::String& name, int block, bool peers, const std::vector<Plug>& chain, bool withImpulse = false)
        : label (name), rack (std::make_unique<EffectInstance<BrimvaleProcessor>>())
    {
        rack->setAsMasterProcessor (true);
        rack->setLoadDefaultPreset (false); // the rack's default preset would reload the chain
        rack->setPlayHead (&rack->sharedData->playHead);
        rack->setRateAndBufferSizeDetails (rate, block);
        rack->prepareToPlay (rate, block);

        // The default chain arrives on the message thread; it goes first, so that every plug-in
        // of the job is created for this job's block size.
        auto& host = rack->chain();
        pump (50);
        for (int s = 0; s < host.getNumSlots(); ++s)
            host.getSlot (s)->removePlugin();
        for (int i = 0; i < 100 && ! allEmpty(); ++i)
            pump (10);

        std::vector<juce::PluginDescription> wanted;
        for (const auto& plug : chain)
        {
            auto d = peers ? findLv2 (plug.id) : describeInternal (plug.id);
            if (d.name.isEmpty())
            {
                problem = juce::String (plug.id) + (peers ? " is not installed" : " is not in the catalogue");
                return;
            }
            rack->sharedData->knownPluginList.addType (d);
            wanted.push_back (d);
        }

        for (size_t s = 0; s < wanted.size(); ++s)
        {
            while (host.getNumSlots() <= (int) s)
                host.addEffect();
            host.getSlot ((int) s)->loadPlugin (wanted[s], true);
        }

        const auto loaded = [&] {
            for (size_t s = 0; s < wanted.size(); ++s)
                if (! holds (*host.getSlot ((int) s), wanted[s]))
                    return false;
            return true;
        };
        for (int i = 0; i < 500 && ! loaded(); ++i)
            pump (10);
        if (! loaded())
        {
            problem = "did not load";
            return;
        }

        for (size_t s = 0; s < chain.size(); ++s)
        {
            auto& node = *host.getSlot ((int) s)->effect;
            // Out of live mode and on: every slot is heard, as in a rack that is playing.
            node.setLiveMode (false);
            if (node.enabledParam.getCurrentValue() != 1.0f)
                node.enabledParam.updateValue (1.0f, true, 0.0);

            for (const auto& [parameter, value] : chain[s].settings)
            {
                bool found = false;
                for (auto* p : node.getPlugin()->getParameters())
                    if (p->getName (100) == parameter)
                    {
                        p->setValueNotifyingHost (value);
                        found = true;
                    }
                if (! found)
                {
                    problem = juce::String (chain[s].id) + " has no parameter " + parameter;
                    return;
                }
            }

            if (chain[s].setUp != nullptr)
                chain[s].setUp (*node.getPlugin());

            if (withImpulse)
                loadImpulse (node, chain[s], block);
        }
        pump (50);
    }

    /** Gives the slot's plug-in the job's impulse file and lets it load it. */
    void loadImpulse (PluginEffect& node, const Plug& plug, int block)
    {
        auto* p = node.getPlugin();
        if (auto* reverb = dynamic_cast<VaveVidodProcessor*> (p))
        {
            reverb->convolver.loadImpulseFromFile (impulseFile());
            for (int i = 0; i < 500 && reverb->convolver.isLoadPending(); ++i)
                pump (10);
            return;
        }
        if (p == nullptr || (plug.ports.empty() && juce::String (plug.impulseProperty).isEmpty()))
            return;
        juce::MemoryBlock state;
        p->getStateInformation (state);
        const auto edited = editedLv2State (state.toString(), plug, impulseFile());
        p->setStateInformation (edited.toRawUTF8(), (int) edited.getNumBytesAsUTF8());

        // The plug-in reads the file on its own worker once it runs: a couple of seconds of
        // blocks, outside the timing.
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int i = 0; i < 200; ++i)
        {
            buffer.clear();
            node.processSlot (buffer, block, midi);
            pump (10);
        }
    }

    bool allEmpty() const
    {
        auto& host = rack->chain();
        for (int s = 0; s < host.getNumSlots(); ++s)
            if (host.getSlot (s)->effect->getPlugin() != nullptr)
                return false;
        return true;
    }

    /** CPU seconds per second of audio for `seconds` of the signal, block after block. */
    double run (const Job& job, const BenchSignal& signal, int seconds, juce::AudioBuffer<float>& buffer,
                juce::MidiBuffer& midi, bool measureLevel = false)
    {
        double energy = 0.0;
        auto& host = rack->chain();
        const int n = job.block;
        const int blocks = (int) std::ceil (seconds * rate / n);
        const int slots = host.getNumSlots();

        const double start = threadSeconds();
        for (int b = 0; b < blocks; ++b)
        {
            signal.copyBlock (buffer, b * n);
            midi.clear();
            if (job.wholeRack)
            {
                rack->processBlock (buffer, midi);
            }
            else
            {
                if (job.transportRolls)
                {
                    auto& position = rack->getOwnTransport().position;
                    const double beatsPerSecond = position.getBpm().orFallback (120.0) / 60.0;
                    position.setPpqPosition (position.getPpqPosition().orFallback (0.0) + (double) n * beatsPerSecond / rate);
                    position.setTimeInSamples (position.getTimeInSamples().orFallback (0) + n);
                    position.setIsPlaying (true);
                }
                // The slots alone, each one's output feeding the next.
                for (int s = 0; s < slots; ++s)
                {
                    auto& node = *host.getSlot (s)->effect;
                    if (node.getPlugin() == nullptr)
                        continue;
                    auto out = node.processSlot (buffer, n, midi);
                    for (int c = 0; c < juce::jmin (buffer.getNumChannels(), out.getNumChannels()); ++c)
                        buffer.copyFrom (c, 0, out, c, 0, n);
                }
            }
            if (measureLevel)
                energy += (double) juce::square (buffer.getRMSLevel (0, 0, n)) * n;
        }
        const double cpu = threadSeconds() - start;
        if (measureLevel)
            outputDb = juce::Decibels::gainToDecibels (std::sqrt (energy / ((double) blocks * n)), -200.0);
        return cpu / ((double) blocks * n / rate);
    }
};

struct Row
{
    juce::String job, peer;
    int block = 0;
    double internal = 0.0, peerFigure = 0.0, ratio = 0.0, internalDb = 0.0, peerDb = 0.0;
    bool main = false, rack = false;
};

std::vector<Row> runJob (const Job& job, int rounds, int seconds)
{
    const auto onlyJobs = juce::SystemStats::getEnvironmentVariable ("BRIMVALE_PEER_JOB", {});
    if (onlyJobs.isNotEmpty() && ! juce::String (job.name).containsIgnoreCase (onlyJobs))
        return {};

    std::vector<std::unique_ptr<Side>> sides;
    sides.push_back (std::make_unique<Side> ("internal", job.block, false, job.internal, job.withImpulse));
    if (sides.front()->problem.isNotEmpty())
    {
        std::printf ("  %s (block %d): the internal chain %s; job skipped\n", job.name, job.block,
                     sides.front()->problem.toRawUTF8());
        return {};
    }
    for (const auto& peer : job.peers)
    {
        auto side = std::make_unique<Side> (peer.label, job.block, true, peer.plugs, job.withImpulse);
        if (side->problem.isNotEmpty())
        {
            std::printf ("  %s (block %d): peer %s skipped: %s\n", job.name, job.block, peer.label,
                         side->problem.toRawUTF8());
            continue;
        }
        sides.push_back (std::move (side));
    }

    const auto signal = BenchSignal::noise (2, (int) rate + job.block);
    juce::AudioBuffer<float> buffer (2, job.block);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    // One untimed round settles caches, smoothers and the plug-ins' first-block work; then the
    // sides take turns, starting one further along each round.
    for (auto& side : sides)
        side->run (job, signal, 1, buffer, midi);
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < sides.size(); ++k)
        {
            auto& side = *sides[(k + (size_t) r) % sides.size()];
            side.perRound.push_back (side.run (job, signal, seconds, buffer, midi));
        }
    for (auto& side : sides)
        side->run (job, signal, 1, buffer, midi, true);

    std::vector<Row> rows;
    const auto& internal = *sides.front();
    for (size_t k = 1; k < sides.size(); ++k)
    {
        const auto& peer = *sides[k];
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r)
            ratios.push_back (internal.perRound[(size_t) r] / juce::jmax (1e-12, peer.perRound[(size_t) r]));
        Row row;
        row.job = job.name;
        row.peer = peer.label;
        row.block = job.block;
        row.internal = median (internal.perRound);
        row.peerFigure = median (peer.perRound);
        row.ratio = median (ratios);
        row.internalDb = internal.outputDb;
        row.peerDb = peer.outputDb;
        row.main = peer.label == job.peers.front().label;
        row.rack = job.wholeRack;
        rows.push_back (row);
    }
    return rows;
}
} // namespace

// Prints the table; the benchmark's own time is only the run's length. The ratios are also
// the benchmark's counters (the first peer of each job).
static void PeerBench (benchmark::State& state)
{
    const int rounds = environmentNumber ("BRIMVALE_PEER_ROUNDS", 15);
    const int seconds = environmentNumber ("BRIMVALE_PEER_SECONDS", 1);

    for (auto _ : state)
    {
        std::printf ("\nPeer benchmark: 48 kHz stereo noise, CPU seconds per second of audio, median of %d "
                     "interleaved rounds of %d s; ratio = internal / peer (median of the rounds' ratios)\n",
                     rounds, seconds);
        std::printf ("input: uniform noise at %.1f dBFS RMS (left channel); \"out\": the output's, over one more second\n",
                     juce::Decibels::gainToDecibels (0.25 / std::sqrt (3.0)));
        std::printf ("load before: %s\n", machineLoad().toRawUTF8());

        std::vector<Row> rows;
        for (const auto& job : jobs())
            for (auto& row : runJob (job, rounds, seconds))
                rows.push_back (row);

        std::printf ("%-38s %5s %10s %6s  %-28s %10s %6s %7s\n", "job", "block", "internal", "out", "peer", "peer", "out", "ratio");
        for (const auto& row : rows)
        {
            std::printf ("%-38s %5d %10.5f %6.1f  %-28s %10.5f %6.1f %7.2f%s\n", row.job.toRawUTF8(), row.block,
                         row.internal, row.internalDb, row.peer.toRawUTF8(), row.peerFigure, row.peerDb, row.ratio,
                         row.main ? (row.rack ? "  <- rack ratio" : "  <- job ratio") : "");
            if (row.main)
                state.counters[(row.job.upToFirstOccurrenceOf (" (", false, false).removeCharacters (" ")
                                + juce::String (row.block))
                                   .toStdString()] = row.ratio;
        }
        std::printf ("load after: %s\n\n", machineLoad().toRawUTF8());
        std::fflush (stdout);
    }
}
BENCHMARK (PeerBench)->Iterations (1)->Unit (benchmark::kSecond);
