#pragma once

#include "params/AudioThreadHandover.h"
#include "params/MidiParam.h"

#include <JuceHeader.h>

/** An owning, ordered array of MidiParams that the audio thread may walk while another thread
    grows it. The owning array is the writers'; every change publishes a fresh read-only copy
    of the pointers through the audio-thread hand-over, and every read (size, entries,
    iteration) goes through the copy published at that moment, so a reader never sees storage
    that a growth has freed. Writers are the message thread and the load-save thread. */
class ParamArray
{
public:
    ParamArray() = default;
    ~ParamArray() { clear (true); }

    MidiParam* add (MidiParam* p)
    {
        owned.add (p);
        publish();
        return p;
    }
    void clear (bool deleteObjects = true)
    {
        owned.clear (deleteObjects);
        publish();
    }
    void removeRange (int start, int count, bool deleteObjects = true)
    {
        owned.removeRange (start, count, deleteObjects);
        publish();
    }
    void ensureStorageAllocated (int n) { owned.ensureStorageAllocated (n); }

    int size() const noexcept
    {
        const handover::ReadScope s;
        auto* v = view.get();
        return v != nullptr ? v->items.size() : 0;
    }
    bool isEmpty() const noexcept { return size() == 0; }
    /** Entry i, or null when i is out of range. */
    MidiParam* operator[] (int i) const noexcept
    {
        const handover::ReadScope s;
        auto* v = view.get();
        return v != nullptr ? v->items[i] : nullptr;
    }
    MidiParam* getUnchecked (int i) const noexcept { return (*this)[i]; }
    MidiParam* getFirst() const noexcept { return (*this)[0]; }
    MidiParam* getLast() const noexcept { return (*this)[size() - 1]; }
    bool contains (const MidiParam* p) const noexcept
    {
        const handover::ReadScope s;
        auto* v = view.get();
        return v != nullptr && v->items.contains (const_cast<MidiParam*> (p));
    }
    int indexOf (const MidiParam* p) const noexcept
    {
        const handover::ReadScope s;
        auto* v = view.get();
        return v != nullptr ? v->items.indexOf (const_cast<MidiParam*> (p)) : -1;
    }

    /** The entries published now, for a reader that holds a ReadScope for as long as it uses
        them: walking these costs no scope per entry, where size() and operator[] take one each
        (the audio thread's block step walks them so, under its callback's scope). */
    struct Published
    {
        MidiParam* const* items = nullptr;
        int size = 0;

        MidiParam* const* begin() const noexcept { return items; }
        MidiParam* const* end() const noexcept { return items + size; }
    };
    Published published() const noexcept
    {
        auto* v = view.get();
        return v != nullptr ? Published { v->items.begin(), v->items.size() } : Published {};
    }

    /** Iteration walks the copy published when it begins (the writer's and the message
        thread's loops; the audio thread walks by index under its ReadScope). */
    MidiParam* const* begin() const noexcept
    {
        auto* v = view.get();
        return v != nullptr ? v->items.begin() : nullptr;
    }
    MidiParam* const* end() const noexcept
    {
        auto* v = view.get();
        return v != nullptr ? v->items.end() : nullptr;
    }

private:
    struct View : public juce::ReferenceCountedObject
    {
        juce::Array<MidiParam*> items;
    };

    void publish()
    {
        juce::ReferenceCountedObjectPtr<View> fresh (new View());
        fresh->items.addArray (owned.begin(), owned.size());
        view.set (fresh.get());
    }

    juce::OwnedArray<MidiParam> owned;
    handover::SharedRef<View> view;

    JUCE_DECLARE_NON_COPYABLE (ParamArray)
};

/** The base of every object that exposes an ordered array of MidiParams (effects, the effects
    host, chain slots). A parameter's index is its identity for links, control points and host
    automation. The array grows on demand with generic parameters and can be linked, in order,
    to another array. Growth and linking run on the message thread or the load-save thread; the
    audio thread may walk the array meanwhile (see ParamArray) and read the linked value
    objects (see MidiParam::valueObject).

    A juce::AudioProcessor that registers these parameters (addParameter) owns them as well:
    such a processor empties params without deleting (params.clear (false)) in its destructor,
    so that each parameter is deleted once, by the processor. */
class ObjectWithParamArray
{
public:
    struct ParamGroup
    {
        int firstIndex = 0;
        int lastIndex = 0; // inclusive
        juce::String name;
    };

    ObjectWithParamArray() = default;
    virtual ~ObjectWithParamArray();

    virtual int getNumParams() { return params.size(); }
    /** Entry i, or null when i is out of range. */
    virtual MidiParam* getControlParameter (int i);
    virtual juce::String getControlParameterName (int i);
    /** The value object of entry i; i must be valid. */
    virtual ParameterValueObject* getParamAsValue (int i);

    /** Entry i, first appending generic parameters "Parameter<n>" (range 0 to 1) up to it;
        null for a negative i. */
    MidiParam* getMidiParam (int i);

    /** Links this array's parameters in order to other's, skipping other's "Enabled" switch;
        null unlinks every parameter of this array. */
    void linkToOtherParamArray (ObjectWithParamArray* other);

    juce::Array<ParamGroup> paramGroups;
    ParamArray params;

private:
    void appendGenericParameter();

    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
