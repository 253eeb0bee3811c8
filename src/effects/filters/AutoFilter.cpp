/*
 * Designs filters on the calling thread and runs a separate clone of them on the audio thread,
 * sweeping its cutoff once per block. A block first takes over a newly published filter, then a
 * pending reset, then pending Freq and Res values; after that the LFO sets the cutoff, the filter
 * runs and the analyser measures the result. lastCutoff links the two sides: the audio thread
 * stores what it applied, and getResponseAt draws with it. Until a sample rate and a filter are
 * there, blocks pass unchanged.
 */
#include "effects/filters/AutoFilter.h"

#include "effects/filters/AutoFilterUI.h"

#include "params/AudioThreadHandover.h"
#include "services/globals.h"

#include <cmath>

AutoFilterProcessor::AutoFilterProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    if (enabledParam.getCurrentValue() != 1.0f)
        enabledParam.updateValue (1.0f, false, 0);

    // Must come before createFilter, which reads Freq and Res through their indices.
    createParameters();

    lfo.waveGenerator.setWaveType (0);
    lfo.waveGenerator.minBlep.clear();
    // The block skips the whole cutoff calculation while the LFO's own switch is 0, so it is
    // turned on here.
    if (lfo.enabledParam.getCurrentValue() != 1.0f)
        lfo.enabledParam.updateValue (1.0f, false, 0);
    lfo.setLoadDefaultPreset (false);
    analyser.setLoadDefaultPreset (false);
    externalMod = 0.0f;

    createFilter (1);
    initParams();
}

AutoFilterProcessor::~AutoFilterProcessor()
{
    // No block runs any more: the filter published last goes with the effect, earlier ones
    // are released by the hand-over.
    delete publishedFilter.exchange (nullptr);
}

void AutoFilterProcessor::createParameters()
{
    // The order of these calls gives each parameter its index, and the code below uses the indices
    // as plain numbers (2 Freq, 3 Res, 5 LFO amount). A parameter inserted in between would shift
    // them all.
    const auto add = [this] (MidiParam* p) {
        params.add (p);
        p->addListener (this);
        return p;
    };

    add (new MidiParam (enabledParam));
    add (new MidiParam (mixParam));

    auto* freq = add (new MidiParam ("Freq", AudioSpectrumMel));
    freq->setUnits ("Hz");
    freq->getValueObject()->unQProps.defaultValue = 0.5f;
    // The starting value is 8000.1 Hz, converted to the 0..1 scale, and differs from the default
    // of 0.5 set above.
    const float freqDefault = freq->convertTo0to1 (8000.1f);
    if (freq->getValue() != freqDefault)
        freq->updateValue (freqDefault, true, 0);

    auto* res = add (new MidiParam ("Res", juce::NormalisableRange<float> (0.1f, 2.0f)));
    res->setRange (0.1f, 2.0f);
    res->getValueObject()->unQProps.defaultValue = 0.5f;
    const float resDefault = res->convertTo0to1 (1.0f);
    if (res->getValue() != resDefault)
        res->updateValue (resDefault, true, 0);

    const struct
    {
        const char* id;
        const char* shown;
        int lfoIndex;
    } links[] = {
        { "LFO Freq", "LFO Freq", 0 },
        { "LFO Amp", "LFO %", 1 },
        { "LFO Warp", "Warp", 2 },
        { "LFO Phase", "Phase", 3 },
    };
    for (const auto& l : links)
    {
        auto* p = add (new MidiParam (l.id, *lfo.getControlParameter (l.lfoIndex)));
        p->setName (l.shown);
    }
    getControlParameter (6)->getValueObject()->unQProps.defaultValue = 0.5f;
    getControlParameter (7)->getValueObject()->unQProps.defaultValue = 0.5f;
}

juce::Component* AutoFilterProcessor::createNativeUI()
{
    return new AutoFilterUI (this);
}

//==============================================================================
void AutoFilterProcessor::postFilter (Dsp::Filter* newFilter)
{
    // Published in one atomic store; the filter it replaces is deleted on the message thread
    // once no block that could have taken it is still running.
    newFilter->reset();
    // Requests still waiting were meant for the filter being replaced, and the new one was
    // designed from the current parameters. Clearing them before the exchange keeps any request
    // that arrives after it.
    requests.store (0);
    if (auto* old = publishedFilter.exchange (newFilter))
        handover::retire ([old] { delete old; });
}

