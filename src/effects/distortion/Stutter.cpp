/*
 * Records the live input into a ring one measure long and, while triggered, loops a grain copied
 * from it at a variable speed. Each block first takes up tempo and parameter changes, which may
 * start or rebuild the grain, then goes through processPiece in pieces of at most the prepared
 * capacity. A piece is recorded, faded by the live gain, joined or replaced by the resampled
 * grain, given the old grain's fade tail and matched in level. Positions in the ring and in the
 * grain are in samples, and prepareToPlay_internal must have run before any audio is processed.
 */
#include "effects/distortion/Stutter.h"

#include "dsp/CircularBuffer.h"
#include "effects/distortion/StutterUI.h"
#include "framework/BlockLevels.h"
#include "params/ParameterSetup.h"

#include <cmath>

namespace
{
using param_setup::setValueInUnits;

/** The block whose units the parameter's value is in now. */
QuantizeType blockOf (const MidiParam& p) noexcept
{
    // Without a value object or a consistent read the answer is UnQ, so callers then take the
    // value as milliseconds or percent.
    auto* vo = p.getValueObject();
    if (vo == nullptr)
        return QuantizeType::UnQ;
    const ParameterValueObject::RangeRead read (*vo);
    return read.isConsistent() ? vo->activeType : QuantizeType::UnQ;
}

/** A view of the first n samples of both channels of b (no allocation). */
juce::AudioBuffer<float> firstSamples (juce::AudioBuffer<float>& b, int n) noexcept
{
    // The view refers to b's own memory, so writing to it writes to b, and it must not outlive a
    // resize of b. A negative n gives an empty view.
    return juce::AudioBuffer<float> (b.getArrayOfWritePointers(), b.getNumChannels(), juce::jmax (0, n));
}

/** Sets up a grain length or window parameter: ms 0.01..500 (50 ms at mid-travel) and the beat
    block 1/256..1/2 measure with the beat rule, which it makes active, at 1/8 measure. */
void makeLengthParam (MidiParam& p, BeatQuantizations::Beat rule)
{
    p.setUnits ("ms");
    p.setRange (0.01f, 500.0f);
    param_setup::setSkew (p, param_setup::skewFor (0.01f, 500.0f, 50.0f));
    // The skew puts 1/16 measure at mid-travel: (0.0625 - 0.0039) / 0.4961 is 0.118, and
    // 0.118^0.3245 is 0.5.
    p.setQProps (QuantizeType::Beat, juce::NormalisableRange<float> (1.0f / 256.0f, 0.5f, 0.0f, 0.3244863f), 1);
    p.getValueObject()->setBeatQuant (rule);
    // Comes after the beat block is set up, because 0.125 is read in the units of the active
    // block: as a share of a measure here, not as milliseconds.
    setValueInUnits (p, 0.125f);
}
} // namespace

