/*
 * Keeps a chance for each of sixteen steps, draws random numbers against them and shows them as
 * bars the mouse can change. The editor and the draw meet in the atomic chances: setProbability
 * turns a mouse position into a step and a value, setChance limits and stores it, and roll
 * compares it with its next number. Scenes pass through getChance and setChance too, so loaded
 * values meet the same limits.
 */
#include "dsp/ProbabilitySequencer.h"

#include "ui/Painters.h"
#include "ui/Style.h"

#include <cmath>

ProbabilitySequencer::ProbabilitySequencer()
    : random (juce::Time::getCurrentTime().toMilliseconds() % 1000)
{
    for (auto& c : chances)
        c.store (0.0f);
}

int ProbabilitySequencer::stepAt (double ppq) noexcept
{
    if (! std::isfinite (ppq))
        return -1;
    // The wrap is done on doubles before the cast, so a long song position need not fit an int:
    // 5.3 quarter notes give 21.2, cut to 21, which wraps to step 5.
    return (int) std::fmod (std::trunc (4.0 * ppq), (double) numSteps);
}

double ProbabilitySequencer::quarterNotesOf (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto ppq = position.getPpqPosition();
    return ppq.hasValue() && std::isfinite (*ppq) ? *ppq : 0.0;
}

bool ProbabilitySequencer::roll (int step) noexcept
{
    // Drawn before the step is checked, so a call uses up one number whatever the step. As r stays
    // below 1, a chance of 0 never fires and a chance of 1 always does.
    const float r = random.nextFloat();
    return getChance (step) > r;
}

float ProbabilitySequencer::getChance (int step) const noexcept
{
    return juce::isPositiveAndBelow (step, numSteps) ? chances[(size_t) step].load (std::memory_order_relaxed) : 0.0f;
}

void ProbabilitySequencer::setChance (int step, float chance) noexcept
{
    if (juce::isPositiveAndBelow (step, numSteps) && std::isfinite (chance))
        chances[(size_t) step].store (juce::jlimit (0.0f, 1.0f, chance), std::memory_order_relaxed);
}

void ProbabilitySequencer::saveScene (juce::ValueTree tree) const
{
    for (int i = 0; i < numSteps; ++i)
        tree.setProperty ("prob" + juce::String (i), (double) getChance (i), nullptr);
}

void ProbabilitySequencer::loadScene (juce::ValueTree tree)
{
    // Writes all the steps, so a missing property clears its step instead of leaving the chance
    // from before.
    for (int i = 0; i < numSteps; ++i)
        setChance (i, (float) (double) tree.getProperty ("prob" + juce::String (i), 0.0));
}

//==============================================================================
ChanceSequenceUI::ChanceSequenceUI (ProbabilitySequencer* s)
    : sequencer (s)
{
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
    startTimer (100);
}

ChanceSequenceUI::~ChanceSequenceUI()
{
    stopTimer();
}

void ChanceSequenceUI::setProbability (const juce::MouseEvent& e)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float x = e.position.x;
    if (sequencer == nullptr || x < 0.0f || x > w || w <= 0.0f || h <= 0.0f)
        return;
    // The 0.99 limit keeps the right edge in the last step: 16 x 0.99 is 15.84, cut to 15, where x
    // equal to w would give 16.
    const int step = (int) ((float) ProbabilitySequencer::numSteps * juce::jlimit (0.0f, 0.99f, x / w));
    if (step < 0)
        return;
    sequencer->setChance (step, juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h));
}

void ChanceSequenceUI::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 80 || sequencer == nullptr)
        return;

    const auto widget = findColour (StyleSheet::widgetColourId);
    const auto tint = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::tintColourId);
    const int m = juce::jmax (tint.getRed(), tint.getGreen(), tint.getBlue());
    const bool lightTheme = (float) m / 255.0f >= 0.5f;
    const auto dark = widget.withBrightness (lightTheme ? 0.3f : 0.1f);
    const auto light = widget.withBrightness (lightTheme ? 0.45f : 0.25f);
    const auto barColour = light.withBrightness (lightTheme ? 0.3f : 0.6f);

    juce::ColourGradient shade (light, 0.0f, 0.0f, dark, (float) w, 0.0f, false);
    // Two stops almost on top of each other make a hard edge, so the run from light to dark starts
    // afresh at each quarter of the width.
    shade.addColour (0.25, dark);
    shade.addColour (0.2501, light);
    shade.addColour (0.5, dark);
    shade.addColour (0.501, light);
    shade.addColour (0.75, dark);
    shade.addColour (0.7501, light);
    g.setGradientFill (shade);
    g.fillAll();

    const float s = (float) (w - 8) / (float) ProbabilitySequencer::numSteps;
    const int current = sequencer->currentStep.load();
    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
    {
        const float x = 4.0f + (float) i * s;
        const float p = sequencer->getChance (i);
        // With h at 100, a chance of 1 gives a bar from 1 to 99; a chance of 0 stops at top 97 and
        // keeps a line one pixel high.
        const float top = juce::jmin ((1.0f - p) * (float) h, (float) h - 3.0f);
        const float height = juce::jmax ((float) h - 2.0f - top, 1.0f);
        const auto colour = i == current ? findColour (StyleSheet::accentColourId) : barColour;
        const juce::Rectangle<float> bar (x + 1.0f, top + 1.0f, s - 2.0f, height);
        g.setGradientFill (juce::ColourGradient (colour.withMultipliedBrightness (0.85f), 0.0f, 0.0f,
                                                 colour.withMultipliedBrightness (0.33f), 0.0f, (float) h, false));
        g.fillRect (bar);
        g.setGradientFill (juce::ColourGradient (colour.withMultipliedBrightness (1.05f), 0.0f, 0.0f,
                                                 colour.withMultipliedBrightness (0.75f), 0.0f, (float) h, false));
        g.drawRect (bar, 1.0f);
    }

    // The marker: the position within the bar (a time signature of 0 counts as 4 beats).
    const auto& position = sharedData->playHead.position;
    const auto sig = position.getTimeSignature();
    const double n = sig.hasValue() && sig->numerator > 0 ? (double) sig->numerator : 4.0;
    const double q = ProbabilitySequencer::quarterNotesOf (position);
    double f = std::fmod (q / n, 1.0);
    // A position before zero leaves a negative remainder: -1 in 4 beats gives -0.25, moved up to
    // 0.75 of the width.
    if (f < 0.0)
        f += 1.0;
    if (h >= 5)
    {
        g.setColour (findColour (StyleSheet::accentColourId));
        g.fillRect ((int) (f * w), 2, 1, h - 4);
    }

    paintLitFrame (g, *this, widget);
    paintShine (g, this);

    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((juce::uint8) 0x99));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Measure", juce::Rectangle<int> (14, 5, 50, 12), juce::Justification::centredLeft, true);
    // A quarter turn anticlockwise about (10, h) makes the text run up the left side; the opposite
    // turn after it restores the drawing.
    g.addTransform (juce::AffineTransform::rotation (-1.57f, 10.0f, (float) h));
    g.drawText ("Chance", juce::Rectangle<int> (5, h - 10, h - 12, 12), juce::Justification::centredRight, true);
    g.addTransform (juce::AffineTransform::rotation (1.57f, 10.0f, (float) h));
}
