/*
 * Feeds generated signals through a Vocoder pitch shifter and judges it by what comes out:
 * frequency, level, ripple, delay and channel layout, with separate checks of the factory and the
 * editor. The fixture's prepare builds a new effect, run pushes a generator through it block by
 * block, and strongestFrequency and peaksPer reduce the returned samples to figures. A shared
 * sample position advances with run, so successive calls join without a break in the signal. Since
 * prepare replaces the effect and zeroes that position, a shift has to be set after it.
 */
#include "effects/distortion/Vocoder.h"
#include "effects/distortion/VocoderUI.h"
#include "services/CustomPlayHead.h"
#include "ui/KV_Slider.h"

#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

void pumpMessages() { testing_support::pumpMessages (20); }

/** A prepared pitch shifter with a play head, run block by block. */
class VocoderTest : public ::testing::Test
{
protected:
    VocoderTest() { prepare (48000.0, 512); }

    // Builds a new effect, so pointers to the old one or its parameters dangle afterwards and no
    // audio history carries over between cases. The play head is attached before prepareToPlay.
    void prepare (double newRate, int block)
    {
        rate = newRate;
        blockSize = block;
        fx = std::make_unique<EffectInstance<Vocoder>>();
        fx->setPlayHead (&playHead);
        fx->prepareToPlay (rate, block);
        pumpMessages();
        position = 0;
    }

    // Takes semitones and hands the parameter its normalised 0 to 1 equivalent, the form
    // updateValue is given throughout these tests.
    void setShift (float semitones)
    {
        auto* p = fx->param (Vocoder::pitchShiftIndex);
        p->updateValue (p->convertTo0to1 (semitones), false, 0.0);
    }

    // Returns channel 0 and, if asked, appends the last channel to `right`. The generator feeds
    // channel 0 alone; other channels get silence, which is what lets the stereo test tell where
    // the output came from.
    std::vector<float> run (int numSamples, const std::function<float (int)>& gen, int channels = 2, std::vector<float>* right = nullptr)
    {
        std::vector<float> out ((size_t) numSamples);
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        for (int pos = 0; pos < numSamples; pos += blockSize)
        {
            const int n = std::min (blockSize, numSamples - pos);
            // The last block may be shorter: 24000 samples in blocks of 512 end with one of 448.
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, c == 0 ? gen (position + pos + i) : 0.0f);
            fx->processBlock (buffer, midi);
            for (int i = 0; i < n; ++i)
            {
                out[(size_t) (pos + i)] = buffer.getSample (0, i);
                if (right != nullptr)
                    right->push_back (buffer.getSample (channels - 1, i));
            }
        }
        position += numSamples;
        return out;
    }

    std::function<float (int)> sine (double hz, double a = 0.5) const
    {
        // A copy of the rate, so the returned function doesn't refer to the fixture. One made
        // before a prepare at another rate keeps the old rate.
        const double r = rate;
        return [=] (int i) { return (float) (a * std::sin (twoPi * hz * i / r)); };
    }

    // Members are destroyed in reverse order, so the effect goes before the play head it was given
    // and the platform goes last.
    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    std::unique_ptr<Vocoder> fx;
    double rate = 48000.0;
    int blockSize = 512;
    int position = 0;
};

/** The frequency of the strongest component between lo and hi (Hann-windowed, 0.5 Hz steps). */
double strongestFrequency (const std::vector<float>& x, double sampleRate, double lo, double hi)
{
    const size_t n = x.size();
    double best = 0.0, bestHz = 0.0;
    // Correlates with a complex exponential at each step, so the answer isn't tied to the grid of
    // an FFT, whose bins would be 5.9 Hz apart for 8192 samples at 48 kHz. Silence returns 0.
    for (double hz = lo; hz <= hi; hz += 0.5)
    {
        std::complex<double> sum;
        for (size_t i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n);
            sum += w * (double) x[i] * std::polar (1.0, -twoPi * hz * (double) i / sampleRate);
        }
        if (std::abs (sum) > best)
            best = std::abs (sum), bestHz = hz;
    }
    return bestHz;
}

/** The peak magnitude in each stretch of `length` samples. */
std::vector<float> peaksPer (const std::vector<float>& x, int length)
{
    std::vector<float> peaks;
    // Only whole stretches count: 48000 samples at a length of 256 give 187 peaks and leave out
    // the last 128 samples. The length must be above zero or the loop wouldn't advance.
    for (size_t start = 0; start + (size_t) length <= x.size(); start += (size_t) length)
    {
        float p = 0.0f;
        for (size_t i = start; i < start + (size_t) length; ++i)
            p = std::max (p, std::abs (x[i]));
        peaks.push_back (p);
    }
    return peaks;
}
} // namespace

TEST (VocoderFactory, BuildsType28OutsideTheCatalogue)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (28));
    auto* fx = dynamic_cast<Vocoder*> (instance.get());
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->getName(), "Vocoder");
    EXPECT_EQ (fx->getNumRegisteredParams(), Vocoder::numParameters);
    auto* shift = fx->param (Vocoder::pitchShiftIndex);
    EXPECT_EQ (shift->getName (100), "Pitch Shift");
    EXPECT_EQ (shift->getLabel(), "semis");
    EXPECT_EQ (shift->getValueRange().start, -24.0f);
    EXPECT_EQ (shift->getValueRange().end, 24.0f);
    EXPECT_EQ (shift->getCurrentValue(), 0.0f);
    // The default is normalised: 0.5 is the middle of -24 to 24, so 0 semitones.
    EXPECT_FLOAT_EQ (shift->getDefaultValue(), 0.5f);
}

