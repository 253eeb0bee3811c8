#include "dsp/WaveGenProcessor.h"

#include "dsp/WaveGenProcessorUI.h"
#include "params/AudioThreadHandover.h"

#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float pi = 3.14159265f;

float wrapAngle (float x)
{
    if (x >= 0.0f && x < twoPi)
        return x; // what fmod gives, without its cost on every sample
    x = std::fmod (x, twoPi);
    return x < 0.0f ? x + twoPi : x;
}

/** dB to a gain: 0 at -100 dB or below. */
float panGainFromDb (float db)
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}
} // namespace

WaveGenProcessor::WaveGenProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    if (enabledParam.getCurrentValue() != 1.0f)
        enabledParam.updateValue (1.0f, false, 0);
    wasPlaying = false;

    outputBuffer.setSize (2, 1024);
    outputBuffer.clear();
    blepMode = 0;
    waveGenerator.minBlep.buildBlep();

    createParameters();

    waveGenerator.setWaveType (0);
    waveGenerator.minBlep.clear();
    initParams();
    lastBpm = 0.0;
    lastAmpGain = 0.0;

    // The generator starts as the parameters stand: only later moves are applied. What it
    // starts with is the first scene, already taken.
    appliedValues = currentValues();
    publishedScene = new HandedScene { waveGenerator.getScene(), appliedValues };
}

WaveGenProcessor::~WaveGenProcessor()
{
    // No block runs any more.
    delete publishedScene.exchange (nullptr);
}

MidiParam* WaveGenProcessor::addParameter (const char* id, float lo, float hi, float skew, float value,
                                           float normalisedDefault, bool wholeNumbers)
{
    auto* p = new MidiParam (id, juce::NormalisableRange<float> (lo, hi, 0.0f, skew));
    p->setRange (lo, hi);
    auto* vo = p->getValueObject();
    vo->isInteger = wholeNumbers;
    vo->unQProps.defaultValue = normalisedDefault;
    value = juce::jlimit (lo, hi, value);
    if (p->getCurrentValue() != value)
        p->updateValue (p->convertTo0to1 (value), true, 0);
    params.add (p);
    p->addListener (this);
    return p;
}

void WaveGenProcessor::createParameters()
{
    auto* freq = addParameter ("Freq", 0.1f, 10.0f, 0.5f, 1.0f, 0.5f, false);
    freq->setUnits ("Hz");
    freq->setQProps (QuantizeType::Beat, juce::NormalisableRange<float> (1.0f / 64.0f, 2.0f, 0.0f, 0.4915240f), 0);

    addParameter ("Amp", 0.0f, 100.0f, 1.0f, 100.0f, 1.0f, false)->setUnits ("%");

    auto* warp = addParameter ("Warp", -100.0f, 100.0f, 1.0f, 0.0f, 0.5f, false);
    warp->setUnits ("%");
    warp->setName ("Skew");

    addParameter ("Phase", -180.0f, 180.0f, 1.0f, 0.0f, 0.5f, true)->setUnits (juce::CharPointer_UTF8 ("\xc2\xb0"));
    addParameter ("Tone", 0.0f, 24.0f, 1.0f, 0.0f, 0.0f, true);
    // No value is set: the range limits the initial 0 to 4.
    auto* depth = addParameter ("Tone Depth", 4.0f, 128.0f, 0.5f, 0.0f, 0.5f, true);
    juce::ignoreUnused (depth);
    addParameter ("Pitch Offset", -24.0f, 24.0f, 1.0f, 0.0f, 0.5f, true)->setUnits ("semis");
}

void WaveGenProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr && newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
}

juce::Component* WaveGenProcessor::createNativeUI()
{
    return new LFOUI (this);
}

juce::AudioProcessorEditor* WaveGenProcessor::createEditor()
{
    // The LFO's editor stands alone, outside the common editor frame.
    return new LFOUI (this);
}

void WaveGenProcessor::prepareToPlay_internal (double sampleRate, int samplesPerBlock)
{
    if (outputBuffer.getNumSamples() != samplesPerBlock || outputBuffer.getNumChannels() != 2)
        outputBuffer.setSize (2, samplesPerBlock, true, false, true);
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);

    waveGenerator.outputBuffer.ensureStorageAllocated (juce::jmax (samplesPerBlock, 1024));
    waveGenerator.setSampleRate (sampleRate);
    // Preparation never overlaps a block: what waits is taken here too, after the ramps were
    // set up for the rate (which snaps them to their targets: a phase moved before would
    // otherwise never move the phase).
    takeSettings();
    waveGenerator.minBlep.buildBlep();
    highPassCorner = 0.0;
}

void WaveGenProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    // processInternal writes the whole block: nothing needs keeping, so no reallocation
    // within the prepared length.
    if (outputBuffer.getNumSamples() < n)
        outputBuffer.setSize (2, n, false, false, true);
    processInternal (n);
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        buffer.copyFrom (c, 0, outputBuffer, c, 0, n);
}

double WaveGenProcessor::getRateInHz()
{
    auto* rate = getControlParameter (0);
    if (rate == nullptr)
        return std::nan ("");

    const auto& pos = getTransport().position;
    double bpm = pos.getBpm().hasValue() ? *pos.getBpm() : 120.0;
    if (bpm == 0.0)
        bpm = 120.0;
    double beatsPerMeasure = 4.0;
    if (auto sig = pos.getTimeSignature(); sig.hasValue() && sig->numerator != 0)
        beatsPerMeasure = sig->numerator;

    const double v = rate->getCurrentValue();
    const juce::String units = rate->getLabel();
    if (units == "meas")
        return v < 1.0 / 256.0 ? 1.0 / 256.0 : (bpm / (60.0 * beatsPerMeasure)) / v;
    if (units == "Hz")
        return v;
    if (units == "sec")
        return 1.0 / v;
    if (units == "ms")
        return 1000.0 / v;
    if (units == "semis")
    {
        const auto range = rate->getValueObject()->getCurrentRange();
        const int note = (range.start <= 0.0f && range.end <= 24.0f) ? (int) (v + 60.0) : (int) v;
        return 440.0 * std::pow (2.0, (note - 69) / 12.0);
    }

    // Units this rate cannot be read in (a state load lets only known ones in) count as half a
    // measure; nothing is written here, since this runs on the audio thread.
    return 2.0 * bpm / (60.0 * beatsPerMeasure);
}

void WaveGenProcessor::calculateAngleDelta()
{
    const double sr = getSampleRate();
    if (sr == 0.0 || getPlayHead() == nullptr)
        return;

    double f = getRateInHz();
    if (std::isnan (f))
        return;
    f = juce::jlimit (0.001, 20000.0, f);
    const float base = (float) f * twoPi / (float) sr;
    waveGenerator.setAngleDelta (base);
}

void WaveGenProcessor::syncToPlayCurrentPosition (juce::AudioPlayHead::PositionInfo position)
{
    auto* rate = getControlParameter (0);
    if (! position.getIsPlaying() || rate == nullptr || rate->getLabel() != "meas")
        return;

    double q = 0.0;
    const bool tempoZero = position.getBpm().hasValue() && *position.getBpm() == 0.0;
    if (! tempoZero)
    {
        double b = 2.0;
        if (auto sig = position.getTimeSignature(); sig.hasValue())
            b = juce::jlimit (2.0, 20.0, sig->numerator < 3 ? 2.0 : (double) sig->numerator);
        const double ppq = position.getPpqPosition().hasValue() ? *position.getPpqPosition() : 0.0;
        q = juce::jlimit (0.0, 1.0, std::fmod (ppq, b) / b);
        if (q == 1.0)
            q = 0.0;
    }

    double bpm = position.getBpm().hasValue() ? *position.getBpm() : 120.0;
    if (bpm <= 0.0)
        return; // a tempo of 0 has no measure length: the phase stays where it is
    const double numerator = position.getTimeSignature().hasValue() ? position.getTimeSignature()->numerator : 0;
    const double samplesPerMeasure = numerator * 60.0 * getSampleRate() / bpm;

    const double target = std::fmod (q * samplesPerMeasure * waveGenerator.angleDelta + waveGenerator.phaseOffset.getTargetValue(), (double) twoPi);
    double difference = target - std::fmod ((double) waveGenerator.angle, (double) twoPi);
    if (difference < 0.0)
        difference += twoPi;

    if (waveGenerator.masterAngleDelta <= 0.0f || ! std::isfinite (difference))
        return;
    const double steps = juce::jmin (difference / waveGenerator.masterAngleDelta, 15000.0);
    waveGenerator.moveAngleForward ((int) steps);
}

void WaveGenProcessor::parameterValueChanged (int, float)
{
    // Any thread (hosts automate on their audio thread): the audio thread reads the new value
    // at the start of its next block (takeSettings); nothing here touches the generator.
    changeMessageFromAnyThread();
}

