#pragma once

#include "params/MidiParam.h"

#include <JuceHeader.h>

/** The base of every object that exposes an ordered array of MidiParams (effects, the effects
    host, chain slots). A parameter's index is its identity for links, control points and host
    automation. The array grows on demand with generic parameters and can be linked, in order,
    to another array. Growth and linking run on the message thread or the load-save thread while
    the audio thread does not walk the array.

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
    juce::OwnedArray<MidiParam> params;

private:
    void appendGenericParameter();

    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
