/*
 * Shows the recorded measure as an envelope and turns mouse and button actions into changes on the
 * processor. A 50 ms timer reads the newly written stretch of the ring and draws it into an
 * offscreen image; paint only scales that image and lays heads and grids over it, so repaints stay
 * independent of the audio data. The two share lastDrawn, a position in samples. Mouse presses
 * open parameter gestures, drags send 0..1 values inside them, and the release closes them.
 */
#include "effects/distortion/StutterUI.h"

#include "effects/distortion/Stutter.h"
#include "ui/KV_Slider.h"
#include "ui/Painters.h"
#include "ui/Style.h"

#include <cmath>

//==============================================================================
StutterUI::MeasureViewer::MeasureViewer (StutterProcessor* p)
    : processor (p),
      envelope (juce::Image::ARGB, 300, 50, true)
{
    // An index past the end yields a null pointer, which is why the later uses of these three
    // members test for null first.
    auto paramAt = [this] (int index) { return index < processor->params.size() ? processor->params[index] : nullptr; };
    trigger = paramAt (StutterProcessor::triggerIndex);
    grainLength = paramAt (StutterProcessor::lengthIndex);
    grainPosition = paramAt (StutterProcessor::positionIndex);

    juce::Graphics g (envelope);
    g.fillAll (findColour (StyleSheet::displayColourId));

    processor->addChangeListener (this);
    startTimer (50);
}

StutterUI::MeasureViewer::~MeasureViewer()
{
    stopTimer();
    // The processor outlives this view, so staying registered would leave it calling a deleted
    // listener.
    processor->removeChangeListener (this);
}

bool StutterUI::MeasureViewer::isLive() const
{
    return InternalPlugin::valueOf (processor->liveParam) != 0.0f;
}

void StutterUI::MeasureViewer::resized()
{
    // The image has 1.5 pixels per screen pixel and covers only half the height, because paint
    // mirrors it. A view of 692 x 117 gets 1038 x 87. Rescaling keeps what is already drawn.
    const int w = (int) (1.5 * getWidth()), h = (int) (1.5 * getHeight() * 0.5);
    if (w > 0 && h > 0)
        envelope = envelope.rescaled (w, h);
}

void StutterUI::MeasureViewer::timerCallback()
{
    // The ring stays alive while this holds it, whatever the audio side does meanwhile.
    const auto store = processor->getMeasureRing();
    if (store == nullptr)
        return;
    const int M = juce::jlimit (1, store->buffer.getNumSamples(), store->length.load (std::memory_order_relaxed));

    // Length and write position are separate atomics and may not belong to the same block, so the
    // position is limited to the length.
    int C = juce::jlimit (0, M, processor->getWritePosition());
    const int D = lastDrawn;
    if (C == D)
        return;

    const int imageWidth = envelope.getWidth(), imageHeight = envelope.getHeight();
    // Samples per column, rounded down but at least 1, since it is a divisor below. 88200 samples
    // on 1038 columns give 84; the measure then spans 1050 columns, and those past the image edge
    // are clipped.
    const int F = juce::jmax (1, M / juce::jmax (1, imageWidth));
    // The write head has wrapped. This tick finishes the old measure up to its end; the new one is
    // picked up from 0 on the next.
    if (C < D)
        C = M;
    const int x0 = D / F, x1 = C / F;

    if (x0 < x1)
    {
        auto levelAt = [&] (int q) {
            const int from = q * F;
            // The last column may be cut short by the measure's end, or be empty: with 88200
            // samples and 84 per column, column 1050 starts exactly at the end and counts as
            // silence.
            const int R = juce::jmin (F, M - from);
            if (R < 1)
                return 0.0f;
            const double level = 0.5 * ((double) store->rmsOver (0, from, R) + (double) store->rmsOver (1, from, R));
            return (float) juce::jlimit (0.0, 1.0, level);
        };

        juce::Graphics g (envelope);
        g.setColour (juce::Colours::black);
        // Clears the previous pass. Column x0 is included because the last tick may have drawn it
        // before it was completely written.
        g.fillRect (x0, 0, x1 - x0 + 1, imageHeight);

        const auto text = findColour (StyleSheet::textColourId);
        const float u0 = levelAt (x0), u1 = levelAt (x1);
        juce::ColourGradient gradient (text.withMultipliedBrightness (u0), (float) x0, 0.0f,
                                       text.withMultipliedBrightness (u1), (float) x1, 0.0f, false);
        juce::Path path;
        path.startNewSubPath (lastPoint);
        for (int q = x0; q <= x1; ++q)
        {
            const float u = q == x0 ? u0 : (q == x1 ? u1 : levelAt (q));
            // Louder means a larger y, so the shape hangs down from the image's top edge; paint
            // flips it for the upper half.
            lastPoint = { (float) q, u * (float) imageHeight };
            path.lineTo (lastPoint);
            if (q % 2 == 0 && q > x0 && q < x1)
                gradient.addColour ((double) (q - x0) / (double) (x1 - x0), text.withMultipliedBrightness (u));
        }
        // Copied before the path is closed, so the white stroke follows the levels and not the
        // baseline or sides.
        const juce::Path outline (path);
        path.lineTo ((float) x1, 0.0f);
        path.lineTo ((float) x0, 0.0f);
        path.closeSubPath();
        g.setGradientFill (gradient);
        g.fillPath (path);
        g.setColour (juce::Colours::white);
        g.strokePath (outline, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        lastDrawn = C;
    }

    // The second test covers a wrap with less than a column left: nothing was drawn, so lastDrawn
    // is still short of the end and would otherwise hold the next pass back.
    if (lastDrawn == M || x0 == x1)
    {
        lastDrawn = 0;
        lastPoint = {};
    }
    repaint();
}

void StutterUI::MeasureViewer::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float half = h / 2.0f;
    if (w < 1.0f || h < 1.0f)
        return;

    // The envelope mirrored about the centre line: rising upwards above, downwards below.
    const float sx = w / (float) envelope.getWidth(), sy = half / (float) envelope.getHeight();
    // The negative scale puts image row 0 on the centre line and the bottom row at the view's top.
    g.drawImageTransformed (envelope, juce::AffineTransform::scale (sx, -sy).translated (0.0f, half));
    g.drawImageTransformed (envelope, juce::AffineTransform::scale (sx, sy).translated (0.0f, half));

    const float M = (float) juce::jmax (1, processor->getMeasureLength());
    g.setColour (juce::Colours::gold);
    g.fillRect ((int) ((float) lastDrawn * w / M), 0, 1, (int) h);

    const bool on = trigger != nullptr && trigger->getCurrentValue() != 0.0f;
    const float start = (float) processor->getGrainStart();
    g.setColour (juce::Colours::lightcyan.withAlpha ((juce::uint8) (on ? 178 : 76)));
    // The grain covers its length times the speed in recorded samples: 1000 samples at speed 2
    // span 2000 of the measure.
    g.fillRect (start * w / M, 0.0f, processor->getRelGrainLength() * processor->getSpeedTarget() * w / M, h);
    g.fillRect ((int) (((float) (int) processor->getReadPosition() + start) * w / M), 0, 1, (int) h);

    auto grid = [&] (float length, juce::Colour colour, float y, float height) {
        // Bars of 4 pixels or less are skipped, as the gaps take 2. The test also stops a zero
        // length, which would keep the loop below from ever advancing. In a 692 pixel view, 1/16
        // measure gives 43.25 pixels, 1/256 only 2.7.
        const float p = length * w / M;
        if (! (p > 4.0f))
            return;
        g.setColour (colour);
        for (float x = 0.0f; x < w; x += p)
            g.fillRect (x + 1.0f, y, p - 2.0f, height);
    };
    grid (processor->getWinLength(), juce::Colours::grey, 2.0f, 10.0f);
    grid (processor->getRelGrainLength(), juce::Colours::skyblue, 14.0f, 5.0f);

    paintShine (g, this);
    paintLitFrame (g, *this, findColour (StyleSheet::widgetColourId));
}

