// The local library rewritten by one thread while others search it.
#include "../LibraryFixture.h"
#include "presets/SearchLayout.h"

#include <thread>

using namespace presets_test;

// One thread rebuilds the index 30 times while two others search it without pause. The counters
// are atomic because both readers write them.
TEST_F (LibraryTest, ASearchNeverSeesTheIndexHalfRewritten)
{
    for (int i = 0; i < 20; ++i)
        savePreset (effect, "Preset " + juce::String (i));

    LibraryManager own;
    // This first refresh runs before any reader starts, so a search cannot meet an index that was
    // never filled and count it as partial.
    own.refreshPresets ("Preset Test");

    std::atomic<bool> stop { false };
    std::atomic<int> partial { 0 }, searches { 0 };
    std::thread writer ([&] {
        for (int i = 0; i < 30; ++i)
            own.refreshPresets ("Preset Test");
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back ([&] {
            while (! stop)
            {
                const auto rows = SearchLayout::LocalSearch::matching (own.getPresets ("Preset Test"), "preset");
                // The 20 saved names all contain the search word, so 19 rows, or none, count as
                // one partial result.
                partial += rows.getNumChildren() == 20 ? 0 : 1;
                ++searches;
            }
        });

    writer.join();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ (partial.load(), 0);
    // Without this check, a run in which no search happened would pass as well.
    EXPECT_GT (searches.load(), 0);
}
