/*
 * Gives the rack UI tests a live rack, a stub effect for its slots, a recorder of host gestures,
 * made-up mouse events and rendering into images. The fixture sets shared globals again around
 * each test, so that state left by one does not reach the next. Work posted to the message thread
 * runs only while messages are pumped, so a test pumps between a change and the check of its
 * result.
 */
#pragma once

#include "framework/EffectInstance.h"
#include "shell/EffectHost.h"
#include "shell/PluginEffects.h"
#include "shell/XYPad.h"
#include "shell/XYPad_UI.h"
#include "support/TestPlatform.h"
#include "ui/Style.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace rackui_test
{

inline void pump (int ms = 30) { testing_support::pumpMessages (ms); }

/** A slot effect with a few parameters, standing in for a real effect. */
class StubEffect : public InternalPlugin
{
public:
    explicit StubEffect (juce::String effectName = "Stub")
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (effectName)
    {
        for (int i = 0; i < 3; ++i)
            params.add (new MidiParam ("stub" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        pluginType = 41;
        initParams();
    }
    const juce::String getName() const override { return name; }
    void prepareToPlay_internal (double, int) override {}
    // Leaves the buffer as it is, so the stub itself adds nothing to the sound.
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }
    juce::String name;
};

/** Records the host gestures the processor reports, by parameter index. */
struct GestureRecorder : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.insert (index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended.insert (index); }
    // A set keeps each index once, so these tell whether a gesture began or ended on a parameter,
    // not how often or in what order.
    std::set<int> begun, ended;
};

/** A rack with the look-and-feel installed, as the editor sees it. */
class RackUiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        style = &StyleSheet::installAsDefault();
        ColorChanger::usesDesktop() = false;
        // 3 is the Manufacturer order, the menu's id 1003. The global outlives a test, so a method
        // chosen by an earlier one would otherwise remain.
        plugSortMethod = 3;
        currentEditPoint = nullptr;
        rack = std::make_unique<EffectInstance<BrimvaleProcessor>>();
        rack->setAsMasterProcessor (true);
        // Messages posted while the rack is set up run here, before the transport gets its
        // starting state, so they cannot disturb it afterwards.
        pump (50);
        auto& pos = rack->getTransport().position;
        // pos is a reference, so this overwrites the transport's own position; publish() then
        // passes it on to those who read the published copy.
        pos = CustomPlayHead::initialPosition();
        rack->getTransport().publish();
        rack->setFollowHost (true);
    }

    void TearDown() override
    {
        currentEditPoint = nullptr;
        if (myColorChanger != nullptr)
            delete myColorChanger;
        rack.reset();
        // Messages left over from destroying the rack run here and not in the middle of the next
        // test.
        pump (20);
    }

    MidiParam& param (int i) { return *rack->parameter (i); }
    float stored (int i) { return param (i).getValueObject()->getValue(); }

    /** Puts a stub effect into a slot (adding slots as needed). */
    void loadStub (int slot, const juce::String& name = "Stub")
    {
        auto& host = rack->chain();
        // Slots count from 0, so slot 2 needs three of them: the loop adds until getNumSlots() is
        // 3.
        while (host.getNumSlots() <= slot)
            host.addEffect();
        host.getSlot (slot)->effect->setPlugin (new EffectInstance<StubEffect> (name));
        pump (20);
    }

    // Builds a single left-button event at a point in c's own coordinates. The same point serves
    // as the mouse-down position, so the drag distance is zero even with dragged set; a drag has
    // to be played as several events at different points.
    static juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, bool dragged = false)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &c, &c, now, at, now, 1, dragged);
    }

    // Declared first, so it is built before the other members and destroyed after them.
    testing_support::TestPlatform platform;
    StyleSheet* style = nullptr;
    // Holding this keeps the one shared object alive for the whole test, even after the rack has
    // been reset.
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<BrimvaleProcessor> rack;
};

/** Writes an image as a PNG under the build's test output; returns the file. */
inline juce::File writePng (const juce::Image& image, const juce::String& name)
{
    auto file = testing_support::testOutputFolder ("rackui").getChildFile (name + ".png");
    // The output stream appends to a file that exists, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A file that cannot be opened is passed over without failing the test, so the returned file
    // may not exist.
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

inline juce::Image render (juce::Component& c)
{
    // The image starts fully transparent, so an alpha of 0 afterwards means that nothing was
    // painted there. The component needs its size before this call.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

} // namespace rackui_test
