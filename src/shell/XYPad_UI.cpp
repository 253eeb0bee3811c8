/*
 * Builds the editor and keeps its right-hand side in step with two counts, visiblePoints and
 * visibleSlots, and with the toggle states of the three tabs. The tab handlers, the plus and minus
 * buttons and the processor's change messages alter this state and then call resized(), which
 * shows one page and hides the other two. Row i and panel i stand for control point i and chain
 * slot i, so the counts also pick the point or slot that a button acts on. The constructor creates
 * the rows and panels once; later changes only show, hide and move them.
 */
#include "shell/XYPad_UI.h"

#include "shell/EffectHost.h"
#include "ui/Style.h"

//==============================================================================
BrimvaleUI::TabButton::TabButton (const juce::String& name) : juce::TextButton (name)
{
    setName (name);
    getProperties().set ("square", true);
}

BrimvaleUI::TabButton::~TabButton() = default;

// Each gradient replaces the previous fill, so the order matters: the first washes the whole tab
// from half alpha (0x80 of 255) down to transparent, the second colours only the one-pixel top and
// side edges.
void BrimvaleUI::TabButton::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const juce::Rectangle<int> textArea (4, 4, W - 8, H - 8);
    if (getToggleState())
    {
        const auto c = findColour (StyleSheet::widgetColourId);
        const auto h = c.withAlpha ((juce::uint8) 0x80);
        g.setGradientFill (juce::ColourGradient (h, 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, (float) H, false));
        g.fillAll();
        g.setGradientFill (juce::ColourGradient (c, 0.0f, 0.0f, h, 0.0f, (float) H, false));
        if (W > 0)
            g.fillRect (0, 0, W, 1);
        if (H > 0)
        {
            g.fillRect (1, 0, 1, H);
            g.fillRect (W - 1, 0, 1, H);
        }
        g.setColour (findColour (StyleSheet::accentColourId));
        g.drawFittedText (getButtonText(), textArea, juce::Justification::centred, 1);
    }
    else
    {
        g.setColour (findColour (StyleSheet::textColourId).withAlpha ((juce::uint8) 0x80));
        g.drawFittedText (getButtonText(), textArea, juce::Justification::centred, 1);
        // The underline is inset by one pixel at each end, so a tab needs at least 3 pixels of
        // width to leave a line of 1.
        if (W >= 3)
        {
            g.setColour (findColour (StyleSheet::widgetColourId).withAlpha ((juce::uint8) 0x80));
            g.fillRect (1, H - 1, W - 2, 1);
        }
    }
}

//==============================================================================
BrimvaleUI::BrimvaleUI (BrimvaleProcessor* p)
    : processor (p),
      xyGraph (p),
      mixControls (p)
{
    for (auto* tab : { &pointsTab, &effectsTab, &mixTab })
        addAndMakeVisible (tab);
    addAndMakeVisible (mixControls);
    // Exactly one tab must be on, because resized() lays out the page of the tab it finds on. The
    // states are set without notification, since a notified change would count as a click and run
    // onClick.
    pointsTab.setToggleState (false, juce::dontSendNotification);
    effectsTab.setToggleState (false, juce::dontSendNotification);
    mixTab.setToggleState (true, juce::dontSendNotification);
    pointsTab.onClick = [this] { showPoints(); };
    effectsTab.onClick = [this] { showEffects(); };
    mixTab.onClick = [this] { showMix(); };

    xyGraph.xParam = processor->parameter (BrimvaleProcessor::xIndex);
    xyGraph.yParam = processor->parameter (BrimvaleProcessor::yIndex);
    xyGraph.engageParam = processor->parameter (BrimvaleProcessor::engageIndex);
    if (xyGraph.xParam != nullptr)
        xyGraph.xParam->addChangeListener (&xyGraph);
    if (xyGraph.yParam != nullptr)
        xyGraph.yParam->addChangeListener (&xyGraph);
    addAndMakeVisible (xyGraph);
    processor->addChangeListener (this);
    // The Mix tab is on and both arrays are still empty, so this pass touches no row or panel. The
    // setSize() at the end runs the layout again with everything in place.
    resized();

    for (int i = 0; i < BrimvaleProcessor::numControlPoints; ++i)
        pointsContent.addAndMakeVisible (pointRows.add (new XY_ControlPoint (processor, i)));
    pointsContent.addAndMakeVisible (addPointButton);
    addPointButton.onClick = [this] { addPoint(); };
    pointsContent.addAndMakeVisible (removePointButton);
    removePointButton.onClick = [this] { removePoint(); };

    auto& host = processor->chain();
    for (int i = 0; i < 4; ++i)
    {
        // The chain is grown until slot i exists. If addEffect() leaves the count unchanged the
        // loop gives up, otherwise it would never end, and no panel is made for a slot that is
        // null.
        while (host.getNumSlots() <= i)
        {
            const int before = host.getNumSlots();
            host.addEffect();
            if (host.getNumSlots() == before)
                break;
        }
        if (auto* slot = host.getSlot (i))
            slotsContent.addAndMakeVisible (slotPanels.add (new EffectControl (slot)));
    }
    slotsContent.addAndMakeVisible (addSlotButton);
    slotsContent.addAndMakeVisible (removeSlotButton);
    addSlotButton.onClick = [this] { addSlot(); };
    removeSlotButton.onClick = [this] { removeSlot(); };

    pointsContent.setBounds (0, 0, 400, 400);
    slotsContent.setBounds (0, 0, 400, 400);
    pointsContent.setVisible (true);
    slotsContent.setVisible (true);
    // False leaves ownership here: the content components are members, and a viewport that deleted
    // them would free them a second time.
    pointsViewport.setViewedComponent (&pointsContent, false);
    slotsViewport.setViewedComponent (&slotsContent, false);
    // Both viewports become visible here; the layout that setSize() triggers hides them again
    // while the Mix tab is on.
    addAndMakeVisible (pointsViewport);
    addAndMakeVisible (slotsViewport);

    setSize (800, 560);
}

