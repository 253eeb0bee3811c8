/*
 * Grows a parameter array on demand and links its entries in order to another array's, both
 * through one append helper.
 */
#include "params/ObjectWithParamArray.h"

ObjectWithParamArray::~ObjectWithParamArray()
{
    params.clear (true); // from the last to the first
}

MidiParam* ObjectWithParamArray::getControlParameter (int i)
{
    return juce::isPositiveAndBelow (i, params.size()) ? params.getUnchecked (i) : nullptr;
}

juce::String ObjectWithParamArray::getControlParameterName (int)
{
    return "gah";
}

ParameterValueObject* ObjectWithParamArray::getParamAsValue (int i)
{
    return params.getUnchecked (i)->valueObject.get();
}

void ObjectWithParamArray::appendGenericParameter()
{
    // The size is read before the add, so the number in the name is the new entry's own index.
    params.add (new MidiParam ("Parameter" + juce::String (params.size()), juce::NormalisableRange<float> (0.0f, 1.0f)));
}

MidiParam* ObjectWithParamArray::getMidiParam (int i)
{
    if (i < 0)
        return nullptr;
    // With one entry and i = 3, this appends Parameter1, Parameter2 and Parameter3.
    while (i >= params.size())
        appendGenericParameter();
    return params.getUnchecked (i);
}

void ObjectWithParamArray::linkToOtherParamArray (ObjectWithParamArray* other)
{
    if (other == nullptr)
    {
        for (auto* p : params)
            p->linkToParam (nullptr, true);
        return;
    }

    int k = 0;
    for (int i = 0; i < other->getNumParams(); ++i)
    {
        if (params.size() == i)
            appendGenericParameter();

        auto* p = other->getMidiParam (i);
        if (p == nullptr || p->getName (1024) == "Enabled")
            continue;

        // k falls behind i after a skip: for Enabled, A, B, entries 0 and 1 here link to A and B.
        // Since k never exceeds i, this call appends nothing.
        getMidiParam (k)->linkToParam (p, true);
        ++k;
    }
}
