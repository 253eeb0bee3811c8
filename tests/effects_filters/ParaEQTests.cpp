/*
 * Runs the parametric EQ on generated noise and sines and judges it by the samples that come out,
 * then drives its editor with hand-made mouse events. The helpers carry most of the work: one
 * prepares an EQ at a rate and block size, one sets a parameter in shown units, and one plays a
 * sine and returns its level change in dB. The tests combine these to check the flat default, each
 * band's gain, saving and loading, and the bands run together against the same bands run one by
 * one. Messages are pumped between a change and the checks that depend on the message thread.
 */
#include "effects/filters/ParaEQ.h"
#include "effects/filters/ParaEQ_UI.h"

#include "support/MessageLoop.h"
#include "support/TestPlatform.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

using testing_support::pumpMessages;

// Hands over the rate and block size and attaches the play head before prepareToPlay, so that the
// EQ has both when it prepares. The play head comes from the EQ's own shared data, so a caller has
// none of its own to keep alive.
void prepare (ParametricEQProcessor& eq, double rate, int block = 512)
{
    eq.sharedData->setProcessingSpec (rate, block);
    eq.sharedData->playHead.position = CustomPlayHead::initialPosition();
    eq.setPlayHead (&eq.sharedData->playHead);
    eq.prepareToPlay (rate, block);
}

// Takes the value in the units the user sees, such as 700 for Hz or -12 for dB, and converts it to
// the 0 to 1 range that the parameter stores. The explicit parameterValueChanged call tells the EQ
// at once, so tests can process audio straight afterwards.
void setShown (ParametricEQProcessor& eq, int index, float value)
{
    auto* p = eq.getControlParameter (index);
    p->updateValue (p->convertTo0to1 (value), false, 0);
    eq.parameterValueChanged (index, p->getValue());
}

/** The level (dB) of a sine after the EQ, relative to the sine's. */
double sineDb (ParametricEQProcessor& eq, double rate, double hz)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double sum = 0;
    int counted = 0;
    long n = 0;
    // About one second of sound plus four blocks. At 48 kHz that is 93 + 4 = 97 blocks, of which
    // blocks 48 to 96 are measured; the first half gives the filters and gliding gains time to
    // settle.
    const int blocks = (int) (rate / 512) + 4;
    for (int b = 0; b < blocks; ++b)
    {
        // n runs on across the blocks, so the sine has no phase jump at a block border. A restart
        // at 0 in each block would add clicks and spoil the measured level.
        for (int i = 0; i < 512; ++i, ++n)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (float) (0.1 * std::sin (2 * pi * hz * (double) n / rate)));
        eq.processBlock (buffer, midi);
        if (b >= blocks / 2)
        {
            for (int i = 0; i < 512; ++i)
                sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
            counted += 512;
        }
    }
    // A sine of amplitude 0.1 has an RMS of 0.0707, which is the 0 dB reference. An output RMS of
    // 0.199 is 2.82 times that and gives 9 dB.
    return 20.0 * std::log10 (std::sqrt (sum / counted) / (0.1 / std::sqrt (2.0)));
}
} // namespace

TEST (ParametricEQ, FreshEqPassesAudioUnchanged)
{
    testing_support::TestPlatform platform;
    EffectInstance<ParametricEQProcessor> eq;
    EXPECT_EQ (eq.getName(), "Parametric EQ");
    EXPECT_EQ (eq.getPluginType(), 6);
    ASSERT_EQ (eq.getNumParams(), 12);
    // The table holds three slots per band in the order width, frequency, gain, so band b starts
    // at 3 x b. The first and last bands have plain names, p0 and p9, in the width slot.
    const char* names[] = { "p0", "Fc 1", "Gain 1", "BW 2", "Fc 2", "Gain 2", "BW 3", "Fc 3", "Gain 3", "p9", "Fc 4", "Gain 4" };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (eq.getControlParameter (i)->getName (20), names[i]) << i;

    prepare (eq, 48000.0);
    juce::AudioBuffer<float> buffer (2, 512), input (2, 512);
    juce::MidiBuffer midi;
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random r (11);
    float worst = 0.0f;
    for (int b = 0; b < 50; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                input.setSample (c, i, r.nextFloat() - 0.5f);
        // processBlock overwrites its buffer, so the input is kept apart for the comparison.
        buffer.makeCopyOf (input);
        eq.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                worst = std::max (worst, std::abs (buffer.getSample (c, i) - input.getSample (c, i)));
    }
    EXPECT_LT (worst, 1e-4f);
}

