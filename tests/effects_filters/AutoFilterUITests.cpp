/*
 * Opens the editors of the AutoFilter and of its LFO, paints them into images, sends them made-up
 * mouse events and checks the layout, the response curve, the type choosers and the draggable
 * handle. The fixture prepares a processor that the components under test are attached to. Control
 * flows both ways: a change in the processor shows in the editor and a choice in the editor
 * reaches the processor, and the tests pump the message loop in between so that the change can
 * arrive. Some images are also written out as PNG files for a person to look at.
 */
#include "dsp/WaveGenProcessorUI.h"
#include "effects/filters/AutoFilter.h"
#include "effects/filters/AutoFilterUI.h"
#include "support/MessageLoop.h"
#include "support/Snapshot.h"
#include "support/TestPlatform.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using testing_support::pumpMessages;

juce::Image render (juce::Component& c) { return testing_support::paintedImage (c); }

void writePng (const juce::Image& image, const juce::String& name) { testing_support::writePng (image, "effects_filters", name); }

// Builds an event in which the press position equals the current one, with a single click and no
// drag flag. The component is both receiver and originator, so the position is in its own
// coordinates.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, p, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// Adds up the differences of red, green and blue and ignores alpha. For (10, 20, 30) and (14, 26,
// 33) the sum is 4 + 6 + 3 = 13, just over the default limit of 12.
bool differs (juce::Colour a, juce::Colour b, int by = 12)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > by;
}

class AutoFilterEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The style sheet has to be in place before a component asks it for colours or icons.
        StyleSheet::installIfMissing();
        filter = std::make_unique<EffectInstance<AutoFilterProcessor>>();
        filter->sharedData->setProcessingSpec (48000.0, 512);
        filter->sharedData->playHead.position = CustomPlayHead::initialPosition();
        filter->setPlayHead (&filter->sharedData->playHead);
        filter->prepareToPlay (48000.0, 512);
        pumpMessages();
    }

    void TearDown() override
    {
        // Messages still in the queue are handled while the processor is alive; after that it is
        // destroyed ahead of the platform it runs on.
        pumpMessages();
        filter.reset();
    }

    void run (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
            filter->processBlock (buffer, midi);
        }
    }

    MidiParam* param (int i) { return filter->getControlParameter (i); }

    testing_support::TestPlatform platform;
    std::unique_ptr<AutoFilterProcessor> filter;
    juce::Random random { 99 };
};
} // namespace

TEST_F (AutoFilterEditorTest, EditorLayoutAtItsDefaultSize)
{
    run (20);
    std::unique_ptr<juce::Component> ui (filter->createNativeUI());
    // A plain view for the checks; the unique_ptr above keeps the ownership.
    auto* editor = dynamic_cast<AutoFilterUI*> (ui.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "tt filter control");
    EXPECT_EQ (editor->getWidth(), 500);
    EXPECT_EQ (editor->getHeight(), 312);
    ASSERT_EQ (editor->sliders.size(), 8);

    EXPECT_EQ (editor->chart->getBounds(), juce::Rectangle<int> (15, 0, 313, 297));
    EXPECT_EQ (editor->lfoGraph->getBounds(), juce::Rectangle<int> (347, 0, 153, 104));
    // The pieces fill the editor: 15 for Res, 313 for the chart, a gap of 4 and 168 for the LFO
    // side make 500 across, and 297 + 15 make 312 down. Warp and Phase share the 153 pixels under
    // the graph, 76 each after rounding down.
    const struct
    {
        int index;
        juce::Rectangle<int> bounds;
    } expected[] = {
        { 0, {} },                    // Enabled has no place of its own
        { 1, { 332, 297, 168, 15 } }, // Mix
        { 2, { 15, 297, 313, 15 } },  // Freq, under the chart
        { 3, { 0, 0, 15, 297 } },     // Res, left of the chart
        { 4, { 347, 104, 153, 15 } }, // LFO Freq, under the graph
        { 5, { 332, 0, 15, 104 } },   // LFO %, left of the graph
        { 6, { 347, 119, 76, 15 } },  // Warp
        { 7, { 423, 119, 76, 15 } },  // Phase
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.index);
        // Enabled still has a slider, with empty bounds, so that slider index and parameter index
        // stay the same.
        if (e.bounds.isEmpty())
            EXPECT_TRUE (editor->sliders[e.index]->getBounds().isEmpty());
        else
            EXPECT_EQ (editor->sliders[e.index]->getBounds(), e.bounds);
        EXPECT_EQ (editor->sliders[e.index]->getParam(), param (e.index));
    }
    EXPECT_EQ (editor->sliders[5]->getName(), "LFO %");

    // The chart's own chooser shows in its corner; the editor's is hidden.
    EXPECT_TRUE (editor->chart->typeChooser.isVisible());
    EXPECT_EQ (editor->chart->typeChooser.getBounds(), juce::Rectangle<int> (313 - 42, 2, 40, 20));
    EXPECT_TRUE (editor->chart->hideChooserOnPress);
    EXPECT_FALSE (editor->typeChooser.isVisible());
    EXPECT_EQ (editor->typeChooser.getNumIcons(), StyleSheet::numFilterIcons);
    EXPECT_EQ (editor->chart->typeChooser.selectedIndex, 0);
    EXPECT_TRUE (editor->lfoGraph->waveChooser.isVisible());
    EXPECT_EQ (editor->lfoGraph->rateParam, filter->lfo.getControlParameter (0));
    EXPECT_EQ (editor->lfoGraph->depthParam, filter->lfo.getControlParameter (1));

    pumpMessages (120);
    // Noise is run before painting so that there is a live cutoff and LFO movement to draw.
    run (20);
    auto image = render (*editor);
    writePng (image, "auto-filter-editor");

    // The chart is painted in its display colour, the handle sits at Freq and Res.
    const auto display = editor->chart->findColour (StyleSheet::displayColourId);
    EXPECT_EQ (image.getPixelAt (15 + 150, 290).getAlpha(), 255);
    const int hx = 15 + juce::roundToInt (param (2)->getValue() * 313.0f);
    // Pixel rows count downwards, so Res is flipped: position 1 is row 0 and position 0 is row
    // 297.
    const int hy = juce::roundToInt (297.0f - param (3)->getValue() * 297.0f);
    EXPECT_TRUE (differs (image.getPixelAt (hx, hy), display, 40)) << image.getPixelAt (hx, hy).toDisplayString (true);
}

