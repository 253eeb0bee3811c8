// The browser's details pane against a loopback market: the sharer's profile asked by id, the
// pack's picture, and nothing asked for a preset on this computer.
#include "LibraryFixture.h"
#include "presets/PropertiesBox.h"
#include "support/Snapshot.h"
#include "ui/Style.h"
#include "support/MessageLoop.h"

using namespace presets_test;
using rest_testing::RecordedRequest;
using rest_testing::Reply;

namespace
{
// Checks which requests PropertiesBox makes for a row and what it shows as the replies arrive. The
// fixture's handler builds a user record from the id asked for and serves one picture for any
// pack. Tests set rows on the box, wait, then compare the visible parts and the recorded requests.
// Static helpers of the box, for the detail lines and the user id, are checked directly on rows.
juce::MemoryBlock pngOf (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::ValueTree rowOf (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree row ("row");
    for (const auto& [key, value] : properties)
        row.setProperty (key, value, nullptr);
    return row;
}

struct PropertiesBoxTest : public LibraryTest
{
    PropertiesBoxTest()
    {
        StyleSheet::installIfMissing();
        // The id is placed in the JSON as a bare number and repeated in the name, so "Sharer 7"
        // shows whose record is on display.
        server.setHandler ([] (const RecordedRequest& r) {
            if (r.path == "/registration/get_user_info/")
                return Reply::json ("{\"id\": " + r.field ("user_id") + ", \"userId\": " + r.field ("user_id") + ", \"name\": \"Sharer "
                                    + r.field ("user_id") + "\", \"headline\": \"Sound designer\"}");
            if (r.path == "/pack/get_pack_image/")
                return Reply::file (pngOf (juce::Colours::orange), "image/png");
            return Reply::error (404);
        });
        box.setSize (200, 380);
    }

    // As a member of the derived fixture, the box is destroyed before the server in the base.
    PropertiesBox box;
};
} // namespace

TEST_F (PropertiesBoxTest, AMarketRowShowsItsSharersRecordAndItsPacksPicture)
{
    box.setItem (rowOf ({ { "name", "Glass Steps" }, { "user_id", 7 }, { "pack_id", 3 }, { "pack_name", "Moods" }, { "price", 2.5 } }));
    ASSERT_TRUE (waitFor ([&] { return box.infoBox.nameEditor.getText() == "Sharer 7"; }));
    ASSERT_TRUE (waitFor ([&] { return box.packImage.image.isValid(); }));
    EXPECT_TRUE (box.infoBox.isVisible());
    EXPECT_TRUE (box.packImage.isVisible());
    EXPECT_FALSE (box.infoBox.isEditable()); // another user's record

    ASSERT_EQ (requestsTo ("/pack/get_pack_image/").size(), 1u);
    EXPECT_EQ (fieldOf (requestsTo ("/pack/get_pack_image/")[0], "pack_id"), "3");
    testing_support::writePng (testing_support::paintedImage (box), "presets", "properties-box-market");

    // The same user again asks nothing more; another user's row replaces the record (the
    // record's picture box asks for its own copy of the record as well).
    testing_support::pumpMessages (150);
    const auto askedFor = [this] (const char* id) {
        int n = 0;
        for (auto& r : requestsTo ("/registration/get_user_info/"))
            n += fieldOf (r, "user_id") == id ? 1 : 0;
        return n;
    };
    // Taken after the pause, so that late requests are in the count. It may be more than one, so
    // later checks compare with this number and not with a fixed one.
    const int sevens = askedFor ("7");
    EXPECT_GE (sevens, 1);
    box.setItem (rowOf ({ { "name", "Glass Steps 2" }, { "user_id", 7 } }));
    // A request that should not happen cannot be waited for; the pause gives it time to show up.
    testing_support::pumpMessages (150);
    EXPECT_EQ (askedFor ("7"), sevens);

    box.setItem (rowOf ({ { "name", "Dust" }, { "user_id", 9 } }));
    // Checked without waiting: setItem itself must clear the name, or user 7 would stand beside
    // user 9's row until the reply came.
    EXPECT_TRUE (box.infoBox.nameEditor.getText().isEmpty()); // the last user's name is gone at once
    ASSERT_TRUE (waitFor ([&] { return box.infoBox.nameEditor.getText() == "Sharer 9"; }));
    EXPECT_GE (askedFor ("9"), 1);
    EXPECT_EQ (askedFor ("7"), sevens);
    // This row has no pack_id, so the earlier pack's picture must go.
    EXPECT_FALSE (box.packImage.isVisible());
}

TEST_F (PropertiesBoxTest, ALocalRowOrNoRowAsksTheServerNothing)
{
    // The first row has both ids, so its local flag alone must stop the requests. The second has
    // no ids, and the third is an invalid tree, whose properties read as empty.
    const juce::ValueTree rows[] = {
        rowOf ({ { "name", "Mine" }, { "local", true }, { "user_id", 7 }, { "pack_id", 3 } }),
        rowOf ({ { "name", "Anonymous" }, { "price", 0 } }),
        juce::ValueTree(),
    };
    for (const auto& row : rows)
    {
        box.setItem (row);
        EXPECT_FALSE (box.infoBox.isVisible()) << row.getProperty ("name").toString();
    }
    testing_support::pumpMessages (150);
    // The handler is set up, but no path at all may have been asked for, by any of the three rows.
    EXPECT_TRUE (server.requests().empty());
    EXPECT_EQ (PropertiesBox::detailLines (rows[0]), juce::StringArray ({ "Mine", "On this computer" }));
    EXPECT_EQ (PropertiesBox::detailLines (rows[1]), juce::StringArray ({ "Anonymous", "Free" }));
    testing_support::writePng (testing_support::paintedImage (box), "presets", "properties-box-empty");
}

TEST (PropertiesBoxUser, TheUserIsTheRowsOwnOrItsProducers)
{
    juce::ValueTree withProducer ("row");
    juce::ValueTree producer ("producer");
    producer.setProperty ("id", 5, nullptr);
    withProducer.appendChild (producer, nullptr);
    juce::ValueTree own ("row");
    own.setProperty ("user_id", 11, nullptr);
    // A ValueTree has one parent, so the producer already inside withProducer is copied, not added
    // a second time.
    own.appendChild (producer.createCopy(), nullptr);

    EXPECT_EQ (PropertiesBox::userIdOf (withProducer), 5);
    // The row's own 11 wins over its producer's 5; with neither, the result is -1.
    EXPECT_EQ (PropertiesBox::userIdOf (own), 11);
    EXPECT_EQ (PropertiesBox::userIdOf (juce::ValueTree ("row")), -1);
}