void AutoFilterProcessor::requestParam (int index, double value, int forType)
{
    // The value is stored before its bit is set, so a block that sees the bit also sees the value.
    // Several changes between two blocks collapse into the last one.
    if (index == 1)
    {
        requestedFreq.store (value);
        requests.fetch_or (freqRequest);
    }
    else if (index == 2)
    {
        requestedParam2.store (value);
        requestedParam2Type.store (forType);
        requests.fetch_or (param2Request);
    }
}

void AutoFilterProcessor::takeHandOvers()
{
    // Runs at the start of a block and during preparation, the two places where audioFilter may
    // change.
    if (auto* published = publishedFilter.load(); published != audioFilter)
    {
        audioFilter = published;
        // A new filter brings its own cutoff. Without this the LFO step would compare its target
        // with the old filter's cutoff and could leave the new one undesigned.
        if (audioFilter != nullptr)
            lastCutoff.store ((float) audioFilter->getParam (1));
    }

    // A reset or request that arrives while there is no filter stays pending until one is taken.
    if (audioFilter == nullptr)
        return;

    if (resetRequested.exchange (false))
        audioFilter->reset();

    // Reading and clearing in one step loses nothing: a bit set afterwards waits for the next
    // block. With both bits set (3), both values go into a single design.
    const int bits = requests.exchange (0);
    if (bits != 0)
    {
        auto& p = audioFilter->params();
        if ((bits & freqRequest) != 0)
            p[1] = requestedFreq.load();
        // Parameter 2 means different things in different designs, so a value converted for
        // another type is dropped.
        if ((bits & param2Request) != 0 && audioFilter->getNumParams() > 2 && requestedParam2Type.load() == audioFilter->tag)
            p[2] = requestedParam2.load();
        audioFilter->doSetParams();
        if ((bits & freqRequest) != 0)
            lastCutoff.store ((float) p[1]);
    }
}

void AutoFilterProcessor::followValues()
{
    if (auto* res = getControlParameter (3))
    {
        const float v = res->getCurrentValue();
        // followedRes starts as NaN, which equals nothing, so the first call applies Res.
        // Comparing the filter too makes a newly taken one receive it even when Res has not moved.
        // audioFilter must not be null here; the caller checks that.
        if (v != followedRes || audioFilter != followedFilter)
        {
            followedRes = v;
            followedFilter = audioFilter;
            const auto info = Dsp::RBJ::getParamInfo (audioFilter->tag, 2);
            if (info.getId() != Dsp::idUnused && audioFilter->getNumParams() > 2)
            {
                // Res is taken as a position from 0 to 1 and mapped onto the range of this
                // design's own parameter, as parameterValueChanged does.
                audioFilter->params()[2] = info.toNativeValue (res->convertTo0to1 (v));
                audioFilter->doSetParams();
            }
        }
    }
}

void AutoFilterProcessor::createFilter (int type, int)
{
    // Held through the publishing too, so filters reach the audio thread in the order in which
    // they were designed.
    const juce::ScopedLock sl (designLock);
    // Keeps the number asked for, even one that has no design, and is what saveScene writes.
    // designType changes only when a design is really built.
    filterType = type;
    const double sharedRate = sharedData->getSampleRate();

    if (Dsp::RBJ::isValidType (type))
    {
        std::unique_ptr<Dsp::Filter> single (Dsp::RBJ::createSmoothed (type, 1, transitionSamples));
        // The previous filter must still be in place here, since its parameters are carried over.
        // It is replaced only by the move below.
        single->copyParamsFrom (filter.get());
        single->reset();
        if (sharedRate != 0.0)
            single->setParamById (Dsp::idSampleRate, sharedRate);

        std::unique_ptr<Dsp::Filter> stereo (Dsp::RBJ::createSmoothed (type, 2, transitionSamples));
        stereo->setGlideInterval (glideInterval);
        stereo->doSetParams (single->getParams());
        stereo->reset();
        if (sharedRate != 0.0)
            stereo->setParamById (Dsp::idSampleRate, sharedRate);
        filter = std::move (stereo);
        displayFilter.reset (Dsp::RBJ::createPlain (type, 1));
        designType = type;
    }

    if (filter != nullptr)
    {
        auto* freq = getControlParameter (2);
        auto* res = getControlParameter (3);
        // Parameters are found by label because the designs differ in what they offer; one without
        // a "Q" does not receive Res here.
        for (int i = 0; i < filter->getNumParams(); ++i)
        {
            const juce::String label (filter->getParamInfo (i).getLabel());
            if (label == "Fc" && freq != nullptr)
                filter->setParam (i, freq->getCurrentValue());
            else if (label == "Q" && res != nullptr)
                filter->setParam (i, juce::jlimit (0.05, 15.0, (double) res->getCurrentValue()));
        }

        // The running filter's sample rate is the one it was prepared with.
        std::unique_ptr<Dsp::Filter> running (filter->clone());
        // Before the first preparation the clone keeps the rate it was designed with, and
        // prepareToPlay_internal sets the real one later.
        if (preparedRate.load() > 0.0)
            running->setParamById (Dsp::idSampleRate, preparedRate.load());
        // The tag tells the audio thread which design it is running, so it can check requests and
        // look up parameter ranges without the lock.
        running->tag = designType.load();
        postFilter (running.release());
    }

    sendChangeMessage();
}

