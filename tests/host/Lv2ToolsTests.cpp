// The LV2 bundle checked by the LV2 project's own validator and run by a real LV2 host (jalv)
// under a JACK server with the dummy driver.

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
    double seconds = 0;
};

Run runShell (const juce::String& command, int timeoutMs = 60000)
{
    Run run;
    juce::ChildProcess child;
    auto start = juce::Time::getMillisecondCounterHiRes();
    if (! child.start (juce::StringArray { "/bin/sh", "-c", command }))
        return run;
    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (timeoutMs);
    run.exitCode = (int) child.getExitCode();
    run.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return run;
}

juce::String quoted (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

/** Runs jalv on a copy of the bundle under a JACK server of its own (the dummy driver), fed
    `input` on its console once the server is up; the server is stopped after. */
Run runJalv (const juce::String& input)
{
    juce::File bundle (BRIMVALE_LV2_PATH);
    auto lv2Path = juce::File::createTempFile ("lv2path");
    lv2Path.createDirectory();
    if (! bundle.copyDirectoryTo (lv2Path.getChildFile ("Brimvale.lv2")))
        return {};

    auto server = "brimvale-test-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    juce::String script;
    script << "export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=" << server << "; "
           << "jackd -r -n " << server << " -d dummy -r 48000 -p 256 >/dev/null 2>&1 & jack=$!; "
           // The host starts once the server is up (the 30 s are only a guard).
           << "if ! jack_wait -w -t 30 -s " << server << " >/dev/null 2>&1; then echo 'the JACK server did not start'; kill $jack; exit 1; fi; "
           << "(" << input << " | LV2_PATH=" << quoted (lv2Path.getFullPathName()) << " timeout 30 jalv -n brimvale-test "
           << quoted (BRIMVALE_LV2_URI) << " 2>&1); code=$?; "
           << "kill $jack; wait $jack 2>/dev/null; exit $code";

    auto run = runShell (script, 60000);
    lv2Path.deleteRecursively();
    return run;
}

// What JUCE's LV2 wrapper itself writes and the validator cannot check here: the project
// description uses the DOAP vocabulary, whose schema Debian does not ship, and the default
// program's state is stored under a wrapper-private property.
bool isKnownWrapperFinding (const juce::String& block)
{
    return (block.contains ("Subject not in domain") && block.contains ("doap#Project"))
        || (block.contains ("brimvale:Program") && (block.contains ("undefined property") || block.contains ("has no label")));
}
}

TEST (Lv2Tools, ValidatorAcceptsTheGeneratedBundle)
{
    juce::File bundle (BRIMVALE_LV2_PATH);
    ASSERT_TRUE (bundle.getChildFile ("manifest.ttl").existsAsFile());
    ASSERT_TRUE (bundle.getChildFile ("dsp.ttl").existsAsFile());

    auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    EXPECT_TRUE (manifest.contains ("<" BRIMVALE_LV2_URI ">")) << manifest;

    auto run = runShell ("cd " + quoted (bundle.getFullPathName()) + " && lv2_validate manifest.ttl dsp.ttl 2>&1");
    // The validator exits non-zero on any finding; what counts is that every finding is one
    // the wrapper is known for.
    ASSERT_TRUE (run.output.contains ("Found ") || run.exitCode == 0) << run.output;

    // Each finding starts with "error:" or "warning:" and runs until the next one.
    juce::StringArray unexpected;
    juce::String current;
    auto flush = [&] {
        if (current.isNotEmpty() && ! isKnownWrapperFinding (current))
            unexpected.add (current);
        current.clear();
    };
    for (auto& line : juce::StringArray::fromLines (run.output))
    {
        if (line.startsWith ("error:") || line.startsWith ("warning:"))
        {
            flush();
            current = line;
        }
        else if (current.isNotEmpty() && line.startsWith (" "))
            current << "\n"
                    << line;
        else
            flush();
    }
    flush();
    EXPECT_TRUE (unexpected.isEmpty()) << unexpected.joinIntoString ("\n");
}

TEST (Lv2Tools, TheMaintainerIsTheVendorWithItsMailAddressAndWebsite)
{
    // Read as RDF (relative addresses resolved against the file, as hosts read it): an address
    // that is not a mailto IRI would name a file beside the description.
    juce::File bundle (BRIMVALE_LV2_PATH);
    auto run = runShell ("sordi " + quoted (bundle.getChildFile ("dsp.ttl").getFullPathName()) + " 2>&1");
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::StringArray mailboxes, homepages;
    for (auto& line : juce::StringArray::fromLines (run.output))
    {
        if (line.contains ("<http://xmlns.com/foaf/0.1/mbox>"))
            mailboxes.add (line);
        if (line.contains ("<http://xmlns.com/foaf/0.1/homepage>"))
            homepages.add (line);
    }
    ASSERT_EQ (mailboxes.size(), 1) << run.output;
    EXPECT_TRUE (mailboxes[0].endsWith ("<mailto:support@kestrivane.example> .")) << mailboxes[0];
    ASSERT_EQ (homepages.size(), 1) << run.output;
    EXPECT_TRUE (homepages[0].endsWith ("<https://kestrivane.example> .")) << homepages[0];
}

TEST (Lv2Tools, JalvRunsTheBundleUnderJackForAFewSeconds)
{
    // jalv runs the plug-in for the three seconds its input stays open.
    auto run = runJalv ("sleep 3");

    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Plugin:")) << run.output;
    EXPECT_TRUE (run.output.contains (BRIMVALE_LV2_URI)) << run.output;
    EXPECT_TRUE (run.output.contains ("Block length")) << run.output;
    EXPECT_GE (run.seconds, 3.0) << run.output; // it ran until its input closed
}

TEST (Lv2Tools, JalvListsTheRacksPresetByItsName)
{
    // jalv's console command "presets" prints each preset as "<uri> (<label>)", then its end
    // of input closes jalv.
    auto run = runJalv ("printf 'presets\\n'");

    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains (BRIMVALE_LV2_URI ":preset1 (Default)")) << run.output;
}
