/*
 * Gives tests a platform whose folders, clocks, dialogs and launchers have no effect outside a
 * temporary root. Calls that would show or open something append to lists under one lock, and
 * tests read them back as copies. Questions and file choosers are answered from public fields, so
 * a test sets those before running the code that asks.
 */
#include "support/TestPlatform.h"

namespace testing_support
{

// The installer is the last member declared, so the root path, clocks and lists exist before this
// object becomes the current platform.
TestPlatform::TestPlatform()
    : rootFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("brimvale-test-root-" + juce::Uuid().toString(), "", false)),
      installer (*this)
{
    root().createDirectory();
    userApplicationSupport().createDirectory();
    systemApplicationSupport().createDirectory();
    temporaryFolder().createDirectory();
}

TestPlatform::~TestPlatform()
{
    // This runs before the members are destroyed, so the root goes while this platform is still
    // installed.
    root().deleteRecursively();
}

juce::File TestPlatform::userPluginFolder (const juce::String& formatName) const
{
    // "VST3" gives home/.vst3 below the root; the constructor does not create it.
    return root().getChildFile ("home").getChildFile ("." + formatName.toLowerCase());
}

void TestPlatform::advance (double milliseconds)
{
    // The wall clock takes whole milliseconds and the monotonic one microseconds: advancing by 1.5
    // adds 1 and 1500, so fractions are dropped from the wall clock at each call.
    wallClock += (juce::int64) milliseconds;
    monotonic += (juce::int64) (milliseconds * 1000.0);
}

void TestPlatform::showMessage (platform::MessageKind kind, const juce::String& title, const juce::String& message)
{
    const juce::ScopedLock sl (lock);
    recordedMessages.push_back ({ kind, title, message });
}

void TestPlatform::askYesNo (const juce::String& title, const juce::String& question, std::function<void (bool)> answer)
{
    {
        const juce::ScopedLock sl (lock);
        recordedMessages.push_back ({ platform::MessageKind::info, title, question });
    }
    // Called before askYesNo returns and outside the lock, so the callback can wait for another
    // thread that records something.
    if (answer)
        answer (yesNoAnswer);
}

std::vector<TestPlatform::Message> TestPlatform::messages() const
{
    const juce::ScopedLock sl (lock);
    return recordedMessages;
}

void TestPlatform::clearMessages()
{
    const juce::ScopedLock sl (lock);
    recordedMessages.clear();
    // Notices go too, but recorded launches stay.
    recordedNotices.clear();
}

void TestPlatform::showNotice (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    recordedNotices.add (text);
}

juce::StringArray TestPlatform::notices() const
{
    const juce::ScopedLock sl (lock);
    return recordedNotices;
}

bool TestPlatform::openUrl (const juce::URL& url)
{
    const juce::ScopedLock sl (lock);
    recordedLaunches.push_back ({ "url", url.toString (true) });
    return true;
}

bool TestPlatform::openFile (const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    recordedLaunches.push_back ({ "file", file.getFullPathName() });
    // The attempt is recorded even when this returns false, as for a folder or a missing file;
    // revealFile accepts folders.
    return file.existsAsFile();
}

bool TestPlatform::revealFile (const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    recordedLaunches.push_back ({ "reveal", file.getFullPathName() });
    return file.exists();
}

void TestPlatform::chooseFile (const juce::String&, const juce::File&, const juce::String&, bool, bool,
                               std::function<void (const juce::File&)> result)
{
    // The answer comes before chooseFile returns, and nothing is recorded.
    if (result)
        result (chosenFile);
}

std::vector<TestPlatform::Launch> TestPlatform::launches() const
{
    const juce::ScopedLock sl (lock);
    return recordedLaunches;
}

juce::Array<juce::Rectangle<int>> TestPlatform::monitorAreas (bool userArea) const
{
    juce::Array<juce::Rectangle<int>> areas;
    // The user area loses 40 pixels at the bottom: 1920 x 1080 becomes 1920 x 1040.
    for (auto m : monitors)
        areas.add (userArea ? m.withTrimmedBottom (40) : m);
    return areas;
}

juce::String TestPlatform::serverAddress() const
{
    const juce::ScopedLock sl (lock);
    return server;
}

void TestPlatform::setServerAddress (const juce::String& address)
{
    const juce::ScopedLock sl (lock);
    server = address.trimCharactersAtEnd ("/");
}

juce::File testOutputFolder (const juce::String& subfolder)
{
    auto base = juce::SystemStats::getEnvironmentVariable ("BRIMVALE_TEST_OUTPUT", {});
    juce::File folder = base.isNotEmpty() ? juce::File (base)
                                          : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimvale-test-output");
    if (subfolder.isNotEmpty())
        folder = folder.getChildFile (subfolder);
    folder.createDirectory();
    return folder;
}

} // namespace testing_support
