// The built rack in a real DAW: Debian's Ardour, driven by its headless Lua session tool on
// the dummy audio backend, with a home folder of the test's own. A session is made with the
// rack on a stereo track, Mix and a linked control set, audio rolled through it and saved; a
// fresh process opens it again and rolls audio once more. Skipped where Ardour is missing.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace
{
constexpr int toolTimeoutMs = 150000;

struct ArdourFormat
{
    const char* name;
};

std::ostream& operator<< (std::ostream& os, const ArdourFormat& f) { return os << f.name; }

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

class ArdourSession : public ::testing::TestWithParam<ArdourFormat>
{
protected:
    void SetUp() override
    {
        tool = ardourTool();
        if (tool == juce::File())
            GTEST_SKIP() << "Ardour is not installed (scripts/setup.sh installs it)";

        const juce::File output (juce::SystemStats::getEnvironmentVariable ("BRIMVALE_TEST_OUTPUT", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()));
        root = output.getChildFile ("ardour-" + juce::String (GetParam().name) + "-" + juce::String (juce::Time::currentTimeMillis()));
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

        if (juce::String (GetParam().name) == "VST3")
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

    /** The rack's state as Ardour saved it in a snapshot: the VST3 chunk inside the session
        file, or the LV2 state string in the state folder the session file names. */
    static juce::String rackState (const juce::File& folder, const juce::String& snapshot)
    {
        const auto xml = juce::parseXML (folder.getChildFile (snapshot + ".ardour"));
        if (xml == nullptr)
            return {};
        juce::String found;
        std::function<void (const juce::XmlElement&, const juce::String&)> visit = [&] (const juce::XmlElement& e, const juce::String& processorId) {
            const auto id = e.hasTagName ("Processor") && e.getStringAttribute ("name") == "Brimvale" ? e.getStringAttribute ("id") : processorId;
            if (id.isNotEmpty() && e.hasTagName ("chunk"))
                found = e.getAllSubText().trim();
            if (id.isNotEmpty() && e.hasTagName ("lv2") && e.hasAttribute ("state-dir"))
            {
                const auto ttl = folder.getChildFile ("plugins").getChildFile (id).getChildFile (e.getStringAttribute ("state-dir")).getChildFile ("state.ttl");
                found = ttl.loadFileAsString().fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            }
            for (auto* child : e.getChildIterator())
                visit (*child, id);
        };
        visit (*xml, {});
        return found;
    }

    juce::File tool, root, home;
};

TEST_P (ArdourSession, RackSurvivesASessionSavedAndReopenedInAFreshProcess)
{
    const juce::String format (GetParam().name);
    const auto id = format == "LV2" ? juce::String (BRIMVALE_LV2_URI) : juce::String ("Brimvale");
    const auto folder = root.getChildFile ("session").getFullPathName();

    const auto made = session ({ "create", folder, format, id, "37", "25" });
    ASSERT_TRUE (made.finished) << made.output;
    ASSERT_EQ (made.number ("inserted"), 1.0) << made.output;

    // Control 2 drives the auto filter's frequency; towards LV2 it stays on the 0..100 % it
    // declares (VST3 carries 0..1).
    if (format == "LV2")
    {
        EXPECT_EQ (made.number ("lower"), 0.0) << made.output;
        EXPECT_EQ (made.number ("upper"), 100.0) << made.output;
    }
    EXPECT_NEAR (made.number ("mix"), 37.0, 0.01) << made.output;
    EXPECT_NEAR (made.number ("control2"), 25.0, 0.01) << made.output;

    const double before = made.number ("peak");
    EXPECT_TRUE (std::isfinite (before)) << made.output;
    EXPECT_GT (before, -60.0) << "silent through the rack\n"
                              << made.output;

    const auto reopened = session ({ "reopen", folder });
    ASSERT_TRUE (reopened.finished) << reopened.output;
    ASSERT_EQ (reopened.number ("inserted"), 1.0) << reopened.output;
    const double after = reopened.number ("peak");
    EXPECT_TRUE (std::isfinite (after)) << reopened.output;
    EXPECT_GT (after, -60.0) << "silent through the reopened rack\n"
                             << reopened.output;

    // The reopened rack is the one that was saved (its Mix, the linked control and the slot
    // parameter it drives included): saved again, its state is the same.
    const juce::File sessionFolder (folder);
    const auto first = rackState (sessionFolder, "rack");
    ASSERT_TRUE (first.isNotEmpty()) << "no rack state in the saved session";
    EXPECT_EQ (rackState (sessionFolder, "again"), first);

    // The host's own view after reopening: VST3 reads the values back from the rack; Ardour
    // keeps no values of LV2 properties and shows what the rack reports.
    if (format == "VST3")
    {
        EXPECT_NEAR (reopened.number ("mix"), 37.0, 0.01) << reopened.output;
        EXPECT_NEAR (reopened.number ("control2"), 25.0, 0.01) << reopened.output;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourSession, ::testing::Values (ArdourFormat { "LV2" }, ArdourFormat { "VST3" }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
