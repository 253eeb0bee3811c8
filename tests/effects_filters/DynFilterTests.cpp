/*
 * Drives the dynamic filter with sines and noise and compares what comes out, and the design it
 * reports, with the values that were set. A test prepares the effect, picks a design, sets values
 * by what they show, and then processes at least one block before it looks at the running filter.
 * The design comes before the values because it decides what parameters 2 and 3 mean. Other tests
 * cover saved state, the editor's chooser, extreme frequencies and design changes made while
 * another thread processes audio.
 */
#include "effects/filters/DynFilter.h"
#include "effects/filters/DynFilterUI.h"

#include "support/MessageLoop.h"
#include "support/TestPlatform.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr double pi = 3.14159265358979323846;
using Dsp::Designs::Family;

using testing_support::pumpMessages;

// The spec and play head are set before prepareToPlay so that preparation works from the same rate
// and block size the test then uses. A test with shorter blocks has to pass the same length here
// and in its buffers.
void prepare (DynFilterProcessor& f, double rate, int block = 512)
{
    f.sharedData->setProcessingSpec (rate, block);
    f.sharedData->playHead.position = CustomPlayHead::initialPosition();
    f.setPlayHead (&f.sharedData->playHead);
    f.prepareToPlay (rate, block);
}

/** Sets a parameter by the value it shows and tells the effect, as a host would. */
void setShown (DynFilterProcessor& f, int index, float value)
{
    // The shown value is converted with the parameter's current range, so call this after
    // setDesign. The parameter is updated first and the effect told second, which lets the
    // notification carry the value actually stored.
    auto* p = f.getControlParameter (index);
    p->updateValue (p->convertTo0to1 (value), false, 0);
    f.parameterValueChanged (index, p->getValue());
}

/** Runs blocks of a sine through the effect; returns the RMS of the last half of channel 0
    (and of channel 1 in right). */
double sineLevel (DynFilterProcessor& f, double rate, double hz, int blocks, double* right = nullptr, int block = 512)
{
    // The result is a gain, not a bare RMS: it is divided by the input's own RMS, 0.5 / sqrt (2) =
    // 0.354, so 1.0 means the sine passed unchanged. At least one block is needed, or the division
    // is zero by zero.
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double sum[2] = { 0, 0 };
    int counted = 0;
    // n runs on across blocks, so the sine has no phase jump at a block edge that would add energy
    // at other frequencies. It starts again from zero on the next call.
    long n = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i, ++n)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (float) (0.5 * std::sin (2 * pi * hz * (double) n / rate)));
        f.processBlock (buffer, midi);
        // The first half is left out to let the filter settle. With 2 blocks only the second is
        // measured, and with 1 block, where blocks / 2 is 0, that single block is measured from
        // its start.
        if (b >= blocks / 2)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    sum[c] += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
            counted += block;
        }
    }
    if (right != nullptr)
        *right = std::sqrt (sum[1] / counted) / (0.5 / std::sqrt (2.0));
    return std::sqrt (sum[0] / counted) / (0.5 / std::sqrt (2.0));
}

double designValue (const Dsp::Filter& f, Dsp::ParamID id)
{
    const int i = f.findParamId (id);
    // A missing parameter gives NaN, which fails any EXPECT_NEAR, so a design lacking the
    // parameter cannot pass by accident.
    return i >= 0 ? f.getParam (i) : std::nan ("");
}
} // namespace

