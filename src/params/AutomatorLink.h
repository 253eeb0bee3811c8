#pragma once

#include <atomic>

class MidiParam;
class AutomationTransport;

/** What a parameter knows of the automator that may drive it: the automator (ParameterAutomator)
    derives from this, and MidiParam owns it through this base.

    While the automator is attached to its parameter and enabled, the parameter is automating:
    its host value is the automator's base value, and updateValue moves only that base. */
class AutomatorLink
{
public:
    virtual ~AutomatorLink() = default;

    /** Advances the automation by one audio block (audio thread). */
    virtual void runAutomationBlock (int numSamples) = 0;

    bool isRunningFor (const MidiParam* p) const noexcept { return param == p && enabled.load (std::memory_order_relaxed); }

    /** The parameter's normalised base value, around which the automation moves it. */
    std::atomic<float> baseValue { 0.5f };
    /** The automator runs only while this is set. */
    std::atomic<bool> enabled { false };
    /** The parameter this automator is attached to. */
    MidiParam* param = nullptr;
};