// Each band's gain, frequency and width shape the sound: the measured level at each band's
// centre is its gain (the bands lie far apart), and matches the combined design.
TEST (ParametricEQ, MeasuredMagnitudeAtTheBandCentres)
{
    testing_support::TestPlatform platform;
    struct Band
    {
        // A width of 0 means that the band's width is left alone, and a measureAt of 0 means 0.45
        // x the rate: 19845 Hz at 44.1 kHz and 43200 Hz at 96 kHz.
        float frequency, gain, width;
        double measureAt;
    } bands[] = {
        { 60.0f, 9.0f, 0.0f, 15.0 },       // low shelf: the full gain well below it
        { 400.0f, -12.0f, 100.0f, 400.0 }, // band shelves: the full gain at the centre
        { 3000.0f, 6.0f, 600.0f, 3000.0 },
        { 14000.0f, -9.0f, 0.0f, 0.0 }, // high shelf: measured near Nyquist (below)
    };
    for (const double rate : { 44100.0, 96000.0 })
    {
        EffectInstance<ParametricEQProcessor> eq;
        prepare (eq, rate);
        for (int b = 0; b < 4; ++b)
        {
            setShown (eq, ParametricEQProcessor::freqIndex (b), bands[b].frequency);
            setShown (eq, ParametricEQProcessor::gainIndex (b), bands[b].gain);
            if (bands[b].width > 0)
                setShown (eq, ParametricEQProcessor::widthIndex (b), bands[b].width);
        }
        for (int b = 0; b < 4; ++b)
        {
            const double hz = bands[b].measureAt > 0 ? bands[b].measureAt : rate * 0.45;
            const double measured = sineDb (eq, rate, hz);
            // The wider tolerance leaves room for what the other three bands add at this
            // frequency. The next check compares with the response of the whole EQ, which includes
            // them, and can therefore be much tighter.
            EXPECT_NEAR (measured, bands[b].gain, 0.6) << "band " << b + 1 << " at " << rate;
            EXPECT_NEAR (measured, 20.0 * std::log10 (eq.getMagnitudeAt (hz)), 0.12) << "band " << b + 1;
        }
        // Half the gain at a shelf's frequency and at a band shelf's edges (Butterworth).
        EXPECT_NEAR (sineDb (eq, rate, 60.0), 4.5, 0.5);
    }
}

// The EQ's state restores every band: the restored EQ sounds the same.
TEST (ParametricEQ, SavedAndRestoredSoundsTheSame)
{
    testing_support::TestPlatform platform;
    EffectInstance<ParametricEQProcessor> a;
    setShown (a, ParametricEQProcessor::freqIndex (1), 700.0f);
    setShown (a, ParametricEQProcessor::gainIndex (1), 10.0f);
    setShown (a, ParametricEQProcessor::widthIndex (1), 300.0f);
    setShown (a, ParametricEQProcessor::gainIndex (3), -7.0f);
    // Delivers what the changes may have queued for the message thread before the state is
    // written.
    pumpMessages();
    juce::ValueTree holder ("holder");
    a.saveToTree (holder);

    EffectInstance<ParametricEQProcessor> b;
    b.loadFromTree (holder);
    pumpMessages();
    prepare (a, 48000.0);
    prepare (b, 48000.0);
    for (const double hz : { 100.0, 700.0, 16000.0 })
        EXPECT_NEAR (sineDb (b, 48000.0, hz), sineDb (a, 48000.0, hz), 1e-3) << hz;
    // The loop above would also pass if both EQs were equally wrong, for example both flat. This
    // pins the restored band to its real 10 dB.
    EXPECT_NEAR (sineDb (b, 48000.0, 700.0), 10.0, 0.3);
}

