#pragma once

#include "services/MySharedData.h"

#include <JuceHeader.h>
#include <memory>

/** The framework's audio and MIDI device selector with the system's limits (up to 16 input
    and 16 output channels, shown as stereo pairs; MIDI inputs and the MIDI output shown;
    advanced options shown), which hands the selector's colours down to its controls. */
class KV_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    explicit KV_AudioDevSelector (juce::AudioDeviceManager& manager);
    ~KV_AudioDevSelector() override = default;

    /** Copies the selector's explicit colours onto its children and theirs (two levels), each
        with a green slider thumb. */
    void colourChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV_AudioDevSelector)
};

/** The "Audio & Midi" panel: the device selector over the process's one audio device
    manager (MySharedData's, which outlives every panel), 400 x 500. It opens no device and
    reads back no stored setup; the manager's state is stored when the shared data goes. */
class AudioSettingsLayout : public juce::Component
{
public:
    explicit AudioSettingsLayout (juce::AudioDeviceManager& manager);
    ~AudioSettingsLayout() override;

    void resized() override;

    std::unique_ptr<KV_AudioDevSelector> selector;
    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsLayout)
};
