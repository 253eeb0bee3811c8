/*
 * Passes colours set on the box to its children through the colour-change hook.
 */
#include "ui/KV_ComboBox.h"

KV_ComboBox::KV_ComboBox (const juce::String& componentName)
    : juce::ComboBox (componentName)
{
    setName ("LT combobox");
}

void KV_ComboBox::colourChanged()
{
    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
}
