/*
 * Shows the levels going into and out of the limiter's three stages, with the knobs laid over the
 * right part of the graph. The stages fill lock-free queues, and the graph empties them while
 * painting, so a repaint consumes data as well as drawing it. The timer asks for repaints only
 * while the transport plays. A toggle button picks one of two views: three separate bands redrawn
 * from ring buffers, or a single trail in which the last picture is shifted and new points are
 * added at the left. Both views share the histories and write positions but number the stages
 * differently.
 */
#include "effects/dynamics/LimiterUI.h"

#include "effects/dynamics/Limiter.h"
#include "ui/KV_Slider.h"
#include "ui/Painters.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
// Four upright bars standing on y = 20; the second number of a pair is the bar's top, so { 10, 4 }
// is the tallest at 16 units.
std::unique_ptr<juce::DrawablePath> barsIcon (juce::Colour colour)
{
    juce::Path p;
    const float bars[][2] = { { 5.0f, 10.0f }, { 10.0f, 4.0f }, { 15.0f, 6.0f }, { 20.0f, 12.0f } };
    for (const auto& b : bars)
        p.addLineSegment ({ b[0], 20.0f, b[0], b[1] }, 2.0f);
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath (p);
    d->setFill (colour);
    return d;
}

// A radial gradient centred on the top left corner, clear there and black at the bottom right. It
// covers the whole component, so it has to be drawn last.
void fillVignette (juce::Graphics& g, float w, float h)
{
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::black, w, h, true));
    g.fillAll();
}

/** The colour of series s: stage 1 rotated 0.05 and 0.10, stage 2 and rotated 0.05, stage 3
    and rotated 0.05. */
juce::Colour seriesColour (int s)
{
    switch (s)
    {
        case 0: return LimiterProcessor::stageColour (0).withRotatedHue (0.05f);
        case 1: return LimiterProcessor::stageColour (0).withRotatedHue (0.10f);
        case 2: return LimiterProcessor::stageColour (1);
        case 3: return LimiterProcessor::stageColour (1).withRotatedHue (0.05f);
        case 4: return LimiterProcessor::stageColour (2);
        default: return LimiterProcessor::stageColour (2).withRotatedHue (0.05f);
    }
}
} // namespace

//==============================================================================
LimiterGraph::LimiterGraph (LimiterProcessor* p)
    : processor (p)
{
    auto normal = barsIcon (juce::Colours::gold.withMultipliedBrightness (0.5f));
    auto on = barsIcon (juce::Colours::gold);
    // The button keeps its own copies of the drawables, so the local ones may be freed when the
    // constructor ends. The fifth image is the one for the toggled state.
    viewButton.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
    viewButton.setClickingTogglesState (true);
    viewButton.setColour (juce::TextButton::buttonColourId, findColour (StyleSheet::backgroundColourId));
    viewButton.setTooltip ("Waveform View");
    addAndMakeVisible (viewButton);

    // Filled to full length at once, so that a queue can write at any ring position and the views
    // can read before data has arrived.
    for (auto& h : histories)
        h.insertMultiple (0, 0.0f, historyLength);
    // An opaque component must paint its whole area; both views begin by filling it.
    setOpaque (true);
    startTimer (40);
}

LimiterGraph::~LimiterGraph()
{
    stopTimer();
}

// Only the first channel's history is shown. Stage numbers are those of stageColour, with anything
// above 1 taken as the gate.
LockFreeQueue& LimiterGraph::queueOf (int stage, bool output) const
{
    auto& s = stage == 0 ? processor->compressStage : stage == 1 ? processor->expandStage
                                                                 : processor->gateStage;
    return output ? s.outputHistory[0] : s.inputHistory[0];
}

void LimiterGraph::timerCallback()
{
    // While the transport stands still the picture is left as it is.
    if (sharedData->playHead.position.getIsPlaying())
        repaint();
}

void LimiterGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below this size the button and the frames keep their earlier bounds, which also avoids
    // rescaling an image to nothing.
    if (w < 30 || h < 30)
        return;
    viewButton.setBounds (5, 5, 20, 20);
    // Rescaling keeps the trail drawn so far, and paintTrail relies on the frames having the
    // component's size.
    previousFrame = previousFrame.rescaled (w, h);
    nextFrame = nextFrame.rescaled (w, h);
}

