#include "params/ParameterAutomator.h"

#include "params/MidiParam.h"

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// The value of a scene property when it is a finite number, else the fallback.
double finiteOr (const juce::var& v, double fallback)
{
    if (v.isVoid())
        return fallback;
    const double d = (double) v;
    return std::isfinite (d) ? d : fallback;
}

void setRange (ParameterValueObject& o, float start, float end)
{
    o.setQProps (QuantizeType::UnQ, juce::NormalisableRange<float> (start, end), 0);
}

// v limited to the full range of the control's active block.
float limitedToFullRange (const ParameterValueObject& o, double v)
{
    const auto& full = o.getFullRange();
    return (float) juce::jlimit ((double) juce::jmin (full.start, full.end), (double) juce::jmax (full.start, full.end), v);
}

// The beat rules the rate control can hold (the two whole-number marks are not rules).
bool isRateRule (double q)
{
    return q >= BeatQuantizations::none && q <= BeatQuantizations::fivePlusOne && q == std::floor (q)
        && (int) q != BeatQuantizations::allInts && (int) q != BeatQuantizations::allIntsToo;
}
} // namespace

//==============================================================================

const AutomationTransport* ParameterAutomator::Source::operator->() const noexcept
{
    if (link.param != nullptr)
        if (auto* own = link.param->getAutomationTransport())
            return own;
    return &processWide.getObject();
}

//==============================================================================
ParameterAutomator::ParameterAutomator (MidiParam* p)
    : depth (new ParameterValueObject()),
      rate (new ParameterValueObject()),
      skew (new ParameterValueObject()),
      phase (new ParameterValueObject())
{
    param = p;

    depth->setValue (defaultDepth);
    setRange (*depth, 0.0f, 100.0f);
    depth->setUnits ("%");

    rate->add_PVO_Listener (this);
    rate->setValue (defaultRate);
    rate->setUnits ("Hz");
    setRange (*rate, 0.1f, 10.0f);
    rate->setQProps (QuantizeType::Beat, juce::NormalisableRange<float> (1.0f / 64.0f, 4.0f, 0.0f, 0.32893f), 1);
    rate->setBeatQuant (defaultRateRule);

    skew->add_PVO_Listener (this);
    skew->setValue (0.0f);
    setRange (*skew, -100.0f, 100.0f);
    skew->setUnits ("%");

    phase->add_PVO_Listener (this);
    phase->setValue (0.0f);
    setRange (*phase, -180.0f, 180.0f);
    phase->setUnits (juce::CharPointer_UTF8 ("\xc2\xb0"));

    baseValue = 0.0f;
    if (param != nullptr && param->valueObject != nullptr)
        baseValue = juce::jlimit (0.0f, 1.0f, param->valueObject->getFullRange().convertTo0to1 (param->valueObject->getValue()));

    generator.setWaveType (WaveGenerator::sine);
    enabled = false;

    // Built before it is attached: the audio thread does not run it yet.
    const double sharedRate = transport->getSampleRate();
    prepare (sharedRate > 0.0 ? sharedRate : 44100.0);
}

void ParameterAutomator::prepare (double sampleRate)
{
    if ((double) generator.sampleRate != sampleRate)
        generator.setSampleRate (sampleRate);
    if (enabled.load())
        updateRate();
}

ParameterAutomator::~ParameterAutomator()
{
    rate->remove_PVO_Listener (this);
    skew->remove_PVO_Listener (this);
    phase->remove_PVO_Listener (this);
    masterReference.clear();
    depth = nullptr;
    rate = nullptr;
    skew = nullptr;
    phase = nullptr;
}

void ParameterAutomator::setAutomating (bool on)
{
    if (enabled.load() == on)
        return;

    // The rate is set before the audio thread may step the generator.
    if (on && transport->getSampleRate() != 0.0)
        updateRate();
    enabled = on;

    sendChangeMessage();
}

void ParameterAutomator::PVO_Changed (ParameterValueObject& o)
{
    // The controls change on the message thread while the audio thread steps the generator:
    // a running automator takes them at the start of its next block. One that is not running
    // takes them at once.
    juce::uint32 changed = 0;
    if (&o == rate.get())
        changed = rateChanged;
    else if (&o == skew.get())
        changed = skewChanged;
    else if (&o == phase.get())
        changed = phaseChanged;

    if (changed == 0)
        return;
    if (isAutomating())
        pendingControls.fetch_or (changed);
    else
        applyControls (changed);
}

void ParameterAutomator::applyControls (juce::uint32 changed)
{
    if ((changed & rateChanged) != 0 && transport->getSampleRate() != 0.0)
        updateRate();
    if ((changed & skewChanged) != 0)
        generator.skew = juce::jlimit (-1.0f, 1.0f, skew->getValue() / 100.0f);
    // Only the ramp's target moves: the generator was prepared for its rate (prepare), and its
    // display queue is never resized while the audio thread pushes into it.
    if ((changed & phaseChanged) != 0)
        generator.setPhaseOffset (phase->getValue() * juce::MathConstants<float>::pi / 180.0f);
}

