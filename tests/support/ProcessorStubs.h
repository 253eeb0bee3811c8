#pragma once

#include <JuceHeader.h>

namespace testing_support
{
/** The parts of a processor that a test stand-in has no use for: no tail, no MIDI out, no
    editor and one program without a name. The stand-in derives from ProcessorStubs<Base> (Base
    a juce::AudioProcessor or juce::AudioPluginInstance) and gives the rest. */
template <typename Base>
class ProcessorStubs : public Base
{
public:
    using Base::Base;

    double getTailLengthSeconds() const override { return 0.0; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
};
} // namespace testing_support