void LimiterGraph::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;
    if (viewButton.getToggleState())
        paintBands (g);
    else
        paintTrail (g);
}

// A parameter value of 1 lies at the top and 0 at the bottom, either of the stage's band or of the
// full height. With h = 300 and t = 0.75, the expand stage's line is at 100 + 25 = 125 in the
// bands and at 75 in the trail. Truncating puts the line on a whole pixel row.
void LimiterGraph::paintThresholds (juce::Graphics& g, bool bands)
{
    const int w = getWidth(), h = getHeight();
    // The lines leave 3 pixels free on both sides, so a narrower component would give them no
    // width.
    if (w < 7)
        return;
    CompressorProcessor* stages[] = { &processor->compressStage, &processor->expandStage, &processor->gateStage };
    for (int k = 0; k < 3; ++k)
    {
        const float t = stages[k]->param (CompressorProcessor::thresholdIndex)->getValue();
        const auto colour = LimiterProcessor::stageColour (k);
        if (bands)
        {
            g.setColour (colour);
            g.fillRect (3.0f, std::trunc ((float) (k * h / 3) + (float) h * (1.0f - t) / 3.0f), (float) w - 6.0f, 1.0f);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, juce::Colours::black, (float) w, 0.0f, false));
            g.fillRect (3.0f, std::trunc ((float) h * (1.0f - t)), (float) w - 6.0f, 1.0f);
        }
    }
}

