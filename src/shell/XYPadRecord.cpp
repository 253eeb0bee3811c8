// The automation record loop: 100 steps over 1, 2 or 4 bars of the shared position, recorded
// while the pad is held and played back while it is not. Runs once per block on the audio
// thread, before the chain.
#include "shell/XYPad.h"

void BrimvaleProcessor::runRecordLoop()
{
    auto* engage = getControlParameter (engageIndex);
    auto* x = getControlParameter (xIndex);
    auto* y = getControlParameter (yIndex);
    if (engage == nullptr || x == nullptr || y == nullptr || engage->valueObject == nullptr)
        return;
    if (recordedX.size() < numRecordSteps || recordedY.size() < numRecordSteps || recordedEngage.size() < numRecordSteps)
        return;

    const auto& position = getTransport().position;
    int num = 0, den = 0;
    if (const auto sig = position.getTimeSignature())
    {
        num = sig->numerator;
        den = sig->denominator;
    }
    const double ppq = position.getPpqPosition().orFallback (0.0);

    const auto step = loopStepFor (num, den, ppq, loopBars);
    const int i = step.index;
    const float f = step.fraction;

    if ((bool) engage->valueObject->gesture.getValue())
    {
        // The pad is held: this step takes the pad's state.
        recordedEngage.setUnchecked (i, engage->getValue());
        recordedX.setUnchecked (i, x->getValue());
        recordedY.setUnchecked (i, y->getValue());
        return;
    }

    const float recorded = recordedEngage.getUnchecked (i);
    engage->updateValue (recorded, true, 0.0);

    if (recorded > 0.0f)
    {
        x->updateValue (recordedX.getUnchecked (i) * (1.0f - f) + recordedX.getUnchecked (i + 1) * f, true, 0.0);
        y->updateValue (recordedY.getUnchecked (i) * (1.0f - f) + recordedY.getUnchecked (i + 1) * f, true, 0.0);

        for (int k = 0; k < numControlPoints; ++k)
        {
            auto* point = controlPoints[k];
            auto* control = getControlParameter (k + firstControlIndex);
            if (point == nullptr || control == nullptr || ! point->enabled)
                continue;
            const float v = calculate_CP_Value (k);
            control->startGesture();
            control->updateValue (v, true, 0.0);
        }
    }
    else
    {
        setControlGestures (false, false);
    }
}

void BrimvaleProcessor::clearRecordLoop()
{
    for (int i = 0; i < recordedEngage.size(); ++i)
    {
        recordedEngage.setUnchecked (i, 0.0f);
        recordedX.setUnchecked (i, 0.5f);
        recordedY.setUnchecked (i, 0.5f);
    }
}
