// The geometry walk itself: on small fixtures it reports the texts that are cut, the ones a
// component paints itself, a combo box's text and a table header's titles included, and
// nothing for those that fit; a control that something painted over it hides (a resize grip
// too), and the version stamp near a control.
#include "ComponentGeometry.h"

#include "ui/PaintedText.h"
#include "ui/UiTestSupport.h"

#include <functional>
#include <memory>

namespace
{
/** A component that paints the texts it is given. */
struct Painter : juce::Component,
                 PaintsText
{
    std::vector<PaintedText> texts;
    // Painter has no paint() of its own, so its texts exist only as this list, handed out as a
    // copy.
    std::vector<PaintedText> getPaintedTexts() const override { return texts; }
};

// The component is fixed at 80 by 20, so a case varies only the text, its font, its area and the
// number of lines. An area may reach past the component: { 50, 0, 60, 20 } ends at x = 110, 30
// pixels beyond the right edge.
std::unique_ptr<juce::Component> painting (PaintedText text)
{
    auto c = std::make_unique<Painter>();
    c->texts = { std::move (text) };
    c->setBounds (0, 0, 80, 20);
    return c;
}

// Shows the placeholder unless selected is given. A selected text equal to one of the two items
// also selects that item.
std::unique_ptr<juce::Component> comboBox (int width, const juce::String& nothingSelected, const juce::String& selected = {})
{
    auto box = std::make_unique<juce::ComboBox>();
    box->setTextWhenNothingSelected (nothingSelected);
    box->addItem ("Warm Pad", 1);
    box->addItem ("A Very Long Preset Name", 2);
    if (selected.isNotEmpty())
        box->setText (selected, juce::dontSendNotification);
    box->setBounds (0, 0, width, 18);
    return box;
}

/** A table header with one column of the given width, after a first one that fits. */
std::unique_ptr<juce::Component> tableHeader (const juce::String& title, int width)
{
    // The header is exactly as wide as its two columns (104 for a width of 44), so a title can run
    // out of room only in its own column. Column ids must be unique and not 0.
    auto header = std::make_unique<juce::TableHeaderComponent>();
    header->addColumn ("Name", 1, 60);
    header->addColumn (title, 2, width);
    header->setBounds (0, 0, 60 + width, 28);
    return header;
}

// The table of cases is filled before main runs, so it holds factories: components and fonts are
// built only when the test body calls make.
struct Case
{
    const char* name;
    std::function<std::unique_ptr<juce::Component>()> make;
    bool cut;
};

class ComponentGeometryWalk : public ui_test::StyleTest,
                              public ::testing::WithParamInterface<Case>
{
};

// GoogleTest finds this overload by argument type and prints the case's name; without it a failure
// would show the raw bytes of the struct.
void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

// The cases come in near pairs, so that one property decides the result. "No Preset" passes in a
// box 70 wide, where the long preset name is cut, and is itself cut at 40. "2.1" is short enough
// for its area, but that area leaves the component.
const Case cases[] = {
    { "PaintedTextThatFits", [] { return painting ({ "1.0.3", juce::Font (15.0f), { 0, 0, 60, 20 } }); }, false },
    { "PaintedTextTooWide", [] { return painting ({ "1.0.3-beta.12", juce::Font (15.0f), { 0, 0, 40, 20 } }); }, true },
    { "PaintedTextOutsideItsComponent", [] { return painting ({ "2.1", juce::Font (15.0f), { 50, 0, 60, 20 } }); }, true },
    { "PaintedTextOnTwoLines", [] { return painting ({ "Harmonic Exciter", juce::Font (10.0f), { 0, 0, 60, 20 }, 2 }); }, false },
    { "PaintedTextOnTooManyLines", [] { return painting ({ "Kestrivane Harmonic Exciter Deluxe", juce::Font (10.0f), { 0, 0, 60, 20 }, 2 }); }, true },
    { "NoSelectionTextThatFits", [] { return comboBox (100, "No Preset"); }, false },
    { "NoSelectionTextInANarrowBox", [] { return comboBox (70, "No Preset"); }, false },
    { "NoSelectionTextInTooNarrowABox", [] { return comboBox (40, "No Preset"); }, true },
    { "SelectedTextTooLong", [] { return comboBox (70, "No Preset", "A Very Long Preset Name"); }, true },
    { "ColumnTitleThatFits", [] { return tableHeader ("User name", 100); }, false },
    { "ColumnTitleInTooNarrowAColumn", [] { return tableHeader ("User name", 44); }, true },
};

TEST_P (ComponentGeometryWalk, ReportsCutTexts)
{
    // The window doesn't own c. Being declared first, it is destroyed last, and c takes itself out
    // of its parent while the parent still exists.
    juce::Component window;
    window.setSize (200, 100);
    auto c = GetParam().make();
    window.addAndMakeVisible (*c);

    const auto faults = geometry_check::findFaults (window);
    // Only this kind decides the result; a fault of another kind appears in the failure message
    // but doesn't fail the case.
    const bool cut = std::any_of (faults.begin(), faults.end(), [] (const auto& f) { return f.kind == "text cut"; });
    EXPECT_EQ (cut, GetParam().cut) << geometry_check::describe (faults, GetParam().name, 1.0f);
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P (Texts, ComponentGeometryWalk, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& info) { return std::string (info.param.name); });

//==============================================================================
/** A window holding a knob at (10, 40, 60, 60) and what a case puts around it. */
struct Scene
{
    juce::Component window;
    juce::Slider knob { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
    juce::OwnedArray<juce::Component> others;

    // The knob gets its bounds here but no parent: each case adds it itself, because the order of
    // adding is the order of painting. It covers x 10 to 70 and y 40 to 100.
    Scene()
    {
        window.setSize (200, 120);
        knob.setBounds (10, 40, 60, 60);
    }

    // Puts a plain component in front of what the window already holds. The array owns it, so the
    // reference is good for as long as the Scene.
    juce::Component& add (juce::Rectangle<int> bounds)
    {
        auto* c = others.add (new juce::Component());
        c->setBounds (bounds);
        window.addAndMakeVisible (c);
        return *c;
    }
};

struct LayoutCase
{
    const char* name;
    std::function<void (Scene&)> build;
    /** The stamp, in the window (empty: none). */
    juce::Rectangle<float> stamp;
    /** The fault it must report, or nullptr for none at all. */
    const char* fault;
};

void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ComponentGeometryLayout : public ui_test::StyleTest,
                                public ::testing::WithParamInterface<LayoutCase>
{
};

void knobFirst (Scene& s) { s.window.addAndMakeVisible (s.knob); }

/** The knob, then a resize grip at bounds, painted after it. */
void knobAndGrip (Scene& s, juce::Rectangle<int> bounds)
{
    knobFirst (s);
    // The grip would resize the window, with no constrainer to limit it. The array owns it, as it
    // does the other extras.
    auto* grip = s.others.add (new juce::ResizableCornerComponent (&s.window, nullptr));
    grip->setBounds (bounds);
    s.window.addAndMakeVisible (grip);
}

// The numbers sit on the borders of each rule. A graph 44 high takes the knob's top 4 rows, while
// one 40 high only touches it. A grip at (60, 90) shares 10 by 10 pixels with the knob; one at
// (70, 100) shares none. The stamp is stricter: starting at x = 70, right at the knob's edge, is a
// fault, and x = 71 is not.
const LayoutCase layoutCases[] = {
    { "GraphOverTheKnobsTopEdge", [] (Scene& s) { knobFirst (s); s.add ({ 0, 0, 200, 44 }); }, {}, "covered" },
    { "GraphAboveTheKnob", [] (Scene& s) { knobFirst (s); s.add ({ 0, 0, 200, 40 }); }, {}, nullptr },
    { "GraphPaintedBeforeTheKnob",
      [] (Scene& s) {
          // Same overlap as in the first case, but the knob is added later and lies in front, so
          // nothing hides it.
          s.add ({ 0, 0, 200, 44 });
          knobFirst (s);
      },
      {},
      nullptr },
    { "PanelWhoseChildTakesTheKnobsCorner",
      [] (Scene& s) {
          knobFirst (s);
          auto& panel = s.add ({ 60, 0, 140, 120 });
          // The panel lets clicks through to what is behind it, but its children still take them.
          // The graph lands at (60, 30) in the window, 20 by 20, and so hides the knob's corner
          // from (60, 40) to (70, 50).
          panel.setInterceptsMouseClicks (false, true);
          auto* graph = s.others.add (new juce::Component());
          graph->setBounds (0, 30, 20, 20);
          panel.addAndMakeVisible (graph);
      },
      {},
      "covered" },
    { "SeeThroughOverlayThatTakesNoClicks",
      [] (Scene& s) {
          knobFirst (s);
          // It lies over the whole knob, yet takes no clicks and isn't opaque, so the knob stays
          // visible and usable.
          s.add ({ 0, 0, 200, 120 }).setInterceptsMouseClicks (false, false);
      },
      {},
      nullptr },
    { "OpaquePictureThatTakesNoClicks",
      [] (Scene& s) {
          knobFirst (s);
          auto& picture = s.add ({ 50, 50, 40, 40 });
          picture.setInterceptsMouseClicks (false, false);
          // Opacity alone makes this a fault: the picture takes no clicks, but paints over the 20
          // by 40 pixels it shares with the knob.
          picture.setOpaque (true);
      },
      {},
      "covered" },
    { "ResizeGripOverTheKnobsCorner", [] (Scene& s) { knobAndGrip (s, { 60, 90, 18, 18 }); }, {}, "covered" },
    { "ResizeGripBesideTheKnob", [] (Scene& s) { knobAndGrip (s, { 70, 100, 18, 18 }); }, {}, nullptr },
    { "StampOnTheKnobsEdge", knobFirst, { 70.0f, 80.0f, 28.0f, 6.0f }, "stamp covers" },
    { "StampAPixelFromTheKnob", knobFirst, { 71.0f, 80.0f, 28.0f, 6.0f }, nullptr },
};

TEST_P (ComponentGeometryLayout, ReportsWhatHidesAControl)
{
    const auto& c = GetParam();
    Scene scene;
    c.build (scene);
    geometry_check::Walk walk;
    walk.stamp = c.stamp;
    const auto faults = geometry_check::findFaults (scene.window, walk);
    // A case without a fault demands an empty list, so a fault of any kind fails it. Otherwise one
    // fault of the expected kind is enough, and others may come with it.
    if (c.fault == nullptr)
        EXPECT_TRUE (faults.empty()) << geometry_check::describe (faults, c.name, 1.0f);
    else
        EXPECT_TRUE (std::any_of (faults.begin(), faults.end(), [&] (const auto& f) { return f.kind == c.fault; }))
            << c.fault << " expected; found:\n"
            << geometry_check::describe (faults, c.name, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Layouts, ComponentGeometryLayout, ::testing::ValuesIn (layoutCases),
                          [] (const ::testing::TestParamInfo<LayoutCase>& info) { return std::string (info.param.name); });
} // namespace
