/*
 * Draws and lays out the glitch effect's editor. StutterViewer paints the recorded measure as a
 * mirrored loudness outline, dims what lies outside the slice and marks the read position,
 * fetching these values from the processor at each paint. GlitchMachineUI surrounds it with the
 * step chances, two meters, the filter chart, the LFO graph and a slider for each parameter, bound
 * to the same processor, which must outlive the editor. Its constructor sets the size last because
 * resized() uses the children, and paint() places its headings from the slider bounds that
 * resized() left.
 */
#include "effects/distortion/GlitchUI.h"

#include "dsp/ProbabilitySequencer.h"
#include "effects/distortion/Glitch.h"
#include "effects/filters/AutoFilterUI.h"
#include "ui/KV_Slider.h"
#include "ui/LevelIndicators.h"
#include "ui/Painters.h"
#include "ui/Style.h"
#include "ui/WaveGeneratorUI.h"

#include <cmath>

//==============================================================================
StutterViewer::StutterViewer (GlitchProcessor* p)
    : processor (p)
{
    setOpaque (true);
}

StutterViewer::~StutterViewer()
{
    // The timer is started by GlitchMachineUI, not by the constructor here; stopping it first
    // keeps a tick from reaching a half-destroyed viewer.
    stopTimer();
}

void StutterViewer::paint (juce::Graphics& g)
{
    const auto display = findColour (StyleSheet::displayColourId);
    // This comes before the size check because an opaque component must cover its whole area, even
    // when it is too small for the drawing.
    g.fillAll (display);
    const int wi = getWidth(), hi = getHeight();
    if (wi < 50 || hi < 10)
        return;
    const float w = (float) wi, h = (float) hi;
    const float mid = (float) (hi / 2);

    const auto base = display.withRotatedHue (0.1f).withBrightness (0.7f).withSaturation (0.7f);
    // The recording stays alive while this holds it, whatever the audio side does meanwhile.
    const auto ring = processor->getMeasureRing();
    // Clamped to the buffer so that no column reads past it, and at least 1, also without a ring,
    // so that the divisions by L below stay defined.
    const int L = ring != nullptr ? juce::jlimit (1, ring->buffer.getNumSamples(), ring->length.load (std::memory_order_relaxed)) : 1;

    if (wi >= 3)
    {
        // Samples per pixel column: 88200 samples over 400 pixels give 220. With fewer samples
        // than pixels this is 0 and the outline stays flat.
        const int n = (int) ((float) L / w);
        juce::Path path;
        path.startNewSubPath (w, mid);
        juce::ColourGradient gradient (base, w, mid, base, 0.0f, mid, false);
        // Runs from right to left because the gradient starts at the right edge; its stops at 1 -
        // x / w then rise from 0 towards 1.
        for (float x = w - 2.0f; x >= 1.0f; x -= 1.0f)
        {
            float v = 0.0f;
            if (n >= 1 && ring != nullptr)
            {
                // With L = 88200 and w = 400, x = 100 starts at sample 22050. The count is cut at
                // L, so a column never runs beyond the measure.
                const int from = juce::jlimit (0, L - 1, (int) (x / w * (float) L));
                const int count = juce::jmin (n, L - from);
                const float r = ring->rmsOver (0, from, count);
                // A logarithmic height: an RMS of 1 gives 9/15 = 0.6, 0.125 gives 0.4, and 1/512
                // or less ends at 0 after the clamp. Zero is caught first, as its logarithm is
                // minus infinity.
                v = r != 0.0f ? (std::log2 (r) + 9.0f) / 15.0f : 0.0f;
                // The clamp would let a NaN through into the path, so the outline stops here and
                // is closed straight to the left edge.
                if (std::isnan (v))
                    break;
                v = juce::jlimit (0.0f, 1.0f, v);
            }
            // Louder columns are brighter and less shifted in hue. The last factor is 1 at the
            // centre and fades towards the edges: 0.5 at a quarter of the width.
            const auto colour = base.withBrightness (0.2f + 0.8f * v)
                                    .withRotatedHue (0.3f * (1.0f - v))
                                    .withMultipliedBrightness (1.0f - 2.0f * std::abs (x - w / 2.0f) / w);
            gradient.addColour (1.0 - x / w, colour);
            path.lineTo (x, mid - v * mid);
        }
        path.lineTo (0.0f, mid);
        // Only the upper half was traced; its flipped copy supplies the lower half.
        juce::Path mirrored (path);
        mirrored.applyTransform (juce::AffineTransform::verticalFlip (h));
        path.addPath (mirrored);
        g.setGradientFill (gradient);
        g.fillPath (path);
        // Shows the centre line where silence leaves the fill without area. At odd heights it also
        // covers the row between the halves: at height 41, mid is 20 and its mirror 21.
        g.fillRect (0.0f, mid, w, 1.0f);

        const auto bright = base.withBrightness (1.0f).withSaturation (base.getSaturation() * 0.5f);
        g.setGradientFill (juce::ColourGradient (bright, w / 2.0f, h / 2.0f,
                                                 bright.withRotatedHue (0.15f).withMultipliedBrightness (0.4f), w / 4.0f, h, true));
        g.strokePath (path, juce::PathStrokeType (1.5f));
    }

    // The slice: lit between its start and end (a slice that wraps lights both outer parts).
    const float M = (float) L;
    const float xs = (float) processor->getSliceStart() / M * w, xe = (float) processor->getSliceEnd() / M * w;
    if (hi >= 5)
    {
        g.setColour (findColour (StyleSheet::widgetColourId));
        g.fillRect ((int) xs, 1, 1, hi - 4);
        g.fillRect ((int) xe, 1, 1, hi - 4);
    }
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    // With start at x = 300 and end at x = 50 the slice wraps, so only 50 to 300 is dimmed. Equal
    // ends leave no lit part at all.
    if (xs <= xe)
    {
        g.fillRect (0.0f, 0.0f, xs, h);
        g.fillRect (xe, 0.0f, w - xe, h);
    }
    else
    {
        g.fillRect (xe, 0.0f, xs - xe, h);
    }

    // The tempo as the audio side last published it (its live position is the audio thread's).
    const double bpm = processor->getTransport().getPublishedPosition().getBpm().orFallback (120.0);
    // The tempo only decides whether the cursor moves: without a positive tempo or a sample rate
    // it rests at the left edge.
    const float xr = bpm > 0.0 && processor->getSampleRate() != 0.0 ? (float) (processor->getReadPosition() / M) : 0.0f;
    if (hi >= 5)
    {
        g.setColour (findColour (StyleSheet::accentColourId));
        g.fillRect ((int) (xr * w), 1, 1, hi - 4);
    }

    paintShine (g, this);
    paintLitFrame (g, *this, findColour (StyleSheet::widgetColourId));
}

