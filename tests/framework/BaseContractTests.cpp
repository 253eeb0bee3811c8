/*
 * Pins down what an effect gets from its base class, using TestEffect as the sample: parameters,
 * bus layouts, play head, description, live mode, dirty state and preparation. The tests act as
 * the host themselves and call the gesture, value and change callbacks directly. Parameter indices
 * in those callbacks refer to the effect's params array, which leaves out the four parameters the
 * base owns.
 */
#include "FrameworkFixtures.h"

#include "services/globals.h"

using namespace framework_test;

namespace
{
struct BaseContract : public ::testing::Test
{
    testing_support::TestPlatform platform;
};

using Layout = juce::AudioProcessor::BusesLayout;
// Builds a layout with one output bus. A disabled input adds no bus at all, so that case has an
// empty input list and not a bus with zero channels.
Layout layout (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    Layout l;
    if (! in.isDisabled())
        l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST_F (BaseContract, FreshEffectHasItsFourOwnParametersOutsideTheArray)
{
    EffectInstance<TestEffect> e;
    EXPECT_EQ (valueOf (e.enabledParam), 1.0f);
    EXPECT_EQ (valueOf (e.mixParam), 100.0f);
    EXPECT_EQ (valueOf (e.liveParam), 0.0f);
    EXPECT_EQ (valueOf (e.gainParam), 1.0f);
    EXPECT_EQ (e.gainParam.getNormalisableRange().start, -20.0f);
    EXPECT_EQ (e.gainParam.getNormalisableRange().end, 20.0f);
    EXPECT_EQ (e.enabledParam.getName (10), "Enabled");
    EXPECT_EQ (e.enabledParam.id.toString(), "intPlugEnabled");
    EXPECT_EQ (e.enabledParam.saveScope, 1);
    EXPECT_EQ (e.enabledParam.midiMode, 1);
    EXPECT_EQ (e.liveParam.midiMode, 1);
    // Default values are normalised, so 1.0 here is the same setting as the 100 read above.
    EXPECT_EQ (e.mixParam.getDefaultValue(), 1.0f);
    EXPECT_EQ (e.mixParam.getLabel(), "%");

    EXPECT_EQ (e.getNumParams(), 3);
    for (int i = 0; i < e.getNumParams(); ++i)
        for (auto* own : { &e.enabledParam, &e.gainParam, &e.mixParam, &e.liveParam })
            EXPECT_NE (e.getControlParameter (i), own);
}

TEST_F (BaseContract, ProgramsPlayHeadAndChannelNames)
{
    EffectInstance<TestEffect> e;
    EXPECT_EQ (e.getNumPrograms(), 1);
    EXPECT_EQ (e.getCurrentProgram(), 1);
    EXPECT_EQ (e.getProgramName (0), "");
    EXPECT_EQ (e.getProgramName (5), "");
    EXPECT_EQ (e.getTailLengthSeconds(), 1.0);
    EXPECT_TRUE (e.acceptsMidi());
    EXPECT_FALSE (e.producesMidi());

    e.setPlayHead (nullptr);
    EXPECT_EQ (e.getPlayHead(), nullptr); // nothing to keep yet

    // JUCE marks these name getters as deprecated; the warning is silenced for these calls only.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (e.getInputChannelName (1), "1");
    EXPECT_EQ (e.getOutputChannelName (0), "0");
    EXPECT_EQ (e.getParameterName (1), "scopeOne");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

TEST_F (BaseContract, ClearingThePlayHeadLeavesItsTransportNotAStalePointer)
{
    EffectInstance<TestEffect> e;
    e.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer m;
    {
        // As a player does: a play head for one callback, cleared afterwards.
        auto temporary = std::make_unique<FixedPlayHead>();
        temporary->position = juce::AudioPlayHead::PositionInfo();
        e.setPlayHead (temporary.get());
        fill (b, 0.5f);
        e.processBlock (b, m);
        // TestEffect turns 0.5 into 1.0, which proves that the block was processed.
        EXPECT_EQ (b.getSample (0, 0), 1.0f);
        // Must come before the scope ends, because the play head is destroyed there and the effect
        // holds only its address.
        e.setPlayHead (nullptr);
    }
    // Unlike a fresh effect, where null stays null, one that has had a play head falls back to its
    // own transport.
    EXPECT_EQ (e.getPlayHead(), &e.getTransport());

    // The effect keeps running (not silent) on its transport.
    fill (b, 0.5f);
    e.processBlock (b, m);
    EXPECT_EQ (b.getSample (1, 63), 1.0f);
}

TEST_F (BaseContract, SupportsMatchingMonoOrStereoLayoutsOnly)
{
    EffectInstance<TestEffect> e;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* what;
        Layout l;
        bool supported;
    };
    // The refused layouts cover three separate reasons: unequal channel counts, a missing input,
    // and equal counts above two.
    const Case cases[] = {
        { "mono/mono", layout (Set::mono(), Set::mono()), true },
        { "stereo/stereo", layout (Set::stereo(), Set::stereo()), true },
        { "mono in, stereo out", layout (Set::mono(), Set::stereo()), false },
        { "no input bus", layout (Set::disabled(), Set::stereo()), false },
        { "three channels", layout (Set::createLCR(), Set::createLCR()), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (e.isBusesLayoutSupported (c.l), c.supported) << c.what;
}

TEST_F (BaseContract, DescribesItselfAsANativeEffect)
{
    EffectInstance<TestEffect> e;
    juce::PluginDescription d;
    e.fillInPluginDescription (d);
    EXPECT_EQ (d.name, "Test Effect");
    EXPECT_EQ (d.descriptiveName, "Test Effect");
    EXPECT_EQ (d.fileOrIdentifier, "Test Effect");
    EXPECT_EQ (d.uniqueId, -1); // until a constructor sets pluginType
    EXPECT_EQ (d.pluginFormatName, "custom");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.manufacturerName, "Kestrivane Software");
    EXPECT_EQ (d.version, "8.2.8");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (d.isInstrument);

    EffectInstance<TestEffect> noInput (false);
    // Fills the same description again, so isInstrument has to be overwritten from false to true.
    noInput.fillInPluginDescription (d);
    EXPECT_TRUE (d.isInstrument);
}

TEST_F (BaseContract, RegistersParametersOnceInArrayOrder)
{
    EffectInstance<TestEffect> e;
    ASSERT_EQ (e.getParameters().size(), 3);
    // A second call must skip what is already registered; otherwise the count would go from 3 to
    // 6.
    e.initParams();
    EXPECT_EQ (e.getParameters().size(), 3);

    auto* late = new MidiParam ("late", juce::NormalisableRange<float> (0.0f, 1.0f));
    // Adding to the array does not register anything; the next initParams picks up just this one.
    e.params.add (late);
    e.initParams();
    ASSERT_EQ (e.getParameters().size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        // The processor's index and the array index must agree, since callbacks hand over only a
        // number.
        EXPECT_EQ (e.getParameters()[i], e.getControlParameter (i));
        EXPECT_EQ (e.getControlParameter (i)->getParameterIndex(), i);
    }

    // An unregistered parameter left in the array is deleted with the effect (no leak), the
    // registered ones by the processor.
    e.params.add (new MidiParam ("neverRegistered", juce::NormalisableRange<float> (0.0f, 1.0f)));
}

TEST_F (BaseContract, MasterStateIsPermanent)
{
    EffectInstance<TestEffect> e;
    // The argument is not the new state: even false makes the effect the master, and the later
    // call with true does not undo it.
    e.setAsMasterProcessor (false);
    EXPECT_TRUE (e.isMasterProcessor());
    EXPECT_TRUE (e.isMasterProcessor());
    // Lets pending load and save work finish before the state is set a second time.
    waitForLoadSave (e);
    e.setAsMasterProcessor (true);
    EXPECT_TRUE (e.isMasterProcessor());
    waitForLoadSave (e);
}

TEST_F (BaseContract, LiveModeSwitchesEnabledWithTheHeldGestures)
{
    EffectInstance<TestEffect> e;
    // Outside live mode gestures are recorded but Enabled is never touched.
    e.enabledParam.valueObject->setValue (0.0f);
    e.parameterGestureChanged (1, true);
    EXPECT_EQ (valueOf (e.enabledParam), 0.0f);
    e.parameterGestureChanged (1, false);
    EXPECT_TRUE (e.getHeldGestures().isEmpty());

    // Live mode changes Enabled from a toggle (midiMode 1) to a held control (midiMode 2), which
    // is on while at least one gesture is held.
    e.setLiveMode (true);
    EXPECT_EQ (valueOf (e.liveParam), 1.0f);
    EXPECT_EQ (e.enabledParam.midiMode, 2);
    EXPECT_EQ (valueOf (e.enabledParam), 0.0f); // switching live mode on does not switch it

    // The first held gesture turns the effect on.
    e.parameterGestureChanged (2, true);
    EXPECT_EQ (valueOf (e.enabledParam), 1.0f);
    e.parameterGestureChanged (0, true);
    e.parameterGestureChanged (2, true); // recorded once
    // Parameters 2 and 0 are held. Had the repeated start for 2 been counted, its single end would
    // leave one entry behind and the effect would never switch off below.
    EXPECT_EQ (e.getHeldGestures().size(), 2);
    // Parameter 0 is still held, so Enabled stays on until that gesture ends too.
    e.parameterGestureChanged (2, false);
    EXPECT_EQ (valueOf (e.enabledParam), 1.0f);
    e.parameterGestureChanged (0, false);
    EXPECT_EQ (valueOf (e.enabledParam), 0.0f);

    // Leaving live mode with nothing held turns the effect back on and makes Enabled a toggle.
    e.setLiveMode (false);
    EXPECT_EQ (valueOf (e.enabledParam), 1.0f);
    EXPECT_EQ (e.enabledParam.midiMode, 1);
    EXPECT_EQ (valueOf (e.liveParam), 0.0f);

    // The Live parameter's own change message switches the mode too.
    e.liveParam.valueObject->setValue (1.0f);
    // Called directly, so the test does not have to wait for the change message to be delivered.
    e.changeListenerCallback (&e.liveParam);
    EXPECT_EQ (e.enabledParam.midiMode, 2);
}

TEST_F (BaseContract, ParameterChangesMarkThePresetDirtyUnlessLoading)
{
    EffectInstance<TestEffect> e;
    // Gives a known clean start, whatever construction left behind.
    e.setDirty (false);
    EXPECT_FALSE (e.isDirty());
    e.param (0).meta = true;
    e.parameterValueChanged (0, 0.3f);
    EXPECT_FALSE (e.isDirty()); // a meta parameter does not count
    // A negative index matches no parameter in the array and must be ignored.
    e.parameterValueChanged (-1, 0.3f);
    EXPECT_FALSE (e.isDirty());
    // Parameter 1 is an ordinary one, so this first counted change sets the flag.
    e.parameterValueChanged (1, 0.3f);
    EXPECT_TRUE (e.isDirty());
}

TEST_F (BaseContract, ANonMasterWritesNoSettingsWhenDestroyed)
{
    {
        EffectInstance<TestEffect> e;
        // Puts something in the settings, so that there would be content to write if the
        // destructor saved.
        e.getSettingsTree().setProperty ("pluginName", "Test Effect", nullptr);
    }
    // Checked after the inner scope, when the destructor has run.
    EXPECT_FALSE (mapsDir.getChildFile ("Test Effect").exists());
}

TEST_F (BaseContract, AnEffectLoadedLaterIsPreparedAtTheSharedRate)
{
    struct Case
    {
        double sharedRate;
        int sharedBlock;
        double expectedRate;
    };
    // The host's rate, whatever it is; 44100 only while nothing was prepared yet.
    for (const auto& c : { Case { 22050.0, 256, 22050.0 }, Case { 96000.0, 64, 96000.0 }, Case { 0.0, 0, 44100.0 } })
    {
        // A new effect for each case, so that prepareCount covers this case's call alone.
        EffectInstance<TestEffect> e;
        // The shared values are set before preparing, because prepareToPlayFromSharedSetup takes
        // no arguments and reads them from there.
        e.sharedData->setProcessingSpec (c.sharedRate, c.sharedBlock);
        e.prepareToPlayFromSharedSetup();
        EXPECT_EQ (e.getSampleRate(), c.expectedRate);
        // The block size has its own fallback: a shared size of 0 becomes 512, while 64 and 256
        // are kept as they are.
        EXPECT_EQ (e.getBlockSize(), c.sharedBlock > 0 ? c.sharedBlock : 512);
        // The effect is prepared exactly once, also when the fallback values are used.
        EXPECT_EQ (e.prepareCount, 1);
    }
}