TEST_F (AutoFilterEditorTest, CurveIsTheFiltersResponseOnTheMelAxis)
{
    // A band-pass with a narrow peak, so the curve has shape.
    filter->createFilter (4);
    param (3)->updateValue (0.8f, false, 0);
    pumpMessages();
    run (10);

    BrickWallChart chart (filter.get());
    // With 200 points across the axis, point i stands for position i / 200.
    chart.setSize (206, 106); // 200 points
    auto image = render (chart);
    writePng (image, "brick-wall-chart-bandpass");

    // Walk the curve's points: each is (x, |H(f(x))|) taken through the chart's transform.
    const auto inverse = chart.responseTransform.inverted();
    std::vector<juce::Point<float>> points;
    // The end of a line or the start of a sub-path carries one point in x1 and y1; other path
    // elements are skipped.
    for (juce::Path::Iterator it (chart.responsePath); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back (juce::Point<float> (it.x1, it.y1).transformedBy (inverse));
    ASSERT_EQ (points.size(), 202u); // 200 points and the two extent marks
    for (int i : { 0, 37, 100, 163, 199 })
    {
        SCOPED_TRACE (i);
        const float x = (float) i / 200.0f;
        // The Freq control's own mapping turns a position into Hz, so the curve and the Freq
        // slider must agree on the axis.
        const double hz = param (2)->convertFrom0to1 (x);
        EXPECT_NEAR (points[(size_t) i].x, x, 1e-4);
        EXPECT_NEAR (points[(size_t) i].y, std::abs (filter->getResponseAt (hz)), 1e-3);
    }

    // The peak, at the applied cutoff, is the top of the curve and drawn in the image.
    const float peakX = param (2)->convertTo0to1 (filter->getAppliedCutoff());
    const auto top = chart.responsePath.getBounds();
    // The highest point of the path sits on the 4 pixel margin, which shows that the curve is
    // scaled to its own peak.
    EXPECT_NEAR (top.getY(), 4.0f, 0.01f);
    const auto onCurve = juce::Point<float> (peakX, (float) std::abs (filter->getResponseAt (filter->getAppliedCutoff())))
                             .transformedBy (chart.responseTransform);
    // The stroke is the curve re-fitted from its 4-pixel margins to 8-pixel ones.
    const float sx = 8.0f + (onCurve.x - 4.0f) * (206.0f - 16.0f) / (206.0f - 8.0f);
    const float sy = 8.0f + (onCurve.y - 4.0f) * (106.0f - 16.0f) / (106.0f - 8.0f);
    const auto display = chart.findColour (StyleSheet::displayColourId);
    bool found = false;
    // A window of five by five pixels makes up for cutting to whole pixels and for the soft edge
    // of the stroke.
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            found = found || differs (image.getPixelAt ((int) sx + dx, (int) sy + dy), display, 30);
    EXPECT_TRUE (found);
}

TEST_F (AutoFilterEditorTest, SmallChartDrawsNothingAndAllPassShowsAnEmptyChooser)
{
    // At 19 by 19 the chart is too small to draw, and a fully transparent image shows that not
    // even a background was painted.
    BrickWallChart chart (filter.get());
    chart.setSize (19, 19);
    auto image = render (chart);
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 19; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

    filter->createFilter (9);
    chart.refreshUI();
    EXPECT_EQ (chart.typeChooser.selectedIndex, 7);
    // Showing entry 7 must not set off a change of its own, so the type is read again once the
    // messages have been handled.
    pumpMessages();
    EXPECT_EQ (filter->filterType, 9); // entry 7 has no type of its own to choose
    chart.typeChooser.setSize (40, 20);
    auto box = render (chart.typeChooser);
    writePng (box, "type-chooser-allpass");
    const auto well = chart.typeChooser.findColour (StyleSheet::displayColourId);
    // Samples the middle row from x = 4 to 32; with the plain background colour at all of them
    // there is no icon in the box.
    for (int x = 4; x < 36; x += 4)
        EXPECT_EQ (box.getPixelAt (x, 10), well) << x;
}

TEST_F (AutoFilterEditorTest, ChooserEntriesSelectFilterTypes)
{
    // The position in this table is the chooser entry and the value is the filter type. Type 3 has
    // no entry of its own.
    const int typeOfEntry[] = { 1, 2, 4, 5, 6, 7, 8, 9 };
    for (int entry = 0; entry < 8; ++entry)
    {
        EXPECT_EQ (BrickWallChart::typeForEntry (entry), typeOfEntry[entry]);
        EXPECT_EQ (BrickWallChart::entryForType (typeOfEntry[entry]), entry);
    }
    // Type 3 is shown as entry 1, but entry 1 selects type 2, so going from type to entry and back
    // does not always return the same type.
    EXPECT_EQ (BrickWallChart::entryForType (3), 1);
    EXPECT_EQ (BrickWallChart::entryForType (0), -1);

    BrickWallChart chart (filter.get());
    chart.setSize (200, 100);
    // Each entry differs from the one before it, and the first from the starting entry 0, so each
    // selection is a real change.
    for (int entry : { 4, 2, 6, 0 })
    {
        chart.typeChooser.select (entry);
        pumpMessages();
        EXPECT_EQ (filter->filterType, typeOfEntry[entry]);
    }

    // A type set elsewhere is shown, and the chooser follows it without rebuilding the filter.
    filter->createFilter (7);
    pumpMessages();
    EXPECT_EQ (chart.typeChooser.selectedIndex, 5);
    EXPECT_EQ (filter->filterType, 7);
}

TEST_F (AutoFilterEditorTest, OpeningTheEditorKeepsABandPassOfTheFirstKind)
{
    // Type 3 is the case that reveals a write-back: if opening the editor passed the shown entry
    // on to the processor, the type would turn into 2.
    filter->createFilter (3);
    std::unique_ptr<juce::Component> ui (filter->createNativeUI());
    auto* editor = dynamic_cast<AutoFilterUI*> (ui.get());
    ASSERT_NE (editor, nullptr);
    pumpMessages (60);
    EXPECT_EQ (editor->chart->typeChooser.selectedIndex, 1);
    EXPECT_EQ (editor->typeChooser.selectedIndex, 1);
    EXPECT_EQ (filter->filterType, 3);

    // The editor's own chooser changes the type once.
    editor->typeChooser.select (3);
    pumpMessages (60);
    // Entry 3 stands for type 5, and the chart's chooser has to follow the one in the editor.
    EXPECT_EQ (filter->filterType, 5);
    EXPECT_EQ (editor->chart->typeChooser.selectedIndex, 3);
}

TEST_F (AutoFilterEditorTest, DraggingTheHandleSetsFreqAndResWithinTheirRanges)
{
    BrickWallChart chart (filter.get());
    chart.setSize (300, 200);
    chart.hideChooserOnPress = true;

    // Each press is in the middle of the 300 by 200 chart and must give 0.5 for both controls. The
    // drags end at a corner or beyond it, and both kinds must give the ends of the ranges, 20 to
    // 20000 Hz and 0.1 to 2.0.
    const struct
    {
        juce::Point<float> down, drag;
        float freq, res;
    } cases[] = {
        { { 150, 100 }, { 300, 0 }, 20000.0f, 2.0f },
        { { 150, 100 }, { 420, -50 }, 20000.0f, 2.0f },
        { { 150, 100 }, { 0, 200 }, 20.0f, 0.1f },
        { { 150, 100 }, { -30, 260 }, 20.0f, 0.1f },
    };
    for (const auto& c : cases)
    {
        chart.mouseDown (mouseAt (chart, c.down));
        EXPECT_NEAR (param (2)->getValue(), 0.5f, 1e-4);
        EXPECT_NEAR (param (3)->getValue(), 0.5f, 1e-4);
        chart.mouseDrag (mouseAt (chart, c.drag));
        // The tolerance is relative because the range is wide: 0.02 Hz at 20 Hz and 20 Hz at 20
        // kHz.
        EXPECT_NEAR (param (2)->getCurrentValue(), c.freq, c.freq * 1e-3f);
        EXPECT_NEAR (param (3)->getCurrentValue(), c.res, 1e-4f);
        chart.mouseUp (mouseAt (chart, c.drag));
    }
    // The chart hides its chooser during a press when hideChooserOnPress is set, and has to bring
    // it back after release.
    EXPECT_TRUE (chart.typeChooser.isVisible());
}

TEST_F (AutoFilterEditorTest, TheHandleIsDrawnWholeAtEveryCornerAndAPressOnItKeepsItsValues)
{
    BrickWallChart chart (filter.get());
    chart.setSize (300, 200);
    // A centre inside this rectangle leaves room for the whole handle. The 0.01 of slack is needed
    // because a centre may lie exactly one radius from the edge, and contains() leaves out the
    // right and bottom borders.
    const auto inner = chart.getLocalBounds().toFloat().reduced (BrickWallChart::handleRadius - 0.01f);
    const float corners[][2] = { { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 0.0f, 1.0f }, { 1.0f, 0.0f } };
    for (const auto& c : corners)
    {
        param (2)->updateValue (c[0], false, 0.0);
        param (3)->updateValue (c[1], false, 0.0);
        const auto centre = chart.handleCentre();
        EXPECT_TRUE (inner.contains (centre)) << c[0] << ", " << c[1] << ": " << centre.toString();
        // Drawing and pressing must be exact opposites of each other. At position 0 the handle is
        // drawn inside the edge and not on it, so a press there must still read as 0 and not as
        // its distance from the edge.
        chart.mouseDown (mouseAt (chart, centre));
        chart.mouseUp (mouseAt (chart, centre));
        EXPECT_NEAR (param (2)->getValue(), c[0], 1e-4f);
        EXPECT_NEAR (param (3)->getValue(), c[1], 1e-4f);
    }
}

TEST_F (AutoFilterEditorTest, ChooserFadesInOverTheChartAndOutWhenTheMouseLeaves)
{
    BrickWallChart chart (filter.get());
    chart.setSize (300, 200);
    EXPECT_FALSE (chart.typeChooser.isVisible());
    chart.mouseEnter (mouseAt (chart, { 10, 10 }));
    EXPECT_TRUE (chart.typeChooser.isVisible());
    // Seen right after the mouse enters, the chooser is present but not yet opaque, which is what
    // tells a fade from a plain switch.
    EXPECT_LT (chart.typeChooser.getAlpha(), 1.0f);
    testing_support::waitFor ([&] { return chart.typeChooser.getAlpha() == 1.0f; });
    EXPECT_FLOAT_EQ (chart.typeChooser.getAlpha(), 1.0f);

    // The exit point lies to the right of the 300 pixel wide chart. Hiding is checked at once,
    // without a wait.
    chart.mouseExit (mouseAt (chart, { 400, 10 }));
    EXPECT_FALSE (chart.typeChooser.isVisible());
}

//==============================================================================
TEST_F (AutoFilterEditorTest, LfoEditorStandsAloneWithAGraphOverItsSliders)
{
    auto& lfo = filter->lfo;
    std::unique_ptr<juce::AudioProcessorEditor> editor (lfo.createEditor());
    auto* ui = dynamic_cast<LFOUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 300);
    EXPECT_EQ (ui->getHeight(), 200);
    ASSERT_EQ (ui->sliders.size(), lfo.getNumParams());
    EXPECT_EQ (ui->graph->getBounds(), juce::Rectangle<int> (0, 5, 300, 100));
    // Seven columns share 300 pixels, 42.86 each. Left edges and widths are rounded down, so
    // column 3 starts at 128, column 6 at 257 and each is 42 wide.
    EXPECT_EQ (ui->sliders[0]->getBounds(), juce::Rectangle<int> (0, 100, 42, 100));
    EXPECT_EQ (ui->sliders[3]->getBounds(), juce::Rectangle<int> (128, 100, 42, 100));
    EXPECT_EQ (ui->sliders[6]->getBounds(), juce::Rectangle<int> (257, 100, 42, 100));
    EXPECT_EQ (ui->graph->rateParam, lfo.getControlParameter (0));
    EXPECT_EQ (ui->graph->depthParam, lfo.getControlParameter (1));
    EXPECT_TRUE (ui->graph->waveChooser.isVisible());
    EXPECT_EQ (ui->graph->waveChooser.selectedIndex, lfo.waveGenerator.waveType);

    std::unique_ptr<juce::Component> native (lfo.createNativeUI());
    EXPECT_NE (dynamic_cast<LFOUI*> (native.get()), nullptr);

    // Run the LFO so the graph has values, then look at the trace.
    lfo.getControlParameter (0)->updateValue (1.0f, false, 0);
    pumpMessages();
    for (int i = 0; i < 40; ++i)
        lfo.processInternal (512);
    // The queue must hold at least 11 values before painting and fewer after it: the graph takes
    // its values out as it paints, so a second paint would find less.
    ASSERT_GE (lfo.waveGenerator.graphQueue.getNumReady(), 11);
    auto image = render (*ui);
    writePng (image, "lfo-editor");
    EXPECT_LT (lfo.waveGenerator.graphQueue.getNumReady(), 11);
    const auto display = ui->graph->findColour (StyleSheet::displayColourId);
    int traced = 0;
    // Scans one column near the right end of the graph and counts the pixels that stand out from
    // the background; one is enough to show a trace.
    for (int y = 10; y < 100; ++y)
        traced += differs (image.getPixelAt (280, y), display, 30) ? 1 : 0;
    EXPECT_GT (traced, 0);
}

