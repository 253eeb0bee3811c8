/*
 * Builds, lays out and refreshes the editor of an envelope-driven filter. The constructor makes
 * one slider per registered parameter, so a slider's place in `sliders` equals its parameter
 * index, and resized() and timerCallback() look sliders up by that index. The graphs work on
 * objects inside the processor through raw pointers. setSize() is called last in the constructor
 * because it leads to resized(), which dereferences the graphs and sliders. From then on a timer
 * repaints sliders whose parameter is being modulated.
 */
#include "effects/filters/DezEriUI.h"

#include "effects/filters/DezEri.h"

// p is dereferenced in the initialiser list already, so it must not be null.
DezEriUI::DezEriUI (DezEriProcessor* p)
    : processor (p),
      envGraph (&p->follower, p->param (DezEriProcessor::thresholdIndex)),
      modeButton (p->param (DezEriProcessor::modeIndex))
{
    modeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green);
    modeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::blue);
    modeButton.setTooltip ("Mode\nCause the envelope to track constantly, or trigger full ADSR on crossing threshold");

    chart = std::make_unique<BrickWallChart> (&processor->autoFilter);
    addAndMakeVisible (*chart);
    chart->typeChooser.setVisible (true);
    chart->typeChooser.toFront (false);
    chart->hideChooserOnPress = true;
    chart->refreshUI();

    addAndMakeVisible (envGraph);
    addAndMakeVisible (modeButton);

    adsrGraph = std::make_unique<ADSR_GenGraph> (&processor->follower.envelope);
    addAndMakeVisible (*adsrGraph);

    auto& lfo = processor->autoFilter.lfo;
    lfoGraph = std::make_unique<WaveGeneratorGraph> (&lfo.waveGenerator);
    lfoGraph->rateParam = lfo.getControlParameter (0);
    lfoGraph->depthParam = lfo.getControlParameter (1);
    addAndMakeVisible (*lfoGraph);
    lfoGraph->refreshUI();
    lfoGraph->waveChooser.setVisible (true);

    // Added after the graphs, the sliders lie in front of them wherever bounds overlap. The array
    // owns them.
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new KV_Slider (processor->param (i)));
        addAndMakeVisible (slider);
    }
    for (int i = DezEriProcessor::mixModIndex; i <= DezEriProcessor::lfoAmpModIndex && i < sliders.size(); ++i)
        sliders[i]->knobOnly = true;
    const char* names[] = { "A", "D", "S", "R" };
    for (int k = 0; k < 4 && DezEriProcessor::attackIndex + k < sliders.size(); ++k)
    {
        sliders[DezEriProcessor::attackIndex + k]->setName (names[k]);
        sliders[DezEriProcessor::attackIndex + k]->showLabels();
    }

    chart->xParam = processor->param (DezEriProcessor::baseIndex);
    chart->yParam = processor->param (DezEriProcessor::resIndex);

    // The Mode's name and the Decay and Sustain switches follow its current value.
    auto* mode = processor->param (DezEriProcessor::modeIndex);
    mode->sendValueChangedMessageToListeners (mode->getValue());

    startTimer (50);
    setSize (400, 250);
}

DezEriUI::~DezEriUI()
{
    // Stopped here because the callback reads `sliders`; the Timer base class would stop it only
    // after the members are gone.
    stopTimer();
}

void DezEriUI::timerCallback()
{
    for (int i : { (int) DezEriProcessor::mixIndex, (int) DezEriProcessor::resIndex, (int) DezEriProcessor::lfoFreqIndex,
                   (int) DezEriProcessor::lfoAmpIndex })
        if (i < sliders.size() && sliders[i]->getParam()->isModulating())
            sliders[i]->repaint();
}

void DezEriUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // The lambda below does no range check, and OwnedArray returns null for an index outside it,
    // so nothing is placed until there is a slider for each parameter of the enum.
    if (sliders.size() < DezEriProcessor::numParameters)
        return;
    const auto slider = [this] (int i) { return sliders[i]; };

    envGraph.setBounds (15, 0, w / 3, 2 * h / 3);
    slider (DezEriProcessor::thresholdIndex)->setBounds (0, envGraph.getY(), 15, envGraph.getHeight());

    // The column of modulation knobs is wide enough for "LFO Amp Mod".
    const int a = envGraph.getRight() + 4;
    for (int k = 0; k < 5; ++k)
        slider (DezEriProcessor::mixModIndex + k)->setBounds (a, k * (h / 5), w / 6 + 10, h / 5);

    // The envelope's four sliders in two rows of two under its graph, each wide enough for
    // a value such as "0.10 ms".
    modeButton.setBounds (0, envGraph.getBottom() + 4, envGraph.getRight(), 15);
    // Leaves 30 pixels for two slider rows. At 400 by 250 the button ends at 185, the graph gets
    // 35 pixels and ends at 220, and the rows start at 220 and 235.
    adsrGraph->setBounds (0, modeButton.getBottom(), envGraph.getRight(), juce::jmax (0, h - 30 - modeButton.getBottom()));
    const int half = adsrGraph->getWidth() / 2;
    for (int k = 0; k < 4; ++k)
        slider (DezEriProcessor::attackIndex + k)
            ->setBounds ((k % 2) * half, adsrGraph->getBottom() + (k / 2) * 15, k % 2 == 0 ? half : adsrGraph->getWidth() - half, 15);

    // The right-hand part is chained from here. At 400 by 250, r is 232, the chart spans 247 to
    // 381, and the mix slider starts at 385, which leaves a gap of 4.
    const int r = slider (DezEriProcessor::freqModIndex)->getRight() + 4;
    slider (DezEriProcessor::resIndex)->setBounds (r, 0, 15, 2 * h / 3 - 15);
    chart->setBounds (r + 15, 0, w - (r + 15) - 19, 2 * h / 3 - 15);
    slider (DezEriProcessor::baseIndex)->setBounds (chart->getX(), chart->getBottom(), chart->getWidth(), 15);

    const int lfoTop = slider (DezEriProcessor::baseIndex)->getBottom() + 4;
    lfoGraph->setBounds (chart->getX(), lfoTop, chart->getWidth(), h - lfoTop - 30);
    slider (DezEriProcessor::lfoFreqIndex)->setBounds (lfoGraph->getX(), lfoGraph->getBottom(), lfoGraph->getWidth(), 15);
    slider (DezEriProcessor::lfoAmpIndex)->setBounds (lfoGraph->getX() - 15, lfoGraph->getY(), 15, lfoGraph->getHeight());
    slider (DezEriProcessor::warpIndex)->setBounds (lfoGraph->getX(), lfoGraph->getBottom() + 15, lfoGraph->getWidth() / 2, 15);
    slider (DezEriProcessor::phaseIndex)->setBounds (lfoGraph->getX() + lfoGraph->getWidth() / 2, lfoGraph->getBottom() + 15, lfoGraph->getWidth() / 2, 15);
    slider (DezEriProcessor::mixIndex)->setBounds (w - 15, 0, 15, h);

    // The button was added before the envelope graph and the sliders, so it has to be raised above
    // them; false leaves the keyboard focus where it is.
    modeButton.toFront (false);
}