//==============================================================================
GlitchMachineUI::GlitchMachineUI (GlitchProcessor* p)
    : processor (p),
      viewer (p)
{
    setTooltip ("Glitch Machine\nA simple glitch effect, used to stutter short portions of the audio");

    viewer.startTimer (100);
    chances = std::make_unique<ChanceSequenceUI> (&processor->sequencer);
    chances->setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    addAndMakeVisible (viewer);
    addAndMakeVisible (*chances);

    auto meterFor = [this] (const ChannelLevels& levels, int index, const char* shown, const char* fader) {
        auto* param = processor->param (index);
        // This renames the processor's own parameter, not just its label here; the fader's caption
        // is set separately below.
        param->setName (shown);
        auto meter = std::make_unique<AudioLevelIndicator> (levels);
        meter->addSliderParam (param, true);
        if (auto* s = meter->getSlider())
        {
            s->setName (fader);
            s->showLabels();
        }
        addAndMakeVisible (*meter);
        return meter;
    };
    dryMeter = meterFor (processor->dryLevels, GlitchProcessor::dryIndex, "Thru", "Thru");
    wetMeter = meterFor (processor->wetLevels, GlitchProcessor::wetIndex, "Wet", "Glitches");

    filterChart = std::make_unique<BrickWallChart> (&processor->filter);
    addAndMakeVisible (*filterChart);
    if (filterChart->spectrumView != nullptr)
    {
        filterChart->spectrumView->setVisible (true);
        filterChart->spectrumView->toFront (false);
    }
    filterChart->refreshUI();

    auto& lfo = processor->filter.lfo;
    lfoGraph = std::make_unique<WaveGeneratorGraph> (&lfo.waveGenerator);
    lfoGraph->rateParam = lfo.getControlParameter (0);
    lfoGraph->depthParam = lfo.getControlParameter (1);
    addAndMakeVisible (*lfoGraph);
    lfoGraph->refreshUI();
    lfoGraph->waveChooser.setVisible (true);

    // Slider i belongs to parameter i, and the code below relies on that when it indexes by
    // ParameterIndex.
    for (int i = 0; i < processor->params.size(); ++i)
        addAndMakeVisible (sliders.add (new KV_Slider (processor->param (i))));

    const std::pair<int, const char*> captions[] = {
        { GlitchProcessor::dryIndex, "Thru" },
        { GlitchProcessor::wetIndex, "Wet" },
        { GlitchProcessor::pitchChanceIndex, "Chance" },
        { GlitchProcessor::pitchShiftIndex, "Amount" },
        { GlitchProcessor::pitchRampIndex, "Ramp" },
        { GlitchProcessor::reverseIndex, "Reverse" },
        { GlitchProcessor::filterLfoAmountIndex, "%" },
        { GlitchProcessor::filterFreqIndex, "Freq" },
        { GlitchProcessor::filterResIndex, "Res" },
        { GlitchProcessor::filterLfoFreqIndex, "Freq" },
        { GlitchProcessor::filterWarpIndex, "Skew" },
    };
    for (const auto& [index, caption] : captions)
    {
        sliders[index]->setName (caption);
        sliders[index]->showLabels();
    }
    // Covers indices 3 to 10, exactly the knobs resized() puts in the two groups; reordering the
    // enum would break this range.
    for (int i = GlitchProcessor::lengthIndex; i <= GlitchProcessor::pitchRampIndex; ++i)
        sliders[i]->knobOnly = true;

    // Must stay last: setting the size calls resized(), which dereferences the meters, chart,
    // graph and sliders.
    setSize (720, 300);
}

