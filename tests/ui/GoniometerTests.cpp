/*
 * Tests how a goniometer turns pairs of samples into a trail image, when its picture drifts, and
 * how it works as an X/Y control for two parameters. The fixture connects the scope to two queues
 * and to a transport of its own; tests push pairs, call timerCallback by hand in place of a
 * running timer, and read the image or the drift values. A transport position takes effect only
 * after it is published. The shared play head is altered for each test and restored afterwards.
 */
#include "EditorTestSupport.h"

#include "params/MidiParam.h"
#include "params/LockFreeQueue.h"
#include "ui/Goniometer.h"

#include <cmath>
#include <functional>

using editor_test::mouseEvent;

namespace
{
// Builds a position from a count of quarter notes and a numerator over 4. Without a signature the
// field stays unset, which driftAllowed treats as its own case.
juce::AudioPlayHead::PositionInfo positionAt (double ppq, int numerator, bool withSignature = true)
{
    juce::AudioPlayHead::PositionInfo p;
    p.setPpqPosition (ppq);
    if (withSignature)
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
    return p;
}

/** A goniometer over two real queues, filled as the audio thread fills them. */
class GoniometerTest : public ui_test::StyleTest
{
protected:
    GoniometerTest()
    {
        // Room for 1000 samples, well above the 200 pairs that the largest push here leaves
        // waiting for one tick.
        left.setTotalSize (1000);
        right.setTotalSize (1000);
        // A fixed seed makes the drift repeatable; the twin in the seed test uses the same 7.
        scope.setRandomSeed (7);
        // The scope's rack is stopped on the second beat of a 4/4 bar: no drift, so pictures
        // compare. The process-wide transport, which is not the scope's, stands on a bar start.
        scope.transportSource = [this] { return &rack; };
        setRackPosition (positionAt (1.0, 4));
        // Must be read before the next line overwrites it, as the destructor puts this value back.
        savedPosition = scope.sharedData->playHead.position;
        scope.sharedData->playHead.position = positionAt (0.0, 4);
        scope.sharedData->playHead.publish();
    }

    ~GoniometerTest() override
    {
        // The play head is shared with other tests, so its old position is both restored and
        // published.
        scope.sharedData->playHead.position = savedPosition;
        scope.sharedData->playHead.publish();
    }

    /** What the rack's audio callback does: updates its position and publishes it. */
    void setRackPosition (const juce::AudioPlayHead::PositionInfo& p)
    {
        rack.position = p;
        rack.publish();
    }

    // Pushes one sample to each side per step, which keeps the two queues equally long. The index
    // restarts at 0 on every call, so a waveform computed from it restarts too.
    void push (int n, const std::function<std::pair<float, float> (int)>& pair)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto [l, r] = pair (i);
            left.push (&l, 1);
            right.push (&r, 1);
        }
    }

    // Untouched trail pixels are transparent, so any alpha at all means something was drawn there.
    // The position is in trail pixels, not component ones.
    bool lit (juce::Point<int> p) const { return scope.getTrailImage().getPixelAt (p.x, p.y).getAlpha() > 0; }

    CustomPlayHead rack;
    // The queues and the rack are declared before the scope that points to them, so they are
    // destroyed after it.
    LockFreeQueue left, right;
    Goniometer scope { &left, &right };
    juce::AudioPlayHead::PositionInfo savedPosition;
};
} // namespace