WaveGenProcessor::Values WaveGenProcessor::currentValues()
{
    Values values {};
    for (int index = 0; index < numSettings; ++index)
        if (auto* p = getControlParameter (index))
            values[(size_t) index] = p->getCurrentValue();
    return values;
}

WaveGenerator::Scene WaveGenProcessor::resolve (const HandedScene& base, const Values& values)
{
    auto s = base.scene;
    const auto moved = [&] (int index) { return values[(size_t) index] != base.values[(size_t) index]; };
    if (moved (2))
        s.skew = values[2] / 100.0f;
    if (moved (3))
        s.phaseTarget = values[3] / 180.0f * pi;
    if (moved (5))
        s.blepOvertoneDepth = values[5];
    if (moved (6))
    {
        // The tone keeps its interval above the master.
        const float m = s.masterPitchOffset;
        s.masterPitchOffset = std::pow (2.0f, values[6] / 12.0f);
        s.toneMultiplier = std::pow (2.0f, (12.0f * std::log2 (s.toneMultiplier) - 12.0f * std::log2 (m) + values[6]) / 12.0f);
    }
    if (moved (4))
    {
        s.hardSync = true;
        s.toneMultiplier = std::pow (2.0f, (12.0f * std::log2 (s.masterPitchOffset) + values[4]) / 12.0f);
    }
    return s;
}

void WaveGenProcessor::takeSettings()
{
    auto& g = waveGenerator;

    // The generation first: a new one means its scene is published already.
    const auto generation = sceneGeneration.load();
    const auto* base = publishedScene.load();
    if (generation != takenSceneGeneration)
    {
        takenSceneGeneration = generation;
        g.applyScene (base->scene);
        appliedValues = base->values;
        calculateAngleDelta();
    }

    // The rate needs the play head's tempo: until there is one, moves wait.
    if (getPlayHead() == nullptr)
        return;
    const auto values = currentValues();
    if (values == appliedValues)
        return;

    const auto target = resolve (*base, values);
    for (int index = 0; index < numSettings; ++index)
    {
        if (values[(size_t) index] == appliedValues[(size_t) index])
            continue;
        appliedValues[(size_t) index] = values[(size_t) index];
        switch (index)
        {
            case 2:
                g.skew = target.skew;
                break;
            case 3:
                if (! juce::approximatelyEqual (target.phaseTarget, g.phaseOffset.getTargetValue()))
                    g.setPhaseOffset (target.phaseTarget);
                break;
            case 4:
            case 6:
                g.hardSync = target.hardSync;
                g.masterPitchOffset = target.masterPitchOffset;
                g.toneMultiplier = target.toneMultiplier;
                calculateAngleDelta();
                break;
            case 5:
                g.blepOvertoneDepth = target.blepOvertoneDepth;
                break;
            case 0:
                calculateAngleDelta();
                break;
            default:
                break; // the amount is read at every block
        }
    }
}

float WaveGenProcessor::angleAfterWarp (float x) const
{
    const float s = waveGenerator.skew;
    return wrapAngle (s != 0.0f ? x + s * x * std::cos (x) : x);
}

void WaveGenProcessor::runHighPass (int numSamples)
{
    auto& g = waveGenerator;
    const double fm = g.masterAngleDelta * g.rateRamp.getCurrentValue() / twoPi * g.sampleRate;
    if (fm < 20.0)
        return;

    const double corner = Dsp::limitFrequency (g.sampleRate, fm / 2.0);
    if (corner != highPassCorner)
    {
        Dsp::Params p;
        p[0] = g.sampleRate;
        p[1] = corner;
        p[2] = 1.0 / std::sqrt (2.0);
        highPass.doSetParams (p);
        highPassCorner = corner;
    }
    float* channels[] = { g.outputBuffer.getRawDataPointer() };
    highPass.process (numSamples, channels);
}

