/*
 * Runs the same stereo signal through two ways of computing a chain of filter sections and
 * requires the outputs and the sections' memories to agree. Lists of designs are turned into
 * filters, whose settled sections are gathered in one flat array that both routines take. Each
 * combination of setting, rate, block size and signal builds two equal chains, one for the fast
 * routine and one for the reference, and processes them in place block by block. The memories
 * carry over from block to block, so the order of blocks matters and the two chains must never
 * share them.
 */
#include "dsp/filterdesign/Designs.h"
#include "dsp/filterdesign/SvfCascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// One filter of a chain. A value that the design has no parameter for is ignored, so the lists
// simply give 0.0 there.
struct Design
{
    int family, type, order;
    double frequency, gainDb, widthHz;
};

/** Settled stereo filters of some designs at one rate, and the sections of all of them. */
struct Chain
{
    // Kept for as long as the sections are used: a section reaches its left and right memories
    // through pointers, and the filters it was taken from are owned here.
    std::vector<std::unique_ptr<Dsp::Filter>> filters;
    std::vector<Dsp::SvfSection> sections;

    Chain (const std::vector<Design>& designs, double rate)
    {
        for (const auto& d : designs)
        {
            std::unique_ptr<Dsp::Filter> f (Dsp::Designs::createSmoothed (d.family, d.type, 2, 0));
            auto p = f->getParams();
            // findParamId gives a negative index for a parameter the design lacks. Skipping those
            // lets one list of settings serve every family and type.
            const auto set = [&] (int id, double v) {
                if (const int i = f->findParamId (id); i >= 0)
                    p[i] = v;
            };
            set (Dsp::idSampleRate, rate);
            set (Dsp::idFrequency, d.frequency);
            set (Dsp::idGain, d.gainDb);
            set (Dsp::idBandwidthHz, d.widthHz);
            set (Dsp::idOrder, d.order);
            set (Dsp::idRippleDb, 1.0);
            set (Dsp::idStopDb, 40.0);
            // All parameters are handed over in one call, and the reset comes after it, so the
            // chain starts settled and with no earlier signal in it.
            f->doSetParams (p);
            f->reset();
            filters.push_back (std::move (f));
        }
        refresh();
    }

    // Takes the sections from the filters again, in the order of the designs. The array is first
    // given its largest size, because each filter writes straight into it behind the sections
    // already there and is told how much room is left; at the end it is cut to the number in use.
    void refresh()
    {
        sections.assign (Dsp::SvfCascade::maxSections, {});
        int count = 0;
        for (auto& f : filters)
        {
            const int k = f->getSettledSections (sections.data() + count, Dsp::SvfCascade::maxSections - count);
            EXPECT_GE (k, 0);
            // A negative result has already failed the check above. Counting it as 0 keeps the
            // next filter from writing before its place.
            count += std::max (0, k);
        }
        sections.resize ((size_t) count);
    }
};

enum class Signal
{
    noise,
    sine,
    impulse
};

// Noise takes the next number from the generator at every call, so the order of calls decides the
// signal; the sine and the impulse leave the generator alone. The channels differ in each signal,
// so mixed-up channels are noticed. The sine's factors are cycles per sample: 0.013 is 624 Hz at
// 48 kHz.
float sample (Signal s, int channel, long i, std::mt19937& random)
{
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    switch (s)
    {
        case Signal::noise: return u (random);
        case Signal::sine: return 0.7f * (float) std::sin (2.0 * pi * (channel == 0 ? 0.013 : 0.0071) * (double) i);
        case Signal::impulse: return i == 3 ? (channel == 0 ? 1.0f : -0.5f) : 0.0f;
    }
    return 0.0f;
}

const std::vector<Design> eqBoosting { { 2, 6, 2, 100.0, 9.0, 0.0 }, { 2, 8, 2, 500.0, -6.0, 250.0 }, { 2, 8, 2, 2000.0, 12.0, 1000.0 }, { 2, 7, 2, 8000.0, -9.0, 0.0 } };
// Gains of a few hundredths of a decibel, where a section's output is almost its input.
const std::vector<Design> nearlyFlat { { 2, 6, 2, 100.0, 0.05, 0.0 }, { 2, 8, 2, 1500.0, -0.02, 400.0 }, { 2, 7, 2, 6000.0, 0.01, 0.0 } };
// The first design has a gain of exactly 0 dB and is followed by one that does change the signal.
const std::vector<Design> withFlatShelf { { 2, 6, 2, 150.0, 0.0, 0.0 }, { 2, 8, 2, 900.0, 5.0, 300.0 } };
const std::vector<Design> steep { { 2, 1, 8, 1000.0, 0.0, 0.0 }, { 3, 2, 8, 60.0, 0.0, 0.0 } };
const std::vector<Design> sharp { { 5, 4, 4, 3000.0, 0.0, 800.0 }, { 4, 1, 8, 7000.0, 0.0, 0.0 } };
// At 192 kHz, 20 Hz is one 9600th of the rate, so the memories change very little from sample to
// sample.
const std::vector<Design> veryLow { { 2, 1, 2, 20.0, 0.0, 0.0 }, { 2, 6, 2, 30.0, 12.0, 0.0 } };
} // namespace

