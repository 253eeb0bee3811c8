#pragma once

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/UserBoxes.h"

#include <JuceHeader.h>

/** The "MY ACCOUNT" page of the account window: the logged-in user's picture, the editable
    display name and the button that logs out. It follows the user data, asks the server for
    the user's record once and copies it into the user data, and stores and sends an edited
    field when it loses focus. A log-out sends a change message. Message thread only. */
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster
{
public:
    UserProfileLayout();
    ~UserProfileLayout() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;

    void refreshUI();

    static constexpr int minimumHeight = 200;

    API_Adaptor adaptor;
    UserImageBox picture;
    juce::TextButton loginButton { "Login" };
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, urlEditor { "userURL" };

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ValueTree userData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
