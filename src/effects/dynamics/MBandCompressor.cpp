/*
 * Splits the input into three bands, runs each through its own compressor stage, blends it with
 * its dry copy and sums the bands back into the caller's buffer. The constructor links the stages'
 * parameters into this effect's list, and the audio code then finds the band mixes there by index.
 * Preparation sizes the band buffers and delay lines; until it has run, processing leaves the
 * buffer untouched. Each block is then cut into pieces that fit those buffers, and each piece is
 * split, compressed, time-aligned, mixed and summed in that order.
 */
#include "effects/dynamics/MBandCompressor.h"

#include "effects/dynamics/MBandCompressorUI.h"

#include <cmath>

namespace
{
/** The compressor parameters each band exposes, in the band's order, with the name part. */
struct BandParameter
{
    int stageIndex;
    const char* name;
};

// An entry's position here fixes its parameter index: entry p of band b lands at 3 + 8 * b + p, so
// "Mid Ratio" is 3 + 8 + 1 = 12. The level display reads firstParameterOf (band) as the threshold
// and the next index as the ratio, so these two must stay first, in this order.
const BandParameter bandParameters[MBandCompressorProcessor::parametersPerBand] = {
    { CompressorProcessor::thresholdIndex, "Threshold" },
    { CompressorProcessor::ratioIndex, "Ratio" },
    { CompressorProcessor::attackIndex, "Attack" },
    { CompressorProcessor::releaseIndex, "Release" },
    { CompressorProcessor::lookaheadIndex, "Lookahead" },
    { CompressorProcessor::windowIndex, "Window" },
    { CompressorProcessor::postGainIndex, "Gain" },
    { CompressorProcessor::kneeIndex, "Knee" },
};

// Indexed by Band, so the order must follow the enum. The names become part of the parameter ids,
// so renaming one changes what a saved state is matched against.
const char* const bandNames[MBandCompressorProcessor::numBands] = { "Lo", "Mid", "Hi" };

/** The most lookahead a stage applies: its parameter stops at 10 ms. */
int maxLookaheadSamples (double sampleRate) { return (int) std::ceil (0.01 * sampleRate) + 1; }
} // namespace

MBandCompressorProcessor::MBandCompressorProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    for (auto* s : { &hiStage, &midStage, &loStage })
        s->setLoadDefaultPreset (false);
    bandSplitter.setLoadDefaultPreset (false);
    pluginType = typeNumber;
    createParameters();
    initParams();
}

MBandCompressorProcessor::~MBandCompressorProcessor() = default;

void MBandCompressorProcessor::createParameters()
{
    // Every parameter is a linked copy under an id of its own (the stages' parameters share
    // their ids: a saved band must come back as that band).
    const auto link = [this] (MidiParam* target, const juce::String& name) {
        auto* p = params.add (new MidiParam (name, *target));
        p->setName (name);
        p->displayFormat = target->displayFormat;
    };

    // The mixes go in first because processPiece looks up band b's mix as parameter b, and
    // firstParameterOf counts on three entries before the first threshold.
    for (int b = 0; b < numBands; ++b)
        link (stage (b).getControlParameter (CompressorProcessor::mixIndex), juce::String (bandNames[b]) + " Mix");
    for (int b = 0; b < numBands; ++b)
        for (const auto& bp : bandParameters)
            link (stage (b).getControlParameter (bp.stageIndex), juce::String (bandNames[b]) + " " + bp.name);
}

void MBandCompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so this effect, the stages and the splitter keep the one they
    // had.
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    for (int b = 0; b < numBands; ++b)
        stage (b).setPlayHead (newPlayHead);
    bandSplitter.setPlayHead (newPlayHead);
}

void MBandCompressorProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // At least 1, because it is the step of the loop in processBlock_internal, which would not
    // advance with 0.
    preparedBlock = juce::jmax (1, blockSize);
    // At 48 kHz this gives 480 + 1 = 481 samples: a ring of that size can delay by 0 to 480, since
    // one slot holds the sample being written.
    const int room = maxLookaheadSamples (sampleRate > 0.0 ? sampleRate : 44100.0);
    for (auto& path : paths)
    {
        path.buffer.setSize (2, preparedBlock, false, true, false);
        path.buffer.clear();
        path.dry.setSize (2, preparedBlock, false, true, false);
        path.dry.clear();
        path.wetLine.prepare (room);
        path.dryLine.prepare (room);
    }
    hiStage.prepareToPlay (sampleRate, blockSize);
    midStage.prepareToPlay (sampleRate, blockSize);
    loStage.prepareToPlay (sampleRate, blockSize);
    bandSplitter.prepareToPlay (sampleRate, blockSize);
}

void MBandCompressorProcessor::Delay::prepare (int room)
{
    ring.setSize (2, juce::jmax (2, room), false, true, false);
    ring.clear();
    writePos = 0;
}