TEST (DynFilter, NewEffectRunsABandPassAtTheFrequencyItShows)
{
    testing_support::TestPlatform platform;
    EffectInstance<DynFilterProcessor> f;
    EXPECT_EQ (f.getName(), "Dynamic Filter");
    EXPECT_EQ (f.getPluginType(), 14);
    ASSERT_EQ (f.getNumParams(), 4);
    const char* names[] = { "Mix", "Fc", "none", "BW" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (f.getControlParameter (i)->getName (20), names[i]) << i;
    EXPECT_EQ (f.getDesignFamily(), Family::rbj);
    EXPECT_EQ (f.getDesignType(), 4);
    EXPECT_NEAR (f.getControlParameter (1)->getCurrentValue(), 200.0f, 0.01f);

    prepare (f, 48000.0);
    // Two blocks are processed before the running filter is examined; the level itself is judged
    // later, over 40 blocks.
    sineLevel (f, 48000.0, 200.0, 2);
    ASSERT_NE (f.getRunningFilter(), nullptr);
    EXPECT_EQ (f.getRunningFilter()->getName(), "RBJ Band Pass 2");
    EXPECT_NEAR (designValue (*f.getRunningFilter(), Dsp::idFrequency), 200.0, 0.01);
    EXPECT_DOUBLE_EQ (designValue (*f.getRunningFilter(), Dsp::idSampleRate), 48000.0);
    EXPECT_NEAR (sineLevel (f, 48000.0, 200.0, 40), 1.0, 0.01); // 0 dB at the centre
}

// Each design's parameters 2 and 3 take the design's meaning, and the value they show is the
// value the design runs with.
TEST (DynFilter, ParametersFollowTheDesignAndDriveIt)
{
    testing_support::TestPlatform platform;
    // Shown and native values differ for some parameters. Slope, Q and the RBJ bandwidth are shown
    // as powers of two: 1 runs as 2, 2 runs as 4, and -1 runs as 0.5. Decibels and bandwidths in
    // Hz reach the design unchanged. idUnused marks a parameter the design does not have, whose
    // name then reads "none".
    struct Case
    {
        int family, type;
        const char *gainName, *resName, *resUnits;
        float gainShown, resShown;
        Dsp::ParamID gainId, resId;
        double gainNative, resNative;
    } cases[] = {
        { Family::rbj, 6, "Gain", "Slope", "", 6.0f, 1.0f, Dsp::idGain, Dsp::idSlope, 6.0, 2.0 },
        { Family::rbj, 1, "none", "Q", "", 0.0f, 2.0f, Dsp::idUnused, Dsp::idQ, 0.0, 4.0 },
        { Family::rbj, 8, "Gain", "BW", "", -12.0f, -1.0f, Dsp::idGain, Dsp::idBandwidth, -12.0, 0.5 },
        { Family::butterworth, 4, "none", "BW", "Hz", 0.0f, 1000.0f, Dsp::idUnused, Dsp::idBandwidthHz, 0.0, 1000.0 },
        { Family::butterworth, 8, "Gain", "BW", "Hz", 9.0f, 300.0f, Dsp::idGain, Dsp::idBandwidthHz, 9.0, 300.0 },
        { Family::chebyshevI, 1, "Ripple", "none", "", 1.5f, 0.0f, Dsp::idRippleDb, Dsp::idUnused, 1.5, 0.0 },
        { Family::chebyshevII, 7, "Gain", "none", "", -6.0f, 0.0f, Dsp::idGain, Dsp::idUnused, -6.0, 0.0 },
        { Family::chebyshevII, 2, "Stop", "none", "", 40.0f, 0.0f, Dsp::idStopDb, Dsp::idUnused, 40.0, 0.0 },
        { Family::elliptic, 5, "Ripple", "BW", "Hz", 0.5f, 2000.0f, Dsp::idRippleDb, Dsp::idBandwidthHz, 0.5, 2000.0 },
        { Family::custom, 2, "Gain", "none", "", -3.0f, 0.0f, Dsp::idGain, Dsp::idUnused, -3.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        // A new effect for each row keeps the values of one design from carrying over into the
        // next.
        EffectInstance<DynFilterProcessor> f;
        prepare (f, 48000.0);
        ASSERT_TRUE (f.setDesign (c.family, c.type));
        EXPECT_EQ (f.getControlParameter (2)->getName (20), c.gainName);
        EXPECT_EQ (f.getControlParameter (3)->getName (20), c.resName);
        if (c.resId != Dsp::idUnused)
            EXPECT_EQ (f.getControlParameter (3)->getLabel(), c.resUnits) << c.resName;

        setShown (f, 1, 1000.0f);
        if (c.gainId != Dsp::idUnused)
            setShown (f, 2, c.gainShown);
        if (c.resId != Dsp::idUnused)
            setShown (f, 3, c.resShown);
        // One block is enough for the running filter to report the new values, so only its
        // parameters are checked here and the returned level is ignored.
        sineLevel (f, 48000.0, 100.0, 1);
        const auto* running = f.getRunningFilter();
        ASSERT_NE (running, nullptr);
        // The custom design has no frequency parameter, so the lookup must return -1; designValue
        // would give NaN for it.
        if (c.family != Family::custom)
            EXPECT_NEAR (designValue (*running, Dsp::idFrequency), 1000.0, 0.05) << running->getName();
        else
            EXPECT_EQ (running->findParamId (Dsp::idFrequency), -1);
        if (c.gainId != Dsp::idUnused)
            EXPECT_NEAR (designValue (*running, c.gainId), c.gainNative, 1e-4) << running->getName();
        if (c.resId != Dsp::idUnused)
            EXPECT_NEAR (designValue (*running, c.resId), c.resNative, 1e-3 * c.resNative) << running->getName();
        // The message side's copy agrees with what runs.
        const auto p = f.getDesignParams();
        // The margin is relative above 1 and absolute below it: 0.001 for a frequency of 1000 Hz,
        // but 1e-6 for a value of 0.
        for (int i = 1; i < running->getNumParams(); ++i)
            EXPECT_NEAR (p[i], running->getParam (i), 1e-6 * std::max (1.0, std::abs (p[i]))) << running->getName() << " index " << i;
    }
}

// What the effect does to a sine is the design's magnitude at that frequency: an 8th-order
// Butterworth low pass (-3.01 dB at its cutoff), a Chebyshev II low pass (-stop beyond it),
// the RBJ shelf's gain.
TEST (DynFilter, MeasuredMagnitudeIsTheDesigns)
{
    testing_support::TestPlatform platform;
    // gain goes to parameter 2, whatever the design makes of it. For Chebyshev II type 1 it is the
    // stop-band depth, so 40 is expected to measure as -40 dB at the cutoff, while for Butterworth
    // type 6 it is a 12 dB boost, measured at 40 Hz, far below the 500 Hz corner. The figure
    // -3.0103 is 10 log10 (0.5), half power.
    struct Case
    {
        int family, type, order;
        float fc, gain;
        double hz, expectedDb, tolerance;
    } cases[] = {
        { Family::butterworth, 1, 8, 1000.0f, 0.0f, 1000.0, -3.0103, 0.05 },
        { Family::butterworth, 1, 8, 1000.0f, 0.0f, 300.0, 0.0, 0.05 },
        { Family::butterworth, 2, 4, 1000.0f, 0.0f, 1000.0, -3.0103, 0.05 },
        { Family::chebyshevII, 1, 6, 1000.0f, 40.0f, 1000.0, -40.0, 0.1 },
        { Family::butterworth, 6, 2, 500.0f, 12.0f, 40.0, 12.0, 0.1 },
        { Family::bessel, 1, 4, 2000.0f, 0.0f, 2000.0, -3.0103, 0.05 },
    };
    for (const double rate : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            EffectInstance<DynFilterProcessor> f;
            prepare (f, rate);
            ASSERT_TRUE (f.setDesign (c.family, c.type));
            // The order is set after the design, because it belongs to the design just chosen.
            ASSERT_TRUE (f.setDesignParam (Dsp::idOrder, c.order));
            setShown (f, 1, c.fc);
            setShown (f, 2, c.gain);
            // The run lasts a little over a second at either rate: 86 + 8 = 94 blocks at 44100 and
            // 187 + 8 = 195 at 96000. Half of that is measured, which holds more than 20 cycles
            // even of the 40 Hz sine, so a partial cycle at the end hardly shifts the RMS.
            const double measured = 20.0 * std::log10 (sineLevel (f, rate, c.hz, (int) (rate / 512) + 8));
            EXPECT_NEAR (measured, c.expectedDb, c.tolerance) << f.getRunningFilter()->getName() << " at " << c.hz << " Hz, fs " << rate;
            // Where the output is not deep in the stop band, the measurement must also match the
            // response the effect calculates for itself, which ties the displayed curve to the
            // sound.
            if (c.expectedDb > -20)
                EXPECT_NEAR (measured, 20.0 * std::log10 (std::abs (f.getResponseAt (c.hz))), 0.05);
        }
}

// A frequency change glides over the transition: the output of a steady sine never jumps by
// more than a small step between two samples, for an 8th-order design moving a decade.
TEST (DynFilter, ParameterChangeGlidesWithoutAClick)
{
    testing_support::TestPlatform platform;
    for (const int family : { Family::rbj, Family::butterworth, Family::elliptic })
    {
        EffectInstance<DynFilterProcessor> f;
        prepare (f, 48000.0, 64);
        ASSERT_TRUE (f.setDesign (family, 1));
        f.setDesignParam (Dsp::idOrder, 8);
        setShown (f, 1, 8000.0f);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        float last = 0, largest = 0;
        long n = 0;
        for (int b = 0; b < 400; ++b)
        {
            // The cutoff drops a decade at block 200 and rises again at block 260. The 60 blocks
            // of 64 samples between them last 80 ms.
            if (b == 200)
                setShown (f, 1, 800.0f);
            if (b == 260)
                setShown (f, 1, 6000.0f);
            for (int i = 0; i < 64; ++i, ++n)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) (0.5 * std::sin (2 * pi * 500.0 * (double) n / 48000.0)));
            f.processBlock (buffer, midi);
            for (int i = 0; i < 64; ++i)
            {
                const float y = buffer.getSample (0, i);
                // Steps are counted only after block 100, so the start-up and the first move to
                // 8000 Hz do not count. last is updated in every block, so the first step measured
                // joins up with the sample before it.
                if (b > 100)
                    largest = std::max (largest, std::abs (y - last));
                last = y;
            }
        }
        // The sine alone changes by at most 0.5 * 2 pi 500 / 48000 = 0.033 per sample.
        EXPECT_LT (largest, 0.06f) << Dsp::Designs::getFamilyName (family);
    }
}

