/*
 * Handles parameters for any design through the virtual functions: changes are made in a copy of
 * the block and passed to doSetParams, which brings block and design up to date together.
 */
#include "dsp/filterdesign/Filter.h"

namespace Dsp
{

Params Filter::getDefaultParams() const
{
    Params p;
    for (int i = 0; i < getNumParams(); ++i)
        p[i] = getParamInfo (i).getDefaultValue();
    return p;
}

void Filter::setParam (int index, double nativeValue)
{
    if (index < 0 || index >= getNumParams())
        return;
    Params p = parameterBlock;
    p[index] = nativeValue;
    doSetParams (p);
}

int Filter::findParamId (int paramId) const
{
    // Should two parameters share an id, the one with the higher index wins.
    for (int i = getNumParams(); --i >= 0;)
        if ((int) getParamInfo (i).getId() == paramId)
            return i;
    return -1;
}

bool Filter::setParamById (int paramId, double nativeValue)
{
    const int index = findParamId (paramId);
    if (index < 0)
        return false;
    setParam (index, nativeValue);
    return true;
}

void Filter::copyParamsFrom (const Filter* other)
{
    // Parameters the other filter lacks keep these defaults; with a null other, all of them do.
    Params p = getDefaultParams();
    if (other != nullptr)
    {
        for (int i = 0; i < getNumParams(); ++i)
        {
            const ParamInfo info = getParamInfo (i);
            const int j = other->findParamId (info.getId());
            if (j >= 0)
                p[i] = info.clamp (other->getParam (j));
        }
    }
    doSetParams (p);
}

} // namespace Dsp
