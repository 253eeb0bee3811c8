// The preset selector of the editor bar, painted offscreen.
#include "PresetFixtures.h"
#include "presets/PresetsComboBox.h"
#include "shell/EffectHost.h"
#include "shell/NativePlugins.h"
#include "shell/PluginEffects.h"
#include "ui/AP_Layout.h"
#include "ui/EditorPlugin.h"
#include "support/MessageLoop.h"

using namespace presets_test;

namespace
{
// Checks that PresetsComboBox follows its effect: the list, the text with its mark for unsaved
// changes, and the binding when a slot's plug-in comes or goes. The box is made directly on an
// effect, through the editor bar's hook, and on a slot. Tests change the effect, box or slot and
// then wait with waitFor, since the box may catch up after the call returns. The helpers draw a
// component without a window and count its colours, to tell a drawn box from a blank one.
juce::Image paint (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// Searches the list of colours once per pixel, which is fine for a box of 100 by 18. Untouched
// transparent pixels count as one colour.
int distinctColours (const juce::Image& image)
{
    juce::Array<juce::uint32> seen;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            seen.addIfNotAlreadyThere (image.getPixelAt (x, y).getARGB());
    return seen.size();
}
} // namespace

TEST_F (PresetTest, TheSelectorListsLoadsAndMarksUnsavedChanges)
{
    EffectInstance<PresetEffect> source;
    source.setValue (0, 1.0f);
    savePreset (source, "Bright");
    source.setValue (0, 2.0f);
    savePreset (source, "Airy", "User");

    EffectInstance<PresetEffect> e;
    PresetsComboBox box (e);
    box.setSize (100, 18);
    EXPECT_TRUE (e.getPresetsRefreshed());
    ASSERT_EQ (box.getNumItems(), 2);
    // Airy comes first although it was saved second and in another pack.
    EXPECT_EQ (box.getItemText (0), "Airy");
    EXPECT_EQ (box.getItemText (1), "Bright");
    // Id 0 means that nothing is selected. Item ids start at 1, so id 2 below is the item at index
    // 1, Bright.
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getPlugin(), &e);

    // Choosing an entry loads that preset; the text follows.
    box.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_TRUE (waitForLoad (e));
    ASSERT_TRUE (waitFor ([&] { return box.getText() == "Bright"; }));
    // Bright was saved with 1 and Airy with 2, so the value shows which file was loaded.
    EXPECT_EQ (e.value (0), 1.0f);

    // An unsaved change shows.
    e.setValue (0, 5.0f);
    ASSERT_TRUE (waitFor ([&] { return box.getText() == "Bright *"; })) << box.getText();
    EXPECT_TRUE (e.isDirty());

    const auto image = paint (box);
    EXPECT_GT (distinctColours (image), 4); // text and frame, not a blank box
    const auto out = testing_support::testOutputFolder ("presets").getChildFile ("preset selector.png");
    juce::FileOutputStream stream (out);
    if (stream.openedOk())
    {
        // A FileOutputStream opens an existing file at its end. Going back to 0 and truncating
        // replaces the picture of an earlier run instead of appending to it.
        stream.setPosition (0);
        stream.truncate();
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    // Saved, the mark goes.
    e.saveCurrentPreset();
    ASSERT_TRUE (waitFor ([&] { return box.getText() == "Bright"; })) << box.getText();
}

TEST_F (PresetTest, TheEditorBarBuildsTheSelectorForInternalEffects)
{
    PresetsComboBox::installInEditorBar();
    auto& create = AP_Layout::hooks().createPresetSelector;
    ASSERT_TRUE (create != nullptr);

    EffectInstance<PresetEffect> e;
    auto view = EditorPlugin::forPlugin (e);
    auto selector = create (*view);
    ASSERT_NE (selector, nullptr);
    auto* box = dynamic_cast<PresetsComboBox*> (selector.get());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getPlugin(), &e);

    // The selector goes before its plug-in without leaving a listener behind.
    selector.reset();
    // A listener left behind would now be called on a deleted box. Nothing is asserted; the test
    // passes by getting through this and the queued messages.
    e.setDirty (true);
    testing_support::pumpMessages (20);
}

TEST_F (PresetTest, ASlotsSelectorFollowsTheEffectInTheSlot)
{
    constexpr int gainType = 40;
    // Holds the shared data for the whole test, so it is not destroyed and rebuilt as its other
    // users come and go.
    juce::SharedResourcePointer<MySharedData> shared;

    // A preset of the Gain effect.
    std::unique_ptr<juce::AudioPluginInstance> made (InternalPlugin::CreatePluginInstance (gainType));
    auto* gain = dynamic_cast<InternalPlugin*> (made.get());
    ASSERT_NE (gain, nullptr);
    // The preset is saved under the name in its metadata, so this must be set before saving.
    gain->getPresetMetaData().setProperty ("name", "Unity", nullptr);
    gain->saveCurrentPreset();
    ASSERT_TRUE (PresetFile::find (gain->getName(), "Unity").existsAsFile());

    juce::PluginDescription description;
    for (auto& entry : NativePlugins::entries())
        if (entry.type == gainType)
            description = NativePlugins::describe (entry);
    ASSERT_TRUE (description.name.isNotEmpty());

    EffectsHost host;
    auto& slot = *host.getSlot (0);
    PresetsComboBox box (slot);
    EXPECT_EQ (box.getPlugin(), nullptr);
    EXPECT_FALSE (box.isEnabled());

    // The box was made on an empty slot, so it has to pick up the new plug-in and list its presets
    // by itself.
    slot.loadPlugin (description, true);
    ASSERT_TRUE (waitFor ([&] { return box.getPlugin() != nullptr; }));
    EXPECT_EQ (box.getPlugin(), dynamic_cast<InternalPlugin*> (slot.effect->getPlugin()));
    EXPECT_TRUE (box.isEnabled());
    EXPECT_TRUE (juce::StringArray ({ box.getItemText (0) }).contains ("Unity"));

    slot.removePlugin();
    ASSERT_TRUE (waitFor ([&] { return box.getPlugin() == nullptr; }));
    EXPECT_EQ (box.getNumItems(), 0);
}
