// The arithmetic of the rack's XY pad: control-point influence, the record loop's steps and
// the scene's control-point nodes. Nothing here touches a processor.
#include "shell/XYPad.h"

#include <cmath>

// Pairs of points share a slot and split its first two parameters. Point 3 gets slot 1, parameter
// 1 and starts at the top left (0, 0); point 4 gets slot 2, parameter 0, starts at the bottom left
// (0, 1) and is disabled.
BrimvaleProcessor::ControlPoint BrimvaleProcessor::ControlPoint::defaultFor (int i)
{
    ControlPoint p;
    p.enabled = i < 4;
    p.plugIndex = i / 2;
    p.paramIndex = i % 2;
    p.start_x = 0.0f;
    p.start_y = (i & 2) != 0 ? 0.0f : 1.0f;
    p.end_x = 0.5f;
    p.end_y = 0.5f;
    p.radial = true;
    p.invert = false;
    return p;
}

//==============================================================================
float BrimvaleProcessor::pointInfluence (const ControlPoint& point, float x, float y)
{
    const double sx = point.start_x, sy = point.start_y;
    const double ex = point.end_x, ey = point.end_y;
    // Tested before the inversion below, so an inverted point gives 0 here too, not 1.
    if (! (std::isfinite (x) && std::isfinite (y) && std::isfinite (sx) && std::isfinite (sy)
           && std::isfinite (ex) && std::isfinite (ey)))
        return 0.0f;

    const double dx = (double) x - sx, dy = (double) y - sy;
    const double fromStart = std::sqrt (dx * dx + dy * dy);
    const double length = std::sqrt ((ex - sx) * (ex - sx) + (ey - sy) * (ey - sy));

    double d = fromStart;
    // A linear point measures only the distance along its start-to-end direction. With start (0,
    // 0) and end (0.5, 0), position (0.25, 0.5) has d = 0.25 and gives 0.5, where a radial point
    // gives 0.
    if (! point.radial)
    {
        const double a1 = std::atan2 (ex - sx, -(ey - sy));
        const double a2 = std::atan2 (dx, -dy);
        double q = std::abs (a2 - a1);
        // Two atan2 angles can differ by up to a full turn; this folds the difference to the
        // smaller angle between the directions.
        if (q >= juce::MathConstants<double>::pi)
            q = juce::MathConstants<double>::twoPi - q;
        // Positions behind the start count as a right angle: d is then practically 0 and the
        // influence full.
        q = juce::jmin (q, juce::MathConstants<double>::halfPi);
        d = fromStart * std::cos (q);
    }

    double v;
    if (length > 0.0)
        v = juce::jlimit (0.0, 1.0, 1.0 - d / length);
    else
        v = d <= 0.0 ? 1.0 : 0.0; // a point without length acts only at its start

    // This also turns a point without length round: 0 at its start, 1 elsewhere.
    if (point.invert)
        v = 1.0 - v;
    return (float) v;
}

// With a full range of 0..100 and a current range of 20..60, both linear, v = 0.5 becomes 40 and
// returns 0.4.
float BrimvaleProcessor::sweepAcrossCurrentRange (float v, const ParameterValueObject::QProps& block)
{
    const auto& full = block.fullRange;
    float u = block.currentRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v));
    // jlimit needs its lower bound first, so the ends are sorted in case the range runs downwards.
    u = juce::jlimit (juce::jmin (full.start, full.end), juce::jmax (full.start, full.end), u);
    const float result = full.convertTo0to1 (u);
    return std::isfinite (result) ? juce::jlimit (0.0f, 1.0f, result) : 0.0f;
}