StutterProcessor::StutterProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;

    // Parameters are added in the order of their index constants; every later params[...Index]
    // relies on that order.
    auto* trigger = params.add (new MidiParam (enabledParam));
    trigger->getValueObject()->isInteger = true;
    trigger->midiMode = 1;
    if (trigger->getCurrentValue() != 1.0f)
        trigger->updateValue (1.0f, true, 0.0);
    params.add (new MidiParam (mixParam));

    auto makeOwn = [this] (const char* id, const char* shown) {
        auto* p = params.add (new MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setName (shown);
        return p;
    };

    makeLengthParam (*makeOwn ("Grain Length", "Size"), BeatQuantizations::common);
    makeLengthParam (*makeOwn ("Grain Window", "Window"), BeatQuantizations::straight);

    auto* freq = makeOwn ("Grain Freq", "Freq");
    freq->setUnits ("%");
    {
        auto& unq = freq->getValueObject()->unQProps;
        unq.fullRange = juce::NormalisableRange<float> (50.0f, 200.0f);
        unq.currentRange = unq.fullRange;
    }
    freq->setRange (50.0f, 200.0f);
    freq->setQProps (QuantizeType::Pitch, juce::NormalisableRange<float> (-24.0f, 24.0f), 0);
    freq->getValueObject()->setPitchQuant (MusicalScales::semis);
    freq->getValueObject()->setValue (0.0f);

    auto* move = makeOwn ("Grain Move", "Move");
    move->setUnits ("%");
    move->setRange (-4.0f, 4.0f);
    {
        // The skew is symmetric about 0, which gives small moves the most travel: halfway from the
        // centre to an end is 4 x 0.5^4 = 0.25.
        juce::NormalisableRange<float> beat (-4.0f, 4.0f, 0.0f, 0.25f, true);
        move->setQProps (QuantizeType::Beat, beat, 1);
    }
    move->getValueObject()->setBeatQuant (BeatQuantizations::common);
    setValueInUnits (*move, 0.0f);

    for (auto [id, shown] : { std::pair<const char*, const char*> { "Grain Position", "Position" }, { "Fade Length", "Fade" } })
    {
        auto* p = makeOwn (id, shown);
        p->setUnits ("%");
        param_setup::forceRange (*p, 0.0f, 100.0f);
        setValueInUnits (*p, 0.0f);
    }

    // The live signal passes at full level until a grain lowers this gain.
    through.setCurrentAndTargetValue (1.0f);
    speeds.allocate (1000, true);
    // A provisional ring, so that the length getters have a measure to work with before
    // preparation replaces it.
    measure.set (new MeasureRing (44100, 44100));

    jassert (params.size() == numParameters);
    initParams();
}

StutterProcessor::~StutterProcessor() = default;

//==============================================================================
int StutterProcessor::getMeasureLength() const noexcept
{
    auto* store = measure.get();
    return store != nullptr ? store->length.load (std::memory_order_relaxed) : 44100;
}

// The grain's length in samples before the speed is applied; startGrain and rebuildGrain multiply
// it by the speed themselves. With a measure of 88200 samples, 1/8 measure gives 11025; 50 ms at
// 44100 Hz gives 2205.
float StutterProcessor::getRelGrainLength() const noexcept
{
    const auto& p = *params[lengthIndex];
    const float v = p.getCurrentValue();
    switch (blockOf (p))
    {
        case QuantizeType::Beat: return v * (float) getMeasureLength();
        case QuantizeType::UnQ: return v * (float) shownRate.load() / 1000.0f;
        default: return v;
    }
}

// The grid, in samples, to which startGrain snaps a new grain's start, converted in the same way
// as the grain length.
float StutterProcessor::getWinLength() const noexcept
{
    const auto& p = *params[windowIndex];
    const float v = p.getCurrentValue();
    switch (blockOf (p))
    {
        case QuantizeType::Beat: return v * (float) getMeasureLength();
        case QuantizeType::UnQ: return v * (float) shownRate.load() / 1000.0f;
        default: return v;
    }
}

float StutterProcessor::speedFromFreq() const noexcept
{
    const auto& p = *params[freqIndex];
    const float v = p.getCurrentValue();
    // Semitones give 1/4..4; a percentage is a share of the normal speed (50..200 %).
    const float s = blockOf (p) == QuantizeType::Pitch ? std::exp2 (v / 12.0f) : v / 100.0f;
    // The upper limit of 4 is also what the source buffer is sized for in prepareToPlay_internal,
    // so the two must change together. A value that is not finite plays at normal speed.
    return std::isfinite (s) ? juce::jlimit (0.25f, 4.0f, s) : 1.0f;
}

// Only atomics are touched here. The live gain's ramp belongs to the processing code, which picks
// up gateOpened in reactToParameters and raises the gain there.
void StutterProcessor::setGate (bool on) noexcept
{
    gate.store (on);
    if (on)
        gateOpened.store (true);
}

//==============================================================================
void StutterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the last one given stays in use.
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
}

void StutterProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // The rate is settled first, since the fades, the ring and the ramps below are all sized from
    // it.
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    shownRate.store (rate);
    capacity = juce::jmax (512, blockSize);

    resampler.prepareToPlay ((int) rate);
    fader.prepare (rate);
    // Needs fader.prepare to have run, which comes before the fade length is read.
    tail.setSize (2, fader.fadeLength);
    tail.clear();

    // The ring holds the longest measure; the grain at most the whole ring (plus its guard
    // sample); the source block four times the longest piece (the top speed).
    const int ringCapacity = MeasureRing::capacityFor (rate);
    const int m = MeasureRing::lengthFor (getTransport().position, rate, 44100);
    measure.set (new MeasureRing (ringCapacity, m));
    grain.setSize (2, ringCapacity + 2);
    grain.clear();
    grainLength = m / 2;
    // A piece reads at most ceil(frac + 4 x capacity) + 1 samples with frac below 1, that is 4 x
    // capacity + 2, so this size is enough.
    source.setSize (2, 4 * capacity + 4);
    source.clear();
    resampled.setSize (2, capacity);
    resampled.clear();
    speeds.allocate ((size_t) juce::jmax (capacity, (int) std::ceil (rate)), true);

    // Speed and live gain glide over 10 ms (441 samples at 44100 Hz), the level match over 1 ms.
    // The calls that follow set current and target together, so no glide is left over from before
    // the preparation.
    speed.reset ((int) std::floor (0.01 * rate));
    through.reset ((int) std::floor (0.01 * rate));
    levelMatch.reset ((int) std::floor (0.001 * rate));
    speed.setCurrentAndTargetValue (speedFromFreq());
    through.setCurrentAndTargetValue (through.getTargetValue());
    levelMatch.setCurrentAndTargetValue (levelMatch.getTargetValue());

    readPosition = 0.0f;
    writePosition = 0;
    grainStart = 0;
    // The present values count as already seen; otherwise the first block would take them for
    // changes and start or rebuild a grain.
    lastTrigger = triggered();
    lastPosition = params[positionIndex]->getCurrentValue();
    lastFade = params[fadeIndex]->getCurrentValue();
    shownGrainLength.store (grainLength);
    prepared = true;
}

//==============================================================================
juce::AudioBuffer<float> StutterProcessor::grainView() noexcept
{
    // The part of the grain buffer in use. The view keeps the length it was made with, so take a
    // new one after rebuildGrain, which may change grainLength.
    return firstSamples (grain, grainLength);
}

// Compares the parameters with the values last seen and acts on differences. It runs once per
// block, before any piece is processed, so a change takes effect at a block's start.
void StutterProcessor::reactToParameters (MeasureRing& store)
{
    const int M = store.length.load (std::memory_order_relaxed);

    // The position is read before the trigger is handled: a new grain writes its own start
    // into it, and a position set together with the trigger (a press on the measure view)
    // must still win.
    const float positionNow = params[positionIndex]->getCurrentValue();
    const bool positionMoved = positionNow != lastPosition;

    // The trigger's edges, when the slot is live: on starts a grain where the ring is being
    // written, off lets the live signal back in.
    const bool trig = triggered();
    if (trig != lastTrigger)
    {
        // Remembered even when the slot is not live, so an edge that arrives then is dropped and
        // not acted on later.
        lastTrigger = trig;
        if (valueOf (liveParam) != 0.0f)
        {
            if (trig)
                startGrain (-1, store);
            else
                through.setTargetValue (1.0f);
            readPosition = 0.0f;
        }
    }

    if (positionMoved)
    {
        // The modulo brings 100 % back to the start: with M = 88200, 25 % is sample 22050 and 100
        // % is sample 0.
        const int at = (int) ((double) M * juce::jlimit (0.0f, 100.0f, positionNow) / 100.0) % M;
        // If the trigger's grain has just overwritten the parameter and this start is refused, the
        // requested position is written back. updateValue takes a 0..1 value, hence the
        // conversion.
        if (! startGrain (at, store) && params[positionIndex]->getCurrentValue() != positionNow)
            params[positionIndex]->updateValue (params[positionIndex]->convertTo0to1 (positionNow), false, 0.0);
        // Read back after the writes above, so that the processor's own change is not seen as a
        // move in the next block.
        lastPosition = params[positionIndex]->getCurrentValue();
    }

    if (const float fade = params[fadeIndex]->getCurrentValue(); fade != lastFade)
    {
        lastFade = fade;
        // The grain stays in the same place and only its edges change, so it is recopied without a
        // fade tail and the read position is kept.
        rebuildGrain (false, store);
    }

    // The exchange clears the flag as it reads it, so one opening of the gate raises the live gain
    // once.
    if (gateOpened.exchange (false))
        through.setTargetValue (1.0f);
}

