/*
 * Draws the compressor's three bands as bars and meters, and lets a drag in a row change that
 * band's threshold. The display keeps no copy of the levels or settings: a timer triggers a
 * repaint, and each paint reads the parameters and stage levels from the processor again. A drag
 * writes to the same threshold parameter that the bars are drawn from, so its result shows at the
 * next repaint. The editor class places three knobs beside the display and draws the captions.
 */
#include "effects/dynamics/MBandCompressorUI.h"

#include "effects/dynamics/MBandCompressor.h"
#include "ui/KV_Slider.h"
#include "ui/Style.h"

#include <cmath>

BandedAudioLevelIndicators::BandedAudioLevelIndicators (MBandCompressorProcessor* p)
    : processor (p)
{
    startTimer (50);
}

BandedAudioLevelIndicators::~BandedAudioLevelIndicators() { stopTimer(); }

float BandedAudioLevelIndicators::meterEnd (float level, int width) noexcept
{
    const float span = (float) (width - 20);
    // Zero and not-a-number both fail this test and get the position of the -100 dB floor, since
    // (-100 + 40) / 40 is -60 / 40.
    if (! (level > 0.0f))
        return (-60.0f / 40.0f) * span + 10.0f;
    const float d = juce::jmax (20.0f * std::log10 (level), -100.0f);
    // For a width of 260 the span is 240: level 1 (0 dB) ends at 250, 0.1 (-20 dB) at 130 and 0.01
    // (-40 dB) at 10. Quieter levels run on to the left and can turn negative; nothing caps levels
    // above 0 dB.
    return ((d + 40.0f) / 40.0f) * span + 10.0f;
}

void BandedAudioLevelIndicators::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto widget = findColour (StyleSheet::widgetColourId);
    g.setGradientFill (juce::ColourGradient (widget, 0.0f, 0.0f, findColour (StyleSheet::backgroundColourId), (float) w, 0.0f, false));
    g.fillAll();

    // Rows from the top: Hi, Mid, Lo.
    const int bands[3] = { MBandCompressorProcessor::hi, MBandCompressorProcessor::mid, MBandCompressorProcessor::lo };
    // Rows are 40 pixels apart to suit the height of 120 set by the editor; each meter line runs
    // along the middle of its 30-pixel bar.
    const float barY[3] = { 5.0f, 45.0f, 85.0f }, meterY[3] = { 20.0f, 60.0f, 100.0f };
    for (int row = 0; row < 3; ++row)
    {
        const int first = MBandCompressorProcessor::firstParameterOf (bands[row]);
        auto* threshold = processor->getControlParameter (first);
        auto* ratio = processor->getControlParameter (first + 1);
        if (threshold == nullptr || ratio == nullptr || threshold->getValueObject() == nullptr)
            continue;
        const float t = threshold->getValue();
        const float r = juce::jlimit (0.0f, 1.0f, ratio->getCurrentValue());
        // The bar's left edge, w - x, equals t * w, the same mapping mouseDrag uses, so the edge
        // follows the pointer.
        const float x = (1.0f - t) * (float) w;
        // The ratio sets how soon the bar fades to black. With w 400, t 0.75 and r 0.5, x is 100
        // and the fade runs from 300 to 351; with r at 1 it ends at 301. The extra 1 keeps the two
        // ends apart.
        g.setGradientFill (juce::ColourGradient (widget, (float) w - x, 0.0f, juce::Colours::black, (float) w + 1.0f - r * x, 0.0f, false));
        g.fillRect (juce::Rectangle<float> ((float) w - x, barY[row], x, 30.0f));
        g.setColour (widget);
        g.drawRect (juce::Rectangle<float> ((float) w - x, barY[row], x + 1.0f, 30.0f), 1.0f);
    }

    // Drawn after the bars so that the meters lie on top of them.
    for (int row = 0; row < 3; ++row)
    {
        const float level = processor->outputLevelOf (bands[row]);
        // Green up to 0.5, halfway to red at 0.75 and fully red from 1.0.
        const auto colour = level > 0.5f ? juce::Colours::green.interpolatedWith (juce::Colours::red, juce::jmin (1.0f, (level - 0.5f) * 2.0f)) : juce::Colours::green;
        g.setColour (colour);
        g.drawLine (0.0f, meterY[row], meterEnd (level, w), meterY[row], 15.0f);
    }

    g.setColour (findColour (StyleSheet::textColourId));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) (h - 1)), 1.0f);
}

void BandedAudioLevelIndicators::mouseDrag (const juce::MouseEvent& e)
{
    const int third = juce::jmax (1, getHeight() / 3);
    // The row is worked out afresh on each drag event, so a drag that crosses into another row
    // goes on with that band. With a height of 125 a third is 41, and the leftover pixels at the
    // bottom count as Lo.
    const int row = (int) (e.position.y / (float) third);
    const int band = row == 0 ? MBandCompressorProcessor::hi : (row == 1 ? MBandCompressorProcessor::mid : MBandCompressorProcessor::lo);
    // The limit holds the threshold within 0 to 1 when the pointer leaves the component sideways.
    if (auto* threshold = processor->getControlParameter (MBandCompressorProcessor::firstParameterOf (band)))
        threshold->updateValue (juce::jlimit (0.0f, 1.0f, e.position.x / (float) juce::jmax (1, getWidth())), true, 0.0);
}

//==============================================================================
MBandCompressorUI::MBandCompressorUI (MBandCompressorProcessor* p)
    : processor (p)
{
    indicators = std::make_unique<BandedAudioLevelIndicators> (processor);
    addAndMakeVisible (*indicators);
    topKnob = std::make_unique<KV_Slider> (processor->getControlParameter (1));
    middleKnob = std::make_unique<KV_Slider> (processor->getControlParameter (2));
    bottomKnob = std::make_unique<KV_Slider> (processor->getControlParameter (4));
    for (auto* k : { topKnob.get(), middleKnob.get(), bottomKnob.get() })
        addAndMakeVisible (k);
    // Must come last: setting the size calls resized, which uses the knobs and the indicators
    // without checking them for null.
    setSize (400, 200);
}

// Defined here because the header only forward-declares KV_Slider, and deleting the knobs needs
// the complete type.
MBandCompressorUI::~MBandCompressorUI()
{
    topKnob.reset();
    middleKnob.reset();
    bottomKnob.reset();
    indicators.reset();
}

void MBandCompressorUI::resized()
{
    // The knobs fill the margin left of the indicators, wide enough for "Lo Ratio".
    topKnob->setBounds (2, 20, 46, 35);
    middleKnob->setBounds (2, 60, 46, 35);
    bottomKnob->setBounds (2, 100, 46, 35);
    // The 140 is 50 pixels for the knobs on the left plus 90 on the right for the captions; the
    // lower limit keeps a narrow editor from giving a negative width.
    indicators->setBounds (50, 20, juce::jmax (0, getWidth() - 140), 120);
}

void MBandCompressorUI::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("slope", juce::Rectangle<int> (w - 100, 10, 70, 17), juce::Justification::centred);
    g.drawText ("thres", juce::Rectangle<int> (w - 70, 10, 70, 17), juce::Justification::centred);
}
