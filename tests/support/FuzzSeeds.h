#pragma once

#include <JuceHeader.h>

#include <cstdlib>
#include <gtest/gtest.h>

namespace testing_support
{
/** The folder of a fuzz target's seeds in the test output ("fuzz-seeds/<target>"), made when
    missing: scripts/fuzz.sh starts from there and from the committed corpus. */
inline juce::File fuzzSeedFolder (const char* target)
{
    const auto* output = std::getenv ("BRIMVALE_TEST_OUTPUT");
    const juce::File root (output != nullptr ? juce::String (output) : juce::String (BRIMVALE_BINARY_DIR) + "/test-output");
    auto folder = root.getChildFile ("fuzz-seeds").getChildFile (target);
    folder.createDirectory();
    return folder;
}

/** Writes one seed of the target. */
inline void writeFuzzSeed (const char* target, const juce::String& name, const void* data, size_t size)
{
    EXPECT_TRUE (fuzzSeedFolder (target).getChildFile (name).replaceWithData (data, size)) << name;
}
/** A seed's file name made from the description of a test case: its letters and digits in
    lower case, every other run of characters a "-". */
inline juce::String fuzzSeedName (const juce::String& what)
{
    juce::String name;
    for (auto c : what.toLowerCase())
        if (juce::CharacterFunctions::isLetterOrDigit (c))
            name += c;
        else if (name.isNotEmpty() && ! name.endsWithChar ('-'))
            name += '-';
    return name.trimCharactersAtEnd ("-");
}
} // namespace testing_support