// The processor keeps a plain pointer to its listeners, so the editor must take itself off the
// list before it is gone.
BrimvaleUI::~BrimvaleUI()
{
    processor->removeChangeListener (this);
}

void BrimvaleUI::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The pad is a square whose side comes from the height alone. At 800 x 560 it is 540 wide and
    // ends at 550, so x0 is 560 and each tab gets (800 - 560 - 10) / 3, cut to 76 pixels.
    xyGraph.setBounds (10, 10, (int) (H - 20.0f), (int) (H - 20.0f));

    const float x0 = (float) xyGraph.getRight() + 10.0f;
    const float tw = (W - x0 - 10.0f) / 3.0f;
    pointsTab.setBounds ((int) x0, 10, (int) tw, 25);
    effectsTab.setBounds ((int) (x0 + tw), 10, (int) tw, 25);
    mixTab.setBounds ((int) (x0 + 2.0f * tw), 10, (int) tw, 25);
    const float y0 = (float) effectsTab.getBottom() + 10.0f;

    // Sizes the scrolled content to end 10 pixels below the minus button, so that button must be
    // placed first. Returns the width left for the rows, which is narrower by the scroll bar once
    // the content is as high as the viewport.
    auto layoutContent = [] (juce::Viewport& viewport, juce::Component& content, juce::Button& minus) {
        const int v = viewport.getWidth();
        const int ch = minus.getBottom() + 10;
        const int cw = ch >= viewport.getHeight() ? v - viewport.getScrollBarThickness() : v;
        content.setBounds (0, 0, cw, ch);
        return cw;
    };

    if (effectsTab.getToggleState())
    {
        slotsViewport.setVisible (true);
        pointsViewport.setVisible (false);
        mixControls.setVisible (false);
        // At a height of 560 a panel is 168.75 high. Two panels put the buttons at 347 and the
        // content's end at 382, inside the 515 high viewport; three end at 551, so the scroll
        // bar's width is taken off.
        const auto r = (float) ((H - 20.0) / 3.2);
        slotsViewport.setBounds ((int) x0, (int) y0, (int) (W - x0 - 10.0f), (int) (H - y0));
        const int half = slotsViewport.getWidth() / 2;
        addSlotButton.setBounds (half - 40, (int) ((float) visibleSlots * r + 10.0f), 40, 25);
        removeSlotButton.setBounds (half, (int) ((float) visibleSlots * r + 10.0f), 40, 25);
        const int cw = layoutContent (slotsViewport, slotsContent, removeSlotButton);
        for (int i = 0; i < slotPanels.size(); ++i)
        {
            slotPanels[i]->setVisible (i < visibleSlots);
            slotPanels[i]->setBounds (0, (int) ((float) i * r), cw, (int) r);
        }
    }
    else if (pointsTab.getToggleState())
    {
        mixControls.setVisible (false);
        // About four and a half rows fit: at a height of 560, y0 is 45 and a row is 110 high. Four
        // rows give a content height of 485 in a viewport of 515, five give 595 and scroll.
        const float r = (H - y0 - 20.0f) / 4.5f;
        slotsViewport.setVisible (false);
        pointsViewport.setVisible (true);
        pointsViewport.setBounds ((int) x0, (int) y0, (int) (W - x0), (int) (H - y0));
        const float v = (float) pointsViewport.getWidth();
        addPointButton.setBounds ((int) (0.5f * v - 40.0f), (int) ((float) visiblePoints * r + 10.0f), 40, 25);
        removePointButton.setBounds ((int) (0.5f * v), (int) ((float) visiblePoints * r + 10.0f), 40, 25);
        const int cw = layoutContent (pointsViewport, pointsContent, removePointButton);
        for (int i = 0; i < pointRows.size(); ++i)
        {
            pointRows[i]->setVisible (i < visiblePoints);
            pointRows[i]->setBounds (0, (int) ((float) i * r), cw, (int) r);
        }
    }
    else if (mixTab.getToggleState())
    {
        pointsViewport.setVisible (false);
        slotsViewport.setVisible (false);
        // The panels are hidden one by one as well; the Effects branch turns the first
        // visibleSlots of them on again.
        for (auto* s : slotPanels)
            s->setVisible (false);
        mixControls.setVisible (true);
        mixControls.setBounds ((int) x0, (int) y0, (int) (W - x0 - 10.0f), (int) (H - y0 - 10.0f));
    }
}