void MBandCompressorProcessor::Delay::process (juce::AudioBuffer<float>& buffer, int n, int samples) noexcept
{
    const int room = ring.getNumSamples();
    // A delay equal to the ring's length would wrap round to the slot just written and come out as
    // no delay, hence the limit of room - 1.
    samples = juce::jlimit (0, room - 1, samples);
    for (int c = 0; c < 2; ++c)
    {
        float* x = buffer.getWritePointer (c);
        float* line = ring.getWritePointer (c);
        // Both channels start from the same position; the shared one moves on only after the loop
        // over them.
        int w = writePos;
        for (int i = 0; i < n; ++i)
        {
            // Written before the read, so a delay of 0 returns the same sample. With room 481, w 5
            // and a delay of 10, r is -5 and wraps to 476.
            line[w] = x[i];
            int r = w - samples;
            if (r < 0)
                r += room;
            x[i] = line[r];
            if (++w == room)
                w = 0;
        }
    }
    writePos = (writePos + n) % room;
}

void MBandCompressorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || preparedBlock <= 0 || buffer.getNumChannels() < 1)
        return;
    // With 512 samples prepared, a block of 1200 runs as pieces of 512, 512 and 176.
    for (int start = 0; start < n; start += preparedBlock)
        processPiece (buffer, start, juce::jmin (preparedBlock, n - start));
}

void MBandCompressorProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const bool stereo = buffer.getNumChannels() > 1;
    const float* left = buffer.getReadPointer (0, start);
    // A mono buffer feeds its one channel to both sides of the bands; only the left result is
    // written back below.
    const float* right = stereo ? buffer.getReadPointer (1, start) : left;

    float* low[2] = { paths[lo].buffer.getWritePointer (0), paths[lo].buffer.getWritePointer (1) };
    float* middle[2] = { paths[mid].buffer.getWritePointer (0), paths[mid].buffer.getWritePointer (1) };
    float* high[2] = { paths[hi].buffer.getWritePointer (0), paths[hi].buffer.getWritePointer (1) };
    bandSplitter.splitIntoThree (left, right, n, low, middle, high);

    // Each band through its compressor (its processing wrapper: its gains), then mixed with its
    // dry copy by the band's mix, both lined up with the longest lookahead of the three.
    int longest = 0;
    std::array<int, numBands> lookahead {};
    for (int b = 0; b < numBands; ++b)
    {
        auto& path = paths[(size_t) b];
        // The dry copy has to be taken before the stage overwrites the band in place.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::copy (path.dry.getWritePointer (c), path.buffer.getReadPointer (c), n);
        // The view refers to the band's own memory and is n long, so a short piece does not run
        // stale samples from an earlier one through the stage.
        juce::AudioBuffer<float> view (path.buffer.getArrayOfWritePointers(), 2, n);
        stage (b).processBlock (view, noMidi); // MIDI learn acts on this effect's own parameters
        lookahead[(size_t) b] = stage (b).getLookaheadSamples();
        longest = juce::jmax (longest, lookahead[(size_t) b]);
    }
    // This needs a second loop, as the longest lookahead is known only once all three stages have
    // run. With lookaheads of 100, 0 and 480, the compressed signals wait 380, 480 and 0 samples,
    // and the dry copies, which passed no stage, wait 480 each.
    for (int b = 0; b < numBands; ++b)
    {
        auto& path = paths[(size_t) b];
        path.wetLine.process (path.buffer, n, longest - lookahead[(size_t) b]);
        path.dryLine.process (path.dry, n, longest);

        auto* mixParam = getControlParameter (b);
        const float target = mixParam != nullptr ? juce::jlimit (0.0f, 1.0f, mixParam->getValue()) : 1.0f;
        for (int c = 0; c < 2; ++c)
        {
            // The two ramps add up to 1 at each sample: for a mix going from 1 to 0.5, the
            // compressed signal falls from 1 to 0.5 while the dry copy rises from 0 to 0.5.
            path.buffer.applyGainRamp (c, 0, n, path.mix, target);
            path.buffer.addFromWithRamp (c, 0, path.dry.getReadPointer (c), n, 1.0f - path.mix, 1.0f - target);
        }
        // Stored after both channels have used the old value, so they ramp alike and the next
        // piece starts where this one ended.
        path.mix = target;
    }

    // Reported only on a change, not for each piece. The stored value starts at 0, so stages
    // without lookahead cause no report.
    if (longest != reportedLatency)
    {
        reportedLatency = longest;
        reportLatencyFromAnyThread (longest);
    }

    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        float* out = buffer.getWritePointer (c, start);
        // The low band is copied over the input, which was last needed by the splitter; the other
        // two are added on top.
        juce::FloatVectorOperations::copy (out, paths[lo].buffer.getReadPointer (c), n);
        juce::FloatVectorOperations::add (out, paths[mid].buffer.getReadPointer (c), n);
        juce::FloatVectorOperations::add (out, paths[hi].buffer.getReadPointer (c), n);
    }
}

float MBandCompressorProcessor::outputLevelOf (int band) noexcept
{
    return stage (band).audioNode.outputRms.get (0);
}

juce::Component* MBandCompressorProcessor::createNativeUI()
{
    // The component keeps a raw pointer to this processor, and the processor keeps none to the
    // component.
    return new MBandCompressorUI (this);
}