void StutterUI::MeasureViewer::mouseDown (const juce::MouseEvent& e)
{
    if (trigger != nullptr)
        trigger->setValue (1.0f);
    if (isLive() && processor->enabledParam.getValue() != 1.0f)
        processor->enabledParam.setValue (1.0f);

    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    if (grainPosition != nullptr)
    {
        grainPosition->startGesture();
        // Limited to 0..1 because a drag, which uses the same mapping, can leave the view.
        grainPosition->updateValue (juce::jlimit (0.0f, 1.0f, (float) e.x / w), true, 0.0);
    }
    if (grainLength != nullptr)
    {
        grainLength->startGesture();
        grainLength->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / h), true, 0.0);
    }
}

void StutterUI::MeasureViewer::mouseDrag (const juce::MouseEvent& e)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    if (grainPosition != nullptr)
        grainPosition->updateValue (juce::jlimit (0.0f, 1.0f, (float) e.x / w), true, 0.0);
    if (grainLength != nullptr)
        grainLength->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / h), true, 0.0);
}

void StutterUI::MeasureViewer::mouseUp (const juce::MouseEvent&)
{
    // Outside a live slot the trigger stays on after the release.
    if (isLive() && trigger != nullptr)
        trigger->setValue (0.0f);
    if (grainPosition != nullptr)
        grainPosition->endGesture();
    if (grainLength != nullptr)
        grainLength->endGesture();
}

//==============================================================================
StutterUI::StutterUI (StutterProcessor* p)
    : processor (p),
      viewer (p)
{
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        // Knobs are created for all registered parameters so that a slider's index equals its
        // parameter's index; resized relies on this.
        auto* knob = sliders.add (new KV_Slider (processor->param (i)));
        knob->style = 7;
        addAndMakeVisible (knob);
    }
    addAndMakeVisible (viewer);
    for (auto* b : { &gateButton, &dynamicsButton })
    {
        b->setClickingTogglesState (true);
        addAndMakeVisible (b);
    }
    // The button has already toggled when onClick runs, so this passes on the new state.
    gateButton.onClick = [this] { processor->setGate (gateButton.getToggleState()); };
    dynamicsButton.onClick = [this] { processor->setDynamics (dynamicsButton.getToggleState()); };
    setSize (700, 250);
}

// Defined here, where KV_Slider is a complete type, because destroying the array deletes the
// knobs.
StutterUI::~StutterUI() = default;

void StutterUI::resized()
{
    const int W = getWidth(), H = getHeight();
    viewer.setBounds (4, 4, W - 8, H / 2 - 8);
    const int y = H / 2 + 4;
    gateButton.setBounds (4, y, 100, 25);
    dynamicsButton.setBounds (4, y + 30, 100, 25);
    // Columns of 80 pixels start at x = 150, so the length knob sits at 150 and the fade knob,
    // five further, at 550.
    for (int i = StutterProcessor::lengthIndex; i <= StutterProcessor::fadeIndex && i < sliders.size(); ++i)
        sliders[i]->setBounds (150 + 80 * (i - StutterProcessor::lengthIndex), y, 80, 80);
}