// Starts a grain at a ring position, or at the write position if it is negative. Returns false and
// changes nothing when the length is not finite or too short, or when the position lies inside the
// current grain.
bool StutterProcessor::startGrain (int position, MeasureRing& store)
{
    const int M = store.length.load (std::memory_order_relaxed);
    const float L = getRelGrainLength();
    // The length must exceed a 256th of the measure: with M = 88200 that is more than 344 samples.
    if (! std::isfinite (L) || (float) (M / 256) >= L)
        return false;

    // The stretch of ring one repetition covers: at double speed a grain of 11025 samples uses up
    // 22050. The target speed is used, not the gliding one, so the length does not creep during a
    // glide.
    const float span = L * speed.getTargetValue();
    // A window shorter than a sample (one in ms at a low rate) snaps to every sample.
    const float W = juce::jmax (1.0f, getWinLength());

    if (position < 0)
        position = writePosition;
    // A start within the stretch already playing is refused, which lets the current grain run on
    // undisturbed.
    if (grainStart <= position && (double) position <= (double) grainStart + (double) span)
        return false;

    // Snaps down to the window grid, or up to the next line in the last fifth of a window. With W
    // = 1000, position 5300 goes to 5000 and 5850 to 6000; a line past the measure's end wraps
    // round.
    const int w = (int) juce::jmin (W, (float) M);
    const int h = position % w;
    position -= h;
    if ((float) h / W > 0.8f)
        position = (int) (W + (float) position) % M;
    position = juce::jlimit (0, M - 1, position);

    grainStart = position;
    const float normalised = (float) position / (float) M;
    // The snapped start is shown in the position parameter, and lastPosition takes it over so that
    // reactToParameters does not mistake it for a user's move.
    params[positionIndex]->updateValue (normalised, false, 0.0);
    lastPosition = params[positionIndex]->getCurrentValue();

    rebuildGrain (true, store);

    // With the gate on, the live signal is faded out; with it off, it keeps its gain and the grain
    // is added to it.
    if (gate.load())
        through.setTargetValue (0.0f);
    return true;
}