//==============================================================================
void AutoFilterProcessor::reset()
{
    // Only a flag is set, as the filter's state belongs to the audio thread; the next block does
    // the reset.
    resetRequested = true;
}

void AutoFilterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the LFO and the analyser keep the one they had.
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void AutoFilterProcessor::prepareToPlay_internal (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);

    // Preparation never overlaps the block processing: the running filter may be touched here.
    takeHandOvers();
    if (audioFilter != nullptr)
    {
        audioFilter->reset();
        if (sampleRate != 0.0)
            audioFilter->setParamById (Dsp::idSampleRate, sampleRate);
    }
    // Filters created from now on are published at this rate.
    if (sampleRate != 0.0)
        preparedRate = sampleRate;

    workBuffer.setSize (2, juce::jmax (1, samplesPerBlock), false, true, false);
    workBuffer.clear();

    analyser.prepareToPlay (sampleRate, samplesPerBlock);
    lfo.prepareToPlay (sampleRate, samplesPerBlock);
}

void AutoFilterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const double fs = getSampleRate();
    if (fs == 0.0)
        return;

    takeHandOvers();
    if (audioFilter == nullptr)
        return;
    if (followsValuesOnAudioThread)
        followValues();

    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    // Reallocation is avoided here, so a shorter block reuses the memory reserved during
    // preparation.
    if (workBuffer.getNumSamples() != n)
        workBuffer.setSize (2, n, false, true, true);

    if (lfo.enabledParam.getCurrentValue() != 0.0f)
    {
        // The LFO's own settings (rate, warp, phase, a loaded scene) as they stand now.
        lfo.takeSettings();
        const auto& pos = getTransport().position;
        const double bpm = pos.getBpm().hasValue() ? *pos.getBpm() : 120.0;
        // The LFO's step is recalculated only when the tempo changes; 120 BPM is used while the
        // host reports none.
        if (bpm != lfo.lastBpm)
        {
            lfo.calculateAngleDelta();
            lfo.lastBpm = bpm;
        }

        auto& g = lfo.waveGenerator;
        // The LFO moves on by the whole block before it is read, so the cutoff aims at the wave's
        // value at the block's end.
        g.moveAngleForward (n);
        const float wave = g.getValueAt (WaveGenerator::warpAngle (g.angle, g.skew));

        auto* freq = getControlParameter (2);
        auto* amount = getControlParameter (5);
        const double amp = amount != nullptr ? amount->convertTo0to1 (amount->getCurrentValue()) : 0.0;
        const double base = freq->convertTo0to1 (freq->getCurrentValue());
        // The sum is made on the 0..1 Freq axis, not in Hz. With Freq at 0.5, full amount and a
        // wave of 1, x is 0.5 + 0.3 = 0.8; an externalMod of 1 adds 0.5, and the resulting 1.3 is
        // limited to 1, the top of the range.
        const float x = (float) ((double) externalMod * 0.5 + amp * wave * 0.3 + base);
        double target = freq->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, x));

        // Never at or above half the running sample rate.
        target = Dsp::limitFrequency (audioFilter->getParam (0), target);

        // A steady cutoff costs no new design. The margin of 0.01 Hz is wider than the rounding of
        // lastCutoff to float, about 0.002 Hz near 20 kHz, so the stored value does not trigger a
        // design by itself.
        if (std::abs (lastCutoff.load() - target) > 0.01)
        {
            lastCutoff.store ((float) target);
            audioFilter->params()[1] = target;
            audioFilter->doSetParams();
        }
    }

    if (c >= 2)
    {
        // Two channels or more: the first two are filtered where they are.
        float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        audioFilter->process (n, channels);
        if (analyser.getSampleRate() != 0.0 && analyser.getPlayHead() != nullptr && n > 0)
            analyser.processBlock_internal (buffer, midi);
        return;
    }

    // The filter is handed two channel pointers, so a block with fewer channels goes through
    // workBuffer.
    if (n > 0 && c > 0)
    {
        workBuffer.copyFrom (0, 0, buffer, 0, 0, n);
        if (c >= 2)
            workBuffer.copyFrom (1, 0, buffer, 1, 0, n);
    }

    float* channels[] = { workBuffer.getWritePointer (0), workBuffer.getWritePointer (1) };
    audioFilter->process (n, channels);

    // The analyser's own work only: it measures and queues, it never changes the block.
    if (analyser.getSampleRate() != 0.0 && analyser.getPlayHead() != nullptr && n > 0)
        analyser.processBlock_internal (workBuffer, midi);

    if (n > 0 && c > 0)
    {
        buffer.copyFrom (0, 0, workBuffer, 0, 0, n);
        if (c >= 2)
            buffer.copyFrom (1, 0, workBuffer, 1, 0, n);
    }
}

