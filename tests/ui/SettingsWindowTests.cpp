/*
 * Checks the life of a settings panel: framed inside a dimming screen, popped out onto the
 * desktop, and closed. Panels are made with plain new and delete themselves when closed, so the
 * tests watch them through safe pointers that turn null on deletion. A hosted panel is found
 * through the desktop's list of components, a popped-out one through the global
 * activeSettingsWindows. Button clicks and the editor's own closing need the message loop to run
 * before their result can be checked. The later tests put a parameter editor in the panel and
 * delete the parameter's owner beneath it.
 */
#include "EditorTestSupport.h"
#include "params/ObjectWithParamArray.h"
#include "services/MySharedData.h"
#include "ui/DisplayWindow.h"
#include "ui/ParameterEditor.h"
#include "ui/SettingsWindow.h"
#include "support/MessageLoop.h"

namespace
{
using editor_test::click;
using editor_test::mouseEvent;

// Searches the live desktop, so null means that no screen is up at this moment.
Screen* screenOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)))
            return s;
    return nullptr;
}

void runLoop (int milliseconds)
{
    testing_support::pumpMessages (milliseconds);
}

juce::Component* sizedContent (int w, int h)
{
    auto* c = new juce::Component();
    c->setSize (w, h);
    return c;
}

class SettingsWindowTest : public ui_test::StyleTest
{
protected:
    // Runs before the base fixture's style and platform are destroyed, so windows left by a test
    // that stopped early go while their look-and-feel still exists. Each deleted screen leaves the
    // desktop, which is what ends the loop.
    ~SettingsWindowTest() override
    {
        while (auto* s = screenOnDesktop())
            delete s;
        SettingsWindow::closeAllOnDesktop();
    }

    /** A panel hosted in a screen, as every opener of a panel does it. */
    SettingsWindow* openHosted (juce::Component* content, const juce::String& title = "Panel")
    {
        auto* panel = new SettingsWindow (title, content);
        // The pointer is not kept because the screen puts itself on the desktop, where
        // screenOnDesktop() finds it.
        new Screen (panel, nullptr);
        return panel;
    }
};

TEST_F (SettingsWindowTest, FramesItsContentAndFollowsTheContentsSize)
{
    auto* content = sizedContent (300, 450);
    auto* panel = openHosted (content);
    // The frame adds 10 pixels at the left, right and bottom and a 30 pixel title bar: 300 + 20 =
    // 320 and 450 + 40 = 490. The close button sits 5 pixels from the right edge, 320 - 5 - 20 =
    // 295, and the pop-out button 2 pixels before it, 295 - 2 - 20 = 273.
    EXPECT_EQ (panel->getWidth(), 320);
    EXPECT_EQ (panel->getHeight(), 490);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (10, 30, 300, 450));
    EXPECT_EQ (panel->closeButton.getBounds(), juce::Rectangle<int> (295, 5, 20, 20));
    EXPECT_EQ (panel->popOutButton.getBounds(), juce::Rectangle<int> (273, 5, 20, 20));
    EXPECT_EQ (panel->closeButton.getButtonText(), "X");
    EXPECT_TRUE (panel->popOutButton.isVisible());

    auto* screen = screenOnDesktop();
    ASSERT_NE (screen, nullptr);
    EXPECT_EQ (panel->getBounds().getCentre(), screen->getLocalBounds().getCentre());

    // Only the content is resized; the panel has to notice and grow or shrink around it.
    content->setSize (200, 100);
    EXPECT_EQ (panel->getWidth(), 220);
    EXPECT_EQ (panel->getHeight(), 140);
    EXPECT_EQ (panel->getBounds().getCentre(), screen->getLocalBounds().getCentre()) << "and re-centres";
    EXPECT_EQ (content->getPosition(), juce::Point<int> (10, 30));
}

TEST_F (SettingsWindowTest, TheCloseButtonOrAHiddenContentClosesPanelAndScreen)
{
    for (bool byButton : { true, false })
    {
        auto* content = sizedContent (100, 100);
        juce::Component::SafePointer<juce::Component> safeContent (content);
        juce::Component::SafePointer<SettingsWindow> panel (openHosted (content));
        ASSERT_NE (screenOnDesktop(), nullptr);

        // triggerClick() only posts the click, so the loop must run before the panel reacts. The
        // comma keeps both calls in this branch. Hiding the content closes the panel at once, with
        // no loop run.
        if (byButton)
            panel->closeButton.triggerClick(), runLoop (50);
        else
            content->setVisible (false);

        EXPECT_EQ (panel.getComponent(), nullptr) << byButton;
        EXPECT_EQ (safeContent.getComponent(), nullptr) << byButton;
        EXPECT_EQ (screenOnDesktop(), nullptr) << byButton;
    }
}

