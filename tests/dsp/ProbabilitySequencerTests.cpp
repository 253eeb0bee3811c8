/*
 * Exercises a sixteen-step sequencer that fires each step with a set chance, together with its bar
 * editor. The tests map song positions to steps, count random rolls and carry the chances through
 * a ValueTree. The editor test sends constructed mouse events to a component that writes into the
 * sequencer it was given, then paints it into images and reads pixels back.
 */
#include "dsp/ProbabilitySequencer.h"

#include "support/TestPlatform.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, p, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (ProbabilitySequencer, StepsOfPositions)
{
    const struct
    {
        // A step is a quarter of a quarter note, wrapped at 16: 17.3 * 4 = 69.2, and 69 modulo 16
        // is 5. The remainder keeps its sign, so -4.5 gives -18 and then -2. 1.0e12 gives 4.0e12,
        // which is too large for a 32-bit int before wrapping.
        double ppq;
        int step;
    } cases[] = { { 0.0, 0 }, { 0.2499, 0 }, { 0.25, 1 }, { 3.75, 15 }, { 3.99, 15 }, { 4.0, 0 }, { 4.01, 0 }, { 17.3, 5 }, { -0.25, -1 }, { -4.5, -2 }, { 1.0e12, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (ProbabilitySequencer::stepAt (c.ppq), c.step) << c.ppq;
    // Positions that are not finite give -1, a step for which roll() returns false.
    EXPECT_EQ (ProbabilitySequencer::stepAt (std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_EQ (ProbabilitySequencer::stepAt (std::numeric_limits<double>::infinity()), -1);

    // No position, or a tempo of 0 without one: position 0, nothing divided.
    juce::AudioPlayHead::PositionInfo none;
    EXPECT_EQ (ProbabilitySequencer::quarterNotesOf (none), 0.0);
    none.setBpm (0.0);
    none.setTimeInSeconds (3.0);
    EXPECT_EQ (ProbabilitySequencer::quarterNotesOf (none), 0.0);
}

TEST (ProbabilitySequencer, RollsFollowTheProbabilities)
{
    testing_support::TestPlatform platform;
    ProbabilitySequencer s;
    s.setSeed (1234);
    s.setChance (0, 0.0f);
    s.setChance (1, 1.0f);
    s.setChance (2, 0.5f);
    int fired[3] = {};
    for (int k = 0; k < 2000; ++k)
        for (int step = 0; step < 3; ++step)
            fired[step] += s.roll (step) ? 1 : 0;
    EXPECT_EQ (fired[0], 0);
    EXPECT_EQ (fired[1], 2000);
    // The standard deviation for 2000 even rolls is about 22, so 100 leaves more than four of
    // them.
    EXPECT_NEAR (fired[2], 1000, 100);
    for (int step : { -1, 16, 99 })
        EXPECT_FALSE (s.roll (step));

    // The same seed gives the same decisions.
    ProbabilitySequencer a, b;
    a.setSeed (7);
    b.setSeed (7);
    a.setChance (3, 0.5f);
    b.setChance (3, 0.5f);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ (a.roll (3), b.roll (3));
}

TEST (ProbabilitySequencer, SceneKeys)
{
    ProbabilitySequencer s;
    for (int i = 0; i < 16; ++i)
        s.setChance (i, (float) i / 16.0f);
    juce::ValueTree tree ("scene");
    s.saveScene (tree);
    EXPECT_EQ (tree.getNumProperties(), 16);
    EXPECT_DOUBLE_EQ ((double) tree["prob15"], 15.0 / 16.0);

    ProbabilitySequencer t;
    // Step 4 starts at 1 so that the loaded 0.25 proves an overwrite.
    t.setChance (4, 1.0f);
    t.loadScene (tree);
    EXPECT_FLOAT_EQ (t.getChance (4), 0.25f);
    // Missing keys load as 0: a scene replaces all sixteen chances and does not merge with the old
    // ones.
    t.loadScene (juce::ValueTree ("empty"));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (t.getChance (i), 0.0f);
}

TEST (ChanceSequenceEditor, ClicksSetBarsAndItPaints)
{
    testing_support::TestPlatform platform;
    StyleSheet::installIfMissing();
    ProbabilitySequencer s;
    ChanceSequenceUI ui (&s);
    ui.setSize (168, 100);

    // The step is x / 168 * 16 and the chance 1 - y / 100, so (84, 25) gives step 8 and 0.75. The
    // right edge counts as step 15, and a y above the top is limited to 1.
    const struct
    {
        float x, y;
        int step;
        float chance;
    } cases[] = { { 0.0f, 0.0f, 0, 1.0f }, { 168.0f, 100.0f, 15, 0.0f }, { 84.0f, 25.0f, 8, 0.75f }, { 168.0f, -20.0f, 15, 1.0f } };
    for (const auto& c : cases)
    {
        ui.mouseDown (mouseAt (ui, { c.x, c.y }));
        EXPECT_FLOAT_EQ (s.getChance (c.step), c.chance) << c.x << " " << c.y;
    }
    ui.mouseDown (mouseAt (ui, { 200.0f, 50.0f })); // beyond the width: nothing
    EXPECT_FLOAT_EQ (s.getChance (15), 1.0f);

    // A time signature of 0 and a missing position paint without dividing by zero.
    ui.sharedData->playHead.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 4 });
    ui.sharedData->playHead.position.setPpqPosition (2.0);
    s.currentStep = 8;
    juce::Image image (juce::Image::ARGB, 168, 100, true);
    {
        juce::Graphics g (image);
        ui.paintEntireComponent (g, true);
    }
    // The image starts transparent, so full alpha shows that painting reached this pixel.
    EXPECT_EQ (image.getPixelAt (84, 80).getAlpha(), 255);
    auto file = testing_support::testOutputFolder ("dsp").getChildFile ("chance-sequence.png");
    // FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);

    // Narrower than 80 pixels: nothing drawn.
    ui.setSize (60, 100);
    juce::Image narrow (juce::Image::ARGB, 60, 100, true);
    {
        juce::Graphics g (narrow);
        ui.paint (g);
    }
    EXPECT_EQ (narrow.getPixelAt (30, 50).getAlpha(), 0);
}
