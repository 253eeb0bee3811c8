/*
 * Sets up a rate parameter's free and beat ranges, and turns a transport position into a bar
 * length in samples that stays usable when the tempo is not.
 */
#include "effects/modulation/ModulationParams.h"

#include <cmath>

namespace modulation
{
void setRateBlocks (MidiParam& p, float lo, float hi, float normalisedValue, float beatLo, float beatHi,
                    float beatSkew, BeatQuantizations::Beat rule)
{
    auto* vo = p.getValueObject();
    // The free range and the value are written while the unquantised block is selected; selecting
    // the beat block earlier would send them there.
    vo->setQProps (QuantizeType::UnQ, juce::NormalisableRange<float> (lo, hi), 0);
    p.setRange (lo, hi);
    p.updateValue (normalisedValue, true, 0.0);
    vo->setQProps (QuantizeType::Beat, juce::NormalisableRange<float> (beatLo, beatHi, 0.0f, beatSkew), 0);
    vo->setBeatQuant (rule);
}

int barLength (const juce::AudioPlayHead::PositionInfo& position, double sr, int previous) noexcept
{
    const auto signature = position.getTimeSignature();
    if (sr == 0.0 || ! signature.hasValue())
        return 44100;

    double beatSeconds = 0.5;
    if (const auto bpm = position.getBpm(); bpm.hasValue())
    {
        if (! std::isfinite (*bpm) || *bpm <= 0.0)
            return previous;
        beatSeconds = 60.0 / *bpm;
    }
    // The denominator plays no part: 6/8 at 120 bpm and 48000 Hz gives 48000 x 6 x 0.5 = 144000.
    const int numerator = signature->numerator < 3 ? 2 : juce::jmin (20, signature->numerator);
    const double samples = sr * numerator * beatSeconds;
    if (! std::isfinite (samples) || samples < 1.0)
        return previous;
    // The cap keeps the conversion to int defined at extremely slow tempos.
    return (int) juce::jmin (samples, (double) std::numeric_limits<int>::max() / 4);
}
} // namespace modulation
