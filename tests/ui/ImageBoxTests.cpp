/*
 * Checks how ImageBox gets its picture and how it paints it. Pictures are drawn in code, encoded
 * as PNG and handed over in one of three ways: as replies of a loopback server, as files put in
 * the download cache beforehand, or as local files. The fixture points the platform at that
 * server, and tests that involve a download run the message loop until it has ended before they
 * judge the result. The server's request count then shows whether an address was fetched or served
 * from the cache. The painting tests skip all this and set the box's image directly.
 */
#include "UiTestSupport.h"

#include "services/DownloadFiles.h"
#include "services/globals.h"
#include "support/LoopbackServer.h"
#include "ui/ImageBox.h"
#include "support/MessageLoop.h"

#include <functional>

namespace
{
// The order matters: stripeAt returns an index into this array, and the placement cases list their
// expected stripes by the same index.
const juce::Colour stripeColours[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::yellow };

/** 400 x 80, four vertical stripes of 100 pixels: red, green, blue, yellow. */
juce::Image stripedImage()
{
    juce::Image image (juce::Image::ARGB, 400, 80, true);
    juce::Graphics g (image);
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (stripeColours[i]);
        g.fillRect (i * 100, 0, 100, 80);
    }
    return image;
}

juce::Image filledImage (juce::Colour colour, int w = 40, int h = 40)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

