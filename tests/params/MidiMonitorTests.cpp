/*
 * Tests the list that shows recent MIDI messages and the glow drawn around controls. The monitor
 * reads a history passed to it, or the shared one by default, and numbers its rows from the newest
 * message down. A click copies a row's message into the selection, and rows of the same kind are
 * then highlighted. Painting is checked by counting pixels of exact colours in a snapshot, and the
 * glow by reading single pixels of small images.
 */
#include "params/MidiMonitor.h"
#include "params/MidiGlowEffect.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

namespace
{
// Four distinct opaque colours, so that a pixel's exact value tells which part of the monitor
// painted it.
const juce::Colour background (0xff102030), text (0xffe0e0e0), accent (0xffff8000), frame (0xff40c040);

void colour (MidiMonitor& m)
{
    m.setColour (10034, background);
    m.setColour (10006, text);
    m.setColour (10005, accent);
    m.setColour (10020, frame);
}

// Counts exact matches only. Antialiased edges of text are blended and do not count, so the tests
// ask for a minimum number of text pixels and not for a fixed one.
int countPixels (const juce::Image& img, juce::Rectangle<int> area, juce::Colour c)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (img.getPixelAt (x, y).getARGB() == c.getARGB())
                ++n;
    return n;
}

// Returns the snapshot that the tests examine and also saves it as a PNG for a person to look at.
// A file that cannot be opened does not fail the test.
juce::Image render (MidiMonitor& m, const juce::String& name)
{
    auto img = m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f);
    auto file = testing_support::testOutputFolder ("params").getChildFile (name + ".png");
    juce::FileOutputStream out (file);
    if (out.openedOk())
    {
        // A FileOutputStream opens an existing file at its end, so without these two calls the new
        // image would be appended to the old one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (img, out);
    }
    return img;
}

TEST (MidiMonitor, RowsShowOnlyWhatArrivedNewestFirst)
{
    RecentMidiHistory history;
    MidiMonitor monitor (history);
    EXPECT_EQ (monitor.getNumShownRows(), 0) << "the history's placeholders are no messages";

    const auto a = juce::MidiMessage::controllerEvent (1, 7, 10);
    const auto b = juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90);
    const auto c = juce::MidiMessage::pitchWheel (1, 100);
    history.add (a);
    history.add (b);
    history.add (c);
    ASSERT_EQ (monitor.getNumShownRows(), 3);
    EXPECT_EQ (monitor.messageForRow (0).getDescription(), c.getDescription());
    EXPECT_EQ (monitor.messageForRow (1).getDescription(), b.getDescription());
    EXPECT_EQ (monitor.messageForRow (2).getDescription(), a.getDescription());

    for (int i = 0; i < 25; ++i)
        history.add (juce::MidiMessage::controllerEvent (1, 1, i));
    EXPECT_EQ (monitor.getNumShownRows(), MidiMonitor::rowCount);
    EXPECT_EQ (monitor.messageForRow (0).getControllerValue(), 24); // wraps round the 20 entries
    // The 25 values run from 0 to 24, so row 9 holds 24 - 9 = 15.
    EXPECT_EQ (monitor.messageForRow (9).getControllerValue(), 15);
}

TEST (MidiMonitor, AClickSelectsTheRowUnderItAndHighlightsItsKind)
{
    RecentMidiHistory history;
    MidiMonitor monitor (history);
    history.add (juce::MidiMessage::noteOff (1, 60));
    history.add (juce::MidiMessage::controllerEvent (2, 7, 3));
    history.add (juce::MidiMessage::controllerEvent (1, 7, 5));
    history.add (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 20));

    // From the top the rows are the note-on, controller 7 of channel 1, controller 7 of channel 2
    // and the note-off. Rows are 20 pixels high, so 45 / 20 gives row 2.
    monitor.selectRowAt (45.0f); // row 2: the third newest
    EXPECT_TRUE (monitor.selectedMessage.isController());
    EXPECT_EQ (monitor.selectedMessage.getChannel(), 2);

    monitor.selectRowAt (50.0f); // 50 / 20 = row 2 as well
    EXPECT_EQ (monitor.selectedMessage.getChannel(), 2);
    monitor.selectRowAt (21.0f); // row 1: controller 7 of channel 1
    EXPECT_TRUE (MidiMonitor::isSameKind (monitor.messageForRow (1), monitor.selectedMessage));
    // The same controller number on another channel is a different kind.
    EXPECT_FALSE (MidiMonitor::isSameKind (monitor.messageForRow (2), monitor.selectedMessage));

    monitor.selectRowAt (0.0f); // a note-on of note 60 also matches its note-offs
    EXPECT_TRUE (MidiMonitor::isSameKind (monitor.messageForRow (3), monitor.selectedMessage));

    // A click under the rows that arrived selects nothing.
    const auto before = monitor.selectedMessage.getDescription();
    monitor.selectRowAt (85.0f); // row 4: no message yet
    EXPECT_EQ (monitor.selectedMessage.getDescription(), before);

    // The selection outlives the entry it came from.
    for (int i = 0; i < 20; ++i)
        history.add (juce::MidiMessage::controllerEvent (1, 1, 0));
    // The 20 controllers have filled the history and pushed the selected note-on out, yet a new
    // note-off of note 60 still matches, because the selection holds a message and not a row
    // number.
    history.add (juce::MidiMessage::noteOff (1, 60));
    EXPECT_TRUE (MidiMonitor::isSameKind (monitor.messageForRow (0), monitor.selectedMessage));
}

