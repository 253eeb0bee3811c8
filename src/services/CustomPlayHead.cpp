/*
 * Holds a rack's transport and passes it between the audio thread and others without locks. Within
 * a block the order is applyRequests(), then the update of position, then publish(), which copies
 * the plain position into atomics and into automation. Tempo requests travel the other way through
 * one atomic, where 0 means that none waits.
 */
#include "services/CustomPlayHead.h"

#include <cmath>

juce::AudioPlayHead::PositionInfo CustomPlayHead::initialPosition()
{
    juce::AudioPlayHead::PositionInfo p;
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    p.setBpm (120.0);
    p.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (30));
    p.setPpqPosition (0.0);
    p.setPpqPositionOfLastBarStart (0.0);
    p.setIsPlaying (true);
    return p;
}

CustomPlayHead::CustomPlayHead()
    : position (initialPosition())
{
    // Gives readers the starting values before the first block; until then the flags would say
    // that nothing is set.
    publish();
}

juce::Optional<juce::AudioPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    return position;
}

void CustomPlayHead::publish() noexcept
{
    // A field the position lacks keeps its old value in the atomic, but its flag stays clear, so
    // readers leave it unset.
    int flags = 0;
    if (const auto bpm = position.getBpm())
    {
        publishedTempo.store (*bpm, std::memory_order_relaxed);
        flags |= hasTempo;
    }
    if (const auto ppq = position.getPpqPosition())
    {
        publishedPpq.store (*ppq, std::memory_order_relaxed);
        flags |= hasPpq;
    }
    if (const auto sig = position.getTimeSignature())
    {
        publishedNumerator.store (sig->numerator, std::memory_order_relaxed);
        publishedDenominator.store (sig->denominator, std::memory_order_relaxed);
        flags |= hasSignature;
    }
    if (position.getIsPlaying())
        flags |= isPlaying;
    // Stored last with release order: a reader that sees these flags also sees values at least as
    // new as they are.
    publishedFlags.store (flags, std::memory_order_release);

    automation.setFromPosition (position);
}

juce::AudioPlayHead::PositionInfo CustomPlayHead::getPublishedPosition() const noexcept
{
    const int flags = publishedFlags.load (std::memory_order_acquire);
    juce::AudioPlayHead::PositionInfo p;
    if ((flags & hasTempo) != 0)
        p.setBpm (publishedTempo.load (std::memory_order_relaxed));
    if ((flags & hasPpq) != 0)
        p.setPpqPosition (publishedPpq.load (std::memory_order_relaxed));
    if ((flags & hasSignature) != 0)
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { publishedNumerator.load (std::memory_order_relaxed),
                                                                 publishedDenominator.load (std::memory_order_relaxed) });
    p.setIsPlaying ((flags & isPlaying) != 0);
    return p;
}

void CustomPlayHead::requestTempo (double bpm) noexcept
{
    // Zero marks an empty request and NaN would fail every later comparison, so neither may be
    // stored.
    if (std::isfinite (bpm) && bpm > 0.0)
        requestedTempo.store (bpm);
}

double CustomPlayHead::getRequestedOrPublishedTempo() const noexcept
{
    const double requested = requestedTempo.load();
    if (requested > 0.0)
        return requested;
    return getPublishedPosition().getBpm().orFallback (120.0);
}

void CustomPlayHead::applyRequests() noexcept
{
    // Reading and clearing in one step keeps a request that arrives meanwhile for the next block.
    // With 120 stored and 90 requested, position becomes 90 here, and other threads see it
    // published after publish().
    const double requested = requestedTempo.exchange (0.0);
    if (requested > 0.0)
        position.setBpm (requested);
}
