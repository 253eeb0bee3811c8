/*
 * Multiplies the input by an embedded carrier oscillator and sends the product through a flanger,
 * a chorus and a filter that can each be switched off. The constructor configures the carrier and
 * the stages, then exposes a selection of their parameters as its own. Preparation must come
 * before processing, because it sizes the two work buffers that limit how many samples one piece
 * may hold. Each piece renders the carrier, multiplies, runs the stages in place, feeds the scope
 * queue and copies the result back. Scenes are saved and loaded by passing the same tree to the
 * carrier and the stages.
 */
#include "effects/modulation/RingMod.h"

#include "effects/modulation/ModulationParams.h"
#include "effects/modulation/RingModUI.h"

RingModProcessor::RingModProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    carrierBuffer.setSize (2, 1000);
    carrierBuffer.clear();

    // The carrier: a sine, its right channel negated, a rate in bars of the host's tempo and an
    // amplitude in dB.
    carrier.setLoadDefaultPreset (false);
    {
        auto start = carrier.getScene();
        start.waveType = 0;
        start.stereo = true;
        start.blepOvertoneDepth = 8.0f;
        carrier.handOverScene (start);
    }
    carrier.waveGenerator.minBlep.clear();
    {
        auto* vo = carrier.getControlParameter (0)->getValueObject();
        vo->setPitchQuant (MusicalScales::semis);
        vo->setQProps (QuantizeType::Beat, juce::NormalisableRange<float> (0.00390625f, 2.0f, 0.0f, 0.33113685f), 0);
        vo->setBeatQuant (BeatQuantizations::straight);

        auto* amp = carrier.getControlParameter (1);
        amp->setUnits ("dB");
        modulation::forceRange (*amp, -80.0f, 0.0f);
        modulation::setDefault (*amp, 0.0f);
    }

    createParameters();

    // Takes a normalised value and writes it only when it differs from the present one.
    auto normalised = [] (MidiParam* p, float v) {
        if (p->getValue() != v)
            p->updateValue (v, true, 0.0);
    };
    normalised (flangerStage.param (FlangerProcessor::mixIndex), 1.0f);
    normalised (flangerStage.param (FlangerProcessor::feedbackIndex), 0.2f);
    normalised (flangerStage.param (FlangerProcessor::depthIndex), 0.03f);
    modulation::setDefault (*flangerStage.param (FlangerProcessor::spreadIndex), 1.0f);
    normalised (filterStage.getControlParameter (1), 1.0f);
    modulation::setDefault (*filterStage.getControlParameter (3), 1.2f);
    modulation::setDefault (*chorusStage.param (ChorusProcessor::stereoIndex), 1.0f);
    chorusStage.lfo.waveGenerator.stereo = true;
    normalised (chorusStage.param (ChorusProcessor::depthIndex), 0.66f);

    // The stages start switched off, so a new effect is the bare ring modulation until the user
    // enables one.
    for (InternalPlugin* stage : { (InternalPlugin*) &flangerStage, (InternalPlugin*) &chorusStage, (InternalPlugin*) &filterStage })
    {
        stage->setLoadDefaultPreset (false);
        if (stage->enabledParam.getCurrentValue() != 0.0f)
            stage->enabledParam.updateValue (0.0f, false, 0);
    }

    scopeQueue.setTotalSize (512);
    // Catches, in debug builds, a mismatch between the parameters added and the ParameterIndex
    // enum.
    jassert (params.size() == numParameters);
    initParams();
}

RingModProcessor::~RingModProcessor() = default;

// The order of the add() calls is the parameter index that param(), the editor and ParameterIndex
// rely on, so a new parameter needs its enum entry at the same position.
void RingModProcessor::createParameters()
{
    params.add (new MidiParam (enabledParam));
    params.add (new MidiParam (mixParam));

    // Carrier parameter 1, its amplitude, is absent here: it is fixed in the constructor and not
    // exposed.
    const struct
    {
        int index;
        const char* shown;
    } carrierParams[] = { { 0, "Freq" }, { 2, "Skew" }, { 3, "Phase" }, { 4, "Tone" }, { 5, "Tone Depth" } };
    for (const auto& c : carrierParams)
        params.add (new MidiParam (*carrier.getControlParameter (c.index)))->setName (c.shown);

    auto addStage = [this] (const char* id, MidiParam& source) {
        auto* p = params.add (new MidiParam (id, source));
        p->setName (id);
        return p;
    };
    addStage ("Flanger Enable", flangerStage.enabledParam);
    addStage ("Flanger Mix", *flangerStage.param (FlangerProcessor::mixIndex));
    addStage ("Flanger F", *flangerStage.param (FlangerProcessor::freqIndex));
    addStage ("Flanger Feedback", *flangerStage.param (FlangerProcessor::feedbackIndex));
    addStage ("Chorus Enable", chorusStage.enabledParam);
    addStage ("Chorus Mix", *chorusStage.param (ChorusProcessor::mixIndex));
    addStage ("Chorus F", *chorusStage.param (ChorusProcessor::freqIndex));
    addStage ("Chorus Depth", *chorusStage.param (ChorusProcessor::depthIndex));
    addStage ("Filter Enable", filterStage.enabledParam);
    addStage ("Filter Mix", *filterStage.getControlParameter (1));
    addStage ("Filter F", *filterStage.getControlParameter (2));
    addStage ("Filter Res", *filterStage.getControlParameter (3));
}

void RingModProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr)
    {
        if (newPlayHead != getPlayHead())
            InternalPlugin::setPlayHead (newPlayHead);
        carrier.setPlayHead (newPlayHead);
        filterStage.setPlayHead (newPlayHead);
        flangerStage.setPlayHead (newPlayHead);
    }
    // Outside the null check, so the chorus receives a null play head too while the other parts
    // keep theirs.
    chorusStage.setPlayHead (newPlayHead);
}

void RingModProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // At least 512, so that small host blocks still leave room for longer ones; the buffers and
    // the stages are all prepared for this same length.
    capacity = juce::jmax (512, blockSize);
    filterStage.prepareToPlay (sampleRate, capacity);
    // The old contents are neither kept nor cleared, which is fine because processPiece() writes
    // both channels of the work buffer before reading them.
    carrierBuffer.setSize (2, capacity, false, false, true);
    workBuffer.setSize (2, capacity, false, false, true);
    carrier.prepareToPlay (sampleRate, capacity);
    flangerStage.prepareToPlay (sampleRate, capacity);
    chorusStage.prepareToPlay (sampleRate, capacity);
}

void RingModProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (capacity == 0 || n <= 0 || buffer.getNumChannels() <= 0)
        return;

    if (n <= capacity)
    {
        // The usual case: the whole block fits, and its MIDI goes along unchanged.
        processPiece (buffer, midi, 0, n);
        return;
    }
    juce::MidiBuffer none; // constructing an empty one allocates nothing
    // The MIDI accompanies the first piece alone, since passing it again would repeat its events.
    // With a capacity of 512, a block of 1200 runs as 512, 512 and 176.
    for (int offset = 0; offset < n; offset += capacity)
        processPiece (buffer, offset == 0 ? midi : none, offset, juce::jmin (capacity, n - offset));
}

// Runs one stage in place on the work buffer. The dry copy has to be taken before processBlock()
// overwrites the samples, because mixToBuffer() blends it with the result; a disabled stage leaves
// the buffer untouched.
void RingModProcessor::runStage (InternalPlugin& stage, juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    if (valueOf (stage.enabledParam) == 0.0f)
        return;
    // The stage's own dry copy (sized by its preparation), mixed back by its own Mix.
    stage.keepDryCopy (work);
    stage.processBlock (work, midi);
    stage.mixToBuffer (work);
}

void RingModProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset, int n)
{
    // The carrier and the stages work in stereo whatever the host supplies. For a mono buffer the
    // right work channel is silent and only the left one is copied back.
    const int chCount = buffer.getNumChannels() >= 2 ? 2 : 1;

    // These two buffers merely refer to the first n samples of the prepared storage, so creating
    // them allocates no sample memory, and n must not exceed capacity.
    juce::AudioBuffer<float> carrierBlock (carrierBuffer.getArrayOfWritePointers(), 2, n);
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);

    carrier.processBlock (carrierBlock, midi);

    for (int c = 0; c < 2; ++c)
    {
        if (c < chCount)
        {
            work.copyFrom (c, 0, buffer, c, offset, n);
            juce::FloatVectorOperations::multiply (work.getWritePointer (c), carrierBlock.getReadPointer (c), n);
        }
        else
        {
            work.clear (c, 0, n);
        }
    }

    runStage (flangerStage, work, midi);
    runStage (chorusStage, work, midi);
    runStage (filterStage, work, midi);

    // One scope value every 16 samples, spaced evenly across blocks of any length.
    const float* carrierLeft = carrierBlock.getReadPointer (0);
    const float* workLeft = work.getReadPointer (0);
    // Values are gathered on the stack and pushed up to 64 at a time, rather than one push for
    // each value.
    constexpr int batch = 64;
    float values[batch];
    int count = 0;
    int i = scopePhase;
    for (; i < n; i += scopeInterval)
    {
        values[count] = carrierLeft[i] + workLeft[i];
        if (++count == batch)
        {
            scopeQueue.push (values, count);
            count = 0;
        }
    }
    if (count > 0)
        scopeQueue.push (values, count);
    // Carries the remainder into the next piece. With n = 100 and a phase of 0 the last value is
    // taken at 96 and i ends at 112, so the next is due at sample 12, again 16 later. A piece
    // shorter than the phase takes no value and just lowers it.
    scopePhase = i - n;

    for (int c = 0; c < chCount; ++c)
        buffer.copyFrom (c, offset, work, c, 0, n);
}

juce::Component* RingModProcessor::createNativeUI()
{
    return new RingModUI (this);
}

void RingModProcessor::saveScene (juce::ValueTree tree)
{
    carrier.saveToTree (tree);
    flangerStage.saveToTree (tree);
    chorusStage.saveToTree (tree);
    filterStage.saveToTree (tree);
}

// Restores the carrier and the stages from the tree, then sets the flanger's and the chorus's rate
// parameters back to their full range, which drops any narrower range they held after loading.
void RingModProcessor::loadScene (juce::ValueTree tree)
{
    carrier.loadFromTree (tree);
    flangerStage.loadFromTree (tree);
    chorusStage.loadFromTree (tree);
    filterStage.loadFromTree (tree);

    for (const int index : { (int) flangerFreqIndex, (int) chorusFreqIndex })
    {
        auto* vo = params[index]->getValueObject();
        const auto full = vo->getFullRange();
        params[index]->setRange (full.start, full.end);
    }
    // The open editor listens for this and refreshes its wave choice, buttons and sliders.
    sendChangeMessage();
}
