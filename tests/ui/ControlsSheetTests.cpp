/*
 * Renders a grid of sliders, one row per control shape and one column per control state, into a
 * PNG and checks that the states differ in colour. The fixture makes a parameter and a slider for
 * each cell and places the slider on a sheet that draws the captions; the first test then compares
 * mean colours with the normal cell of the same row. The cells must be built before the sheet is
 * rendered or measured. A second test draws eight buttons in a strip and compares an unlit face
 * with a lit one.
 */
#include "EditorTestSupport.h"
#include "params/AutomatorLink.h"
#include "ui/KV_Slider.h"
#include "ui/KV_buttons.h"

#include <map>

namespace
{
// The empty block callback leaves baseValue as build sets it, so the automated cells do not move
// between runs.
struct StillAutomator : AutomatorLink
{
    void runAutomationBlock (int) override {}
};

/** One column of the sheet: a control state. */
enum class State
{
    normal,
    hover,
    disabled,
    learnArmed,
    automated,
    modulated,
    inverted,
    ranged
};
// The order here is the order of the columns. Captions, cells and column() all index this array,
// so a state left out of it has no cell.
const State states[] = { State::normal, State::hover, State::disabled, State::learnArmed,
                         State::automated, State::modulated, State::inverted, State::ranged };
const char* stateName (State s)
{
    switch (s)
    {
        case State::normal: return "normal";
        case State::hover: return "hover";
        case State::disabled: return "disabled";
        case State::learnArmed: return "learn";
        case State::automated: return "automated";
        case State::modulated: return "modulated";
        case State::inverted: return "inverted";
        case State::ranged: return "range";
    }
    return "";
}

struct Row
{
    const char* name;
    int w, h, style;
};
// The first test addresses row 0 as the large knob and row 2 as the horizontal bar, so reordering
// the rows means changing those indices.
const Row rows[] = {
    { "knob", 80, 90, 7 },
    { "small knob", 34, 40, 7 },
    { "bar", 110, 24, 7 },
    { "vertical bar", 24, 90, 7 },
    { "fader", 110, 20, 1 },
    { "vertical fader", 20, 90, 1 },
};

// Paints the background and captions; the sliders are children and are painted over it. The 100
// pixel left margin and 24 pixel top margin are repeated in build and must stay equal there.
class Sheet : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (12.0f);
        for (int c = 0; c < (int) std::size (states); ++c)
            g.drawText (stateName (states[c]), 100 + c * cellW, 4, cellW, 14, juce::Justification::centred);
        for (int r = 0; r < (int) std::size (rows); ++r)
            g.drawText (rows[r].name, 4, 24 + r * cellH, 92, cellH, juce::Justification::centredLeft);
    }

    // Larger than the biggest control (110 wide, 90 high), so centred neighbours do not overlap.
    static constexpr int cellW = 130, cellH = 100;
};

class ControlsSheetTest : public ui_test::StyleTest
{
protected:
    // The slider is made from the parameter's address. Members are destroyed in reverse order, so
    // the slider goes first and never outlives its parameter.
    struct Cell
    {
        std::unique_ptr<MidiParam> param;
        std::unique_ptr<KV_Slider> slider;
    };

    void build()
    {
        // With eight states and six rows this is 100 + 130 * 8 = 1140 by 24 + 100 * 6 = 624.
        sheet.setSize (100 + Sheet::cellW * (int) std::size (states), 24 + Sheet::cellH * (int) std::size (rows));
        for (int r = 0; r < (int) std::size (rows); ++r)
            for (int c = 0; c < (int) std::size (states); ++c)
            {
                auto& cell = cells[{ r, c }];
                cell.param = std::make_unique<MidiParam> ("p", juce::NormalisableRange<float> (0.0f, 100.0f));
                auto& p = *cell.param;
                p.setName (rows[r].name);
                p.setUnits ("%");
                p.updateValue (0.4f, false, 0.0);
                const auto state = states[c];
                if (state == State::inverted)
                    p.inverted = true;
                if (state == State::ranged)
                    p.setRange (20.0f, 80.0f);
                if (state == State::modulated)
                    p.modBase = 0.75f;
                if (state == State::automated)
                {
                    auto automator = std::make_unique<StillAutomator>();
                    // The automator points back at the parameter that takes ownership of it below.
                    // Its 0.8 differs from the parameter's 0.4, which gives the automated cell
                    // something to show.
                    automator->param = &p;
                    automator->baseValue = 0.8f;
                    automator->enabled = true;
                    p.automator = std::move (automator);
                }
                if (state == State::learnArmed)
                    p.learnArmed = true;

                // Parameter states are set before the slider is made; disabled and hover belong to
                // the component and are applied to the slider afterwards.
                cell.slider = std::make_unique<KV_Slider> (&p);
                auto& s = *cell.slider;
                s.style = rows[r].style;
                // Centres the control in its cell. The knob in column 0 starts at x = 100 + (130 -
                // 80) / 2 = 125 and y = 24 + (100 - 90) / 2 = 29.
                s.setBounds (100 + c * Sheet::cellW + (Sheet::cellW - rows[r].w) / 2,
                             24 + r * Sheet::cellH + (Sheet::cellH - rows[r].h) / 2, rows[r].w, rows[r].h);
                sheet.addAndMakeVisible (s);
                s.refreshUI();
                if (state == State::disabled)
                    s.setEnabled (false);
                if (state == State::hover)
                    s.renderHovered = true;
            }
    }