// The bytes stay in memory so that a test can serve them as a reply or damage them before they are
// stored.
juce::MemoryBlock pngBytes (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

void writePngFile (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so an old picture has to go first or its bytes
    // would stay in front of the new ones.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Which stripe colour a pixel is nearest to (-1: none is close). */
int stripeAt (const juce::Image& picture, int x, int y)
{
    auto p = picture.getPixelAt (x, y);
    // The first colour within the tolerance of 40 wins, which is unambiguous because the four
    // stripe colours lie far apart.
    for (int i = 0; i < 4; ++i)
        if (ui_test::coloursClose (p, stripeColours[i], 40))
            return i;
    return -1;
}

// Runs the message loop in slices of 5 ms until the condition holds or the time is up, so
// callbacks posted to this thread can arrive meanwhile. The condition is evaluated once more for
// the result, so it must be repeatable and stay true once met.
bool runUntil (std::function<bool()> condition, int timeoutMs = 20000)
{
    auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

class ImageBoxTest : public ui_test::StyleTest
{
protected:
    ImageBoxTest()
    {
        platform.setServerAddress (server.address());
        // The pixel positions and scale factors in the tests below assume this 200 x 200 size.
        box.setSize (200, 200);
    }

    juce::String address (const juce::String& path) const { return server.address() + path; }

    /** The colour in the middle of the shown image, or transparent when none is shown. */
    juce::Colour shownColour() const
    {
        return box.image.isValid() ? box.image.getPixelAt (box.image.getWidth() / 2, box.image.getHeight() / 2)
                                   : juce::Colours::transparentBlack;
    }

    // Declared before the box, so the server is destroyed after it and is still there while the
    // box shuts down.
    rest_testing::LoopbackServer server;
    ImageBox box;
};
} // namespace

TEST_F (ImageBoxTest, PlacementsTileCoverAndStretchTheImage)
{
    struct Case
    {
        int placement;
        const char* name;
        // The stripe expected at x = 20, 70, 130 and 180 on the row y = 150.
        int stripes[4];
    };
    const Case cases[] = {
        { 1, "tiled", { 0, 0, 0, 0 } },     // rescaled by 2.5 to 1000 x 200: its left 80 pixels show
        { 0, "cover", { 1, 1, 2, 2 } },     // scaled by 2.5 and moved by -400: x 160..240 of the image
        { 3, "stretched", { 0, 1, 2, 3 } }, // 0.5 across, 2.5 down
    };

    box.setImageFile (juce::File()); // null image
    EXPECT_FALSE (box.displayImage.isValid());

    for (const auto& c : cases)
    {
        box.placement = c.placement;
        // Setting the image directly bypasses loading; resized() then rebuilds displayImage for
        // the current placement.
        box.image = stripedImage();
        box.resized();
        ASSERT_TRUE (box.displayImage.isValid());
        // The height decides the scale in all three cases: 200 / 80 = 2.5, so the width becomes
        // 400 x 2.5 = 1000.
        EXPECT_EQ (box.displayImage.getBounds(), juce::Rectangle<int> (0, 0, 1000, 200));

        auto picture = ui_test::render (box);
        // One column for each stripe when stretched: x = 70 is 70 / 0.5 = 140 in the source,
        // stripe 1. With cover the same column is (70 + 400) / 2.5 = 188, also stripe 1, and x =
        // 130 gives 212, stripe 2.
        const int xs[] = { 20, 70, 130, 180 };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (stripeAt (picture, xs[i], 150), c.stripes[i]) << c.name << " at x " << xs[i];

        ui_test::writePng (picture, juce::String ("ImageBox_") + c.name);
    }

    // Any other placement shows no image: the panel colour only.
    box.placement = 2;
    auto picture = ui_test::render (box);
    for (int x : { 20, 130, 180 })
        EXPECT_EQ (stripeAt (picture, x, 150), -1);
}

TEST_F (ImageBoxTest, FrameAndVignetteDrawOverTheImage)
{
    box.placement = 3;
    // On a plain white image a drop in brightness can only come from what is drawn over it.
    box.image = filledImage (juce::Colours::white, 100, 100);
    box.resized();
    auto plain = ui_test::render (box);

    box.vignette = true;
    box.showBorder = true;
    auto framed = ui_test::render (box);
    ui_test::writePng (framed, "ImageBox_vignette");

    // The vignette darkens the edges more than the middle.
    auto middleLoss = plain.getPixelAt (100, 100).getBrightness() - framed.getPixelAt (100, 100).getBrightness();
    // Five pixels in from the bottom right corner. Brightness runs from 0 to 1, so the corner has
    // to lose at least a fifth of the scale more than the middle.
    auto edgeLoss = plain.getPixelAt (195, 195).getBrightness() - framed.getPixelAt (195, 195).getBrightness();
    EXPECT_GT (edgeLoss, middleLoss + 0.2f);
}

TEST (ImageBoxDots, TwoThreeOrFourDotsByTheThirdOfASecond)
{
    // Only the milliseconds within the second count: up to 333 gives two dots, 334 to 667 three,
    // and 668 to 999 four. The last case leaves 500 after division by 1000, hence three, and is
    // too large for 32 bits, so it also checks that the value is not truncated.
    const std::pair<juce::int64, const char*> cases[] = {
        { 0, ".." },
        { 333, ".." },
        { 334, "..." },
        { 667, "..." },
        { 668, "...." },
        { 999, "...." },
        { 1000, ".." },
        { 1767225600500, "..." },
    };
    for (auto& [millis, dots] : cases)
        EXPECT_EQ (ImageBox::loadingDots (millis), dots) << millis;
}

TEST_F (ImageBoxTest, TwoAddressesInARowShowTheSecondEvenWhenTheFirstArrivesLater)
{
    // The first reply is held back so that the second overtakes it; both are registered before any
    // address is set.
    server.answer ("/pictures/first.png", rest_testing::Reply::file (pngBytes (filledImage (juce::Colours::red)), "image/png").slowBy (700));
    server.answer ("/pictures/second.png", rest_testing::Reply::file (pngBytes (filledImage (juce::Colours::blue)), "image/png"));

    box.setImageURL (address ("/pictures/first.png"));
    EXPECT_FALSE (box.image.isValid()); // waiting for it
    box.setImageURL (address ("/pictures/second.png"));

    ASSERT_TRUE (runUntil ([&] { return box.image.isValid(); }));
    EXPECT_EQ (shownColour(), juce::Colours::blue);

    // The first one arrives afterwards and is kept in the cache, but not shown.
    const auto firstFile = getLocalFileForDownload (juce::URL (address ("/pictures/first.png")));
    // Both conditions are needed: the file shows that the late reply was stored, and the idle
    // adaptor that no download is still running.
    ASSERT_TRUE (runUntil ([&] { return firstFile.existsAsFile() && ! box.adaptor.isDownloading ({}); }));
    // Gives a late notification time to reach the box, where it could wrongly replace the blue
    // picture.
    testing_support::pumpMessages (200);
    EXPECT_EQ (shownColour(), juce::Colours::blue);

    ui_test::writePng (ui_test::render (box), "ImageBox_second");
}

TEST_F (ImageBoxTest, ACachedFileIsShownWithoutARequestAndTheSameAddressIsNotReloaded)
{
    const auto url = address ("/pictures/cached.png");
    writePngFile (filledImage (juce::Colours::green), getLocalFileForDownload (juce::URL (url)));

    box.setImageURL (url);
    // Checked without running the message loop: a cached picture has to be there as soon as
    // setImageURL returns.
    ASSERT_TRUE (box.image.isValid());
    EXPECT_EQ (shownColour(), juce::Colours::green);

    // Shown from a local file now, the same address again changes nothing.
    box.setImageFile (juce::File());
    // The file is still in the cache, so a reload would bring the green picture back; an empty box
    // proves that none took place.
    box.setImageURL (url);
    EXPECT_FALSE (box.image.isValid());

    // Gives a request that was started by mistake time to reach the server before the count is
    // read.
    testing_support::pumpMessages (100);
    EXPECT_EQ (server.count(), 0);

    // An empty address clears the box; the address after it is looked up again.
    box.setImageURL ({});
    box.setImageURL (url);
    EXPECT_EQ (shownColour(), juce::Colours::green);
}

TEST_F (ImageBoxTest, PathsInTheAddressAreNeverReadButALocalCallerCanGiveAFile)
{
    const auto local = platform.root().getChildFile ("private/photo.png");
    // The picture exists and is valid, so an empty box below means that the path was refused, not
    // that the file could not be loaded.
    writePngFile (filledImage (juce::Colours::yellow), local);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    box.setImageFile (juce::File());
    // The same file as an absolute path, relative to the home directory, and as a bare name. The
    // text is still stored in imageURL although nothing is shown.
    for (auto text : { local.getFullPathName(), juce::String ("~/") + local.getRelativePathFrom (home), juce::String ("photo.png") })
    {
        box.setImageURL (text);
        EXPECT_FALSE (box.image.isValid()) << text;
        EXPECT_EQ (box.imageURL, text);
    }

    box.setImageFile (local);
    EXPECT_EQ (shownColour(), juce::Colours::yellow);
    box.setImageURL ("not a path");
    EXPECT_EQ (shownColour(), juce::Colours::yellow); // ignored: the image stays
}

TEST_F (ImageBoxTest, AnAddressThatLeavesTheDownloadFolderOrFailsShowsNothing)
{
    server.answer ("/pictures/missing.png", rest_testing::Reply::error (404));
    // The server would answer this address with a valid picture, so the count of 1 below shows
    // that the box never asked for it. %2e is an encoded dot, which makes each segment a step to
    // the parent folder.
    server.answer ("/%2e%2e/%2e%2e/escaped.png", rest_testing::Reply::file (pngBytes (filledImage (juce::Colours::red)), "image/png"));

    box.setImageURL (address ("/%2e%2e/%2e%2e/escaped.png"));
    box.setImageURL (address ("/pictures/missing.png"));
    ASSERT_TRUE (server.waitForRequests (1));
    ASSERT_TRUE (runUntil ([&] { return ! box.adaptor.isDownloading ({}) && ! box.adaptor.isThreadRunning(); }));
    testing_support::pumpMessages (200);

    EXPECT_FALSE (box.image.isValid());
    EXPECT_EQ (server.count ("/pictures/missing.png"), 1);
    EXPECT_EQ (server.count(), 1); // the escaping address was never fetched
    // A failed download must leave no file behind, or the next lookup would take it for a cached
    // picture.
    EXPECT_FALSE (downloadDirectory.getChildFile ("pictures/missing.png").exists());
    EXPECT_FALSE (platform.root().getChildFile ("escaped.png").exists());
}

// A picture cut short or claiming a huge size, from the download cache or from a local file,
// leaves the box as empty as no picture does; the next good picture shows.
TEST_F (ImageBoxTest, ADamagedOrHugePictureLeavesTheBoxEmptyAndTheNextOneShows)
{
    auto cut = pngBytes (stripedImage());
    // Shrinking the block keeps its beginning, so the PNG header stays intact and only the picture
    // data ends early.
    cut.setSize (cut.getSize() / 2);
    auto huge = pngBytes (filledImage (juce::Colours::red));
    // In a PNG the width is at byte 16 and the height at byte 20, after the 8-byte signature and
    // the length and type of the first chunk. Both are big-endian: 0x000186a0 is 100000.
    for (size_t at : { 16, 20 }) // the width and the height in the header: 100000
    {
        const juce::uint8 size[] = { 0x00, 0x01, 0x86, 0xa0 };
        std::memcpy (static_cast<juce::uint8*> (huge.getData()) + at, size, 4);
    }

    const auto goodUrl = address ("/pictures/good.png");
    const auto goodFile = getLocalFileForDownload (juce::URL (goodUrl));
    writePngFile (filledImage (juce::Colours::blue), goodFile);
    box.setImageFile (juce::File());
    // A render without a picture serves as the reference for what the box shows after a bad one.
    const auto empty = ui_test::render (box);

    int n = 0;
    for (const auto* bytes : { &cut, &huge })
    {
        SCOPED_TRACE (n == 0 ? "cut short" : "huge");
        // Each round needs its own address and cache file, since setting the same address twice
        // does not load it again.
        const auto url = address ("/pictures/bad" + juce::String (n++) + ".png");
        const auto cached = getLocalFileForDownload (juce::URL (url));
        cached.getParentDirectory().createDirectory();
        ASSERT_TRUE (cached.replaceWithData (bytes->getData(), bytes->getSize()));

        box.setImageURL (url);
        // In the second round the blue picture of the first is still showing here, so this also
        // checks that a bad picture removes the one before it.
        EXPECT_FALSE (box.image.isValid());
        EXPECT_EQ (ui_test::render (box).getPixelAt (100, 100), empty.getPixelAt (100, 100));
        box.setImageURL (goodUrl);
        EXPECT_EQ (shownColour(), juce::Colours::blue);

        // The same bytes again, now as a local file, which must fail in the same way as the
        // address did.
        box.setImageFile (cached);
        EXPECT_FALSE (box.image.isValid());
        box.setImageFile (goodFile);
        EXPECT_EQ (shownColour(), juce::Colours::blue);
    }
    // Every address here had its file in the cache, so even the damaged ones must not cause a new
    // download.
    EXPECT_EQ (server.count(), 0);
}