// Series s belongs to stage s / 2; even series are inputs, drawn as faint areas, and odd ones are
// outputs, drawn as lines.
void LimiterGraph::paintBands (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::displayColourId));

    for (int s = 0; s < 6; ++s)
    {
        auto& queue = queueOf (s / 2, s % 2 == 1);
        auto& history = histories[(size_t) s];
        // The queue is emptied before the check for an empty band further down, so a component too
        // small to draw in still keeps its history moving.
        if (queue.getNumReady() > 0)
            writePositions[(size_t) s] = (writePositions[(size_t) s] + queue.writeToArray (&history, writePositions[(size_t) s])) % historyLength;

        auto& path = levelPaths[(size_t) s];
        path.clear();
        // Two bare points stretch the path's bounds to y = 0 to 1, so that the fit below maps a
        // fixed range instead of the range the curve happens to have. A level of -30 is plotted at
        // 0.3 and lands 30 % down the band; without these points a steady level would have no
        // height to scale. Levels outside -100 to 0 would widen the bounds and shift the scale.
        path.startNewSubPath (0.0f, 0.0f);
        path.startNewSubPath (0.0f, 1.0f);
        const int p = writePositions[(size_t) s];
        for (int j = 0; j < historyLength; ++j)
        {
            // Goes backwards through the ring, so that older values lie further right. Adding
            // historyLength keeps the index from going negative: p = 2 and j = 5 read slot
            // historyLength - 3.
            const float level = history[(p + historyLength - j) % historyLength];
            const juce::Point<float> point ((float) j, -level / 100.0f);
            if (j == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        const int b = s / 2;
        // A third of the height with a margin of 4 pixels: for h = 300 the middle band starts at
        // 104 and is 92 high.
        const juce::Rectangle<float> band (4.0f, (float) (b * (int) h / 3) + 4.0f, w - 8.0f, h / 3.0f - 8.0f);
        if (band.getWidth() <= 0.0f || band.getHeight() <= 0.0f)
            continue;
        path.applyTransform (path.getTransformToScaleToFit (band, false));

        const auto colour = seriesColour (s);
        // Clear at both side edges; the colours added below set where the curve is strongest, so
        // it fades in quickly on the left and out slowly towards the right.
        juce::ColourGradient gradient (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f, false);
        if (s % 2 == 1)
        {
            gradient.addColour (0.1, colour);
            gradient.addColour (0.6, colour.withAlpha ((juce::uint8) 0x54));
            g.setGradientFill (gradient);
            g.strokePath (path, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
        else
        {
            // The path is already in pixels here, so the area is closed along the band's bottom
            // edge.
            const float bottom = band.getBottom();
            path.lineTo (w, bottom);
            path.lineTo (0.0f, bottom);
            path.closeSubPath();
            const auto faint = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (0.2f * colour.getAlpha())));
            gradient.addColour (0.1, faint);
            gradient.addColour (0.6, faint);
            g.setGradientFill (gradient);
            g.fillPath (path);
        }
    }

    paintThresholds (g, true);
    fillVignette (g, w, h);
}

// Points enter at the left edge and drift towards the bottom right corner, one small scaling per
// history value. The finished picture is kept as an image, so only the new points need drawing.
void LimiterGraph::paintTrail (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Taken before the queues are emptied. This one count sets how many points all six curves get
    // and how far the old picture moves, which keeps them in step.
    const int n = processor->compressStage.outputHistory[0].getNumReady();

    // History 0/1 stage 1 in/out, 2/3 stage 3, 4/5 stage 2, each read from its start.
    const int stageOf[] = { 0, 0, 2, 2, 1, 1 };
    for (int s = 0; s < 6; ++s)
    {
        auto& queue = queueOf (stageOf[s], s % 2 == 1);
        if (queue.getNumReady() > 0)
            writePositions[(size_t) s] = (writePositions[(size_t) s] + queue.writeToArray (&histories[(size_t) s], 0)) % historyLength;
    }
    g.fillAll (juce::Colours::black);

    const float W = (float) previousFrame.getWidth(), H = (float) previousFrame.getHeight();
    // Scaling about the bottom right corner moves a point by a fraction of its distance from
    // there: at W = 600, a point at x = 0 goes to 3, and later steps get shorter.
    const auto step = juce::AffineTransform::scale (0.995f, 0.9995f, W, H);

    std::array<juce::Path, 6> paths;
    if (n > 0)
    {
        for (int k = 0; k < 6; ++k)
        {
            auto& path = paths[(size_t) k];
            // Starts where the curve ended in the last frame, so the new piece joins the old
            // without a gap.
            path.startNewSubPath (lastPoints[(size_t) k]);
            for (int j = n - 1; j >= 0; --j)
            {
                // If more values were waiting than the history holds, those past its end count as
                // 0.
                const float level = j < historyLength ? histories[(size_t) k][j] : 0.0f;
                const juce::Point<float> point (0.0f, -h * level / 100.0f);
                path.lineTo (point);
                lastPoints[(size_t) k] = point;
                // The point for j = 0 is not moved after it is added, so the curve ends on the
                // left edge. The first point is moved n - 1 times.
                if (j != 0)
                    path.applyTransform (step);
            }
        }
    }

    // The same n - 1 steps in one scaling, so the old picture lines up with the new path. For n =
    // 5, fx is 0.995^4 = 0.980, which frees a strip about 12 pixels wide at W = 600. With n of 0
    // or 1 nothing moves.
    const float fx = std::pow (0.995f, (float) juce::jmax (0, n - 1)), fy = std::pow (0.9995f, (float) juce::jmax (0, n - 1));
    {
        juce::Graphics frame (nextFrame);
        frame.drawImageTransformed (previousFrame, juce::AffineTransform::scale (fx, fy, W, H));
        frame.setColour (juce::Colours::black);
        // Blackens the freed strip, where nextFrame would otherwise still show its earlier
        // content.
        frame.fillRect (0.0f, 0.0f, (1.0f - fx) * W, h);

        // Takes the path by value, so the open curve stays available for stroking. It ends at the
        // left edge, so the outline goes down there, along the bottom to the curve's right end and
        // back up.
        const auto closed = [h] (juce::Path p) {
            p.lineTo (0.0f, h);
            p.lineTo (p.getBounds().getRight(), h);
            p.closeSubPath();
            return p;
        };
        if (n > 0)
        {
            frame.setColour (LimiterProcessor::stageColour (0).withAlpha ((juce::uint8) 0x80));
            frame.fillPath (closed (paths[0]));
            frame.setColour (LimiterProcessor::stageColour (2).withAlpha ((juce::uint8) 0x80));
            frame.fillPath (closed (paths[1]));
            frame.setColour (LimiterProcessor::stageColour (1).withAlpha ((juce::uint8) 0x80));
            frame.fillPath (closed (paths[5]));
            // The order of the fills matters: black under the expand stage's input covers the
            // earlier colours below that curve, and the green for its output is then laid over the
            // result.
            frame.setColour (juce::Colours::black);
            frame.fillPath (closed (paths[4]));
            frame.setColour (juce::Colours::green);
            frame.strokePath (paths[5], juce::PathStrokeType (2.7f, juce::PathStrokeType::curved));
            frame.setColour (juce::Colours::green.withAlpha ((juce::uint8) 0x80));
            frame.fillPath (closed (paths[5]));
        }
    }
    g.drawImageAt (nextFrame, 0, 0);
    {
        // The frame is kept before the threshold lines and the vignette are drawn, since otherwise
        // they would drift with the trail and darken it further at each repaint.
        juce::Graphics keep (previousFrame);
        keep.drawImageAt (nextFrame, 0, 0);
    }

    paintThresholds (g, false);
    fillVignette (g, w, h);
}

//==============================================================================
LimiterUI::LimiterControls::LimiterControls (LimiterProcessor* processor)
{
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        auto* knob = knobs.add (new KV_Slider (processor->param (i)));
        addAndMakeVisible (knob);
        // Parameters 1 to 12 come in groups of four per stage, so 5 gives (5 - 1) / 4 = 1, the
        // expand stage's colour. The two gains on either side keep the default colour.
        if (i >= 1 && i <= 12)
            knob->setColour (StyleSheet::widgetColourId, LimiterProcessor::stageColour ((i - 1) / 4));
    }
}