// The chosen design and all its values come back with the effect's state, and the restored
// effect's output is the same sample for sample.
TEST (DynFilter, SavedAndRestoredDesignSoundsTheSame)
{
    testing_support::TestPlatform platform;
    EffectInstance<DynFilterProcessor> a;
    prepare (a, 48000.0);
    ASSERT_TRUE (a.setDesign (Family::elliptic, 4));
    a.setDesignParam (Dsp::idOrder, 5);
    a.setDesignParam (Dsp::idRolloff, -1.5);
    setShown (a, 1, 2500.0f);
    setShown (a, 2, 0.7f);
    setShown (a, 3, 900.0f);
    pumpMessages();
    sineLevel (a, 48000.0, 100.0, 8); // the glide to the values set ends

    juce::ValueTree holder ("holder");
    a.saveToTree (holder);

    EffectInstance<DynFilterProcessor> b;
    b.loadFromTree (holder);
    // The state is applied on the effect's load-save thread.
    ASSERT_TRUE (testing_support::waitForLoads (b));
    pumpMessages();
    // The restored effect is prepared only after its state has loaded, and then runs the same
    // eight blocks as the first one.
    prepare (b, 48000.0);
    sineLevel (b, 48000.0, 100.0, 8);
    // Both effects start the comparison with cleared filter memory. A recursive filter carries its
    // past into the output, so leftovers from the earlier sines could otherwise show up as a
    // difference between equal designs.
    a.reset();
    b.reset();
    EXPECT_EQ (b.getDesignFamily(), Family::elliptic);
    EXPECT_EQ (b.getDesignType(), 4);
    EXPECT_EQ (b.getControlParameter (2)->getName (20), "Ripple");
    EXPECT_NEAR (b.getControlParameter (3)->getCurrentValue(), 900.0f, 0.01f);
    const auto pa = a.getDesignParams(), pb = b.getDesignParams();
    for (int i = 1; i < Dsp::maxParameters; ++i)
        EXPECT_DOUBLE_EQ (pa[i], pb[i]) << i;

    juce::AudioBuffer<float> x (2, 512), y (2, 512);
    juce::MidiBuffer midi;
    juce::Random r (5);
    double difference = 0, level = 0;
    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                x.setSample (c, i, r.nextFloat() - 0.5f);
        // Both effects work in place, so the noise is copied before either one overwrites it.
        y.makeCopyOf (x);
        a.processBlock (x, midi);
        b.processBlock (y, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                difference = std::max (difference, (double) std::abs (x.getSample (c, i) - y.getSample (c, i)));
                level = std::max (level, (double) std::abs (x.getSample (c, i)));
            }
    }
    // Two silent outputs would also match perfectly; this makes sure there was a signal to
    // compare.
    EXPECT_GT (level, 0.01);
    EXPECT_LT (difference, 1e-6);
}