void ParameterAutomator::updateRate()
{
    const double sr = transport->getSampleRate();
    if (! (sr > 0.0) || ! std::isfinite (sr))
        return;

    const double bpm = AutomationTransport::usableTempo (transport->getTempo());
    const int numerator = transport->getBeatsPerBar();
    const double beatsPerBar = numerator > 0 ? (double) numerator : 4.0;

    const double measures = (double) rate->getValue();
    const double cyclesPerSecond = measures >= shortestRate ? bpm / (60.0 * beatsPerBar) / measures
                                                            : shortestRate;

    generator.setAngleDelta ((float) (twoPi * cyclesPerSecond / sr));
}

void ParameterAutomator::runAutomationBlock (int numSamples)
{
    runAutomationBlock (numSamples, transport->getTempo());
}

float ParameterAutomator::computeTarget (float w) const noexcept
{
    float v = juce::jlimit (0.0f, 1.0f, baseValue.load() + (depth->getValue() / 100.0f) * (w * 0.5f));

    if (param == nullptr || param->valueObject == nullptr)
        return v;

    const float k = param->valueObject->getFullRange().skew;
    if (k != 1.0f && v != 0.0f)
        v = juce::jlimit (0.0f, 1.0f, std::pow (v, 1.0f / k));
    return v;
}

void ParameterAutomator::runAutomationBlock (int numSamples, double playHeadTempo)
{
    if (const auto changed = pendingControls.exchange (0); changed != 0)
        applyControls (changed);

    const double t = AutomationTransport::usableTempo (playHeadTempo);
    if (t != lastBpm.load())
    {
        if (transport->getSampleRate() != 0.0)
            updateRate();
        lastBpm = t;
    }

    generator.moveAngleForward (numSamples);
    const float a = WaveGenerator::warpAngle (generator.angle, generator.skew);
    const float w = generator.getValueAt (a);

    if (param == nullptr || param->valueObject == nullptr)
        return;

    auto& valueObject = *param->valueObject;
    const float v = computeTarget (w);

    const auto& current = valueObject.getCurrentRange();
    const float s = current.start, e = current.end;
    const float q = valueObject.quantizeValue (s + (e - s) * v);
    const float y = q < s ? s : juce::jmin (q, e);

    if (y != valueObject.getValue())
        valueObject.setValue (y);

    param->sendChangeMessageFromAnyThread();
}

void ParameterAutomator::saveScene (juce::ValueTree node) const
{
    generator.saveScene (node);
    node.setProperty ("baseValue", (double) baseValue.load(), nullptr);
    node.setProperty ("enabled", enabled.load(), nullptr);
    node.setProperty ("phase", (double) phase->getValue(), nullptr);
    node.setProperty ("skew", (double) skew->getValue(), nullptr);
    node.setProperty ("depth", (double) depth->getValue(), nullptr);
    // The rate is measures per cycle in either of its blocks, but each block has its own range:
    // the rule that selects the block goes with the value.
    node.setProperty ("rate", (double) rate->getValue(), nullptr);
    node.setProperty ("rateQIndex", (int) rate->beatQuant, nullptr);
}

void ParameterAutomator::loadScene (juce::ValueTree node)
{
    // Presets come from other users: out-of-range numbers are limited, others replaced.
    baseValue = (float) juce::jlimit (0.0, 1.0, finiteOr (node["baseValue"], 0.5));
    phase->setValue ((float) juce::jlimit (-180.0, 180.0, finiteOr (node["phase"], 0.0)));
    skew->setValue ((float) juce::jlimit (-100.0, 100.0, finiteOr (node["skew"], 0.0)));
    depth->setValue (limitedToFullRange (*depth, finiteOr (node["depth"], defaultDepth)));

    // The rule first: it selects the block whose range the rate is limited to.
    const double rule = finiteOr (node["rateQIndex"], (double) defaultRateRule);
    const auto beat = isRateRule (rule) ? (BeatQuantizations::Beat) (int) rule : defaultRateRule;
    if (beat != rate->beatQuant)
        rate->setBeatQuant (beat);
    rate->setValue (limitedToFullRange (*rate, finiteOr (node["rate"], defaultRate)));

    generator.loadScene (node);
    setAutomating ((bool) node.getProperty ("enabled", false));

    if (transport->getSampleRate() != 0.0)
        updateRate();
    generator.skew = juce::jlimit (-1.0f, 1.0f, skew->getValue() / 100.0f);
    sendChangeMessage();
}