TEST (GoniometerMaths, PairsMapOntoTheTrailImage)
{
    struct Case
    {
        float l, r;
        int x, y;
    };
    // Each sample moves the point a quarter of the image from its centre per unit: 0.5 gives 200 +
    // 0.5 * 100 = 250 and -0.25 gives 200 - 25 = 175. Left sets x and right sets y, with positive
    // values going right and down. A sample of 2 reaches the edge at 400.
    const Case cases[] = {
        { 1.0f, 1.0f, 300, 300 },
        { -1.0f, -1.0f, 100, 100 },
        { 1.0f, -1.0f, 300, 100 },
        { 0.0f, 0.0f, 200, 200 },
        { 0.5f, -0.25f, 250, 175 },
        { 2.0f, 0.0f, 400, 200 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Goniometer::pointFor (c.l, c.r, 400, 400), juce::Point<int> (c.x, c.y)) << c.l << ", " << c.r;
    // Odd sizes show that fractions are dropped and not rounded: 100.5 + 50.25 = 150.75 becomes
    // 150, and 50.5 + 25.25 = 75.75 becomes 75.
    EXPECT_EQ (Goniometer::pointFor (1.0f, 1.0f, 201, 101), juce::Point<int> (150, 75));

    // The values fit a decibel scale from -100 to 0 mapped to 0 to 1: 0.5 is about -6.02 dB, and 1
    // - 0.0602 = 0.9398. The sign does not matter, and 1e-6, at -120 dB, is held at 0.
    EXPECT_NEAR (Goniometer::levelOf (0.5f, 0.5f), 0.9398f, 1e-4f);
    EXPECT_NEAR (Goniometer::levelOf (-0.5f, 0.5f), 0.9398f, 1e-4f);
    EXPECT_FLOAT_EQ (Goniometer::levelOf (0.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (Goniometer::levelOf (1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (Goniometer::levelOf (1e-6f, 0.0f), 0.0f);
}

TEST (GoniometerMaths, DriftOnlyOnTheFirstBeatOfABar)
{
    struct Case
    {
        double ppq;
        int numerator;
        bool signature;
        bool drift;
    };
    // The whole beat modulo the numerator must be 0. In 4/4, 8.5 is beat 8 and drifts, while 9.5
    // is beat 9 with remainder 1 and does not; in 3/4, beat 3 starts a bar and beat 4 does not. A
    // numerator of 0 cannot be divided by and counts as allowed.
    const Case cases[] = {
        { 0.0, 4, true, true }, { 4.0, 4, true, true }, { 8.5, 4, true, true }, { 4.99, 4, true, true }, { 1.0, 4, true, false }, { 3.0, 4, true, false }, { 9.5, 4, true, false }, { 3.0, 3, true, true }, { 4.0, 3, true, false }, { 5.0, 0, true, true }, // numerator 0: always
        { 5.0, 4, false, true },                                                                                                                                                                                                                             // no time signature: always
    };
    for (const auto& c : cases)
        EXPECT_EQ (Goniometer::driftAllowed (positionAt (c.ppq, c.numerator, c.signature)), c.drift)
            << c.ppq << " in " << c.numerator;
}

TEST_F (GoniometerTest, WaitsForTwentySamples)
{
    push (19, [] (int) { return std::pair { 0.5f, 0.5f }; });
    // With 19 pairs waiting, one short of the minimum, the tick must take nothing from the queue
    // and draw nothing.
    scope.timerCallback();
    EXPECT_EQ (left.getNumReady(), 19);
    EXPECT_FALSE (lit (Goniometer::pointFor (0.5f, 0.5f, 400, 400)));

    // The 19 pairs left from before still count, so a single pair makes 20 and the next tick
    // empties both queues.
    push (1, [] (int) { return std::pair { 0.5f, 0.5f }; });
    scope.timerCallback();
    EXPECT_EQ (left.getNumReady(), 0);
    EXPECT_EQ (right.getNumReady(), 0);
    EXPECT_TRUE (lit (Goniometer::pointFor (0.5f, 0.5f, 400, 400)));
}

TEST_F (GoniometerTest, SineMonoAndAntiPhaseShapes)
{
    struct Case
    {
        const char* name;
        std::function<std::pair<float, float> (int)> pair;
        std::vector<std::pair<float, float>> onTrace, offTrace;
    };
    const float twoPi = juce::MathConstants<float>::twoPi;
    const Case cases[] = {
        { "goniometer-mono", [twoPi] (int i) { const float s = 0.8f * std::sin (twoPi * (float) i / 50.0f); return std::pair { s, s }; }, { { 0.4f, 0.4f }, { -0.4f, -0.4f } }, // top-left to bottom-right
          { { 0.4f, -0.4f }, { -0.4f, 0.4f } } },
        { "goniometer-antiphase", [twoPi] (int i) { const float s = 0.8f * std::sin (twoPi * (float) i / 50.0f); return std::pair { s, -s }; }, { { 0.4f, -0.4f }, { -0.4f, 0.4f } }, // bottom-left to top-right
          { { 0.4f, 0.4f }, { -0.4f, -0.4f } } },
        { "goniometer-sine-quadrature", [twoPi] (int i) {
              // Sine and cosine of one angle keep a constant distance of 0.8, which is 80 pixels
              // in a 400 pixel image. The centre and (0.2, 0.2), about 28 pixels out, lie well
              // inside the circle and must stay dark.
              const float a = twoPi * (float) i / 50.0f;
              return std::pair { 0.8f * std::sin (a), 0.8f * std::cos (a) }; }, { { 0.8f, 0.0f }, { -0.8f, 0.0f }, { 0.0f, 0.8f }, { 0.0f, -0.8f } }, // a circle
          { { 0.0f, 0.0f }, { 0.2f, 0.2f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new scope starts with an empty trail, so no shape is mixed with the one before. It
        // shares the fixture's queues, which its own tick drains before the next case.
        Goniometer fresh (&left, &right);
        fresh.setSize (400, 400);
        // One cycle takes 50 samples, so 200 pairs trace the shape four times in a single tick.
        push (200, c.pair);
        fresh.timerCallback();
        const auto& trail = fresh.getTrailImage();
        auto litNear = [&trail] (juce::Point<int> p) { // the 2.4 px stroke may miss the exact pixel
            // Accepts a hit anywhere in the 5 by 5 square around the point. The off-trace points
            // use the same square, so they must lie more than that clear of the stroke.
            for (int dx = -2; dx <= 2; ++dx)
                for (int dy = -2; dy <= 2; ++dy)
                    if (trail.getPixelAt (p.x + dx, p.y + dy).getAlpha() > 0)
                        return true;
            return false;
        };
        for (auto [l, r] : c.onTrace)
            EXPECT_TRUE (litNear (Goniometer::pointFor (l, r, 400, 400))) << l << ", " << r;
        for (auto [l, r] : c.offTrace)
            EXPECT_FALSE (litNear (Goniometer::pointFor (l, r, 400, 400))) << l << ", " << r;
        ui_test::writePng (ui_test::render (fresh), c.name);
    }
}

TEST_F (GoniometerTest, DriftStaysInBoundsAndRepeatsWithItsSeed)
{
    setRackPosition (juce::AudioPlayHead::PositionInfo()); // no metre: always
    Goniometer twin (&left, &right);
    twin.transportSource = scope.transportSource;
    twin.setRandomSeed (7);
    LockFreeQueue twinLeft, twinRight;
    // The twin gets queues of its own before the first tick; otherwise the two scopes would take
    // samples from each other.
    twin.leftQueue = &twinLeft;
    twin.rightQueue = &twinRight;

    for (int tick = 0; tick < 400; ++tick)
    {
        // The two scopes are fed different samples on purpose of the final comparison: equal drift
        // then shows that it follows from the seed and the ticks, not from the audio. Twenty pairs
        // are the least that a tick acts on.
        push (20, [] (int i) { return std::pair { 0.1f * (float) (i % 3), -0.2f }; });
        for (int i = 0; i < 20; ++i)
        {
            const float l = 0.3f, r = 0.3f;
            twinLeft.push (&l, 1);
            twinRight.push (&r, 1);
        }
        scope.timerCallback();
        twin.timerCallback();
        // Checked after every tick, so an excursion that later returns into range is still caught,
        // and the test stops at the first one.
        ASSERT_TRUE (scope.rotation >= -0.05f && scope.rotation <= 0.05f);
        ASSERT_TRUE (scope.zoom >= 0.95f && scope.zoom <= 1.5f);
        ASSERT_TRUE (scope.fade >= 0.5f && scope.fade <= 0.99f);
    }
    EXPECT_EQ (scope.zoom, twin.zoom);
    EXPECT_EQ (scope.rotation, twin.rotation);
    EXPECT_EQ (scope.fade, twin.fade);
    // 1.05 is the zoom without any drift, so the equalities above are not met merely by both
    // scopes standing still.
    EXPECT_NE (scope.zoom, 1.05f);
}

TEST_F (GoniometerTest, StoppedOffTheBarStartNeverDrifts)
{
    // Beat 9 of 4/4 is the second of its bar, so the twenty ticks below must leave zoom, rotation
    // and fade at their starting values.
    setRackPosition (positionAt (9.5, 4));
    for (int tick = 0; tick < 20; ++tick)
    {
        push (30, [] (int) { return std::pair { 0.2f, 0.1f }; });
        scope.timerCallback();
    }
    EXPECT_EQ (scope.zoom, 1.05f);
    EXPECT_EQ (scope.rotation, 0.0f);
    EXPECT_EQ (scope.fade, 0.75f);

    setRackPosition (positionAt (8.5, 4));
    // On beat 8, a bar start, a single tick is enough to move the zoom.
    push (30, [] (int) { return std::pair { 0.2f, 0.1f }; });
    scope.timerCallback();
    EXPECT_NE (scope.zoom, 1.05f);
}

TEST_F (GoniometerTest, DriftsOnTheBarsOfItsOwnRacksTransport)
{
    // The process-wide transport stands on a bar start, the rack's does not: no drift.
    for (int tick = 0; tick < 5; ++tick)
    {
        push (30, [] (int) { return std::pair { 0.2f, 0.1f }; });
        scope.timerCallback();
    }
    EXPECT_EQ (scope.zoom, 1.05f);

    // A position written but not yet published by the rack's callback is not read.
    rack.position = positionAt (4.0, 4);
    push (30, [] (int) { return std::pair { 0.2f, 0.1f }; });
    scope.timerCallback();
    EXPECT_EQ (scope.zoom, 1.05f);

    // Beat 4 starts a bar in 4/4. Only this call makes it visible to the scope, and the next tick
    // drifts.
    rack.publish();
    push (30, [] (int) { return std::pair { 0.2f, 0.1f }; });
    scope.timerCallback();
    EXPECT_NE (scope.zoom, 1.05f);
}

TEST_F (GoniometerTest, ResizeStretchesTheTrailFromOneHundredPixels)
{
    // One side under 100 is enough to leave the trail at its first size of 400 by 400; the later
    // 200 by 150 passes on both sides and is followed.
    scope.setSize (99, 300);
    EXPECT_EQ (scope.getTrailImage().getBounds(), juce::Rectangle<int> (0, 0, 400, 400));
    scope.setSize (300, 99);
    EXPECT_EQ (scope.getTrailImage().getWidth(), 400);
    scope.setSize (200, 150);
    EXPECT_EQ (scope.getTrailImage().getBounds(), juce::Rectangle<int> (0, 0, 200, 150));
}

TEST_F (GoniometerTest, XYControlAndItsRing)
{
    scope.setSize (200, 100);
    // A press has equal current and down positions, while drag keeps (50, 50) as the point of the
    // press whatever the pointer does.
    auto down = [this] (float x, float y) { scope.mouseDown (mouseEvent (scope, { x, y }, { x, y })); };
    auto drag = [this] (float x, float y) { scope.mouseDrag (mouseEvent (scope, { x, y }, { 50.0f, 50.0f })); };

    // No parameters: nothing happens and no ring.
    down (50.0f, 25.0f);
    drag (60.0f, 30.0f);
    scope.mouseUp (mouseEvent (scope, { 60.0f, 30.0f }, { 50.0f, 50.0f }));

    MidiParam noise ("Noise", { 0.0f, 1.0f }), spread ("Spread", { 0.0f, 1.0f });
    // Ranges other than 0 to 1 show that a place on the pad is converted through each parameter's
    // own range.
    noise.setRange (-100.0f, 0.0f);
    spread.setRange (0.0f, 200.0f);
    scope.xParam = &noise;
    scope.yParam = &spread;

    // x is 50 / 200 = 0.25 of the width. y counts from the bottom: 1 - 25 / 100 = 0.75, and 0.75 *
    // 200 = 150.
    down (50.0f, 25.0f);
    EXPECT_NEAR (noise.convertTo0to1 (noise.getCurrentValue()), 0.25f, 1e-4f);
    EXPECT_NEAR (spread.getCurrentValue(), 150.0f, 1e-3f);

    drag (-40.0f, 500.0f); // beyond the edges: held at 0 and 1
    EXPECT_FLOAT_EQ (noise.getCurrentValue(), -100.0f);
    EXPECT_FLOAT_EQ (spread.getCurrentValue(), 0.0f);
    // 150 / 200 = 0.75 gives -100 + 75 = -25 for x, and half the height gives 100 for y.
    drag (150.0f, 50.0f);
    scope.mouseUp (mouseEvent (scope, { 150.0f, 50.0f }, { 50.0f, 50.0f }));
    EXPECT_NEAR (noise.getCurrentValue(), -25.0f, 1e-3f);
    EXPECT_NEAR (spread.getCurrentValue(), 100.0f, 1e-3f);

    const auto image = ui_test::render (scope);
    const auto accent = scope.findColour (StyleSheet::accentColourId);
    // Sum of the three channel differences: 0 for the same colour, 765 for black against white.
    auto distance = [&accent] (juce::Colour c) {
        return std::abs (c.getRed() - accent.getRed()) + std::abs (c.getGreen() - accent.getGreen())
             + std::abs (c.getBlue() - accent.getBlue());
    };
    // The ring (radius 4.4 to 5.6 about the handle, drawn inset from the edges: 145.2, 50) is in
    // the accent colour, partly covering its edge pixels; its hole and the space beyond are not.
    const int ring = distance (image.getPixelAt (150, 50)), hole = distance (image.getPixelAt (145, 50)),
              outside = distance (image.getPixelAt (155, 50));
    // A blended edge pixel does not match the accent exactly, so the ring pixel only has to be
    // less than half as far from it as the hole and the outside are.
    EXPECT_LT (ring * 2, hole);
    EXPECT_LT (ring * 2, outside);
    ui_test::writePng (image, "goniometer-xy-ring");

    // One parameter alone does not crash.
    scope.yParam = nullptr;
    down (20.0f, 20.0f);
    scope.mouseUp (mouseEvent (scope, { 20.0f, 20.0f }, { 20.0f, 20.0f }));
    ui_test::render (scope);
}

TEST_F (GoniometerTest, TheRingShowsWholeAtEveryCorner)
{
    scope.setSize (200, 100);
    // Taken before the parameters are attached, so whatever differs from it later is the ring.
    const auto bare = ui_test::render (scope);
    MidiParam x ("X", { 0.0f, 1.0f }), y ("Y", { 0.0f, 1.0f });
    scope.xParam = &x;
    scope.yParam = &y;
    for (auto [vx, vy] : { std::pair { 0.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 1.0f, 1.0f } })
    {
        x.updateValue (vx, false, 0);
        y.updateValue (vy, false, 0);
        const auto ring = ui_test::differingArea (ui_test::render (scope), bare);
        const auto where = juce::String (vx) + ", " + juce::String (vy) + ": " + ring.toString();
        // A ring cut off by an edge of the component would measure less than 11 in that direction.
        EXPECT_GE (ring.getWidth(), 11) << where; // 11.2 across
        EXPECT_GE (ring.getHeight(), 11) << where;
        EXPECT_TRUE (scope.getLocalBounds().contains (ring)) << where;
        // A value of 0 puts the ring in the left half for x and in the lower half for y, as pixel
        // rows count downwards while the value grows upwards.
        EXPECT_EQ (ring.getCentreX() < 100, vx == 0.0f) << where;
        EXPECT_EQ (ring.getCentreY() > 50, vy == 0.0f) << where;
    }
}