LimiterUI::LimiterControls::~LimiterControls() = default;

void LimiterUI::LimiterControls::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const char* captions[] = { "Compress", "Expand", "Gate" };
    for (int k = 0; k < 3; ++k)
    {
        const int top = k * (h / 3);
        g.setColour (juce::Colours::white);
        g.drawText (captions[k], juce::Rectangle<int> (6, top + 6, w - 12, h / 3 - 12), juce::Justification::topLeft, true);
        paintAsPanel (g, juce::Rectangle<float> (0.0f, (float) top, (float) w, (float) (h / 3)),
                      LimiterProcessor::stageColour (k).withAlpha ((juce::uint8) 0x4c));
    }
}

void LimiterUI::LimiterControls::resized()
{
    // Four knobs a row, each as wide as its quarter allows, so that "Threshold" fits.
    const int w = getWidth(), h = getHeight();
    // The 25 pixels leave room for the caption that paint draws at the top of a panel. In a panel
    // of 240 by 340, knob 7 is in column 2 of row 1, at x = 121 and y = 113 + 25 = 138, and is 58
    // wide. Knobs outside 1 to 12 get no place here.
    for (int i = 1; i <= 12 && i < knobs.size(); ++i)
        knobs[i]->setBounds (((i - 1) % 4) * w / 4 + 1, ((i - 1) / 4) * h / 3 + 25, w / 4 - 2, 50);
}

LimiterUI::LimiterUI (LimiterProcessor* p)
    : processor (p), graph (p), controls (p)
{
    addAndMakeVisible (graph);
    addAndMakeVisible (controls);
    // Comes last because it calls resized, which lays out both children.
    setSize (650, 350);
}

LimiterUI::~LimiterUI() = default;

void LimiterUI::resized()
{
    // The knob panel keeps to the right of the graph, 240 wide: a quarter of it holds the
    // widest knob name.
    const int w = getWidth(), h = getHeight();
    controls.setBounds (w - 250, 10, 240, h - 10);
    // The graph reaches under the knob panel: at a width of 650 it spans 20 to 640 and the panel
    // 400 to 640. Sending it to the back keeps the knobs visible and within reach of the mouse.
    graph.toBack();
    graph.setBounds (20, 10, w - 30, h - 20);
}