// Opening the editor shows the running design and leaves it as it is; a choice in the
// editor installs the chosen design, keeping the frequency.
TEST (DynFilter, OpeningTheEditorNeverChangesTheSound)
{
    testing_support::TestPlatform platform;
    StyleSheet::installIfMissing();
    EffectInstance<DynFilterProcessor> f;
    prepare (f, 48000.0);
    ASSERT_TRUE (f.setDesign (Family::chebyshevI, 7));
    setShown (f, 1, 3000.0f);
    // Pending messages are delivered before the snapshot, so a late update from the set-up is not
    // mistaken for a change made by opening the editor.
    pumpMessages();
    const auto before = f.getDesignParams();
    {
        // The inner scope destroys the editor while the effect it refers to is still alive.
        std::unique_ptr<juce::Component> editor (f.createNativeUI());
        pumpMessages (100);
        EXPECT_EQ (f.getDesignFamily(), Family::chebyshevI);
        EXPECT_EQ (f.getDesignType(), 7);
        const auto after = f.getDesignParams();
        for (int i = 0; i < Dsp::maxParameters; ++i)
            EXPECT_DOUBLE_EQ (before[i], after[i]) << i;

        auto* ui = dynamic_cast<DynAutoFilterUI*> (editor.get());
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->chooser.getFamily(), Family::chebyshevI);
        EXPECT_EQ (ui->chooser.getType(), 7);

        // The user picks Bessel: high shelf is not offered, so the first type (low pass).
        ui->chooser.familyBox.setSelectedId (Family::bessel, juce::sendNotificationSync);
        EXPECT_EQ (f.getDesignFamily(), Family::bessel);
        EXPECT_EQ (f.getDesignType(), 1);
        // Index 2 holds the frequency in this design, which must still be the 3000 Hz set before
        // the family changed.
        EXPECT_NEAR (f.getDesignParams()[2], 3000.0, 0.01);
        ui->chooser.familyBox.setSelectedId (Family::butterworth, juce::sendNotificationSync);
        ui->chooser.typeBox.setSelectedId (7, juce::sendNotificationSync);
        ui->chooser.familyBox.setSelectedId (Family::chebyshevII, juce::sendNotificationSync);
        EXPECT_EQ (f.getDesignType(), 7); // the type is kept where the family offers it
        // The slider is checked after another round of messages, once the editor has had the
        // chance to catch up with the new design.
        pumpMessages();
        EXPECT_EQ (ui->sliders[2]->getParam()->getName (20), "Gain");
    }
}

