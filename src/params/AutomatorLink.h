#pragma once

#include <atomic>
#include <memory>
#include <vector>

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

    bool isRunningFor (const MidiParam* p) const noexcept { return param == p && enabled.load (std::memory_order_acquire); }

    /** The parameter's normalised base value, around which the automation moves it. */
    std::atomic<float> baseValue { 0.5f };
    /** The automator runs only while this is set. */
    std::atomic<bool> enabled { false };
    /** The parameter this automator is attached to. */
    MidiParam* param = nullptr;
};

/** A parameter's automator as the audio thread meets it: set from the message thread or the
    load-save thread while the audio thread reads it, so the pointer is published atomically.
    An automator, once attached, lives as long as its parameter: attaching another keeps the
    earlier one alive (a block may still be running it) until the slot itself goes. */
class AutomatorSlot
{
public:
    AutomatorSlot() = default;
    ~AutomatorSlot() { reset(); }

    template <typename Link>
    AutomatorSlot& operator= (std::unique_ptr<Link>&& link)
    {
        std::unique_ptr<AutomatorLink> next (std::move (link));
        if (owned != nullptr)
            retired.push_back (std::move (owned));
        owned = std::move (next);
        live.store (owned.get(), std::memory_order_release);
        return *this;
    }

    AutomatorLink* get() const noexcept { return live.load (std::memory_order_acquire); }
    AutomatorLink* operator->() const noexcept { return get(); }
    AutomatorLink& operator*() const noexcept { return *get(); }
    bool operator== (std::nullptr_t) const noexcept { return get() == nullptr; }
    bool operator!= (std::nullptr_t) const noexcept { return get() != nullptr; }

    /** Lets go of every automator; only once no audio block can be running them. */
    void reset()
    {
        live.store (nullptr, std::memory_order_release);
        owned.reset();
        retired.clear();
    }

private:
    std::atomic<AutomatorLink*> live { nullptr };
    std::unique_ptr<AutomatorLink> owned;
    std::vector<std::unique_ptr<AutomatorLink>> retired;

    AutomatorSlot (const AutomatorSlot&) = delete;
    AutomatorSlot& operator= (const AutomatorSlot&) = delete;
};
