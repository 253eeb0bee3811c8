/*
 * Opens the audio settings panel through the main menu's handler and checks that its selector
 * works on the device manager kept in the shared data. A device type with made-up names is put
 * into that manager first, so the listed devices do not depend on the machine. The panel is then
 * closed and opened again to show that manager and chosen type persist. A processor built as a
 * VST3 instance must get neither a panel nor a new manager.
 */
#include "EditorTestSupport.h"
#include "PanelTestSupport.h"
#include "ui/AP_Layout.h"
#include "ui/AudioSettingsLayout.h"
#include "ui/MainMenu.h"

using namespace editor_test;

namespace
{
/** A device type with fixed device names that opens nothing. */
class DummyDeviceType : public juce::AudioIODeviceType
{
public:
    // The name given here is the key by which the manager finds the type, so it has to match the
    // "Dummy" passed to setCurrentAudioDeviceType.
    DummyDeviceType() : juce::AudioIODeviceType ("Dummy") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray ({ "Dummy In" }) : juce::StringArray ({ "Dummy Out A", "Dummy Out B" });
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    // With separate directions the JUCE selector shows an input box beside the output box; with
    // false, "Dummy In" would not be listed.
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // The manager takes null as a failed open, so names are listed while no device ever becomes
    // current.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
};

class AudioSettingsTest : public ui_test::StyleTest
{
protected:
    // A derived destructor runs before the members go, so open panels are closed while the
    // processor and the shared data still exist.
    ~AudioSettingsTest() override { panel_test::closeAllScreens(); }

    juce::SharedResourcePointer<MySharedData> shared;
    TestProcessor processor;
};

TEST_F (AudioSettingsTest, ListsTheDevicesOfTheManagersTypeAndReusesTheManager)
{
    auto& manager = shared->getOrCreateDeviceManager();
    manager.addAudioDeviceType (std::make_unique<DummyDeviceType>());
    // The type must be added before it can be chosen by name. The false keeps JUCE from treating
    // this as the user's own device choice.
    manager.setCurrentAudioDeviceType ("Dummy", false);

    AP_Layout layout (new TestNativeEditor (400, 200), std::make_unique<TestView> (processor));
    MainMenu::handleResult (MainMenu::audioSettingsId, layout);
    auto* window = panel_test::findPanel ("Audio & Midi");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), 420);
    EXPECT_EQ (window->getHeight(), 540);

    auto* panel = dynamic_cast<AudioSettingsLayout*> (window->getContent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->deviceManager, &manager);
    ASSERT_NE (panel->selector, nullptr);
    EXPECT_EQ (panel->selector->getPosition(), juce::Point<int> (10, 10));
    EXPECT_EQ (panel->selector->getWidth(), 380) << "(the selector sets its own height to what it shows)";

    juce::Array<juce::ComboBox*> boxes;
    panel_test::collect (*panel, boxes);
    // The items of all boxes are pooled, because the test does not care which box offers a name.
    juce::StringArray listed;
    for (auto* box : boxes)
        for (int i = 0; i < box->getNumItems(); ++i)
            listed.add (box->getItemText (i));
    for (auto* name : { "Dummy Out A", "Dummy Out B", "Dummy In" })
        EXPECT_TRUE (listed.contains (name)) << name << " in " << listed.joinIntoString (", ");

    // The labels the selector reaches show no background of their own.
    for (auto* child : panel->selector->getChildren())
    {
        // Labels are looked for two levels deep: the selector's children and their children.
        juce::Array<juce::Component*> near { child };
        near.addArray (child->getChildren());
        for (auto* c : near)
            if (auto* label = dynamic_cast<juce::Label*> (c))
                EXPECT_EQ (label->findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack)
                    << label->getText();
    }
    ui_test::writePng (ui_test::render (*window), "audio-midi-settings");

    // A second opening uses the same manager, with the type chosen before.
    panel_test::closeAllScreens();
    MainMenu::handleResult (MainMenu::audioSettingsId, layout);
    auto* again = panel_test::findPanel ("Audio & Midi");
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (dynamic_cast<AudioSettingsLayout*> (again->getContent())->deviceManager, &manager);
    EXPECT_EQ (shared->getDeviceManager(), &manager);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "Dummy");
}

TEST_F (AudioSettingsTest, NotOpenedForAProcessorAHostMade)
{
    // The AudioProcessor constructor reads this setting, so it is set just before the hosted
    // processor is built and put back right after; otherwise later processors would count as VST3
    // too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    TestProcessor hosted;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // Null or a manager made earlier are both fine here: comparing before and after keeps the test
    // independent of the order of tests.
    auto* managerBefore = shared->getDeviceManager();
    AP_Layout layout (new TestNativeEditor (400, 200), std::make_unique<TestView> (hosted));
    MainMenu::handleResult (MainMenu::audioSettingsId, layout);
    EXPECT_EQ (panel_test::findPanel ("Audio & Midi"), nullptr);
    EXPECT_EQ (shared->getDeviceManager(), managerBefore) << "no manager is made for it";
}
} // namespace
