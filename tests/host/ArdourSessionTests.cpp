// The built rack in a real DAW: Debian's Ardour, driven by its headless Lua session tool on
// the dummy audio backend, with a home folder of the test's own. For a catalogue effect in slot
// 0 with its values away from their defaults, a session holding the rack's state is opened,
// rolled and saved again three times, each time in a fresh process: every reopen must give the
// state it opened, and the track must sound as it did. Skipped where Ardour is missing.
//
// A case takes about fifteen seconds, so CI runs the few effects of ciEffects() in each format;
// BRIMVALE_ARDOUR_ALL_EFFECTS=1 runs every catalogue effect in both.
#include "RackStates.h"
#include "support/TestPlatform.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace
{
constexpr int toolTimeoutMs = 150000;
constexpr int reopens = 3;

struct ArdourCase
{
    const char* format;
    std::string effect;
};

std::ostream& operator<< (std::ostream& os, const ArdourCase& c) { return os << c.format << " " << c.effect; }

/** The effects CI runs in each format: in VST3 those whose reopened sessions lost the most (the
    glitch machine's dry level silenced the track, the compressor reports a latency and links
    two dB controls, the multiband EQ's band level, the chorus's frequency on its LFO); in LV2 a
    spread of others (delay and reverb tails, the limiter, the tremolo's LFO). */
bool inCi (const ArdourCase& c)
{
    static const std::map<std::string, std::vector<std::string>> ciEffects {
        { "VST3", { "Glitch Machine", "Compressor", "MultiBand EQ", "Chorus" } },
        { "LV2", { "Delay", "Reverb", "Limiter", "Tremolo" } },
    };
    const auto& names = ciEffects.at (c.format);
    return std::find (names.begin(), names.end(), c.effect) != names.end();
}

std::vector<ArdourCase> ardourCases()
{
    std::vector<ArdourCase> cases;
    for (const auto& effect : rack_states::catalogueEffects())
        for (const char* format : { "VST3", "LV2" })
            cases.push_back ({ format, effect });
    return cases;
}

juce::File ardourTool()
{
    for (auto* name : { "/usr/bin/ardour7-lua", "/usr/bin/ardour8-lua" })
        if (juce::File (name).existsAsFile())
            return juce::File (name);
    return {};
}

struct ToolRun
{
    bool finished = false;
    juce::uint32 exitCode = 1;
    juce::String output;
    std::map<juce::String, juce::String> results;

    double number (const juce::String& key) const
    {
        const auto it = results.find (key);
        if (it == results.end())
            return std::numeric_limits<double>::quiet_NaN();
        return it->second.getDoubleValue();
    }
};

//==============================================================================
// The VST3 state Ardour keeps: the preset file format ("VST3", version, class id, the offset of
// a list of chunks), whose "Comp" chunk holds the component's state: the rack's bytes followed
// by JUCE's own data.
struct Vst3Preset
{
    juce::MemoryBlock header; // 40 bytes: magic, version, class id
    std::vector<std::pair<juce::String, juce::MemoryBlock>> chunks;

    static bool read (const juce::MemoryBlock& bytes, Vst3Preset& preset)
    {
        juce::MemoryInputStream in (bytes, false);
        if (bytes.getSize() < 48 || bytes.toString().substring (0, 4) != "VST3")
            return false;
        preset.header = juce::MemoryBlock (bytes.getData(), 40);
        in.setPosition (40);
        const auto listAt = in.readInt64();
        if (listAt < 48 || listAt + 8 > (juce::int64) bytes.getSize())
            return false;
        in.setPosition (listAt);
        juce::MemoryBlock tag;
        in.readIntoMemoryBlock (tag, 4);
        const int count = in.readInt();
        for (int i = 0; i < count; ++i)
        {
            juce::MemoryBlock id;
            in.readIntoMemoryBlock (id, 4);
            const auto at = in.readInt64(), size = in.readInt64();
            if (at < 0 || size < 0 || at + size > (juce::int64) bytes.getSize())
                return false;
            preset.chunks.emplace_back (id.toString(), juce::MemoryBlock (static_cast<const char*> (bytes.getData()) + at, (size_t) size));
        }
        return true;
    }

    juce::MemoryBlock write() const
    {
        juce::MemoryOutputStream out;
        out.write (header.getData(), header.getSize());
        juce::int64 listAt = 48;
        for (const auto& c : chunks)
            listAt += (juce::int64) c.second.getSize();
        out.writeInt64 (listAt);
        for (const auto& c : chunks)
            out.write (c.second.getData(), c.second.getSize());
        out.write ("List", 4);
        out.writeInt ((int) chunks.size());
        juce::int64 at = 48;
        for (const auto& c : chunks)
        {
            out.write (c.first.toRawUTF8(), 4);
            out.writeInt64 (at);
            out.writeInt64 ((juce::int64) c.second.getSize());
            at += (juce::int64) c.second.getSize();
        }
        return out.getMemoryBlock();
    }

    juce::MemoryBlock* component()
    {
        for (auto& c : chunks)
            if (c.first == "Comp")
                return &c.second;
        return nullptr;
    }
};

/** How long the rack's own bytes at the start of a component state are (a ValueTree stream). */
size_t rackLengthIn (const juce::MemoryBlock& component)
{
    juce::MemoryInputStream in (component, false);
    return juce::ValueTree::readFromStream (in).isValid() ? (size_t) in.getPosition() : 0;
}

//==============================================================================
class ArdourSession : public ::testing::TestWithParam<ArdourCase>
{
protected:
    void SetUp() override
    {
        if (! inCi (GetParam()) && ! juce::SystemStats::getEnvironmentVariable ("BRIMVALE_ARDOUR_ALL_EFFECTS", {}).getIntValue())
            GTEST_SKIP() << "not one of CI's effects in this format (BRIMVALE_ARDOUR_ALL_EFFECTS=1 runs it)";

        tool = ardourTool();
        if (tool == juce::File())
            GTEST_SKIP() << "Ardour is not installed (scripts/setup.sh installs it)";

        const juce::File output (juce::SystemStats::getEnvironmentVariable ("BRIMVALE_TEST_OUTPUT", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()));
        root = output.getChildFile ("ardour-" + juce::String (GetParam().format) + "-" + juce::String (GetParam().effect).retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                    + "-" + juce::String (juce::Time::currentTimeMillis()));
        ASSERT_TRUE (root.createDirectory());
        home = root.getChildFile ("home");
        home.getChildFile (".config/ardour7").createDirectory();

        // The dummy backend is hidden in release builds; the rack's VST3 bundle is found in a
        // folder of the test's own.
        const auto vst3Folder = home.getChildFile (".vst3");
        vst3Folder.createDirectory();
        home.getChildFile (".config/ardour7/config")
            .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
                              "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n"
                              "    <Option name=\"plugin-path-vst3\" value=\""
                              + vst3Folder.getFullPathName() + "\"/>\n  </Config>\n</Ardour>\n");

        if (isVst3())
        {
            ASSERT_TRUE (juce::File (BRIMVALE_VST3_PATH).createSymbolicLink (vst3Folder.getChildFile ("Brimvale.vst3"), true));
            // The session tool never scans: the scanner writes the cache it reads.
            const auto scan = run ({ "LD_LIBRARY_PATH=/usr/lib/ardour7", "/usr/lib/ardour7/ardour-vst3-scanner", "-q",
                                     vst3Folder.getChildFile ("Brimvale.vst3").getFullPathName() });
            ASSERT_TRUE (scan.finished && scan.exitCode == 0) << scan.output;
        }
    }

    void TearDown() override
    {
        if (root.isDirectory() && ! HasFailure())
            root.deleteRecursively();
    }

    bool isVst3() const { return juce::String (GetParam().format) == "VST3"; }

    ToolRun session (const juce::StringArray& arguments)
    {
        juce::StringArray command { tool.getFullPathName(),
                                    juce::File (BRIMVALE_SOURCE_DIR).getChildFile ("tests/host/ArdourSession.lua").getFullPathName() };
        command.addArray (arguments);
        return run (command);
    }

    ToolRun run (const juce::StringArray& command)
    {
        juce::StringArray full { "/usr/bin/env",
                                 "HOME=" + home.getFullPathName(),
                                 "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                 "XDG_CACHE_HOME=" + home.getChildFile (".cache").getFullPathName(),
                                 "XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName(),
                                 "BRIMVALE_ROOT=" + root.getChildFile ("brimvale").getFullPathName(),
                                 "LV2_PATH=" + juce::File (BRIMVALE_LV2_PATH).getParentDirectory().getFullPathName() };
        full.addArray (command);

        ToolRun result;
        juce::ChildProcess process;
        if (! process.start (full, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) toolTimeoutMs;
        char chunk[4096];
        for (;;)
        {
            const int got = process.readProcessOutput (chunk, (int) sizeof (chunk));
            if (got > 0)
                result.output += juce::String::fromUTF8 (chunk, got);
            else if (! process.isRunning())
                break;
            if (juce::Time::getMillisecondCounter() > end)
            {
                process.kill();
                result.output += "\n[killed after " + juce::String (toolTimeoutMs / 1000) + " s]";
                return result;
            }
            if (got <= 0)
                juce::Thread::sleep (20);
        }
        result.finished = true;
        result.exitCode = process.getExitCode();

        for (const auto& line : juce::StringArray::fromLines (result.output))
            if (line.startsWith ("RESULT "))
            {
                const auto rest = line.fromFirstOccurrenceOf ("RESULT ", false, false);
                result.results[rest.upToFirstOccurrenceOf (" ", false, false)] = rest.fromFirstOccurrenceOf (" ", false, false).trim();
            }
        return result;
    }

    juce::File sessionFile() const { return sessionFolder.getChildFile ("rack.ardour"); }

    /** Calls visit with the session's XML element of the rack's processor and the rack's LV2
        state file, then writes the session back when visit returns true. */
    bool withRack (const std::function<bool (juce::XmlElement& processor, const juce::File& lv2State)>& visit)
    {
        auto xml = juce::parseXML (sessionFile());
        if (xml == nullptr)
            return false;
        juce::XmlElement* processor = nullptr;
        std::function<void (juce::XmlElement&)> find = [&] (juce::XmlElement& e) {
            if (e.hasTagName ("Processor") && e.getStringAttribute ("name") == "Brimvale")
                processor = &e;
            for (auto* child : e.getChildIterator())
                if (processor == nullptr)
                    find (*child);
        };
        find (*xml);
        if (processor == nullptr)
            return false;
        juce::File lv2State;
        if (auto* lv2 = processor->getChildByName ("lv2"))
        {
            const auto stateFolder = sessionFolder.getChildFile ("plugins").getChildFile (processor->getStringAttribute ("id"));
            lv2State = stateFolder.getChildFile (lv2->getStringAttribute ("state-dir")).getChildFile ("state.ttl");
        }
        if (! visit (*processor, lv2State))
            return true;
        return xml->writeTo (sessionFile());
    }

    /** The rack's own bytes in the saved session: inside the VST3 preset chunk, or the LV2
        state string. */
    juce::MemoryBlock rackBytesInSession()
    {
        juce::MemoryBlock bytes;
        withRack ([&] (juce::XmlElement& processor, const juce::File& lv2State) {
            juce::MemoryBlock decoded;
            if (auto* vst3 = processor.getChildByName ("vst3"))
            {
                Vst3Preset preset;
                if (auto* chunk = vst3->getChildByName ("chunk"); chunk != nullptr && fromStandardBase64 (chunk->getAllSubText(), decoded)
                                                                  && Vst3Preset::read (decoded, preset) && preset.component() != nullptr)
                    bytes = juce::MemoryBlock (preset.component()->getData(), rackLengthIn (*preset.component()));
            }
            else if (decoded.fromBase64Encoding (lv2StateText (lv2State)))
            {
                bytes = decoded;
            }
            return false;
        });
        return bytes;
    }

    /** Ardour writes the VST3 chunk in standard base64 (the LV2 state string is JUCE's own). */
    static bool fromStandardBase64 (const juce::String& text, juce::MemoryBlock& bytes)
    {
        juce::MemoryOutputStream out (bytes, false);
        return juce::Base64::convertFromBase64 (out, text.trim());
    }

    static juce::String lv2StateText (const juce::File& ttl)
    {
        return ttl.loadFileAsString().fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    }

    /** Puts the rack's state into the saved session, with the values Ardour keeps of the
        rack's parameters, as Ardour itself would have saved that state. */
    bool putIntoSession (const rack_states::MadeState& made)
    {
        bool put = false;
        const bool written = withRack ([&] (juce::XmlElement& processor, const juce::File& lv2State) {
            if (auto* vst3 = processor.getChildByName ("vst3"))
            {
                auto* chunk = vst3->getChildByName ("chunk");
                juce::MemoryBlock decoded;
                Vst3Preset preset;
                if (chunk == nullptr || ! fromStandardBase64 (chunk->getAllSubText(), decoded) || ! Vst3Preset::read (decoded, preset)
                    || preset.component() == nullptr)
                    return false;
                auto& component = *preset.component();
                const auto rackLength = rackLengthIn (component);
                juce::MemoryBlock replaced (made.bytes);
                replaced.append (static_cast<const char*> (component.getData()) + rackLength, component.getSize() - rackLength);
                component = replaced;
                chunk->deleteAllChildElements();
                const auto rewritten = preset.write();
                chunk->addTextElement (juce::Base64::toBase64 (rewritten.getData(), rewritten.getSize()));

                // Ardour's own values of the rack's parameters were those of the rack it made:
                // without them it reads the restored state's from the rack.
                vst3->deleteAllChildElementsWithTagName ("Port");
                processor.deleteAllChildElementsWithTagName ("Controllable");
                put = true;
                return true;
            }

            const auto text = lv2State.loadFileAsString();
            const auto old = lv2StateText (lv2State);
            if (old.isEmpty())
                return false;
            put = lv2State.replaceWithText (text.replace (old, made.bytes.toBase64Encoding()));
            return false;
        });
        return written && put;
    }

    juce::File tool, root, home, sessionFolder;
    testing_support::TestPlatform testPlatform;
};

TEST_P (ArdourSession, EveryReopenOfASavedEffectGivesTheStateItOpenedAndTheSameSound)
{
    const juce::String format (GetParam().format);
    const auto made = rack_states::makeState (GetParam().effect, 0.15f);
    ASSERT_GT (made.bytes.getSize(), 0u) << "the rack could not load " << GetParam().effect;

    sessionFolder = root.getChildFile ("session");
    const auto made0 = session ({ "create", sessionFolder.getFullPathName(), format, isVst3() ? juce::String ("Brimvale") : juce::String (BRIMVALE_LV2_URI) });
    ASSERT_TRUE (made0.finished) << made0.output;
    ASSERT_EQ (made0.number ("inserted"), 1.0) << made0.output;
    ASSERT_TRUE (putIntoSession (made)) << "the rack's state could not be put into the session";
    ASSERT_TRUE (rackBytesInSession() == made.bytes);

    std::vector<double> peaks;
    for (int reopen = 1; reopen <= reopens; ++reopen)
    {
        SCOPED_TRACE ("reopen " + juce::String (reopen));
        const auto opened = session ({ "reopen", sessionFolder.getFullPathName() });
        ASSERT_TRUE (opened.finished) << opened.output;
        ASSERT_EQ (opened.number ("inserted"), 1.0) << opened.output;

        // The control is declared to LV2 hosts on its own 0..100 % (VST3 carries 0..1).
        EXPECT_EQ (opened.number ("upper"), isVst3() ? 1.0 : 100.0) << opened.output;

        // Saved again as it was opened: slot 0's effect, its values, the slot's, the controls'
        // and the rack's own are those of the state.
        const auto saved = rackBytesInSession();
        ASSERT_GT (saved.getSize(), 0u) << "no rack state in the saved session";
        const auto difference = rack_states::valueDifferenceOf (made.bytes, saved);
        EXPECT_TRUE (difference.empty()) << "values differ:" << difference;
        EXPECT_TRUE (rack_states::differenceOf (made.bytes, saved, "pluginName").empty()) << "slot effects differ";

        peaks.push_back (opened.number ("peak"));
        EXPECT_TRUE (std::isfinite (peaks.back()) || made.view.outputPeakDb < -60.0f) << opened.output;
    }

    // The track sounds where the effect so set passes sound, and as loud in every reopen.
    const auto [quietest, loudest] = std::minmax_element (peaks.begin(), peaks.end());
    if (made.view.outputPeakDb > -60.0f)
        EXPECT_GT (*quietest, -60.0) << "silent in a reopen, though the effect passes sound (" << made.view.outputPeakDb << " dB)";

    juce::String levels;
    for (auto p : peaks)
        levels << " " << p;
    EXPECT_LT (*loudest - *quietest, 6.0) << "the output level differs between reopens (dB):" << levels;
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourSession, ::testing::ValuesIn (ardourCases()),
                          [] (const auto& info) {
                              auto name = juce::String (info.param.format) + "_" + juce::String (info.param.effect).retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
                              return name.toStdString();
                          });
} // namespace