// Right after a design change both channels are filtered (no block passes one through), and a
// one-channel block is filtered too.
TEST (DynFilter, EveryChannelIsFilteredFromTheFirstBlock)
{
    testing_support::TestPlatform platform;
    EffectInstance<DynFilterProcessor> f;
    prepare (f, 48000.0);
    ASSERT_TRUE (f.setDesign (Family::butterworth, 2));
    f.setDesignParam (Dsp::idOrder, 6);
    setShown (f, 1, 5000.0f);
    double right = 0;
    // A 6th-order high pass at 5000 Hz cuts 200 Hz by roughly (200 / 5000)^6, about 4e-9. Anything
    // near 0.01 would therefore mean that unfiltered signal got through on that channel.
    const double left = sineLevel (f, 48000.0, 200.0, 2, &right);
    EXPECT_LT (left, 0.01);
    EXPECT_LT (right, 0.01);

    // The same effect now receives one channel without being prepared again. Only the second half
    // of the last block is measured, when the filter has long settled.
    juce::AudioBuffer<float> mono (1, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < 512; ++i)
            mono.setSample (0, i, (float) std::sin (2 * pi * 200.0 * (b * 512 + i) / 48000.0));
        f.processBlock (mono, midi);
    }
    EXPECT_LT (mono.getMagnitude (0, 256, 256), 0.01f);
}