TEST_F (AutoFilterEditorTest, EditorFollowsTheLfosWaveAndTheFilterTypeFromAScene)
{
    std::unique_ptr<juce::Component> ui (filter->createNativeUI());
    auto* editor = dynamic_cast<AutoFilterUI*> (ui.get());
    ASSERT_NE (editor, nullptr);
    pumpMessages (60);

    juce::ValueTree scene ("scene");
    filter->saveScene (scene);
    // A scene saved by the effect itself is edited, so its structure is right and just the two
    // values under test differ.
    scene.setProperty ("filterType", 6, nullptr);
    // Searches depth first and gives back an invalid tree if nothing matches. It is a
    // std::function captured by reference because the lambda has to call itself by name.
    std::function<juce::ValueTree (juce::ValueTree)> find = [&find] (juce::ValueTree t) {
        if (t.hasType ("WaveGenProcessor"))
            return t;
        for (auto child : t)
            if (auto found = find (child); found.isValid())
                return found;
        return juce::ValueTree();
    };
    auto lfoNode = find (scene);
    ASSERT_TRUE (lfoNode.isValid()) << scene.toXmlString();
    // A ValueTree is a handle on shared data, so setting the property on the found node changes
    // the scene as well.
    lfoNode.setProperty ("waveType", 2, nullptr);
    filter->loadScene (scene);
    // The LFO's part of the scene arrives later, on its own.
    testing_support::waitFor ([&] { return editor->lfoGraph->waveChooser.selectedIndex == 2; });
    pumpMessages (30);

    EXPECT_EQ (filter->filterType, 6);
    EXPECT_EQ (filter->lfo.waveGenerator.waveType, 2);
    EXPECT_EQ (editor->lfoGraph->waveChooser.selectedIndex, 2);
    // Type 6 is entry 4 in the choosers, as typeForEntry maps it.
    EXPECT_EQ (editor->chart->typeChooser.selectedIndex, 4);
    EXPECT_EQ (editor->typeChooser.selectedIndex, 4);

    // A wave chosen in the display reaches the LFO.
    KV_IconComboBox::myMenuCallback (4, &editor->lfoGraph->waveChooser);
    pumpMessages();
    EXPECT_EQ (filter->lfo.waveGenerator.waveType, 3);
}
