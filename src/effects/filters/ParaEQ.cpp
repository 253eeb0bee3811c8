#include "effects/filters/ParaEQ.h"

#include "effects/filters/ParaEQ_UI.h"

#include "dsp/filterdesign/SvfCascade.h"

#include <cmath>

namespace
{
struct BandSetup
{
    int type;
    float frequency, width;
};

/** Low shelf, two band shelves, high shelf, spread over the audible range. */
const BandSetup setups[ParametricEQProcessor::numBands] = {
    { 6, 100.0f, 0.0f },
    { 8, 500.0f, 250.0f },
    { 8, 2000.0f, 1000.0f },
    { 7, 8000.0f, 0.0f },
};

void forceGainRange (MidiParam& p)
{
    const float lo = -ParametricEQProcessor::maxBandGainDb, hi = ParametricEQProcessor::maxBandGainDb;
    auto& props = p.getValueObject()->getActiveProps();
    props.fullRange = juce::NormalisableRange<float> (lo, hi);
    p.setRange (lo, hi);
    props.currentRange = props.fullRange;
    const float v = p.getValueObject()->getValue();
    if (v < lo || v > hi)
        p.getValueObject()->setValue (juce::jlimit (lo, hi, v));
}

void setShown (MidiParam& p, float valueInUnits)
{
    const auto& range = p.getValueRange();
    const float limited = juce::jlimit (range.start, range.end, valueInUnits);
    if (p.getCurrentValue() != limited)
        p.updateValue (p.convertTo0to1 (limited), true, 0.0);
}
} // namespace

ParametricEQProcessor::ParametricEQProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    if (enabledParam.getCurrentValue() != 1.0f)
        enabledParam.updateValue (1.0f, false, 0);
    analyser.setLoadDefaultPreset (false);
    analyser.runsOnlyWhileShown = true; // measured only while the editor's spectrum shows it

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[b];
        band.setLoadDefaultPreset (false);
        band.feedAnalyser = false;
        band.setDesign (Dsp::Designs::butterworth, setups[b].type, bandTransition);
    }

    createParameters();
    // The designs take the values just set at once (a new running design, no glide from the
    // design's defaults).
    for (auto& band : bands)
        band.setDesignParam (Dsp::idOrder, 2);
    initParams();
}

ParametricEQProcessor::~ParametricEQProcessor() = default;

void ParametricEQProcessor::createParameters()
{
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[b];
        auto* width = band.getControlParameter (DynFilterProcessor::resIndex);
        auto* freq = band.getControlParameter (DynFilterProcessor::freqIndex);
        auto* gain = band.getControlParameter (DynFilterProcessor::gainIndex);

        setShown (*freq, setups[b].frequency);
        freq->getValueObject()->getActiveProps().defaultValue = freq->convertTo0to1 (setups[b].frequency);
        // Four bands may boost one frequency together: each band's gain is limited to
        // +-15 dB, so that all four together stay within 60 dB.
        forceGainRange (*gain);
        setShown (*gain, 0.0f);
        gain->getValueObject()->getActiveProps().defaultValue = gain->convertTo0to1 (0.0f);
        if (setups[b].width > 0.0f)
        {
            setShown (*width, setups[b].width);
            width->getValueObject()->getActiveProps().defaultValue = width->convertTo0to1 (setups[b].width);
        }

        const juce::String number (b + 1);
        MidiParam* sources[] = { width, freq, gain };
        for (int k = 0; k < 3; ++k)
        {
            const int index = 3 * b + k;
            auto* p = new MidiParam ("p" + juce::String (index), *sources[k]);
            const auto name = sources[k]->getName (100);
            p->setName (name == "none" ? "p" + juce::String (index) : name + " " + number);
            p->addListener (this);
            params.add (p);
        }
    }
}

juce::Component* ParametricEQProcessor::createNativeUI()
{
    return new ParaEQControls (this);
}

void ParametricEQProcessor::reset()
{
    for (auto& band : bands)
        band.reset();
}

void ParametricEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    for (auto& band : bands)
        band.setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void ParametricEQProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    analyser.prepareToPlay (sampleRate, blockSize);
    for (auto& band : bands)
        band.prepareToPlay (sampleRate, blockSize);
}

void ParametricEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The bands' own processing in place, one after the other (their parameters are the EQ's,
    // whose MIDI and automation the EQ's own processing has already run); while no band
    // glides, all their sections run as one cascade instead.
    if (! runBandsTogether (buffer))
        for (auto& band : bands)
            band.processBlock_internal (buffer, midi);

    if (analyser.getSampleRate() != 0.0 && analyser.getPlayHead() != nullptr && buffer.getNumSamples() > 0)
        analyser.processBlock_internal (buffer, midi);
}

bool ParametricEQProcessor::runBandsTogether (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() != 2 || n == 0 || ! Dsp::SvfCascade::isAvailable())
        return false;

    Dsp::SvfSection sections[Dsp::SvfCascade::maxSections];
    Dsp::Filter* running[numBands] {};
    int count = 0;
    for (int b = 0; b < numBands; ++b)
    {
        running[b] = bands[b].takeRunningFilter();
        if (running[b] == nullptr)
            continue; // switched off: the band passes the signal
        const int k = running[b]->getSettledSections (sections + count, Dsp::SvfCascade::maxSections - count);
        if (k < 0)
            return false; // gliding (or not sections): every band runs on its own
        count += k;
    }

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    if (! Dsp::SvfCascade::runStereo (sections, count, left, right, n))
        return false;

    // A block that went bad is replaced by silence and every band starts again from a cleared
    // state, as each band does on its own.
    if (! DynFilterProcessor::allFinite (left, n) || ! DynFilterProcessor::allFinite (right, n))
    {
        buffer.clear();
        for (auto* filter : running)
            if (filter != nullptr)
                filter->reset();
    }
    return true;
}

void ParametricEQProcessor::parameterValueChanged (int index, float normalisedValue)
{
    markChangedFromAnyThread (index, normalisedValue);
    if (index >= 0 && index < 3 * numBands)
    {
        // The band's own parameter shares the value: it hands it to the band's running design.
        static constexpr int bandIndex[] = { DynFilterProcessor::resIndex, DynFilterProcessor::freqIndex, DynFilterProcessor::gainIndex };
        bands[index / 3].parameterValueChanged (bandIndex[index % 3], normalisedValue);
    }
    changeMessageFromAnyThread();
}

void ParametricEQProcessor::loadScene (juce::ValueTree)
{
    // The parameters were restored (their values are the bands'): every band takes them now.
    for (int i = 0; i < 3 * numBands; ++i)
        parameterValueChanged (i, params[i]->getValue());
    sendChangeMessage();
}

double ParametricEQProcessor::getMagnitudeAt (double hz) const
{
    double m = 1.0;
    for (const auto& band : bands)
        if (band.enabledParam.getCurrentValue() != 0.0f)
            m *= std::abs (band.getResponseAt (hz));
    return m;
}