int countDiffering (const juce::Image& img, juce::Rectangle<int> area, juce::Colour c)
{
    return area.getWidth() * area.getHeight() - countPixels (img, area, c);
}

TEST (MidiMonitor, PaintsAHintTheListAndTheSingleLine)
{
    RecentMidiHistory history;
    MidiMonitor monitor (history);
    colour (monitor);
    monitor.setSize (200, 200);

    // Nothing arrived: a dimmed hint in the middle, no rows.
    auto waiting = render (monitor, "midi-monitor-waiting");
    EXPECT_GT (countDiffering (waiting, { 4, 90, 192, 20 }, background), 20);
    EXPECT_EQ (countPixels (waiting, waiting.getBounds(), text), 0) << "the hint is dimmed";
    // The area where the upper rows would be has to stay pure background.
    EXPECT_EQ (countDiffering (waiting, { 4, 4, 192, 76 }, background), 0);

    for (int i = 0; i < 4; ++i)
        history.add (juce::MidiMessage::controllerEvent (1, 7, i * 30));
    // Selects the newest row. All four messages are controller 7 on channel 1 and differ only in
    // value, which the comparison ignores, so all four rows light up.
    monitor.selectRowAt (5.0f);

    auto img = render (monitor, "midi-monitor");
    EXPECT_EQ (img.getPixelAt (0, 100).getARGB(), frame.getARGB());
    EXPECT_EQ (img.getPixelAt (199, 199).getARGB(), frame.getARGB());
    // The four controller rows are highlighted; under them nothing is drawn.
    EXPECT_GT (countPixels (img, { 4, 4, 150, 76 }, accent), 20);
    // Four rows of 20 pixels end at 80, so the area from 84 down to the frame must be untouched.
    EXPECT_EQ (countDiffering (img, { 4, 84, 192, 112 }, background), 0);

    // At this height the monitor paints a single line, which shows no highlight although a
    // selection still exists.
    monitor.setSize (200, 25);
    auto line = render (monitor, "midi-monitor-line");
    EXPECT_EQ (countPixels (line, line.getBounds(), accent), 0);
    EXPECT_GT (countPixels (line, line.getBounds().reduced (2), text), 10);
}

TEST (MidiMonitor, TheDefaultMonitorReadsTheSharedHistory)
{
    testing_support::TestPlatform platform;
    MidiMonitor monitor;
    EXPECT_EQ (monitor.getNumShownRows(), 0);
    // Without any arrivals a row still yields a placeholder, a note-on. Only getNumShownRows()
    // tells whether a message is real.
    EXPECT_TRUE (monitor.messageForRow (0).isNoteOn());
    EXPECT_EQ (monitor.selectedMessage.getRawDataSize(), juce::MidiMessage().getRawDataSize());
}

//==============================================================================
juce::Colour washOf (juce::Colour glow)
{
    MidiGlowEffect effect (2.0f, glow);
    juce::Image target (juce::Image::ARGB, 16, 16, true);
    // With nothing in the source there is no halo, and over a black target the red channel of a
    // white glow directly reads as the wash's opacity.
    juce::Image source (juce::Image::ARGB, 16, 16, true); // a fully transparent component
    {
        juce::Graphics g (target);
        g.fillAll (juce::Colours::black);
        effect.applyEffect (source, g, 1.0f, 1.0f);
    }
    return target.getPixelAt (8, 8);
}

TEST (MidiGlowEffect, TheWashIsCappedAtAFifthOfOpacity)
{
    // 0x80 is about half opacity and is cut to a fifth, 0.2 × 255 = 51. 0x19 is 25, below the cap,
    // and passes unchanged.
    EXPECT_NEAR (washOf (juce::Colours::white.withAlpha ((juce::uint8) 0x80)).getRed(), 51, 2);
    EXPECT_NEAR (washOf (juce::Colours::white.withAlpha ((juce::uint8) 0x19)).getRed(), 25, 2);
    EXPECT_EQ (washOf (juce::Colours::transparentBlack).getARGB(), juce::Colours::black.getARGB());
}

TEST (MidiGlowEffect, ATransparentGlowLeavesTheComponentUnchanged)
{
    MidiGlowEffect effect; // as every learner holds it
    juce::Image source (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (source);
        g.setColour (juce::Colours::red);
        g.fillRect (5, 5, 10, 10);
    }
    juce::Image target (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (target);
        effect.applyEffect (source, g, 1.0f, 1.0f);
    }
    EXPECT_EQ (target.getPixelAt (10, 10).getARGB(), juce::Colours::red.getARGB());
    // Outside the red square nothing may appear, since a transparent glow adds neither wash nor
    // halo.
    EXPECT_EQ (target.getPixelAt (1, 1).getAlpha(), 0);

    MidiGlowEffect halo (2.0f, juce::Colours::blue);
    juce::Image lit (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (lit);
        halo.applyEffect (source, g, 1.0f, 1.0f);
    }
    EXPECT_GT (lit.getPixelAt (4, 10).getBlue(), 0); // the halo spills past the edge
}
} // namespace
