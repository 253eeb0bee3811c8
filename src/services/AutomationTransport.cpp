/*
 * Copies a host position's tempo and beats per bar into atomics, storing 0 for a missing one.
 */
#include "services/AutomationTransport.h"

void AutomationTransport::setFromPosition (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    tempo.store (position.getBpm().orFallback (0.0));
    if (auto sig = position.getTimeSignature())
        beatsPerBar.store (sig->numerator);
    else
        beatsPerBar.store (0);
}
