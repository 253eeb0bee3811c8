#pragma once

#include "support/TestPlatform.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace testing_support
{

/** Compares bytes that the system saved with a fixture kept under tests/ (its path relative to
    tests/), byte for byte. On a difference the new bytes are written beside the test output
    (under "saved-bytes") so that they can be compared by hand.

    With BRIMVALE_UPDATE_FIXTURES=1 in the environment the fixture is written instead: only do
    that for a change of format that is meant, and say so in the commit. */
inline ::testing::AssertionResult matchesFixture (const juce::MemoryBlock& saved, const juce::String& fixturePath)
{
    const auto fixture = juce::File (BRIMVALE_SOURCE_DIR).getChildFile ("tests").getChildFile (fixturePath);
    if (juce::SystemStats::getEnvironmentVariable ("BRIMVALE_UPDATE_FIXTURES", {}) == "1")
    {
        fixture.getParentDirectory().createDirectory();
        if (! fixture.replaceWithData (saved.getData(), saved.getSize()))
            return ::testing::AssertionFailure() << "could not write " << fixture.getFullPathName();
        return ::testing::AssertionSuccess();
    }

    juce::MemoryBlock kept;
    if (! fixture.loadFileAsData (kept))
        return ::testing::AssertionFailure() << "no fixture " << fixture.getFullPathName();
    if (kept == saved)
        return ::testing::AssertionSuccess();

    const auto actual = testOutputFolder ("saved-bytes").getChildFile (fixture.getFileName());
    actual.replaceWithData (saved.getData(), saved.getSize());
    size_t first = 0;
    const auto* a = static_cast<const juce::uint8*> (kept.getData());
    const auto* b = static_cast<const juce::uint8*> (saved.getData());
    while (first < kept.getSize() && first < saved.getSize() && a[first] == b[first])
        ++first;
    return ::testing::AssertionFailure() << fixturePath << " differs from what was saved now (" << saved.getSize()
                                         << " bytes against " << kept.getSize() << ", first difference at byte "
                                         << first << "); the new bytes are in " << actual.getFullPathName();
}

} // namespace testing_support