void WaveGenProcessor::processInternal (int n)
{
    auto& g = waveGenerator;

    takeSettings();

    calculateAngleDelta();

    const auto position = getTransport().position;
    const auto bpm = position.getBpm();
    if (! bpm.hasValue() || *bpm != lastBpm)
    {
        calculateAngleDelta();
        lastBpm = bpm.hasValue() ? *bpm : 120.0;
    }

    const bool playing = position.getIsPlaying();
    if (playing != wasPlaying && playing)
        syncToPlayCurrentPosition (position);
    wasPlaying = playing;

    // The block is cleared below: nothing is kept, so a length within the prepared one never
    // reallocates (keeping the content would, whenever the length grows again).
    if (outputBuffer.getNumSamples() != n || outputBuffer.getNumChannels() != 2)
        outputBuffer.setSize (2, n, false, false, true);
    if (! outputBuffer.hasBeenCleared())
        outputBuffer.clear();

    const bool silent = g.effectiveAngleDelta > pi || g.angleDelta == 0.0f
                     || (g.volume == 0.0f && lastGainLeft == 0.0f && lastGainRight == 0.0f);
    if (! silent && n > 0)
    {
        if (blepMode == 0)
            g.minBlep.bandwidth = juce::jlimit (0.001f, 1.0f, g.effectiveAngleDelta * g.blepOvertoneDepth / pi);

        // Only ever grown: a juce::Array gives storage back when it shrinks, and the next longer
        // block would then allocate on the audio thread.
        if (g.outputBuffer.size() < n)
            g.outputBuffer.resize (n);
        float* samples = g.outputBuffer.getRawDataPointer();

        for (int j = 0; j < n; ++j)
        {
            const float b0 = g.phaseOffset.getCurrentValue();
            const float b = g.phaseOffset.getNextValue();
            const float db = b - b0;
            const float r = g.rateRamp.getNextValue();

            const float e = r * g.angleDelta;
            g.effectiveAngleDelta = e;
            bool synced = false;

            if (g.hardSync && g.masterAngleDelta != g.angleDelta)
            {
                const float em = r * g.masterAngleDelta;
                g.masterAngle = std::fmod (g.masterAngle + em + db + twoPi, twoPi);
                if (em > g.masterAngle && em > 0.0f)
                {
                    const float t = g.masterAngle / em;
                    const float pw = std::fmod (g.angle + e * (1.0f - t), twoPi);
                    if (blepMode != 2)
                        g.minBlep.addBlep ({ t - (float) j, 0.0f,
                                             g.getValueAt (angleAfterWarp (pw)) - g.getValueAt (angleAfterWarp (0.0f)), 0.0f });
                    g.angle = twoPi - (1.0f - t) * e;
                    synced = true;
                }
            }

            // One step moves the phase by far less than a cycle: a single subtraction wraps it
            // (exactly, as fmod would), fmod is left for anything else.
            const float next = e + g.angle + db;
            if (next >= 0.0f && next < twoPi)
                g.angle = next;
            else if (next >= twoPi && next < 2.0f * twoPi)
                g.angle = next - twoPi;
            else
                g.angle = std::fmod (next, twoPi);
            if (g.angle < 0.0f)
                g.angle += twoPi;
            g.warpedAngle = angleAfterWarp (g.angle);
            const float out = g.warpedAngle;

            if (! synced && blepMode != 2 && g.waveType != 0)
            {
                float d = out - lastAngle;
                if (d < 0.0f)
                    d += twoPi;

                switch (g.waveType)
                {
                    case 1:
                    case 2:
                    {
                        const float y = std::fmod (out, pi);
                        if (out > d && y < d && d > 0.0f)
                            g.minBlep.addBlep ({ y / d - (float) j, 0.0f, g.waveType == 1 ? -2.0f : 2.0f, 0.0f });
                        break;
                    }
                    case 4:
                    {
                        const float y = std::fmod (out, pi);
                        if (y < d && d > 0.0f)
                            g.minBlep.addBlep ({ y / d - (float) j, 0.0f, out < d ? -2.0f : 2.0f, 0.0f });
                        break;
                    }
                    case 3:
                    {
                        if (db == 0.0f && d > 0.0f)
                        {
                            const float a1 = std::fmod (out + pi / 2.0f, twoPi);
                            const float a2 = std::fmod (out + 3.0f * pi / 2.0f, twoPi);
                            if (d > a1 || d > a2)
                            {
                                const float corner = d > a2 ? pi / 2.0f : 3.0f * pi / 2.0f;
                                const float x = d > a2 ? a2 : a1;
                                const float wm = g.getValueAt (angleAfterWarp (corner - 1e-4f));
                                const float wc = g.getValueAt (angleAfterWarp (corner));
                                const float wp = g.getValueAt (angleAfterWarp (corner + 1e-4f));
                                const float change = ((wp - wc) - (wc - wm)) * 5000.0f * 64.7f
                                                   / juce::jmax (0.001f, g.minBlep.bandwidth) * g.effectiveAngleDelta;
                                g.minBlep.addBlep ({ x / d - (float) (j + 1), 0.0f, 0.0f, change });
                            }
                        }
                        break;
                    }
                    default:
                        break;
                }
            }

            samples[j] = g.waveType == WaveGenerator::sine ? WaveGenerator::sineAt (out) : g.getValueAt (out);
            lastAngle = out;
            g.lastDelta = samples[j] - g.lastValue;
            g.lastValue = samples[j];
        }

        if (blepMode == 0)
        {
            g.minBlep.processBlock (samples, n);
            runHighPass (n);
        }

        // One value in twenty for the waveform display.
        const int c = g.graphCounter;
        if (n - c >= WaveGenerator::graphInterval)
        {
            // Gathered a few dozen at a time, so that the queue is touched once per batch.
            constexpr int batch = 64;
            float values[batch];
            int count = 0;
            for (int k = 0; k < (n - c) / WaveGenerator::graphInterval; ++k)
            {
                const int index = (c % WaveGenerator::graphInterval) + WaveGenerator::graphInterval * k;
                const float v = index < n ? samples[index] : 0.0f;
                if (std::abs (v) < 10.0f)
                    values[count++] = v;
                if (count == batch)
                {
                    g.graphQueue.push (values, count);
                    count = 0;
                }
            }
            if (count > 0)
                g.graphQueue.push (values, count);
        }
        g.graphCounter = (c + n) % WaveGenerator::graphInterval;

        // Pan and volume.
        // Limited here, not stored back: the scene keeps the pan it was given.
        const float p = juce::jlimit (0.01f, 0.99f, g.pan);
        float right = panGainFromDb (3.0f - 3.0f / p) * g.volume;
        const float left = panGainFromDb (3.0f - 3.0f / (1.0f - p)) * g.volume;
        const float sign = g.stereo ? -1.0f : 1.0f;
        right *= sign;

        const auto addWithGain = [&] (int channel, float oldGain, float newGain) {
            if (juce::approximatelyEqual (oldGain, newGain))
                outputBuffer.addFrom (channel, 0, samples, n, newGain);
            else
                outputBuffer.addFromWithRamp (channel, 0, samples, n, oldGain, newGain);
        };
        addWithGain (1, lastGainRight * sign, right);
        addWithGain (0, lastGainLeft, left);
        lastGainRight = std::abs (right);
        lastGainLeft = left;
    }

    // Amount.
    float gain = 0.0f;
    if (auto* amp = getControlParameter (1))
    {
        if (amp->getLabel() == "dB")
        {
            const float v = amp->getCurrentValue();
            gain = v > -100.0f ? std::pow (10.0f, v / 20.0f) : 0.0f;
        }
        else
        {
            gain = amp->getValue();
        }
    }
    gain = juce::jlimit (0.0f, 1.0f, gain);
    for (int ch = 0; ch < outputBuffer.getNumChannels(); ++ch)
        outputBuffer.applyGainRamp (ch, 0, n, (float) lastAmpGain, gain);
    lastAmpGain = gain;
}