TEST_F (SettingsWindowTest, ATitleBarPressPopsThePanelOutAndDragsItOnTheDesktop)
{
    auto* content = sizedContent (300, 200);
    juce::Component::SafePointer<SettingsWindow> panel (openHosted (content));

    // Presses below the title bar or on the content do nothing.
    panel->mouseDown (click (*panel, { 50.0f, 30.0f }));
    // The height of 5 would be inside the title bar if it were measured on the panel, but the
    // event belongs to the content, so it must be ignored. In the press before it, y = 30 is the
    // first row below the bar.
    panel->mouseDown (mouseEvent (*content, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_FALSE (panel->isOnDesktop());
    panel->mouseDrag (mouseEvent (*panel, { 80.0f, 60.0f }, { 50.0f, 30.0f }));
    EXPECT_FALSE (panel->isOnDesktop()) << "a hosted panel is not dragged";

    // Taken before the press, since popping out changes the panel's parent and only screen
    // coordinates can be compared across that.
    const auto screenBounds = panel->getScreenBounds();
    const juce::Point<float> grip (50.0f, 10.0f);
    panel->mouseDown (click (*panel, grip));
    ASSERT_NE (panel.getComponent(), nullptr);
    EXPECT_TRUE (panel->isOnDesktop());
    EXPECT_EQ (panel->getScreenBounds(), screenBounds) << "it keeps its place";
    EXPECT_FALSE (panel->popOutButton.isVisible());
    EXPECT_EQ (screenOnDesktop(), nullptr) << "the dimming screen has gone";
    EXPECT_EQ (activeSettingsWindows.size(), 1);
    EXPECT_EQ (activeSettingsWindows[0], panel.getComponent());

    // Dragging by 40, 25 moves the desktop window by that much (a window on the desktop is
    // dragged by where the pointer is on the screen, so the pointer moves too).
    const auto startPosition = panel->getPosition();
    auto pointer = juce::Desktop::getInstance().getMainMouseSource();
    pointer.setScreenPosition (panel->getScreenPosition().toFloat() + grip + juce::Point<float> (40.0f, 25.0f));
    runLoop (20);
    panel->mouseDrag (mouseEvent (*panel, grip + juce::Point<float> (40.0f, 25.0f), grip));
    EXPECT_EQ (panel->getPosition(), startPosition + juce::Point<int> (40, 25));

    // The panel is already on the desktop, so a second call must not add a second entry.
    panel->placeOnDesktop();
    EXPECT_EQ (activeSettingsWindows.size(), 1) << "listed once";

    panel->closeButton.triggerClick();
    runLoop (50);
    EXPECT_EQ (panel.getComponent(), nullptr);
    EXPECT_TRUE (activeSettingsWindows.isEmpty());
}

TEST_F (SettingsWindowTest, ThePopOutButtonAndTheMastersTeardownTakePanelsOffTheDesktop)
{
    juce::Component::SafePointer<SettingsWindow> first (openHosted (sizedContent (100, 100), "One"));
    // One panel goes out through its button and the other by a direct call, and both must end up
    // in the same list.
    first->popOutButton.triggerClick();
    runLoop (50);
    ASSERT_NE (first.getComponent(), nullptr);
    EXPECT_TRUE (first->isOnDesktop());

    juce::Component::SafePointer<SettingsWindow> second (openHosted (sizedContent (100, 100), "Two"));
    second->placeOnDesktop();
    EXPECT_EQ (activeSettingsWindows.size(), 2);

    SettingsWindow::closeAllOnDesktop();
    // No loop runs in between: closeAllOnDesktop() deletes the panels before it returns.
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (second.getComponent(), nullptr);
    EXPECT_TRUE (activeSettingsWindows.isEmpty());
}

//==============================================================================
/** An effect: an owner of parameters that the test deletes while its panels are open. */
struct Effect : public ObjectWithParamArray
{
    Effect()
    {
        auto* p = params.add (new MidiParam ("cutoff", { 20.0f, 20000.0f }));
        p->setName ("Cutoff");
    }
    // The constructor adds this parameter first, so index 0 is valid for as long as the effect
    // exists.
    MidiParam& cutoff() { return *params[0]; }
};

TEST_F (SettingsWindowTest, APanelLeftOpenWhileItsEffectIsDeletedNeverTouchesTheEffect)
{
    // The hook outlives the test, so a silent one is put in for its duration and cleared on the
    // last line.
    MidiLearner::userMessageHook() = [] (const juce::String&) {};

    for (bool poppedOut : { false, true })
    {
        auto effect = std::make_unique<Effect>();
        auto* editor = new ParameterEditor (&effect->cutoff());
        juce::Component::SafePointer<ParameterEditor> safeEditor (editor);
        juce::Component::SafePointer<SettingsWindow> panel (openHosted (editor, "Parameter"));
        if (poppedOut)
            panel->placeOnDesktop();

        MidiMessageParsed m;
        m.message = juce::MidiMessage::controllerEvent (1, 7, 64);
        // Gives the parameter a mapping while it still exists, so the calls on row 0 further down
        // are aimed at a row that was really there.
        effect->cutoff().mapMidiCommand (m);

        // The editor was given a plain pointer to the parameter, which dies here with the editor
        // still open.
        effect.reset();

        // Before the editor notices, everything it offers is inert.
        EXPECT_EQ (editor->getParam(), nullptr);
        editor->applyThumbs (0.2, 0.8);
        editor->monitor.selectedMessage = juce::MidiMessage::controllerEvent (1, 9, 90);
        editor->learnSelectedMessage();
        editor->mapView.mouseDown (click (editor->mapView, { 5.0f, 5.0f }));
        editor->mapView.toggleFine (0);
        editor->mapView.deleteMapping (0);
        (void) ui_test::render (*panel);

        // Then it closes, and its panel (and screen) with it.
        runLoop (300);
        // Closing happens inside the loop run above, and it must take the editor, the panel and
        // any screen or list entry, whether the panel was hosted or popped out.
        EXPECT_EQ (safeEditor.getComponent(), nullptr) << poppedOut;
        EXPECT_EQ (panel.getComponent(), nullptr) << poppedOut;
        EXPECT_EQ (screenOnDesktop(), nullptr) << poppedOut;
        EXPECT_TRUE (activeSettingsWindows.isEmpty()) << poppedOut;
    }
    MidiLearner::userMessageHook() = nullptr;
}

TEST_F (SettingsWindowTest, PictureOfThePanelWithTheParameterEditor)
{
    MidiLearner::userMessageHook() = [] (const juce::String&) {};
    Effect effect;
    auto& p = effect.cutoff();
    // The first two messages differ only in their channel and the third is a note, so the picture
    // shows different kinds of mapping.
    for (auto m : { juce::MidiMessage::controllerEvent (1, 7, 64), juce::MidiMessage::controllerEvent (2, 7, 64),
                    juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) })
    {
        MidiMessageParsed parsed;
        parsed.message = m;
        p.mapMidiCommand (parsed);
    }
    p.setRange (200.0f, 8000.0f);

    // Holding this pointer keeps the shared data alive, so the messages added here are still
    // present when the editor is built.
    juce::SharedResourcePointer<MySharedData> shared;
    shared->recentMidi.add (juce::MidiMessage::controllerEvent (1, 74, 12));
    shared->recentMidi.add (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));

    auto* editor = new ParameterEditor (&p);
    auto* panel = openHosted (editor, "Parameter");
    editor->mapView.toggleFine (0);
    runLoop (50);

    const auto picture = ui_test::render (*panel, 2.0f);
    EXPECT_TRUE (ui_test::writePng (picture, "parameter-editor-panel").existsAsFile());

    // The whole display: the dimmed backdrop behind the panel.
    auto* screen = screenOnDesktop();
    ASSERT_NE (screen, nullptr);
    EXPECT_TRUE (ui_test::writePng (ui_test::render (*screen, 0.5f), "parameter-editor-screen").existsAsFile());
    // Deleted by hand while the effect still exists. The fixture's destructor would do it only
    // after this local had gone.
    delete screen;
    MidiLearner::userMessageHook() = nullptr;
}
} // namespace
