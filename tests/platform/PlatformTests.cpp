/*
 * Checks the platform object behind `platform::get()`. A TestPlatform takes that place for as long
 * as it lives and then gives it back, with folders, clock and monitors under the test's control.
 * DesktopPlatform is constructed directly to check its folders, its refusals and its monitor list.
 */
#include "platform/DesktopPlatform.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

using testing_support::TestPlatform;

TEST (Platform, TestPlatformIsInstalledAndRestored)
{
    auto& before = platform::get();
    {
        // Lives in an inner block so that its destructor has run before the last check.
        TestPlatform test;
        EXPECT_EQ (&platform::get(), &test);
        EXPECT_TRUE (platform::get().userApplicationSupport().isAChildOf (test.root()));
        EXPECT_TRUE (platform::get().userApplicationSupport().isDirectory());
    }
    EXPECT_EQ (&platform::get(), &before);
}

TEST (Platform, TestClockOnlyMovesWhenAdvanced)
{
    TestPlatform test;
    auto wall = platform::get().currentTimeMillis();
    auto mono = platform::get().millisecondCounterHiRes();
    // Real time passes here, so a clock that followed the system would no longer equal `wall`.
    juce::Thread::sleep (5);
    EXPECT_EQ (platform::get().currentTimeMillis(), wall);
    test.advance (10000.5);
    // Advancing by 10000.5 ms moves the whole-millisecond clock by 10000, while the
    // high-resolution counter keeps the half.
    EXPECT_EQ (platform::get().currentTimeMillis(), wall + 10000);
    EXPECT_NEAR (platform::get().millisecondCounterHiRes() - mono, 10000.5, 1e-6);
}

TEST (Platform, DesktopRootsFollowTheOverrideVariable)
{
    // The test main roots the desktop platform in a sandbox through the environment.
    platform::DesktopPlatform desktop;
    auto root = juce::File (juce::SystemStats::getEnvironmentVariable (platform::rootOverrideVariable, {}));
    ASSERT_TRUE (root.isDirectory());
    EXPECT_EQ (desktop.userApplicationSupport(), root.getChildFile ("user"));
    EXPECT_EQ (desktop.systemApplicationSupport(), root.getChildFile ("system"));
    EXPECT_TRUE (desktop.userPluginFolder ("VST3").isAChildOf (root));
    EXPECT_EQ (desktop.serverAddress(), "http://127.0.0.1:9");
}

TEST (Platform, DesktopRefusesToLaunchNonWebLinks)
{
    platform::DesktopPlatform desktop;
    EXPECT_FALSE (desktop.openUrl (juce::URL ("file:///etc/passwd")));
    EXPECT_FALSE (desktop.openFile (juce::File ("/nonexistent/installer.pkg")));
}

TEST (Platform, MonitorAreasAreNeverEmpty)
{
    TestPlatform test;
    test.monitors.clear();
    test.monitors.add ({ 0, 0, 1280, 800 });
    EXPECT_EQ (platform::get().mainDisplayArea (false), juce::Rectangle<int> (0, 0, 1280, 800));
    platform::DesktopPlatform desktop;
    // Real monitors differ between machines, so only the presence of an area is checked.
    EXPECT_FALSE (desktop.monitorAreas (true).isEmpty());
}
