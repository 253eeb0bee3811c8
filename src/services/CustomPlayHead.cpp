#include "services/CustomPlayHead.h"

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
}

juce::Optional<juce::AudioPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    return position;
}
