#pragma once

#include <JuceHeader.h>

class ObjectWithParamArray;

/** The link data a parameter control carries: the object whose parameters the control's
    parameter may be linked to (null when none) and a name, both set by the creating editor. */
class ParamLinkableComponent
{
public:
    ObjectWithParamArray* paramOwner = nullptr;
    juce::String linkName { "noname" };
};
