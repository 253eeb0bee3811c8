#include "ServicesFixture.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The test clock starts 1 s after "boot"; the user data is not written within the first 10 s.
TEST_F (ServicesTest, UserDataIsNotSavedWithinTenSecondsOfBoot)
{
    auto& data = start();
    data.userData.setProperty ("email", "a@example.org", nullptr);

    platform.advance (8999 - platform.millisecondCounterHiRes() + 1000); // counter at 9999 ms
    ASSERT_LT (platform.millisecondCounterHiRes(), 10000.0);
    data.saveUserData();
    EXPECT_EQ (ApplicationFiles::userDataFile().getSize(), 0);

    platform.advance (1.0); // 10000 ms
    data.saveUserData();
    auto saved = readTree (ApplicationFiles::userDataFile());
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ (saved["email"].toString(), "a@example.org");
    EXPECT_EQ (saved["directory"].toString(), data.lastDirectory);
    EXPECT_TRUE (saved.getChildWithName ("Brimvale").hasProperty ("version"));
}

TEST_F (ServicesTest, LastHolderWritesTheUserDataOnceTheClockAllows)
{
    {
        auto& data = start();
        data.userData.setProperty ("email", "early@example.org", nullptr);
        reset(); // at 1 s: nothing is written
    }
    EXPECT_EQ (ApplicationFiles::userDataFile().getSize(), 0);

    platform.advance (20000);
    {
        auto& data = start();
        data.userData.setProperty ("email", "late@example.org", nullptr);
        reset();
    }
    EXPECT_EQ (readTree (ApplicationFiles::userDataFile())["email"].toString(), "late@example.org");

    // No temporary files are left beside it.
    EXPECT_EQ (settingsDir.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

// A save that cannot be completed (here: a file-size limit makes the write fail half way)
// must leave the previous user data intact, not an empty or cut-off file.
TEST_F (ServicesTest, FailedSaveKeepsThePreviousUserData)
{
    juce::ValueTree previous ("userData");
    previous.setProperty ("email", "keep@example.org", nullptr);
    ASSERT_TRUE (ApplicationFiles::writeUserData (previous));
    auto before = ApplicationFiles::userDataFile().loadFileAsString();

    juce::ValueTree big ("userData");
    big.setProperty ("email", "new@example.org", nullptr);
    big.setProperty ("blob", juce::String::repeatedString ("x", 200000), nullptr);

    auto child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit { 4096, 4096 };
        setrlimit (RLIMIT_FSIZE, &limit);
        _exit (ApplicationFiles::writeUserData (big) ? 1 : 0);
    }
    int status = 0;
    waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the failed write was reported as success";

    EXPECT_EQ (ApplicationFiles::userDataFile().loadFileAsString(), before);
    EXPECT_EQ (readTree (ApplicationFiles::userDataFile())["email"].toString(), "keep@example.org");
    EXPECT_EQ (settingsDir.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}