// The editor: a handle per band on the graph, at the band's frequency and gain, drawn at the
// true frequencies of the running rate; clicking a handle selects the band and the sliders
// follow it; dragging moves its frequency and gain.
TEST (ParametricEQ, EditorSelectsAndDragsBands)
{
    testing_support::TestPlatform platform;
    StyleSheet::installIfMissing();
    EffectInstance<ParametricEQProcessor> eq;
    prepare (eq, 48000.0);
    setShown (eq, ParametricEQProcessor::gainIndex (2), 9.0f);
    setShown (eq, ParametricEQProcessor::gainIndex (0), -6.0f);
    pumpMessages();

    // Declared after the EQ, so it is destroyed first and its controls never outlive the
    // parameters they show.
    ParaEQControls ui (&eq);
    ui.setSize (500, 250);
    ui.graph.update();
    {
        juce::Image image (juce::Image::ARGB, ui.getWidth(), ui.getHeight(), true);
        juce::Graphics g (image);
        ui.paintEntireComponent (g, true);
        auto file = testing_support::testOutputFolder ("effects_filters").getChildFile ("parametric_eq_editor.png");
        // A FileOutputStream starts at the end of an existing file, so an old picture has to go
        // first. If the file can't be opened the picture is skipped and the test goes on.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }

    auto& graph = ui.graph;
    const auto handle = graph.handleOf (2);
    EXPECT_NEAR (graph.dbForY (handle.y), 9.0, 0.1);
    // frequencyForX takes a fraction of the width, while dbForY above takes pixels. Band 3's
    // frequency was not set, so 2000 Hz is its default.
    EXPECT_NEAR (graph.frequencyForX (handle.x / graph.getWidth()), 2000.0, 5.0);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // The press position is given as p too, so even a drag event reports no distance from its
    // start. The graph has to work from the current position for the drag below to land on its
    // target.
    const auto at = [&] (juce::Point<float> p) {
        return juce::MouseEvent (source, p, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &graph,
                                 &graph, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    };
    graph.mouseDown (at (handle));
    pumpMessages();
    EXPECT_EQ (graph.selectedBand, 2);
    EXPECT_EQ (ui.selector.selectedIndex, 2);
    EXPECT_EQ (ui.sliders[0]->getParam(), eq.getControlParameter (ParametricEQProcessor::freqIndex (2)));

    const juce::Point<float> target ((float) (graph.getWidth() * graph.xForFrequency (5000.0)), graph.yForDb (-4.0));
    graph.mouseDrag (at (target));
    graph.mouseUp (at (target));
    EXPECT_NEAR (eq.getControlParameter (ParametricEQProcessor::freqIndex (2))->getCurrentValue(), 5000.0f, 60.0f);
    EXPECT_NEAR (eq.getControlParameter (ParametricEQProcessor::gainIndex (2))->getCurrentValue(), -4.0f, 0.2f);

    graph.mouseDown (at ({ 2.0f, 2.0f })); // away from every handle
    pumpMessages();
    EXPECT_EQ (graph.selectedBand, -1);
    EXPECT_EQ (ui.selector.selectedIndex, -1);

    // Dragged past the top-left corner, the handle is still drawn whole and can be taken again.
    graph.mouseDown (at (graph.handleOf (2)));
    graph.mouseDrag (at ({ -50.0f, -50.0f }));
    graph.mouseUp (at ({ -50.0f, -50.0f }));
    const auto corner = graph.handleOf (2);
    // The centre must keep 6.49 pixels from each edge; a handle that simply followed the mouse to
    // (-50, -50), or stopped at (0, 0), would fail.
    EXPECT_TRUE (graph.getLocalBounds().toFloat().reduced (6.49f).contains (corner)) << corner.toString();
    graph.mouseDown (at (corner));
    EXPECT_EQ (graph.selectedBand, 2);
}

TEST (ParametricEQ, BandsRunTogetherSoundAsEachBandOnItsOwn)
{
    // The EQ runs its settled bands as one cascade; the same settings through each band's own
    // processing, one band after the other, give the same samples to rounding, through gain
    // changes (the bands glide on their own, then run together again) and bands switched off.
    testing_support::TestPlatform platform;
    struct Case
    {
        double rate;
        int block;
        float gains[4];
        float changedGains[4];
        int bandOff; // -1: none
    };
    // The cases vary what could separate the two paths: block lengths from 1 to 512, gains at 15
    // dB up and down, a start from flat, and a band switched off. The last case repeats its gains,
    // so nothing glides there and the switched-off first band is tested at rest.
    const Case cases[] = {
        { 48000.0, 512, { 6.0f, -6.0f, 9.0f, -3.0f }, { -12.0f, 4.0f, 0.0f, 15.0f }, -1 },
        { 44100.0, 64, { 15.0f, 15.0f, -15.0f, -15.0f }, { 3.0f, -3.0f, 3.0f, -3.0f }, -1 },
        { 96000.0, 333, { 0.0f, 0.0f, 0.0f, 0.0f }, { 8.0f, -8.0f, 8.0f, -8.0f }, 2 },
        { 22050.0, 1, { -9.0f, 12.0f, 5.0f, 10.0f }, { -9.0f, 12.0f, 5.0f, 10.0f }, 0 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.rate);
        SCOPED_TRACE (k.block);
        EffectInstance<ParametricEQProcessor> together, alone;
        for (auto* eq : { &together, &alone })
        {
            for (int b = 0; b < 4; ++b)
                setShown (*eq, ParametricEQProcessor::gainIndex (b), k.gains[b]);
            if (k.bandOff >= 0)
                eq->bands[k.bandOff].enabledParam.updateValue (0.0f, false, 0);
            prepare (*eq, k.rate, k.block);
        }
        pumpMessages();

        juce::AudioBuffer<float> a (2, k.block), b (2, k.block);
        juce::MidiBuffer midi;
        juce::Random r (5);
        // Half a second plus two blocks: 48 blocks in the first case, 11027 in the one-sample
        // case. The gains change halfway, which leaves about a quarter of a second to glide and
        // settle again.
        const int blocks = (int) (0.5 * k.rate / k.block) + 2;
        float worst = 0.0f, peak = 0.0f;
        for (int n = 0; n < blocks; ++n)
        {
            if (n == blocks / 2)
                for (auto* eq : { &together, &alone })
                    for (int band = 0; band < 4; ++band)
                        setShown (*eq, ParametricEQProcessor::gainIndex (band), k.changedGains[band]);
            // The sine has a different level and sign in each channel, so mixed-up channels would
            // show as a difference.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < k.block; ++i)
                    a.setSample (c, i, 0.5f * (r.nextFloat() - 0.5f) + (c == 0 ? 0.3f : -0.2f) * (float) std::sin (0.01 * (n * k.block + i)));
            b.makeCopyOf (a);
            together.processBlock_internal (a, midi);
            // Each band works in place on b, so its output feeds the next, as in a cascade. Here
            // the EQ's own block processing is bypassed.
            for (auto& band : alone.bands)
                band.processBlock_internal (b, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < k.block; ++i)
                {
                    worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
                    peak = juce::jmax (peak, std::abs (b.getSample (c, i)));
                }
        }
        // Two silent outputs would agree perfectly, so this makes sure there was sound to compare.
        // The error limit then scales with the peak: 5e-6 for a peak of 0.5.
        EXPECT_GT (peak, 0.1f);
        EXPECT_LT (worst, 1.0e-5f * peak);
    }
}