// Copies the grain from the ring at grainStart, with its length taken from the present length and
// speed, and fades both its ends. With fadeOutOld, the unplayed rest of the old grain goes to the
// fader and reading restarts at 0. Does nothing unless triggered. It overwrites the grain buffer,
// so the tail has to be taken before the copy.
void StutterProcessor::rebuildGrain (bool fadeOutOld, MeasureRing& store)
{
    if (! triggered())
        return;

    // What was left of the old grain plays on as the fade tail (falling to -100 dB).
    if (fadeOutOld && readPosition != 0.0f)
    {
        const float c = lastSpeed;
        if (readPosition > 0.0f && readPosition < (float) grainLength)
        {
            // Bounded by the fade, the tail buffer and what is left of the old grain, so a grain
            // stopped near its end gives a short tail.
            const int f = juce::jmin (fader.fadeLength, tail.getNumSamples(), (int) ((float) grainLength - readPosition));
            tail.clear();
            float p = readPosition;
            const float* g[] = { grain.getReadPointer (0), grain.getReadPointer (1) };
            for (int i = 0; i < f; ++i)
            {
                p += c;
                // Above normal speed p reaches the grain's end before i reaches f; the samples
                // skipped here stay at the zero set by the clear.
                if (p <= 1.0f || p + 1.0f >= (float) grainLength - 1.0f)
                    continue;
                // Linear interpolation between the two neighbours, at the last speed played so
                // that the pitch carries on. The gain falls evenly in decibels: halfway through it
                // is 10^-2.5, or -50 dB.
                const int k0 = (int) std::floor (p), k1 = (int) std::ceil (p);
                const float t = p - (float) k0;
                const float gain = std::pow (10.0f, -5.0f * (float) i / (float) f);
                for (int ch = 0; ch < 2; ++ch)
                    tail.setSample (ch, i, (g[ch][k0] * (1.0f - t) + g[ch][k1] * t) * gain);
            }
            if (f > 0)
                fader.writeTail (tail.getReadPointer (0), tail.getReadPointer (1), f);
        }
        readPosition = 0.0f;
    }

    // One guard sample is added for interpolation at the end: 11025 samples at speed 1.5 give
    // 16538 + 1 = 16539. processPiece computes the same length to detect a change, so both
    // formulas must stay equal.
    const float want = std::ceil (getRelGrainLength() * speed.getTargetValue()) + 1.0f;
    // Written as a negation so that NaN is turned away too.
    if (! (want > 0.0f))
        return;
    // A grain longer than the ring (a long grain sped up) is the ring repeated.
    grainLength = (int) juce::jmin (want, (float) grain.getNumSamples());

    const int M = store.length.load (std::memory_order_relaxed);
    grainStart = juce::jlimit (0, M - 1, grainStart);
    auto ring = firstSamples (store.buffer, M);
    auto g = grainView();
    CopyFromCircularBuffer (&g, &ring, grainStart, 1.0f, 1.0f);

    const float fade = params[fadeIndex]->getCurrentValue() / 100.0f;
    const int n = grainLength;
    // Each fade is at least 1 ms and at most the whole grain. At 100 % the two meet in the middle;
    // at 50 % with n = 11026 each takes 2756 samples.
    const int k = juce::jmin (n, juce::jmax ((int) (rate / 1000.0), (int) ((float) n * 0.5f * fade)));
    if (k > 0)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = grain.getWritePointer (ch);
            // In from 0 and out to 1/k: the last sample keeps a step of the ramp, so that a
            // grain repeated back to back has one silent sample per period, not two.
            for (int i = 0; i < k; ++i)
            {
                x[i] *= (float) i / (float) k;
                x[n - 1 - i] *= (float) (i + 1) / (float) k;
            }
        }
    }
}

//==============================================================================
void StutterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int total = buffer.getNumSamples();
    auto* store = measure.get();
    if (! prepared || total <= 0 || buffer.getNumChannels() <= 0 || store == nullptr)
        return;

    const auto& position = getTransport().position;
    int M = store->length.load (std::memory_order_relaxed);
    // Limited to the ring's allocated size, so a slower tempo needs no allocation during
    // processing.
    const int wanted = juce::jmin (store->buffer.getNumSamples(), MeasureRing::lengthFor (position, rate, M));
    if (wanted != M)
    {
        // A new tempo or time signature: the recording and the grain start afresh.
        store->buffer.clear();
        store->length.store (wanted, std::memory_order_relaxed);
        M = wanted;
        grain.clear();
        grainLength = M / 2;
        grainStart = juce::jlimit (0, M - 1, grainStart);
        readPosition = 0.0f;
    }

    // Set before reactToParameters, because starting and rebuilding a grain both multiply by the
    // target speed.
    speed.setTargetValue (speedFromFreq());
    reactToParameters (*store);

    // Taken from the host's position in every block, so recording follows jumps in the transport.
    // As this comes after reactToParameters, a trigger starts its grain from where the previous
    // block's recording ended.
    writePosition = MeasureRing::indexAt (MeasureRing::phaseFor (position), M);
    for (int offset = 0; offset < total; offset += capacity)
        processPiece (buffer, offset, juce::jmin (capacity, total - offset), *store);

    // Processing works on plain members and publishes them once per block through atomics, which
    // can be read from other threads.
    shownWritePosition.store (writePosition, std::memory_order_relaxed);
    shownGrainStart.store (grainStart, std::memory_order_relaxed);
    shownReadPosition.store (readPosition, std::memory_order_relaxed);
    shownSpeed.store (speed.getTargetValue(), std::memory_order_relaxed);
    shownGrainLength.store (grainLength, std::memory_order_relaxed);
}

