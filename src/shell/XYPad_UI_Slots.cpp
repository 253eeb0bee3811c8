/*
 * Builds the panel for one slot of the effect chain, with its selector, presets, switches and a
 * grid of six sliders. The panel holds a counted reference to the slot, so the slot lives at least
 * as long as the panel does. The switches and sliders are given their parameters once, in the
 * constructor, whereas the view and browse clicks look up the slot's plug-in each time.
 */
#include "shell/XYPad_UI.h"

#include "presets/PresetPanels.h"
#include "shell/PluginContainer.h"
#include "ui/Style.h"

namespace
{
// The pointer to member lets one helper fetch either switch parameter. The address returned lies
// inside the effect object and is good only while that effect exists; an empty slot gives null.
MidiParam* nodeParam (PluginReferencer* slot, MidiParam PluginEffect::*which)
{
    if (slot == nullptr || slot->effect == nullptr)
        return nullptr;
    return &(slot->effect.get()->*which);
}

void setIcon (juce::DrawableButton& button, int icon)
{
    if (auto* style = StyleSheet::getDefault())
    {
        // The icon is passed as both the normal and the disabled image; without the latter, a
        // DrawableButton draws the normal one faded when disabled.
        auto& d = style->getIcon (icon);
        button.setImages (&d, nullptr, nullptr, &d);
    }
}
} // namespace

EffectControl::EffectControl (juce::ReferenceCountedObjectPtr<PluginReferencer> slot)
    : referencer (slot),
      selector (std::make_unique<EffectSelector> (slot.get())),
      enableButton (nodeParam (slot.get(), &PluginEffect::enabledParam)),
      presets (*slot)
{
    setName ("Effects");
    // Listening to nested children as well lets the panel receive mouse events that happen over
    // its controls.
    addMouseListener (this, true);

    addAndMakeVisible (*selector);
    addAndMakeVisible (enableButton);
    addAndMakeVisible (presets);
    liveButton = std::make_unique<KV_Button> (nodeParam (slot.get(), &PluginEffect::liveParam));
    addAndMakeVisible (*liveButton);

    addAndMakeVisible (viewButton);
    viewButton.setButtonText ("view");
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    setIcon (viewButton, StyleSheet::popOutIcon);
    viewButton.setAlwaysOnTop (true);
    viewButton.setWantsKeyboardFocus (false);
    viewButton.setTooltip ("View plugin controls and UI");
    viewButton.setColour (StyleSheet::widgetColourId, juce::Colours::transparentBlack);
    viewButton.onClick = [this] { viewClicked(); };

    addAndMakeVisible (browseButton);
    setIcon (browseButton, StyleSheet::browseIcon);
    browseButton.setTooltip ("browse presets");
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    browseButton.setColour (StyleSheet::widgetColourId, juce::Colours::transparentBlack);
    browseButton.onClick = [this] { browseClicked(); };

    for (int i = 0; i < 6; ++i)
    {
        // The grid has six cells whatever the slot offers: with four parameters, sliders 4 and 5
        // are built with null.
        auto* p = referencer != nullptr && i < referencer->getNumParams() ? referencer->getMidiParam (i) : nullptr;
        auto* s = sliders.add (new KV_Slider (p));
        if (referencer != nullptr)
            s->paramOwner = referencer->effect.get();
        s->forceRotary = true;
        addAndMakeVisible (s);
    }
    // Setting the size calls resized, which uses liveButton and the sliders, so it has to come
    // after they are built.
    setSize (250, 180);
}

EffectControl::~EffectControl()
{
    removeMouseListener (this);
}

void EffectControl::viewClicked()
{
    // Nothing opens for an empty slot, nor for an effect that has no plug-in.
    if (referencer == nullptr || referencer->effect == nullptr)
        return;
    if (auto* p = referencer->effect->getPlugin())
        PluginWindows::openFor (p);
}

void EffectControl::browseClicked()
{
    // An internal effect has its preset browser; another plug-in has only the selector's list.
    if (referencer == nullptr || referencer->effect == nullptr || referencer->effect->getPlugin() == nullptr)
        return;
    if (auto* internal = dynamic_cast<InternalPlugin*> (referencer->effect->getPlugin()))
        PresetPanels::openBrowser (*internal);
    else
        presets.showPopup();
}

void EffectControl::resized()
{
    const int w = (int) ((float) (getWidth() - 30 - 8) * 0.5f);
    enableButton.setBounds (4, 4, 22, 22);
    liveButton->setBounds (4, 26, 22, 22);
    viewButton.setBounds (4, 52, 22, 22);
    browseButton.setBounds (4, 74, 22, 22);
    selector->setBounds (enableButton.getRight() + 4, 4, w, 20);
    presets.setBounds (selector->getRight(), 4, w, 20);

    // Three columns by two rows. At 250 by 180 a cell is about 73 by 73, so slider 4 (column 1,
    // row 1) lands at (102, 103).
    const float cw = (float) (getWidth() - 8 - 22) / 3.0f;
    const float rh = (float) (getHeight() - 26 - 8) * 0.5f;
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds ((int) ((float) (i % 3) * cw + 29.0f), (int) (30.0f + (float) (i / 3) * rh), (int) cw, (int) rh);
}

void EffectControl::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The hue shift between the gradient's corners grows with the panel: 250 by 180 gives 430 /
    // 15000, about 0.029 of a full turn.
    const float shift = (w + h) / 15000.0f;
    auto f1 = findColour (StyleSheet::panelColourId), f2 = f1.withRotatedHue (shift);
    auto e1 = findColour (StyleSheet::foregroundColourId), e2 = e1.withRotatedHue (shift);
    if (isMouseOverOrDragging (true))
    {
        f1 = f1.withMultipliedBrightness (1.3f);
        e1 = e1.withMultipliedBrightness (1.3f);
    }
    // This adds to the hover effect: a hovered panel on the desktop has its first colours scaled
    // by 1.3 * 1.5 = 1.95, up to full brightness.
    if (isOnDesktop())
    {
        f1 = f1.withMultipliedBrightness (1.5f);
        e1 = e1.withMultipliedBrightness (1.5f);
        e2 = e2.withMultipliedBrightness (1.5f);
    }
    g.setGradientFill (juce::ColourGradient (f1, 0.0f, 0.0f, f2, w, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setGradientFill (juce::ColourGradient (e1, 0.0f, 0.0f, e2, w, h, false));
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);
}

void EffectControl::lookAndFeelChanged()
{
    // The base is read from this panel's panelColourId, which is changed below on the sliders
    // only, so repeated calls start from the same colour and do not darken step by step.
    const auto base = findColour (StyleSheet::panelColourId).withBrightness (0.5f);
    setColour (StyleSheet::textColourId, base.withLightness (1.0f));
    setColour (StyleSheet::widgetColourId, base.withBrightness (0.6f));
    for (auto* s : sliders)
    {
        s->setColour (StyleSheet::textColourId, base.withLightness (1.0f));
        s->setColour (StyleSheet::widgetColourId, base.withBrightness (0.6f));
        s->setColour (StyleSheet::panelColourId, base.withLightness (0.2f));
    }
}
