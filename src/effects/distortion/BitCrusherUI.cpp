/*
 * Builds the bit crusher's editor over the processor's own parameters, filter and queues, and
 * keeps the two in step. Sliders are created in parameter order, so the processor's parameter
 * indices also address them during naming and layout. Control runs two ways: a click on the noise
 * button writes the noise mode parameter, and a change message from the processor refreshes the
 * LFO graph and the button. Layout is a chain in which each rectangle derives from bounds set just
 * before it, and painting reuses the same filter column to place its caption.
 */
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
    // With no default style sheet the path stays empty, and the caller still gets a valid
    // drawable.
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

    // Position i in the array must stay parameter i, because every later lookup uses a parameter
    // index without checking which slider it gets.
    for (int i = 0; i < processor->params.size(); ++i)
    {
        auto* slider = sliders.add (new KV_Slider (processor->param (i)));
        addAndMakeVisible (slider);
    }

    filterChart = std::make_unique<BrickWallChart> (&processor->filter);
    addAndMakeVisible (*filterChart);
    // The false brings the spectrum to the front without taking keyboard focus.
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
    // The button keeps its own copies of the drawables, so both icons may be freed when the
    // constructor ends. The null images are the over, down and disabled states.
    noiseButton.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
    noiseButton.addListener (this);
    noiseButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    // The button flips its state before it tells its listeners, so buttonClicked reads the new
    // state.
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
    // Change messages report later changes only, so the state at opening is fetched here.
    followProcessor();
    // Setting the size calls resized() at once, which dereferences the goniometer, both charts and
    // the sliders, so this must follow their creation.
    setSize (450, 250);
}

BitCrusherUI::~BitCrusherUI()
{
    // The processor holds a plain pointer to this listener, and a message sent after destruction
    // would reach a dead object.
    processor->removeChangeListener (this);
    noiseButton.removeListener (this);
}

//==============================================================================
void BitCrusherUI::followProcessor()
{
    // A negative wave type skips the graph, while the button below is still updated.
    if (processor->filter.lfo.waveGenerator.waveType >= 0)
    {
        lfoGraph->refreshUI();
        lfoGraph->repaint();
    }
    const bool noiseFollows = processor->valueOf (BitCrusherProcessor::noiseModeIndex) != 0.0f;
    // No notification is sent, so following the processor does not run buttonClicked and write the
    // parameter back.
    noiseButton.setToggleState (noiseFollows, juce::dontSendNotification);
}

void BitCrusherUI::buttonClicked (juce::Button* button)
{
    if (button != &noiseButton)
        return;
    const float state = noiseButton.getToggleState() ? 1.0f : 0.0f;
    auto* mode = processor->param (BitCrusherProcessor::noiseModeIndex);
    // An unchanged value is not written again. updateValue is given the normalised value, hence
    // the conversion from 0 or 1 in the parameter's units.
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
    // Needs the goniometer and noise button already placed. At 450 x 250 the goniometer ends at
    // 300 and the button at 25 down, giving x 325, y 27, width 95, height 115; the right edge,
    // 420, lines up with the button's.
    return { x, noiseButton.getBottom() + 2, W - x - 30, H / 2 - 10 };
}

void BitCrusherUI::resized()
{
    // Left to right: the Bits and Rate knobs, the Spread bar and the goniometer over its
    // Noise bar, the filter column (chart over the LFO, each with its sliders), the Mix bar.
    // The goniometer leaves the filter column room for its sliders' names, and the Spread bar
    // lies between the knobs and the goniometer.
    const int W = getWidth(), H = getHeight();
    auto place = [this] (int index, juce::Rectangle<int> r) { sliders[index]->setBounds (r); };
    constexpr int bar = 15;

    place (BitCrusherProcessor::bitsIndex, { 0, H / 12, H / 3, H / 3 });
    place (BitCrusherProcessor::rateIndex, { 0, H / 12 + H / 2, H / 3, H / 3 });

    const auto bits = sliders[BitCrusherProcessor::bitsIndex]->getBounds();
    const int side = juce::jmax (0, H - 50);
    goniometer->setBounds (bits.getRight() + 2 + bar, 0, side, side);
    const auto g = goniometer->getBounds();
    place (BitCrusherProcessor::spreadIndex, { g.getX() - bar, g.getY(), bar, g.getHeight() });
    place (BitCrusherProcessor::noiseIndex, { g.getX(), g.getBottom(), g.getWidth(), bar });

    // Must come before filterColumn(), which starts the chart below this button.
    noiseButton.setBounds (W - 70, 0, 40, 25);

    const auto chart = filterColumn();
    filterChart->setBounds (chart);
    place (BitCrusherProcessor::filterResIndex, { chart.getX() - bar, chart.getY(), bar, chart.getHeight() });
    place (BitCrusherProcessor::filterFreqIndex, { chart.getX(), chart.getBottom(), chart.getWidth(), bar });

    const int freqBottom = sliders[BitCrusherProcessor::filterFreqIndex]->getBottom();
    // The height left after the gap of 4 and two bars: at 250 high the frequency bar ends at 157,
    // so the graph gets 59 and the last bar ends exactly at 250. It is held at 0 in a low window.
    const juce::Rectangle<int> graph { chart.getX(), freqBottom + 4, chart.getWidth(), juce::jmax (0, H - freqBottom - 4 - 2 * bar) };
    lfoGraph->setBounds (graph);
    place (BitCrusherProcessor::filterLfoAmountIndex, { graph.getX() - bar, graph.getY(), bar, graph.getHeight() });
    place (BitCrusherProcessor::filterLfoFreqIndex, { graph.getX(), graph.getBottom(), graph.getWidth(), bar });
    const int half = graph.getWidth() / 2;
    place (BitCrusherProcessor::filterWarpIndex, { graph.getX(), graph.getBottom() + bar, half, bar });
    // Takes the remainder, so an odd width leaves no gap: 95 splits into 47 and 48.
    place (BitCrusherProcessor::filterPhaseIndex, { graph.getX() + half, graph.getBottom() + bar, graph.getWidth() - half, bar });

    place (BitCrusherProcessor::mixIndex, { W - 20, 0, 20, H - bar });
}

void BitCrusherUI::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W < 50 || H < 50)
        return;
    const auto column = filterColumn();
    // The caption's room ends where the button begins: at the default size 95 - 40 = 55, from 325
    // to 380.
    const int w = column.getWidth() - noiseButton.getWidth();
    const juce::String caption ("Noise Mode");
    // The caption beside the noise button, only where it fits whole.
    if (w < 50 || g.getCurrentFont().getStringWidthFloat (caption) + 4.0f > (float) w)
        return;

    const juce::Rectangle<int> strip { column.getX(), noiseButton.getY(), w, noiseButton.getHeight() };
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRect (strip);
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText (caption, strip, juce::Justification::centred, false);
}