void BrimvaleUI::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (juce::Colours::black);
    const auto c = findColour (StyleSheet::widgetColourId);
    g.setGradientFill (juce::ColourGradient (c.withAlpha ((juce::uint8) 0), 0.0f, (float) (H / 2), c.withBrightness (0.22f), 0.0f, (float) H, false));
    g.fillRect (0, H / 2, W, H / 2);
}

//==============================================================================
void BrimvaleUI::showPoints()
{
    effectsTab.setToggleState (false, juce::dontSendNotification);
    pointsTab.setToggleState (true, juce::dontSendNotification);
    mixTab.setToggleState (false, juce::dontSendNotification);
    resized();
}

void BrimvaleUI::showEffects()
{
    pointsTab.setToggleState (false, juce::dontSendNotification);
    effectsTab.setToggleState (true, juce::dontSendNotification);
    mixTab.setToggleState (false, juce::dontSendNotification);
    resized();
}

void BrimvaleUI::showMix()
{
    pointsTab.setToggleState (false, juce::dontSendNotification);
    effectsTab.setToggleState (false, juce::dontSendNotification);
    mixTab.setToggleState (true, juce::dontSendNotification);
    resized();
}

// Shows one more row, up to eight. The count before the increment is the index of the first hidden
// row: with 4 shown, point 4 is enabled and the count becomes 5.
void BrimvaleUI::addPoint()
{
    if (visiblePoints <= 7)
    {
        if (auto* point = processor->controlPoints[visiblePoints])
            point->enabled = true;
        ++visiblePoints;
    }
    resized();
}

void BrimvaleUI::removePoint()
{
    if (visiblePoints > 0)
    {
        // The count drops first, so it is then the index of the row being hidden. The point is
        // only switched off; its record stays in the processor.
        --visiblePoints;
        if (auto* point = processor->controlPoints[visiblePoints])
            point->enabled = false;
    }
    resized();
}

// Only reveals a panel, up to four; the chain itself is not changed here.
void BrimvaleUI::addSlot()
{
    if (visibleSlots <= 3)
        ++visibleSlots;
    resized();
}

// Hides the last panel and unloads its plug-in, but keeps the slot in the chain. Going from 3 to 2
// empties slot 2, and the first panel cannot be removed.
void BrimvaleUI::removeSlot()
{
    if (visibleSlots > 1)
    {
        --visibleSlots;
        auto& host = processor->chain();
        while (host.getNumSlots() <= visibleSlots)
        {
            const int before = host.getNumSlots();
            host.addEffect();
            if (host.getNumSlots() == before)
                break;
        }
        if (auto* slot = host.getSlot (visibleSlots))
            slot->removePlugin();
    }
    resized();
}

// Recounts both numbers from the processor, replacing whatever the buttons had set: loaded
// plug-ins for the panels, enabled points for the rows.
void BrimvaleUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto& host = processor->chain();
    int n = 0;
    for (int i = 0; i < host.getNumSlots(); ++i)
        if (auto* slot = host.getSlot (i); slot != nullptr && slot->effect != nullptr && slot->effect->getPlugin() != nullptr)
            ++n;
    // An empty chain still shows one panel, and there are never more than the four the constructor
    // builds.
    visibleSlots = juce::jlimit (1, 4, n);

    int e = 0;
    for (auto* point : processor->controlPoints)
        if (point != nullptr && point->enabled)
            ++e;
    // At least one row is shown, even when no point is enabled.
    visiblePoints = e <= 1 ? 1 : e;
    resized();
}
