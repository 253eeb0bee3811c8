#pragma once

#include <JuceHeader.h>

/** The system's small combo box: every colour set on it goes straight to its children (its
    text label), without a repaint of the box. */
class KV_ComboBox : public juce::ComboBox
{
public:
    explicit KV_ComboBox (const juce::String& componentName = {});
    void colourChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV_ComboBox)
};
