#include "effects/distortion/BitCrusherUI.h"

#include "effects/distortion/BitCrusher.h"
#include "effects/filters/AutoFilterUI.h"
#include "ui/WaveGeneratorUI.h"
#include "ui/Goniometer.h"
#include "ui/KV_Slider.h"
#include "ui/Style.h"


namespace
{
/** A copy of an icon's outline stroked in one colour, for the noise switch. */
std::unique_ptr<juce::DrawablePath> strokedIcon (int index, juce::Colour colour)
{
    auto drawable = std::make_unique<juce::DrawablePath>();
    if (auto* sheet = StyleSheet::getDefault())
        drawable->setPath (sheet->getIcon (index).getPath());
    drawable->setFill (juce::Colours::transparentBlack);
    drawable->setStrokeFill (colour);
    drawable->setStrokeType (juce::PathStrokeType (2.0f));
    return drawable;
}
} // namespace

BitCrusherUI::BitCrusherUI (BitCrusherProcessor* p)
    : processor (p)
{
    goniometer = std::make_unique<Goniometer> (&processor->leftQueue, &processor->rightQueue);
    goniometer->transportSource = [p = processor] { return &p->getTransport(); };

    for (int i = 0; i < processor->params.size(); ++i)
    {
        auto* slider = sliders.add (new KV_Slider (processor->param (i)));
        addAndMakeVisible (slider);
    }

    filterChart = std::make_unique<BrickWallChart> (&processor->filter);
    addAndMakeVisible (*filterChart);
    if (filterChart->spectrumView != nullptr)
        filterChart->spectrumView->toFront (false);
    filterChart->refreshUI();

    auto& lfo = processor->filter.lfo;
    lfoGraph = std::make_unique<WaveGeneratorGraph> (&lfo.waveGenerator);
    lfoGraph->rateParam = lfo.getControlParameter (0);
    lfoGraph->depthParam = lfo.getControlParameter (1);
    addAndMakeVisible (*lfoGraph);
    lfoGraph->refreshUI();
    lfoGraph->waveChooser.setVisible (true);

    addAndMakeVisible (*goniometer);
    goniometer->xParam = processor->param (BitCrusherProcessor::noiseIndex);
    goniometer->yParam = processor->param (BitCrusherProcessor::spreadIndex);

    auto normal = strokedIcon (StyleSheet::plusIcon, juce::Colours::orange.withSaturation (0.4f));
    auto on = strokedIcon (StyleSheet::crossIcon, juce::Colours::lightgreen);
    noiseButton.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
    noiseButton.addListener (this);
    noiseButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    noiseButton.setClickingTogglesState (true);
    addAndMakeVisible (noiseButton);

    const struct
    {
        int index;
        const char* name;
    } labels[] = {
        { BitCrusherProcessor::rateIndex, "Rate Redux" },
        { BitCrusherProcessor::filterResIndex, "Res" },
        { BitCrusherProcessor::filterFreqIndex, "Freq" },
        { BitCrusherProcessor::filterLfoAmountIndex, "%" },
        { BitCrusherProcessor::filterLfoFreqIndex, "Freq" },
        { BitCrusherProcessor::filterWarpIndex, "Skew" },
        { BitCrusherProcessor::filterPhaseIndex, "Phase" },
    };
    for (const auto& l : labels)
    {
        sliders[l.index]->setName (l.name);
        sliders[l.index]->showLabels();
    }

    processor->addChangeListener (this);
    followProcessor();
    setSize (450, 250);
}

BitCrusherUI::~BitCrusherUI()
{
    processor->removeChangeListener (this);
    noiseButton.removeListener (this);
}

//==============================================================================
void BitCrusherUI::followProcessor()
{
    if (processor->filter.lfo.waveGenerator.waveType >= 0)
    {
        lfoGraph->refreshUI();
        lfoGraph->repaint();
    }
    const bool noiseFollows = processor->valueOf (BitCrusherProcessor::noiseModeIndex) != 0.0f;
    noiseButton.setToggleState (noiseFollows, juce::dontSendNotification);
}

void BitCrusherUI::buttonClicked (juce::Button* button)
{
    if (button != &noiseButton)
        return;
    const float state = noiseButton.getToggleState() ? 1.0f : 0.0f;
    auto* mode = processor->param (BitCrusherProcessor::noiseModeIndex);
    if (mode->getCurrentValue() != state)
        mode->updateValue (mode->convertTo0to1 (state), true, 0.0);
}

void BitCrusherUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followProcessor();
}

//==============================================================================
juce::Rectangle<int> BitCrusherUI::filterColumn() const
{
    const int W = getWidth(), H = getHeight();
    const int x = goniometer->getRight() + 25;
    return { x, noiseButton.getBottom() + 2, W - x - 30, H / 2 + 10 };
}

void BitCrusherUI::resized()
{
    const int W = getWidth(), H = getHeight();
    auto place = [this] (int index, juce::Rectangle<int> r) { sliders[index]->setBounds (r); };

    place (BitCrusherProcessor::bitsIndex, { 0, H / 12, H / 3, H / 3 });
    place (BitCrusherProcessor::rateIndex, { 0, H / 12 + H / 2, H / 3, H / 3 });

    const auto bits = sliders[BitCrusherProcessor::bitsIndex]->getBounds();
    goniometer->setBounds (bits.getRight() + 10, 0, H - 15, H - 15);
    const auto g = goniometer->getBounds();
    place (BitCrusherProcessor::spreadIndex, { g.getX() - 15, g.getY(), 15, g.getHeight() });
    place (BitCrusherProcessor::noiseIndex, { g.getX(), g.getBottom(), g.getWidth(), 15 });

    noiseButton.setBounds (W - 70, 0, 40, 25);

    const auto chart = filterColumn();
    filterChart->setBounds (chart);
    place (BitCrusherProcessor::filterResIndex, { chart.getX() - 15, chart.getY(), 15, chart.getHeight() });
    place (BitCrusherProcessor::filterFreqIndex, { chart.getX(), chart.getBottom(), chart.getWidth(), 15 });

    const int freqBottom = sliders[BitCrusherProcessor::filterFreqIndex]->getBottom();
    const juce::Rectangle<int> graph { chart.getX(), freqBottom + 4, W - chart.getX() - 30, H - freqBottom - 15 - 4 };
    lfoGraph->setBounds (graph);
    place (BitCrusherProcessor::filterLfoAmountIndex, { graph.getX() - 15, graph.getY(), 15, graph.getHeight() });
    const int third = graph.getWidth() / 3;
    place (BitCrusherProcessor::filterLfoFreqIndex, { graph.getX(), graph.getBottom(), third, 15 });
    place (BitCrusherProcessor::filterWarpIndex, { graph.getX() + third, graph.getBottom(), third, 15 });
    place (BitCrusherProcessor::filterPhaseIndex, { graph.getX() + (2 * graph.getWidth()) / 3, graph.getBottom(), third, 15 });

    place (BitCrusherProcessor::mixIndex, { W - 20, 0, 20, H - 15 });
}

void BitCrusherUI::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W < 50 || H < 50)
        return;
    const auto column = filterColumn();
    const int w = column.getWidth() - noiseButton.getWidth();
    if (w < 50)
        return;

    const juce::Rectangle<int> strip { column.getX(), noiseButton.getY(), w, noiseButton.getHeight() };
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRect (strip);
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText ("Noise Mode", strip, juce::Justification::centred, false);
}
