#pragma once

#include "services/ApplicationFiles.h"
#include "services/MySharedData.h"
#include "services/globals.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <optional>

/** A temporary root with the services' folders inside it; the shared data is created on
    demand (through the shared-resource pointer, as every holder does) and dropped with reset(). */
class ServicesTest : public ::testing::Test
{
protected:
    testing_support::TestPlatform platform;
    std::optional<juce::SharedResourcePointer<MySharedData>> shared;

    MySharedData& start()
    {
        shared.emplace();
        return shared->get();
    }

    void reset() { shared.reset(); }

    /** Lets posted change messages arrive. */
    static void deliverMessages (int milliseconds = 50)
    {
        testing_support::pumpMessages (milliseconds);
    }

    static void writeFile (const juce::File& f, const juce::MemoryBlock& data)
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
    }

    static void writeText (const juce::File& f, const juce::String& text)
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText (text));
    }

    static void writeTree (const juce::File& f, const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        writeFile (f, out.getMemoryBlock());
    }

    static juce::ValueTree readTree (const juce::File& f)
    {
        juce::FileInputStream in (f);
        return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
    }

    void TearDown() override { reset(); }
};