    /** Mean colour of the slider in a cell, in the rendered sheet. */
    juce::Colour mean (const juce::Image& image, int r, int c)
    {
        // The cell must have been made by build, since operator[] would insert an empty one with a
        // null slider. The bounds serve directly as pixel positions, so the image has to be at one
        // pixel per unit.
        auto bounds = cells[{ r, c }].slider->getBounds();
        double sums[3] = {};
        int n = 0;
        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
            for (int x = bounds.getX(); x < bounds.getRight(); ++x)
            {
                auto px = image.getPixelAt (x, y);
                sums[0] += px.getRed();
                sums[1] += px.getGreen();
                sums[2] += px.getBlue();
                ++n;
            }
        return juce::Colour ((juce::uint8) (sums[0] / n), (juce::uint8) (sums[1] / n), (juce::uint8) (sums[2] / n));
    }

    // Declared before the cells, so it is destroyed after the sliders that are its children.
    Sheet sheet;
    std::map<std::pair<int, int>, Cell> cells;
};

int column (State s)
{
    for (int c = 0; c < (int) std::size (states); ++c)
        if (states[c] == s)
            return c;
    return -1;
}

TEST_F (ControlsSheetTest, KnobsBarsAndFadersInTheirStates)
{
    build();
    auto image = ui_test::render (sheet);
    auto file = ui_test::writePng (image, "controls-sheet");
    EXPECT_TRUE (file.existsAsFile());

    const int normal = column (State::normal);
    for (int r = 0; r < (int) std::size (rows); ++r)
    {
        const auto base = mean (image, r, normal);
        // The comparison is strict, so the 0.001 margin lets a hovered control of equal brightness
        // pass.
        EXPECT_GT (mean (image, r, column (State::hover)).getBrightness(), base.getBrightness() - 0.001f) << rows[r].name;
        if (rows[r].style == 7)
        {
            const auto learn = mean (image, r, column (State::learnArmed));
            // Arming learn has to raise green against blue, a shift towards yellow; only the rows
            // of style 7 are held to it.
            EXPECT_GT (learn.getGreen() - learn.getBlue(), base.getGreen() - base.getBlue()) << rows[r].name;
        }
    }

    // Automation, modulation, inversion and a narrowed range each mark the large knob.
    for (auto s : { State::automated, State::modulated, State::inverted, State::ranged, State::disabled })
        EXPECT_NE (mean (image, 0, column (s)), mean (image, 0, normal)) << stateName (s);

    // The horizontal bar fills from the left up to its value.
    const auto bar = cells[{ 2, normal }].slider->getBounds();
    const auto dark = cells[{ 2, normal }].slider->darkColour;
    // At a value of 0.4 the 110 pixel bar is filled for about 44 pixels, so offset 10 lies inside
    // the fill and offset 90 beyond it.
    EXPECT_TRUE (ui_test::coloursClose (image.getPixelAt (bar.getX() + 10, bar.getCentreY()), dark, 40));
    EXPECT_FALSE (ui_test::coloursClose (image.getPixelAt (bar.getX() + 90, bar.getCentreY()), dark, 10));
}

TEST_F (ControlsSheetTest, ButtonsInTheirStates)
{
    juce::Component strip;
    strip.setSize (8 * 40, 40);
    // Declared before the buttons, so each parameter outlives the button that was given its raw
    // pointer.
    std::vector<std::unique_ptr<MidiParam>> params;
    std::vector<std::unique_ptr<KV_Button>> buttons;
    for (int i = 0; i < 8; ++i)
    {
        auto p = std::make_unique<MidiParam> ("b", juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f));
        p->setName ("Sw" + juce::String (i));
        // Odd buttons are on and even ones off. Buttons 0 and 1 have no icon, own colour or
        // two-way flag, so the pair compared at the end differs only in value and name.
        p->updateValue (i % 2 == 0 ? 0.0f : 1.0f, false, 0.0);
        if (i >= 4)
            p->getValueObject()->iconPath.addStar ({ 10.0f, 10.0f }, 5, 4.0f, 9.0f);
        if (i == 2 || i == 6)
            p->getValueObject()->colour = juce::Colours::orange;
        if (i == 3)
            p->isTwoWaySwitch = true;
        auto b = std::make_unique<KV_Button> (p.get());
        b->setBounds (i * 40 + 4, 4, 32, 32);
        strip.addAndMakeVisible (*b);
        params.push_back (std::move (p));
        buttons.push_back (std::move (b));
    }
    auto image = ui_test::render (strip);
    ui_test::writePng (image, "buttons-sheet");
    // A lit face is brighter than an unlit one.
    EXPECT_GT (image.getPixelAt (40 + 20, 20).getBrightness(), image.getPixelAt (20, 20).getBrightness());
}
} // namespace
