/*
 * Wraps the framework's device selector in a panel with a 10 pixel margin and pushes the
 * selector's colours down to its nested controls. Each resize refreshes those colours as well as
 * the bounds.
 */
#include "ui/AudioSettingsLayout.h"

KV_AudioDevSelector::KV_AudioDevSelector (juce::AudioDeviceManager& manager)
    : juce::AudioDeviceSelectorComponent (manager, 0, 16, 0, 16, true, true, true, false)
{
}

void KV_AudioDevSelector::colourChanged()
{
    for (auto* child : getChildren())
    {
        copyAllExplicitColoursTo (*child);
        child->setColour (juce::Slider::thumbColourId, juce::Colours::green);
        for (auto* grandChild : child->getChildren())
        {
            copyAllExplicitColoursTo (*grandChild);
            grandChild->setColour (juce::Slider::thumbColourId, juce::Colours::green);
        }
    }
}

AudioSettingsLayout::AudioSettingsLayout (juce::AudioDeviceManager& manager) : deviceManager (&manager)
{
    // Must exist before setSize, which triggers resized.
    selector = std::make_unique<KV_AudioDevSelector> (manager);
    addAndMakeVisible (*selector);
    setRepaintsOnMouseActivity (true);
    setSize (400, 500);
    setOpaque (false);
}

AudioSettingsLayout::~AudioSettingsLayout()
{
    selector.reset();
}

void AudioSettingsLayout::resized()
{
    if (selector == nullptr)
        return;
    selector->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // setColour reports only a changed colour, so this call makes colourChanged run on each resize
    // and reach controls created since the last one.
    selector->sendLookAndFeelChange();
    selector->setBounds (10, 10, getWidth() - 20, getHeight() - 20);
}
