/*
 * Checks that the effect table, the plug-in catalogue and the creation function agree on which
 * type numbers exist. The number sets are pinned first, then an instance is built for each table
 * row and what it reports about itself is compared with that row. Tests that create effects
 * declare a TestPlatform first, so that it outlives the instances.
 */
#include "FrameworkFixtures.h"

#include "effects/EffectFactory.h"
#include "shell/NativePlugins.h"

#include <set>

using namespace framework_test;

TEST (EffectFactory, TableNamesTheTwentySevenKindsAndNothingElse)
{
    const auto& kinds = EffectFactory::kinds();
    ASSERT_EQ (kinds.size(), 27u);

    const std::set<int> known { 1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 14, 15, 16, 17, 18, 20,
                                28, 29, 32, 34, 35, 36, 37, 38, 39, 40, 49 };
    // The sweep covers the gaps as well as the known numbers: 6 must be found, 7 must not. It also
    // runs a little past both ends of the list.
    for (int type = -3; type <= 60; ++type)
        EXPECT_EQ (EffectFactory::find (type) != nullptr, known.count (type) == 1) << "type " << type;
    EXPECT_EQ (EffectFactory::find (std::numeric_limits<int>::max()), nullptr);
    EXPECT_EQ (EffectFactory::find (std::numeric_limits<int>::min()), nullptr);

    // The catalogue offers exactly the kinds the table marks as offered.
    std::set<int> offered;
    for (const auto& k : kinds)
        if (k.offered)
            offered.insert (k.type);
    std::set<int> catalogued;
    for (const auto& entry : NativePlugins::entries())
        catalogued.insert (entry.type);
    // Sets drop order and repeats, so this compares membership only.
    EXPECT_EQ (offered, catalogued);
}

TEST (EffectFactory, NumbersWithoutAKindGiveNothing)
{
    testing_support::TestPlatform platform;
    for (int type : { 0, -1, 50, 1000000, 7, 9, 13, 19, 21, 27, 30, 31, 33, 41, 48 })
        EXPECT_EQ (InternalPlugin::CreatePluginInstance (type), nullptr) << "type " << type;
}

TEST (EffectFactory, ListsWhichKindsThisBuildCanCreate)
{
    testing_support::TestPlatform platform;
    juce::StringArray available, missing;
    for (const auto& k : EffectFactory::kinds())
    {
        // The caller owns the raw pointer; the unique_ptr frees each instance before the next kind
        // is built, on the continue path too.
        std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (k.type));
        EXPECT_EQ (instance != nullptr, EffectFactory::isAvailable (k.type)) << k.className;
        const auto line = juce::String (k.type) + " " + k.className;
        // A kind that cannot be built is noted and skipped, so one gap does not hide the others;
        // the check after the loop still fails the test.
        if (instance == nullptr)
        {
            missing.add (line);
            continue;
        }
        available.add (line);

        SCOPED_TRACE (k.className);
        EXPECT_EQ (instance->getName(), juce::String (k.name));
        juce::PluginDescription d;
        instance->fillInPluginDescription (d);
        // Every kind reports the number it was built under, so that a slot asking for it
        // recognises the effect it holds (and does not build it anew on every refresh), the
        // kinds the catalogue does not offer too (the benchmark's slots hold them).
        EXPECT_EQ (d.uniqueId, k.type);
        EXPECT_EQ (d.category, "Native");
        EXPECT_EQ (d.pluginFormatName, "custom");

        // Every parameter of the array is registered, in order.
        auto* effect = dynamic_cast<InternalPlugin*> (instance.get());
        // An ASSERT leaves the test here, because the lines below dereference the pointer and
        // index both lists by the same count.
        ASSERT_NE (effect, nullptr);
        ASSERT_EQ (instance->getParameters().size(), effect->getNumParams());
        for (int i = 0; i < effect->getNumParams(); ++i)
            EXPECT_EQ (instance->getParameters()[i], effect->getControlParameter (i));
    }

    std::cout << "Effect kinds built by the factory: " << available.joinIntoString (", ") << "\n"
              << "Effect kinds not in this build yet: " << missing.joinIntoString (", ") << "\n";
    EXPECT_TRUE (missing.isEmpty()) << "every kind of the table builds";
    EXPECT_EQ (available.size(), 27);
}

TEST (EffectFactory, EachCallBuildsAnIndependentInstance)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> a (InternalPlugin::CreatePluginInstance (40));
    std::unique_ptr<juce::AudioPluginInstance> b (InternalPlugin::CreatePluginInstance (40));
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_NE (a.get(), b.get());
    // Only the first instance is moved, to 0.1. The second keeps its default, about 0.5 for this
    // kind (0 dB), so equal values would mean shared parameter state.
    a->getParameters()[0]->setValueNotifyingHost (0.1f);
    EXPECT_NE (a->getParameters()[0]->getValue(), b->getParameters()[0]->getValue());
}
