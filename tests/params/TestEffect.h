#pragma once

#include "params/ObjectWithParamArray.h"
#include "support/ProcessorStubs.h"
#include "support/MessageLoop.h"

#include <JuceHeader.h>

namespace params_test
{

/** The least effect the parameter tests need: a processor whose parameter array is registered
    with it (which gives each parameter its host index), like the effect framework does. */
class TestEffect : public testing_support::ProcessorStubs<juce::AudioProcessor>,
                   public ObjectWithParamArray
{
public:
    TestEffect() = default;

    ~TestEffect() override
    {
        if (registered)
            params.clear (false); // the processor owns the registered parameters
    }

    MidiParam* add (const juce::String& id, juce::NormalisableRange<float> range = { 0.0f, 1.0f })
    {
        return params.add (new MidiParam (id, range));
    }

    /** Takes a parameter built by the test into the array. */
    template <typename Param>
    Param* adopt (Param* p)
    {
        params.add (p);
        return p;
    }

    /** Registers every parameter of the array with the processor. */
    void registerParams()
    {
        for (auto* p : params)
            if (p->getParameterIndex() < 0)
                addParameter (p);
        registered = true;
    }

    const juce::String getName() const override { return "TestEffect"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool acceptsMidi() const override { return true; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    bool registered = false;
};

/** Records what a host hears of one parameter: value notifications and gestures. */
struct HostRecorder : public juce::AudioProcessorParameter::Listener
{
    explicit HostRecorder (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~HostRecorder() override { param.removeListener (this); }

    void parameterValueChanged (int, float v) override
    {
        values.push_back (v);
        events.add ("value");
    }

    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

    int count (const juce::String& what) const
    {
        int n = 0;
        for (auto& e : events)
            n += e == what ? 1 : 0;
        return n;
    }

    juce::AudioProcessorParameter& param;
    std::vector<float> values;
    juce::StringArray events;
};

/** Runs the message loop long enough for posted calls, the mailbox and timers to run. */
inline void pumpMessages (int milliseconds = 40)
{
    testing_support::pumpMessages (milliseconds);
}

/** Runs the message loop until done() holds or timeoutMs has passed: work handed to the
    message thread arrives on a timer, which a loaded machine may run late. */
template <typename Predicate>
inline bool pumpMessagesUntil (Predicate done, int timeoutMs = 20000)
{
    for (int waited = 0; ! done() && waited < timeoutMs; waited += 10)
        pumpMessages (10);
    return done();
}

} // namespace params_test