namespace
{
// The RMS level of the first channel, or the mean of both channels' levels. An absent channel
// counts as 0, and an empty or cleared buffer has level 0.
double levelOf (const juce::AudioBuffer<float>& b, int offset, int n, bool bothChannels) noexcept
{
    auto rms = [&] (int c) { return c < b.getNumChannels() ? std::sqrt (BlockLevels::meanSquare (b.getReadPointer (c, offset), n)) : 0.0; };
    if (n <= 0 || b.getNumChannels() == 0 || b.hasBeenCleared())
        return 0.0;
    return bothChannels ? 0.5 * rms (0) + 0.5 * rms (1) : rms (0);
}
} // namespace

// Processes n samples in place, n being at most capacity, for which the work buffers are sized.
void StutterProcessor::processPiece (juce::AudioBuffer<float>& buffer, int offset, int n, MeasureRing& store)
{
    const int M = store.length.load (std::memory_order_relaxed);
    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
    const int channels = juce::jmin (2, block.getNumChannels());

    // A grain of another length (its length or speed moved) is copied again.
    if (triggered())
    {
        // Compared after the same rounding and limiting as in rebuildGrain; any difference between
        // the two would recopy the grain in every piece.
        const float want = std::ceil (getRelGrainLength() * speed.getTargetValue()) + 1.0f;
        if (want > 0.0f && (int) juce::jmin (want, (float) grain.getNumSamples()) != grainLength)
            rebuildGrain (true, store);
    }

    // Measured before the live gain is applied, so that the level match at the end has the
    // untouched input to compare with.
    const double inputLevel = levelOf (block, 0, n, n > 1);

    // The ring: the block lands where it lies in the measure.
    store.write (block, 0, n, writePosition);
    writePosition = (int) (((juce::int64) writePosition + n) % M);

    {
        // The piece is recorded before this gain, so the ring keeps receiving the input at full
        // level even while the live signal is faded out. One linear ramp spans the piece, from the
        // gain before it to the gain after it.
        const float before = through.getCurrentValue();
        const float after = through.skip (n);
        block.applyGainRamp (0, n, before, after);
    }

    if (triggered())
    {
        const float frac = readPosition - std::floor (readPosition);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            speeds[i] = speed.getNextValue();
            // The sum of the speeds is the distance the read position travels in this piece.
            sum += speeds[i];
        }
        lastSpeed = speeds[n - 1];
        const float totalSpeed = (float) sum;
        // Enough source for the last interpolation: 512 samples at speed 1.5 from a fraction of
        // 0.25 need ceil(768.25) + 1 = 770.
        const int sourceLength = juce::jmin (source.getNumSamples(), (int) std::ceil (frac + totalSpeed) + 1);
        auto src = firstSamples (source, sourceLength);
        src.clear();

        const float move = params[moveIndex]->getCurrentValue();
        float nextRead = readPosition + totalSpeed;
        if (grainLength > 0)
        {
            auto g = grainView();
            if (move == 0.0f || readPosition + totalSpeed < (float) grainLength)
            {
                // Without a move, or while the end is not yet reached, the circular copy alone
                // repeats the grain.
                CopyFromCircularBuffer (&src, &g, (int) readPosition, 1.0f, 1.0f);
            }
            else
            {
                // The repetition ends in this block: the grain moves on and is copied afresh
                // from the live measure, and the block continues from the new grain's start.
                const int rem = juce::jlimit (0, sourceLength, (int) ((float) grainLength - readPosition));
                for (int c = 0; c < 2; ++c)
                    src.copyFrom (c, 0, grain, c, (int) readPosition, rem);
                if (blockOf (*params[moveIndex]) == QuantizeType::Beat)
                {
                    // A move is counted in grain lengths: 0.5 with a length of 1/8 measure and M =
                    // 88200 shifts the start by 5512.5 samples.
                    const double step = (double) move * params[lengthIndex]->getCurrentValue() * M;
                    const juce::int64 moved = (juce::int64) ((double) grainStart + step + M);
                    // The second modulo keeps a long backward move in range: start 2000 moved by
                    // -2 M gives -86200 after the added M, and ends at 2000 again.
                    grainStart = (int) (((moved % M) + M) % M);
                }
                // Zeroed before the rebuild, which then takes no fade tail: the old grain has
                // played to its end.
                readPosition = 0.0f;
                rebuildGrain (true, store);
                if (sourceLength > rem && grainLength > 0)
                {
                    auto rest = juce::AudioBuffer<float> (src.getArrayOfWritePointers(), 2, rem, sourceLength - rem);
                    auto fresh = grainView();
                    CopyFromCircularBuffer (&rest, &fresh, 0, 1.0f, 1.0f);
                }
                // The read continues in the new grain where the block's source left it.
                nextRead = frac + totalSpeed - (float) rem;
            }
        }

        resample (speeds, n, sourceLength, frac);
        // Updated only after resampling and wrapped into the grain, whose length may have changed
        // above.
        readPosition = grainLength > 0 ? std::fmod (juce::jmax (0.0f, nextRead), (float) grainLength) : 0.0f;

        for (int c = 0; c < channels; ++c)
        {
            // With the gate on the grain replaces the live signal; otherwise it is added on top.
            if (gate.load (std::memory_order_relaxed))
                block.copyFrom (c, 0, resampled, c, 0, n);
            else
                block.addFrom (c, 0, resampled, c, 0, n);
        }
    }

    // Outside the triggered branch, so that a tail already handed over is still processed after
    // the trigger goes off, and before the level measurement, which then includes it.
    fader.processFades (block);

    if (dynamics.load (std::memory_order_relaxed))
    {
        const double out = levelOf (block, 0, n, true);
        // A silent output has no level to match: the gain keeps its last target. The match
        // never lifts by more than 18 dB (a quiet grain under a loud input).
        if (out > 1.0e-6 && std::isfinite (inputLevel))
            levelTarget = (float) juce::jlimit (0.0, 8.0, inputLevel / out);
        // An input level of 0.2 and an output level of 0.1 give a target gain of 2, reached
        // through the 1 ms ramp below.
        levelMatch.setTargetValue (levelTarget);
    }
    const float before = levelMatch.getCurrentValue();
    const float after = levelMatch.skip (n);
    block.applyGainRamp (0, n, before, after);
}