GlitchMachineUI::~GlitchMachineUI() = default;

void GlitchMachineUI::paint (juce::Graphics& g)
{
    // The 10-pixel heading sits in the 12 pixels resized() keeps free above the knobs. First and
    // last mean places on screen, not index order.
    auto header = [&] (int first, int last, const char* text) {
        const auto a = sliders[first]->getBounds(), b = sliders[last]->getBounds();
        paintHeader (g, this, text, juce::Rectangle<float> ((float) a.getX(), (float) a.getY() - 12.0f, (float) (b.getRight() - a.getX()), 10.0f));
    };
    header (GlitchProcessor::lengthIndex, GlitchProcessor::panIndex, "Grain");
    header (GlitchProcessor::pitchChanceIndex, GlitchProcessor::reverseIndex, "Pitch Shift");
}

void GlitchMachineUI::resized()
{
    constexpr int wetMeterWidth = 48;
    const int W = getWidth(), H = getHeight();
    if (W < 50 || H < 50)
        return;
    auto set = [] (juce::Component& c, double x, double y, double w, double h) { c.setBounds ((int) x, (int) y, (int) w, (int) h); };

    // The wet meter is wide enough for its fader's name, "Glitches".
    set (*dryMeter, 0, 0, 40, H * 0.67);
    set (*wetMeter, W - wetMeterWidth, 0, wetMeterWidth, H * 0.67);
    const double x0 = dryMeter->getWidth() + 4;
    // The left column takes two thirds of the space between the margins: at 720 wide, (720 - 88) *
    // 2 / 3, about 421.
    const double wv = (W - 2 * x0) * 2.0 / 3.0;
    set (viewer, x0, 0, wv, H / 6.0 - 4);
    set (*chances, x0, viewer.getBottom() + 4, wv, H * 0.5);

    // Eight knobs and a 4-pixel gap between the groups fill the column exactly.
    const double f = (wv - 4) * 0.125;
    const double top = chances->getBottom() + 4 + 12;
    // At a height of 300 the knobs start at 216 and are 84 high, so they end at the bottom edge.
    const double kh = H / 3 - 4 - 12;
    const int grain[] = { GlitchProcessor::lengthIndex, GlitchProcessor::repeatsIndex, GlitchProcessor::decayIndex, GlitchProcessor::panIndex };
    const int pitch[] = { GlitchProcessor::pitchChanceIndex, GlitchProcessor::pitchShiftIndex, GlitchProcessor::pitchRampIndex, GlitchProcessor::reverseIndex };
    const double x1 = x0 + 4 * f + 4;
    for (int k = 0; k < 4; ++k)
    {
        set (*sliders[grain[k]], x0 + k * f, top, f, kh);
        set (*sliders[pitch[k]], x1 + k * f, top, f, kh);
    }

    const int chartX = chances->getRight() + 4 + 12;
    // The 12 pixels left of the chart hold the resonance slider and the 12 below it the frequency
    // slider. At 720 wide the chart spans 481 to 668, 4 short of the wet meter.
    set (*filterChart, chartX, 0, W - (chances->getRight() + 4) - wetMeterWidth - 4 - 12, 2.0 * H / 3.0 - 12);
    if (filterChart->spectrumView != nullptr)
    {
        filterChart->spectrumView->setVisible (true);
        filterChart->spectrumView->toFront (false);
    }
    filterChart->refreshUI();
    const auto chart = filterChart->getBounds();
    set (*sliders[GlitchProcessor::filterFreqIndex], chart.getX(), chart.getBottom(), chart.getWidth(), 12);
    set (*sliders[GlitchProcessor::filterResIndex], chart.getX() - 12, chart.getY(), 12, chart.getHeight());

    const int gy = 2 * H / 3 + 4;
    set (*lfoGraph, chart.getX(), gy, chart.getWidth(), H - gy - 12 - 4);
    const auto graph = lfoGraph->getBounds();
    // Integer halves keep the two sliders from overlapping; an odd width leaves one pixel free at
    // the right.
    const int halfWidth = graph.getWidth() / 2;
    set (*sliders[GlitchProcessor::filterLfoFreqIndex], graph.getX(), graph.getBottom(), halfWidth, 12);
    set (*sliders[GlitchProcessor::filterWarpIndex], graph.getX() + halfWidth, graph.getBottom(), halfWidth, 12);
    set (*sliders[GlitchProcessor::filterLfoAmountIndex], graph.getX() - 12, graph.getY(), 12, graph.getHeight());
}