TEST_F (VocoderTest, ShiftsA1kHzSineByTheSemitonesAsked)
{
    // The output's frequency within one analysis bin of 1 kHz x 2^(s / 12).
    const double bin = rate / fx->getFrameSize();
    for (float semitones : { -24.0f, -12.0f, -7.0f, 0.0f, 7.0f, 12.0f, 19.0f })
    {
        prepare (48000.0, 512);
        setShift (semitones);
        // Half a second is run and dropped, so the start-up doesn't reach the measurement. The
        // next call continues the sine at sample 24000.
        run (24000, sine (1000.0));
        const auto out = run (8192, sine (1000.0));
        const double expected = 1000.0 * std::pow (2.0, semitones / 12.0);
        // The search spans a little under four semitones each way. For +12 it covers 1600 to 2500
        // Hz around 2000, which leaves the unshifted 1 kHz outside.
        const double measured = strongestFrequency (out, rate, expected * 0.8, expected * 1.25);
        EXPECT_NEAR (measured, expected, bin) << semitones << " semitones";
        std::printf ("%+.0f semitones: %.1f Hz (expected %.1f)\n", semitones, measured, expected);
    }
}

TEST_F (VocoderTest, SustainedSineKeepsItsLevelWithoutRippleAtTheHopRate)
{
    // The peak level per quarter hop over a second: the input's, with no ripple at the hop
    // rate (the overlapped windows sum to a constant), at every shift.
    const int quarterHop = fx->getFrameSize() / 16;
    for (float semitones : { 0.0f, -24.0f, -12.0f, -7.0f, 7.0f, 12.0f, 24.0f })
    {
        prepare (48000.0, 512);
        setShift (semitones);
        run (24000, sine (1000.0));
        // A stretch must hold half a cycle of the output to catch a true peak. The lowest case, 1
        // kHz down 24 semitones, is 250 Hz, so half a cycle is 96 samples.
        const auto peaks = peaksPer (run (48000, sine (1000.0)), quarterHop);
        const auto [lo, hi] = std::minmax_element (peaks.begin(), peaks.end());
        const double ripple = 20.0 * std::log10 (*hi / *lo);
        // The level limits below allow 0.472 to 0.530, a spread of 1 dB, so ripple needs its own
        // tighter limit.
        EXPECT_LT (ripple, 0.5) << semitones << " semitones";
        EXPECT_NEAR (20.0 * std::log10 (*lo / 0.5), 0.0, 0.5) << semitones << " semitones";
        EXPECT_NEAR (20.0 * std::log10 (*hi / 0.5), 0.0, 0.5) << semitones << " semitones";
        std::printf ("%+.0f semitones: level %.2f dB, ripple %.3f dB\n", semitones, 20.0 * std::log10 (*hi / 0.5), ripple);
    }
}

TEST_F (VocoderTest, ReportedLatencyEqualsTheMeasuredDelayAtAnyBlockLength)
{
    // At 0 semitones the output is the input delayed by the frame length, whatever the
    // block length (powers of two or not, shorter or longer than a hop).
    struct Case
    {
        double rate;
        int block;
    };
    const Case cases[] = { { 48000.0, 512 }, { 48000.0, 1000 }, { 44100.0, 64 }, { 96000.0, 4096 }, { 22050.0, 1 } };
    for (const auto& c : cases)
    {
        prepare (c.rate, c.block);
        const int latency = fx->getLatencySamples();
        EXPECT_EQ (latency, fx->getFrameSize());
        // Noise doesn't repeat like a sine, so a delay wrong by even one sample shows up. The
        // fixed seed keeps the run repeatable.
        juce::Random random (7);
        std::vector<float> in ((size_t) (3 * latency + 5000));
        for (auto& v : in)
            v = random.nextFloat() - 0.5f;
        const auto out = run ((int) in.size(), [&] (int i) { return in[(size_t) i]; });
        float worst = 0.0f;
        // Skips the delay itself and one more frame in which the overlapping windows fill up. That
        // leaves latency + 5000 samples to compare.
        for (size_t i = (size_t) (2 * latency); i < in.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - in[i - (size_t) latency]));
        EXPECT_LT (worst, 1.0e-3f) << c.rate << " Hz, blocks of " << c.block;
    }
}

TEST_F (VocoderTest, StereoComesOutAsTwoEqualChannelsOfTheLeftInput)
{
    setShift (5.0f);
    std::vector<float> right;
    const auto left = run (12000, sine (440.0), 2, &right);
    double energy = 0.0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (left[i], right[i]) << i;
        energy += left[i] * left[i];
    }
    // A 0.5 sine at full level would give about 12000 x 0.125 = 1500, so 100 only rules out two
    // equal but silent channels.
    EXPECT_GT (energy, 100.0);
}

TEST_F (VocoderTest, EditorHoldsThePitchKnob)
{
    std::unique_ptr<VocoderUI> editor (dynamic_cast<VocoderUI*> (fx->createNativeUI()));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 400);
    EXPECT_EQ (editor->getHeight(), 200);
    ASSERT_EQ (editor->sliders.size(), Vocoder::numParameters);
    EXPECT_EQ (editor->sliders[Vocoder::pitchShiftIndex]->getParam(), fx->param (Vocoder::pitchShiftIndex));
    EXPECT_EQ (editor->sliders[Vocoder::pitchShiftIndex]->getBounds(), juce::Rectangle<int> (10, 10, 80, 80));
    // The mix knob exists but is never given a place, hence its zero width.
    EXPECT_EQ (editor->sliders[Vocoder::mixIndex]->getWidth(), 0);
}
