#include "support/WindowManagerAtoms.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

// Every test binary runs with JUCE initialised (message manager on the main thread) and
// with the "Application Support" folders rooted in a throw-away folder, so that nothing a
// test forgets to redirect can reach the real home folder.
int main (int argc, char** argv)
{
    auto sandbox = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getNonexistentChildFile ("brimvale-test-sandbox-" + juce::Uuid().toString(), "", false);
    sandbox.createDirectory();
    setenv ("BRIMVALE_ROOT", sandbox.getFullPathName().toRawUTF8(), 1);
    setenv ("BRIMVALE_SERVER", "http://127.0.0.1:9", 1);
    // Tests that build the shared data on the desktop platform must not take over the signals
    // of the test runner, nor tidy plug-in folders.
    setenv ("BRIMVALE_CRASH_HANDLER", "0", 1);
    setenv ("BRIMVALE_UPDATER_TIDY_UP", "0", 1);

    testing_support::createWindowManagerAtoms(); // before the framework opens the display

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    sandbox.deleteRecursively();
    return result;
}
