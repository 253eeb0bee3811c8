#pragma once

#include <JuceHeader.h>

#include <cmath>

/** A linear ramp towards a target over a fixed number of samples (a band gain's 10 ms glide):
    a new target restarts the full length from the current value, a length below one jumps,
    and a target equal to the present one (to float precision) changes nothing. Advanced by
    whole blocks; plain data, for the audio thread. */
struct LinearRamp
{
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int remaining = 0, length = 0;

    void setTarget (float newTarget) noexcept
    {
        const float tolerance = juce::jmax (1.1754944e-38f, 1.1920929e-7f * juce::jmax (std::abs (newTarget), std::abs (target)));
        if (std::abs (newTarget - target) <= tolerance)
            return;
        if (length < 1)
        {
            current = target = newTarget;
            remaining = 0;
            return;
        }
        target = newTarget;
        remaining = length;
        step = (target - current) / (float) length;
    }

    void advance (int n) noexcept
    {
        if (remaining <= 0)
            return;
        if (remaining <= n)
        {
            current = target;
            remaining = 0;
            return;
        }
        current += step * (float) n;
        remaining -= n;
    }

    /** Length in samples, the current value taken as reached. */
    void restart (int newLength) noexcept
    {
        length = newLength;
        current = target;
        remaining = 0;
    }
};
