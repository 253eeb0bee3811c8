/*
 * Checks the two icon choosers: the limit on their height, what they paint for a given selection,
 * when they broadcast a change, and how the wave icons follow the tone multiplier. The painting
 * tests render a box into an image and count the pixels that differ from the background well. The
 * broadcast test calls the menu callback directly, so no popup has to open, and then runs the
 * message loop before it reads the listener's count.
 */
#include "ui/WaveGeneratorUI.h"
#include "ui/KV_IconComboBox.h"
#include "support/MessageLoop.h"
#include "UiTestSupport.h"

#include <cmath>

using namespace ui_test;

namespace
{
using testing_support::pumpMessages;

struct CountingListener : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class IconChooserTest : public StyleTest
{
protected:
    void addFilterIcons (KV_IconComboBox& box, int n = StyleSheet::numFilterIcons)
    {
        for (int i = 0; i < n; ++i)
            box.addIconItem (style->filterIcons()[i]);
    }

    /** Pixels inside the icon area that differ from the well colour. */
    static int iconPixels (const juce::Image& image, juce::Colour well)
    {
        // Margins of 6 rows and 10 columns are skipped on each side. The three channel differences
        // are summed and must exceed 30; alpha is ignored. An image of at most 12 rows or 20
        // columns leaves nothing to scan and gives 0.
        int n = 0;
        for (int y = 6; y < image.getHeight() - 6; ++y)
            for (int x = 10; x < image.getWidth() - 10; ++x)
            {
                auto c = image.getPixelAt (x, y);
                if (std::abs (c.getRed() - well.getRed()) + std::abs (c.getGreen() - well.getGreen()) + std::abs (c.getBlue() - well.getBlue()) > 30)
                    ++n;
            }
        return n;
    }
};
} // namespace

TEST_F (IconChooserTest, KeepsItsHeightAtMostHalfItsWidth)
{
    // The expected height is the smaller of h and w / 2: 100 x 80 is cut to 50, while 100 x 40
    // already fits and stays 40.
    const struct
    {
        int w, h, expectedH;
    } cases[] = { { 100, 80, 50 }, { 100, 40, 40 }, { 60, 40, 30 }, { 60, 30, 30 } };
    for (const auto& c : cases)
    {
        KV_IconComboBox box ("box");
        box.setSize (c.w, c.h);
        EXPECT_EQ (box.getHeight(), c.expectedH) << c.w << "x" << c.h;
        WaveformComboBox wave;
        wave.setSize (c.w, c.h);
        EXPECT_EQ (wave.getHeight(), c.expectedH) << c.w << "x" << c.h;
    }
}

TEST_F (IconChooserTest, ShowsTheSelectedIconOnlyWhenItExistsAndFits)
{
    KV_IconComboBox box ("filter");
    addFilterIcons (box, 3);
    box.setSize (120, 60);
    const auto well = box.findColour (StyleSheet::displayColourId);

    box.selectedIndex = 0;
    auto shown = render (box);
    writePng (shown, "icon-chooser-lowpass");
    // x = 3 lies in the margin that iconPixels skips, so this checks separately that the well has
    // the colour the count compares against.
    EXPECT_TRUE (coloursClose (shown.getPixelAt (3, 30), well, 4));
    EXPECT_GT (iconPixels (shown, well), 20);

    // With three icons the valid indices are 0 to 2, so 3 is one past the end and -1 selects
    // nothing.
    for (int index : { 3, -1 })
    {
        box.selectedIndex = index;
        EXPECT_EQ (iconPixels (render (box), well), 0) << index;
    }

    box.selectedIndex = 1;
    box.setSize (14, 7);
    auto narrow = render (box);
    for (int x = 0; x < 14; ++x)
        EXPECT_EQ (narrow.getPixelAt (x, 3).getAlpha(), 0); // below 10 x 10: nothing
}

TEST_F (IconChooserTest, OnlyAnotherChoiceBroadcasts)
{
    KV_IconComboBox box ("filter");
    addFilterIcons (box);
    box.selectedIndex = 2;
    CountingListener listener;
    box.addChangeListener (&listener);

    // A menu result is the item index plus one, and 0 means no choice: 3 stands for index 2, which
    // is already selected, and 5 below for index 4.
    KV_IconComboBox::myMenuCallback (0, &box); // dismissed
    KV_IconComboBox::myMenuCallback (3, &box); // the current item
    // Change messages can be delivered asynchronously, so a count of 0 would prove little before
    // the loop has run.
    pumpMessages();
    EXPECT_EQ (listener.count, 0);
    EXPECT_EQ (box.selectedIndex, 2);

    KV_IconComboBox::myMenuCallback (5, &box);
    pumpMessages();
    EXPECT_EQ (listener.count, 1);
    EXPECT_EQ (box.selectedIndex, 4);
    // The listener is declared after the box and so destroyed before it; unregistering keeps the
    // box from holding a dangling pointer.
    box.removeChangeListener (&listener);
}

TEST_F (IconChooserTest, WaveIconsAreDrawnAtTheFirstRealSize)
{
    WaveformComboBox wave;
    EXPECT_EQ (wave.getNumIcons(), 0);
    // At exactly 2:1 the height limit changes nothing, so each rendered box fills one 40-pixel row
    // of the sheet below.
    wave.setSize (80, 40);
    ASSERT_EQ (wave.getNumIcons(), 6);

    juce::Image sheet (juce::Image::ARGB, 80, 6 * 40, true);
    for (int i = 0; i < 6; ++i)
    {
        wave.selectedIndex = i;
        auto image = render (wave);
        juce::Graphics g (sheet);
        g.drawImageAt (image, 0, 40 * i);
        EXPECT_GT (iconPixels (image, wave.findColour (StyleSheet::displayColourId)), 20) << i;
    }
    writePng (sheet, "waveform-chooser-icons");
}

TEST_F (IconChooserTest, WaveIconsFollowTheToneOffset)
{
    // Upward zero crossings of the sine icon after its start (at a crossing): cycles - 1.
    auto cycles = [] (WaveformComboBox& box) {
        int n = 0;
        float last = 0.0f;
        // The start point has no predecessor to compare with, so it is only stored in last.
        bool first = true;
        for (juce::Path::Iterator it (box.getIcon (0)->getPath()); it.next();)
        {
            if (! first && last > 0.0f && it.y1 <= 0.0f) // y is -h x value: upward crossing
                ++n;
            last = it.y1;
            first = false;
        }
        return n;
    };

    WaveformComboBox plain;
    plain.setSize (200, 100);
    EXPECT_EQ (cycles (plain), 3);

    WaveformComboBox octave;
    // Set before setSize, because sizing is what builds the icons. Doubling the multiplier turns 4
    // cycles into 8, hence 7 counted crossings.
    octave.shapeGenerator.toneMultiplier = 2.0f; // tone offset of 12 semitones
    octave.setSize (200, 100);
    EXPECT_EQ (cycles (octave), 7);
}
