/*
 * Opens editors on two parameters of a probe effect, one placed on the desktop and one left in its
 * screen, then destroys the rack under both. The desktop panel must be gone as soon as the reset
 * returns, while the other may outlive it briefly, with its parameter cleared, until the message
 * loop closes it.
 */
#include "RackFixtures.h"
#include "ui/DisplayWindow.h"
#include "ui/ParameterEditor.h"
#include "ui/SettingsWindow.h"

using namespace rack_test;

namespace
{
class RackPanels : public RackTest
{
protected:
    SettingsWindow* openEditorOf (MidiParam& p)
    {
        auto* panel = new SettingsWindow ("Parameter", new ParameterEditor (&p));
        new Screen (panel, nullptr);
        return panel;
    }
};

TEST_F (RackPanels, TheRacksTeardownTakesItsPanelsDownBeforeTheEffectsTheyShowGo)
{
    auto& probe = installProbe (0);
    // Safe pointers turn null when the panel is deleted, so the checks after the reset never touch
    // a dead one.
    juce::Component::SafePointer<SettingsWindow> poppedOut (openEditorOf (*probe.params[0]));
    poppedOut->placeOnDesktop();
    juce::Component::SafePointer<SettingsWindow> hosted (openEditorOf (*probe.params[1]));
    ASSERT_EQ (activeSettingsWindows.size(), 1);

    rack.reset();
    EXPECT_EQ (poppedOut.getComponent(), nullptr) << "deleted by the master's teardown";
    EXPECT_TRUE (activeSettingsWindows.isEmpty());

    // The panel still hosted in its dimming screen finds its parameter gone and closes.
    ASSERT_NE (hosted.getComponent(), nullptr);
    auto* editor = dynamic_cast<ParameterEditor*> (hosted->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getParam(), nullptr);
    EXPECT_TRUE (waitFor ([&] { return hosted.getComponent() == nullptr; }));
}
} // namespace