void AutoFilterProcessor::processEmbedded (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getSampleRate() == 0.0 || buffer.getNumSamples() == 0)
        return;
    if (getPlayHead() == nullptr)
    {
        buffer.clear();
        return;
    }
    // Learnt MIDI, automators and modulation of the filter's own parameters still run.
    processMidiAndAutomation (buffer.getNumSamples(), midi);
    // Comes after the parameters have moved, so that this block already uses their new values.
    processBlock_internal (buffer, midi);
}

//==============================================================================
void AutoFilterProcessor::parameterValueChanged (int index, float normalisedValue)
{
    if (index >= 0)
    {
        markChangedFromAnyThread (index, normalisedValue);
        auto* p = getControlParameter (index);

        // Hosts may call this on their audio thread: the running filter gets the value through
        // the lock-free request; the message side's design only when its lock is free.
        if (index == 3)
        {
            // The type is read without the lock and sent along with the value, which lets the
            // audio thread discard it if the design has changed in between.
            const int type = designType.load();
            const auto info = Dsp::RBJ::getParamInfo (type, 2);
            if (info.getId() != Dsp::idUnused)
            {
                const double native = (float) info.toNativeValue (normalisedValue);
                requestParam (2, native, type);
                const juce::ScopedTryLock tl (designLock);
                if (tl.isLocked() && filter != nullptr && filter->getNumParams() > 2)
                    filter->setParam (2, native);
            }
        }
        else if (index == 2 && p != nullptr)
        {
            // The parameter's value in Hz is used, as the argument is normalised.
            const double hz = p->getCurrentValue();
            if (hz != 0.0)
            {
                requestParam (1, hz);
                const juce::ScopedTryLock tl (designLock);
                if (tl.isLocked() && filter != nullptr)
                    filter->setParam (1, hz);
            }
        }
    }

    changeMessageFromAnyThread();
}

std::complex<double> AutoFilterProcessor::getResponseAt (double hz)
{
    const juce::ScopedLock sl (designLock);
    // With no design yet the response is 1, a flat line.
    if (filter == nullptr || displayFilter == nullptr)
        return { 1.0, 0.0 };

    // A copy is changed, so the rate and the modulated cutoff used for drawing never enter the
    // design itself.
    Dsp::Params p = filter->getParams();
    const double rate = preparedRate.load() > 0.0 ? preparedRate.load() : p[0];
    p[0] = rate;
    const float cutoff = lastCutoff.load();
    if (cutoff > 0.0f)
        p[1] = cutoff;
    displayFilter->doSetParams (p);
    // The response takes the frequency as a fraction of the sample rate: 12000 Hz at 48000 Hz is
    // 0.25.
    return displayFilter->response (hz / rate);
}

//==============================================================================
void AutoFilterProcessor::saveScene (juce::ValueTree tree)
{
    tree.setProperty ("filterType", filterType, nullptr);
    lfo.saveToTree (tree);
}

void AutoFilterProcessor::loadScene (juce::ValueTree tree)
{
    // A scene without the property gets type 1. The filter is built from Freq and Res as they
    // stand at this moment; later changes reach it through parameterValueChanged.
    filterType = (int) tree.getProperty ("filterType", 1);
    createFilter (filterType);
    lfo.loadFromTree (tree);
    sendChangeMessage();
}
