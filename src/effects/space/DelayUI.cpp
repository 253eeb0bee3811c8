/*
 * Shows the delay's parameters as sliders and each line's filter as a chart. The constructor makes
 * one slider per parameter, so a parameter index also finds its slider, then one chart per line.
 * Layout goes by those indexes, and a change message from the processor runs it again.
 */
#include "effects/space/DelayUI.h"

#include "effects/space/Delay.h"
#include "ui/KV_Slider.h"

DelayUI::DelayUI (DelayProcessor* p)
    : processor (p)
{
    for (int i = 0; i < processor->params.size(); ++i)
        addAndMakeVisible (sliders.add (new KV_Slider (processor->param (i))));

    for (auto* line : processor->lines)
    {
        auto* chart = charts.add (new BrickWallChart (&line->filter));
        addAndMakeVisible (chart);
        chart->refreshUI();
    }

    processor->addChangeListener (this);
    // Comes last because setting the size calls resized, which indexes the sliders and charts made
    // above.
    setSize (550, 250);
}

DelayUI::~DelayUI()
{
    processor->removeChangeListener (this);
}

void DelayUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
}

void DelayUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // A quarter of the width left after 50 pixels for Dry and Wet: at 550 by 250, c is 125 and r
    // is 20, so each chart is 250 by 170 and Dry starts at 505.
    const int c = (w - 50) / 4;
    const int r = juce::jmin (h / 8, 20);

    auto place = [this] (int index, int x, int y, int width, int height) {
        sliders[index]->setBounds (x, y, width, height);
    };

    int lastRight = 0;
    for (int n = 0; n < 2; ++n)
    {
        const int x0 = 2 * c * n;
        auto at = [n] (DelayProcessor::LineParameter p) { return DelayProcessor::lineParameter (n, p); };
        place (at (DelayProcessor::gainOffset), x0, 0, c, r);
        place (at (DelayProcessor::feedbackOffset), x0 + c, 0, c, r);
        place (at (DelayProcessor::panOffset), x0, r, c, r);
        place (at (DelayProcessor::timeOffset), x0 + c, r, c, r);
        const int chartHeight = juce::jmax (0, h - 4 * r);
        charts[n]->setBounds (x0, 2 * r, 2 * c, chartHeight);
        const int below = 2 * r + chartHeight;
        place (at (DelayProcessor::freqOffset), x0, below, c, r);
        place (at (DelayProcessor::resOffset), x0 + c, below, c, r);
        place (at (DelayProcessor::lfoFreqOffset), x0, below + r, c, r);
        place (at (DelayProcessor::lfoAmountOffset), x0 + c, below + r, c, r);
        lastRight = x0 + 2 * c;
    }

    place (DelayProcessor::dryIndex, lastRight + 5, h / 8, 20, 3 * h / 4);
    place (DelayProcessor::wetIndex, lastRight + 25, h / 8, 20, 3 * h / 4);

    // These stay in the array so that slider and parameter indexes match, and are hidden here.
    for (int unplaced : { (int) DelayProcessor::enabledIndex, DelayProcessor::lineParameter (0, DelayProcessor::offsetOffset),
                          DelayProcessor::lineParameter (1, DelayProcessor::offsetOffset) })
    {
        sliders[unplaced]->setBounds ({});
        sliders[unplaced]->setVisible (false);
    }
}