//==============================================================================
BrimvaleProcessor::LoopStep BrimvaleProcessor::loopStepFor (int numerator, int denominator, double ppq, int loopBars)
{
    LoopStep step;
    // Integer division: 4 gives 1, 8 gives 2, and 2 gives 0, which the next test catches before it
    // is divided by. 6/8 makes 3 quarters a bar.
    const int quarterDivision = denominator / 4;
    if (numerator <= 0 || quarterDivision <= 0 || loopBars <= 0 || ! std::isfinite (ppq))
        return step; // no loop length: the loop stays at its first step

    const double quartersPerBar = (double) numerator / (double) quarterDivision;
    const double loopQuarters = (double) loopBars * quartersPerBar;

    // fmod keeps the sign of ppq. Two bars of 4/4 are 8 quarters, so ppq -2 gives -0.25, which
    // wraps to 0.75.
    double phase = std::fmod (ppq, loopQuarters) / loopQuarters;
    if (phase < 0.0)
        phase += 1.0; // a pre-roll before the song's start counts back from the loop's end

    const float pos = (float) numRecordSteps * (float) phase;
    // Stops at 98 so that index + 1 is still one of the 100 steps. In the same loop ppq 3 gives
    // pos 37.5: step 37, fraction 0.5.
    step.index = juce::jlimit (0, numRecordSteps - 2, (int) pos);
    step.fraction = juce::jlimit (0.0f, 1.0f, pos - std::floor (pos));
    return step;
}

//==============================================================================
juce::String BrimvaleProcessor::toHexText (const juce::MemoryBlock& block)
{
    if (block.getSize() == 0)
        return {};
    // Groups of one byte put the blanks in: bytes 10 and 255 become "0a ff".
    return juce::String::toHexString (block.getData(), (int) block.getSize(), 1);
}

// A ValueTree is a handle to shared data, so writing to this copy changes the caller's node. No
// undo manager records it.
void BrimvaleProcessor::writeControlPoint (juce::ValueTree node, const ControlPoint& point, juce::Colour colour)
{
    node.setProperty ("start_x", (double) point.start_x, nullptr);
    node.setProperty ("start_y", (double) point.start_y, nullptr);
    node.setProperty ("end_x", (double) point.end_x, nullptr);
    node.setProperty ("end_y", (double) point.end_y, nullptr);
    node.setProperty ("plugIndex", point.plugIndex, nullptr);
    node.setProperty ("paramIndex", point.paramIndex, nullptr);
    node.setProperty ("radial", point.radial, nullptr);
    node.setProperty ("enabled", point.enabled, nullptr);
    node.setProperty ("invert", point.invert, nullptr);
    node.setProperty ("color", juce::String::toHexString ((int) colour.getARGB()), nullptr);
}

void BrimvaleProcessor::readControlPoint (const juce::ValueTree& node, ControlPoint& point, juce::Colour& colour,
                                          const ControlPoint& fallback)
{
    auto coordinate = [&node] (const char* name, float current, float otherwise) {
        auto v = (float) (double) node.getProperty (name, (double) current);
        // Must come before the limit, because jlimit lets a NaN through.
        if (! std::isfinite (v))
            v = otherwise;
        return juce::jlimit (0.0f, 1.0f, v);
    };

    point.start_x = coordinate ("start_x", point.start_x, fallback.start_x);
    point.start_y = coordinate ("start_y", point.start_y, fallback.start_y);
    point.end_x = coordinate ("end_x", point.end_x, fallback.end_x);
    point.end_y = coordinate ("end_y", point.end_y, fallback.end_y);

    point.plugIndex = juce::jlimit (0, maxSceneSlots - 1, (int) node.getProperty ("plugIndex", point.plugIndex));
    // Staying below 50 keeps the index inside its own slot's share of the control index.
    point.paramIndex = juce::jlimit (0, maxSlotParameters - 1, (int) node.getProperty ("paramIndex", point.paramIndex));
    point.radial = (bool) node.getProperty ("radial", point.radial);
    point.enabled = (bool) node.getProperty ("enabled", point.enabled);
    point.invert = (bool) node.getProperty ("invert", point.invert);

    // Without the property the caller's colour stands.
    if (node.hasProperty ("color"))
        colour = juce::Colour::fromString (node.getProperty ("color").toString());
}