// A design frequency never reaches Nyquist: the highest Fc at every rate leaves a stable
// filter and a bounded output.
TEST (DynFilter, HighestFrequencyStaysBelowNyquistAtEveryRate)
{
    testing_support::TestPlatform platform;
    // At 22050 the requested 22000 Hz is almost twice the Nyquist frequency of 11025, and at 44100
    // it is only 50 Hz below it. The two higher rates have plenty of room.
    for (const double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
        for (const int family : { Family::rbj, Family::butterworth, Family::chebyshevI, Family::elliptic, Family::legendre })
            for (const int type : { 1, 4, 5 })
            {
                EffectInstance<DynFilterProcessor> f;
                prepare (f, rate);
                ASSERT_TRUE (f.setDesign (family, type));
                setShown (f, 1, 22000.0f);
                // Where parameter 3 is a bandwidth in Hz, as for Butterworth type 4, the upper
                // edge is pushed out as well: at 44100, 22000 plus half of 22040 is 33020, beyond
                // the Nyquist frequency of 22050.
                setShown (f, 3, 22040.0f);
                // The test sine scales with the rate and sits at nine tenths of Nyquist, for
                // example 9922.5 Hz at 22050.
                const double level = sineLevel (f, rate, rate * 0.45, 8);
                EXPECT_TRUE (std::isfinite (level) && level < 2.0) << f.getRunningFilter()->getName() << " at " << rate;
                // A bounded level over eight blocks would not reveal a slowly growing filter, so
                // the stability of the cascade is checked as well.
                Dsp::Cascade c;
                f.getDisplayCascade (c);
                EXPECT_TRUE (c.isStable()) << f.getRunningFilter()->getName() << " at " << rate;
            }
}

TEST (DynFilter, DesignChangesWhileTheAudioThreadRuns)
{
    testing_support::TestPlatform platform;
    EffectInstance<DynFilterProcessor> f;
    prepare (f, 48000.0, 256);
    // Both flags are shared between the two threads and so are atomic. The audio thread only
    // records a bad sample in finite, and the assertion is left to the test's own thread.
    std::atomic<bool> stop { false }, finite { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random r (7);
        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, r.nextFloat() - 0.5f);
            f.processBlock (buffer, midi);
            // Only the last sample of each channel is examined in each block.
            if (! std::isfinite (buffer.getSample (0, 255)) || ! std::isfinite (buffer.getSample (1, 255)))
                finite = false;
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        // The family cycles through 1 to 8. getTypes fills the array and returns how many types
        // the family offers, and i % n keeps the index within them, so successive rounds of eight
        // reach different types.
        const int family = 1 + i % 8;
        int types[9];
        const int n = Dsp::Designs::getTypes (family, types);
        f.setDesign (family, types[i % n]);
        f.parameterValueChanged (1, 0.0f);
        f.parameterValueChanged (3, 0.0f);
        // Messages are pumped on every eighth pass only, so design changes also pile up between
        // deliveries.
        if (i % 8 == 0)
            pumpMessages (1);
    }
    // The thread is stopped and joined before the result is read and before f goes out of scope,
    // because the lambda holds references to the locals of this test.
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
}