WaveGenerator::Scene WaveGenProcessor::getScene()
{
    auto scene = resolve (*publishedScene.load(), currentValues());
    scene.waveType = waveGenerator.waveType.load();
    scene.stereo = waveGenerator.stereo.load();
    return scene;
}

void WaveGenProcessor::handOverScene (const WaveGenerator::Scene& scene)
{
    // The wave type and the stereo switch are atomics that editors and embedders set too: they
    // are set here at once (the wave type's pending corrections go here, where their lock may
    // be taken), and again by the audio thread when it takes the scene.
    waveGenerator.setWaveType (scene.waveType);
    waveGenerator.stereo = scene.stereo;
    auto* fresh = new HandedScene { scene, currentValues() };
    if (auto* old = publishedScene.exchange (fresh))
        handover::retire ([old] { delete old; });
    ++sceneGeneration;
}

void WaveGenProcessor::loadScene (juce::ValueTree tree)
{
    // A load-save or message thread while blocks may run. Settings missing from the scene keep
    // those the generator has.
    auto child = tree.getOrCreateChildWithName ("WaveGenProcessor", nullptr);
    handOverScene (WaveGenerator::Scene::read (child, getScene()));
    sendChangeMessage();
}

void WaveGenProcessor::saveScene (juce::ValueTree tree)
{
    // The settings as the generator has them, or will have them once the audio thread has taken
    // what waits; nothing of the running generator is read but its atomics.
    getScene().write (tree.getOrCreateChildWithName ("WaveGenProcessor", nullptr));
}