// Reads the source at a moving fractional position, with linear interpolation. Above normal speed
// the source is low-passed before interpolation, since skipping samples would fold high
// frequencies down; otherwise the interpolated output is filtered. Filter states and the last two
// samples carry over between calls, so consecutive pieces join without a break.
void StutterProcessor::resample (const float* sp, int n, int sourceLength, float frac)
{
    const juce::ScopedNoDenormals noDenormals;
    resampled.clear (0, n);
    if (sourceLength <= 0)
        return;

    const float* src[] = { source.getReadPointer (0), source.getReadPointer (1) };
    float* out[] = { resampled.getWritePointer (0), resampled.getWritePointer (1) };
    const bool filtering = resampler.filteringEnabled;

    // The filters and the history live in locals through the loop; a new speed designs the
    // filters again and the loop takes the new coefficients.
    struct Lane
    {
        float b0, b1, a1, state, previous, current;
        float filter (float x) noexcept
        {
            const float y = b0 * x + state;
            state = b1 * x - a1 * y;
            // A decaying state is cut to zero before it gets into the very small numbers that are
            // slow to compute.
            if (std::abs (state) <= 1.0e-8f)
                state = 0.0f;
            return y;
        }
        void push (float x) noexcept
        {
            previous = current;
            current = x;
        }
    };
    Lane lanes[2];
    // Takes the coefficients only: the state must run on when the speed changes within a piece, or
    // the output would jump.
    auto load = [&] {
        for (int c = 0; c < 2; ++c)
        {
            const auto& f = resampler.antiAliasFilters[c];
            lanes[c].b0 = f.b0;
            lanes[c].b1 = f.b1;
            lanes[c].a1 = f.a1;
        }
    };
    for (int c = 0; c < 2; ++c)
    {
        lanes[c].state = resampler.antiAliasFilters[c].state;
        lanes[c].previous = resampler.history[c][0];
        lanes[c].current = resampler.history[c][1];
    }
    load();

    // Kept in double so that rounding does not build up over the piece's additions.
    double pos = frac;
    // The first source sample not yet filtered. With a fraction, sample 0 went through the filter
    // at the end of the previous piece, so this starts at 1; at a whole position it starts at 0.
    int next = (int) std::ceil (frac);
    const int last = sourceLength - 1;
    float speedNow = resampler.speed;
    for (int i = 0; i < n; ++i)
    {
        const float s = sp[i];
        // Speed changes below 0.005 keep the present filters, which spares a new design for each
        // sample of a glide; speeds below 0.01 never cause one.
        if (std::abs (speedNow - s) >= 0.005f && std::abs (s) >= 0.01f)
        {
            resampler.refreshCoefficients (std::abs (s));
            speedNow = resampler.speed;
            load();
        }

        const int target = juce::jmin (last, (int) std::ceil (pos));
        const bool fast = speedNow > 1.0001f;
        // On the filtered path the history ends at the target sample, so a whole position
        // reads the target itself.
        float t = (float) (pos - std::floor (pos));
        if (fast)
        {
            // At position 3.25 the history holds samples 3 and 4 and t is 0.25. At 4.0 it still
            // holds 3 and 4, so t becomes 1 to read sample 4.
            if (target == (int) pos)
                t = 1.0f;
            // Every source sample passed over goes through the filter once and in order, even when
            // no output falls on it, because the filter's state depends on all of them.
            for (int k = next; k <= target; ++k)
                for (int c = 0; c < 2; ++c)
                    lanes[c].push (filtering ? lanes[c].filter (src[c][k]) : src[c][k]);
            next = juce::jmax (next, target + 1);
            for (int c = 0; c < 2; ++c)
            {
                float y = lanes[c].previous + (lanes[c].current - lanes[c].previous) * t;
                // Values beyond ±100 are output as silence.
                out[c][i] = (y > 100.0f || y < -100.0f) ? 0.0f : y;
            }
        }
        else
        {
            // At these speeds both neighbours are read straight from the source, since
            // neighbouring outputs often share them.
            const int other = juce::jmin (last, (int) std::floor (pos));
            for (int c = 0; c < 2; ++c)
            {
                lanes[c].previous = src[c][other];
                lanes[c].current = src[c][target];
                float y = lanes[c].previous + (lanes[c].current - lanes[c].previous) * t;
                if (y > 100.0f || y < -100.0f)
                    y = 0.0f;
                out[c][i] = filtering ? lanes[c].filter (y) : y;
            }
        }
        pos += s;
    }

    // The filters run on through the source the block consumed, ready for the next block.
    if (speedNow > 1.0001f && sp[n - 1] != 0.0f)
    {
        // Stops before the sample the next piece will filter first: at position 7.0 it ends at 6,
        // at 7.4 it ends at 7. This matches the start value of next above.
        const int end = juce::jmin (last, (pos == std::floor (pos)) ? (int) pos - 1 : (int) std::floor (pos));
        for (int k = next; k <= end; ++k)
            for (int c = 0; c < 2; ++c)
                lanes[c].push (filtering ? lanes[c].filter (src[c][k]) : src[c][k]);
    }

    for (int c = 0; c < 2; ++c)
    {
        // Written back only now; during the loop the resampler's own states and history are out of
        // date.
        resampler.antiAliasFilters[c].state = lanes[c].state;
        resampler.history[c][0] = lanes[c].previous;
        resampler.history[c][1] = lanes[c].current;
    }
}

//==============================================================================
juce::Component* StutterProcessor::createNativeUI()
{
    return new StutterUI (this);
}

// Reads nothing from the tree; it only widens the move parameter's range to its full extent again.
void StutterProcessor::loadScene (juce::ValueTree)
{
    auto* move = params[moveIndex];
    const auto full = move->getValueObject()->getFullRange();
    move->setRange (full.start, full.end);
}