// The cascade in each section's output coordinates against the same sections through the state
// equations: every output sample within 2e-7 of the peak (a float's rounding of a sample, where a
// coefficient wrong by 1e-5 is seen), and the memories left after every block within 1e-9 of
// their largest size; a path switch between blocks carries the memories on.
TEST (SvfCascade, OutputCoordinatesAgreeWithTheStateEquations)
{
    // Without these instructions the cascade cannot run, so the test is reported as skipped
    // instead of failed.
    if (! Dsp::SvfCascade::isAvailable())
        GTEST_SKIP() << "the processor has no AVX2 and FMA";

    const std::vector<const std::vector<Design>*> settings { &eqBoosting, &nearlyFlat, &withFlatShelf, &steep, &sharp, &veryLow };
    const double rates[] { 22050.0, 48000.0, 192000.0 };
    const int blocks[] { 1, 8, 9, 10, 37, 512, 4096 };
    const Signal signals[] { Signal::noise, Signal::sine, Signal::impulse };

    for (size_t setting = 0; setting < settings.size(); ++setting)
        for (const double rate : rates)
            for (const int block : blocks)
                for (const Signal signal : signals)
                {
                    SCOPED_TRACE (testing::Message() << "setting " << setting << ", rate " << rate << ", block " << block << ", signal " << (int) signal);
                    Chain fast (*settings[setting], rate), reference (*settings[setting], rate);
                    ASSERT_EQ (fast.sections.size(), reference.sections.size());
                    ASSERT_GT (fast.sections.size(), 0u);
                    const int count = (int) fast.sections.size();

                    std::mt19937 random (11);
                    // A tenth of a second, but at least three blocks: at 22050 Hz that is 2205
                    // samples for small blocks and 12288 for blocks of 4096. The last block is run
                    // whole even where it goes past total.
                    const long total = std::max (block * 3L, (long) (0.1 * rate));
                    std::vector<float> a[2], b[2];
                    for (auto* v : { a, b })
                        for (int c = 0; c < 2; ++c)
                            v[c].assign ((size_t) block, 0.0f);

                    // Kept over the whole run, so the differences are measured against the loudest
                    // output and the largest memory of the reference, not against those of a
                    // single quiet block.
                    double worst = 0.0, peak = 0.0, stateWorst = 0.0, stateSize = 0.0;
                    int turn = 0;
                    for (long start = 0; start < total; start += block, ++turn)
                    {
                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < block; ++i)
                                a[c][(size_t) i] = b[c][(size_t) i] = sample (signal, c, start + i, random);
                        // Every fourth block the fast side runs the state equations too.
                        auto* run = turn % 4 == 3 ? &Dsp::SvfCascade::runStereoStateEquations : &Dsp::SvfCascade::runStereo;
                        // The fast side goes on from the memories the previous block left,
                        // whichever routine wrote them. A false result ends the test here, before
                        // outputs are compared.
                        ASSERT_TRUE (run (fast.sections.data(), count, a[0].data(), a[1].data(), block));
                        ASSERT_TRUE (Dsp::SvfCascade::runStereoStateEquations (reference.sections.data(), count, b[0].data(), b[1].data(), block));
                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < block; ++i)
                            {
                                worst = std::max (worst, (double) std::abs (a[c][(size_t) i] - b[c][(size_t) i]));
                                peak = std::max (peak, (double) std::abs (b[c][(size_t) i]));
                            }
                        // The memories are compared in double precision after each block, which
                        // shows a drift too small to be seen in float output.
                        for (int k = 0; k < count; ++k)
                            for (auto [x, y] : { std::pair { fast.sections[(size_t) k].left, reference.sections[(size_t) k].left },
                                                 std::pair { fast.sections[(size_t) k].right, reference.sections[(size_t) k].right } })
                            {
                                stateWorst = std::max ({ stateWorst, std::abs (x->s1 - y->s1), std::abs (x->s2 - y->s2) });
                                stateSize = std::max ({ stateSize, std::abs (y->s1), std::abs (y->s2) });
                            }
                    }
                    // Without this, a silent run would pass, since 0 is within a bound of 0.
                    EXPECT_GT (peak, 1.0e-4); // something passed
                    EXPECT_LE (worst, 2.0e-7 * peak);
                    EXPECT_LE (stateWorst, 1.0e-9 * stateSize);
                }
}
