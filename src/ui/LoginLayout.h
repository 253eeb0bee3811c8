#pragma once

#include "services/MySharedData.h"

#include <JuceHeader.h>

/** The login and sign-up form of the account window, shown while nobody is logged in. Two
    tabs switch it between signing up (e-mail, user name, password and its confirmation) and
    logging in (user name or e-mail, password). Each field shows a placeholder word in italics
    while it holds no text of the user's.

    The typed password lives only in its field until the call that sends it has returned;
    then the password fields are emptied. A successful login or sign-up sends a change
    message (the account window switches to its logged-in layout); a failed one sends none.
    Message thread only. */
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::Button::Listener,
                    public juce::Label::Listener
{
public:
    LoginLayout();
    ~LoginLayout() override;

    void visibilityChanged() override;
    void resized() override;
    void editorShown (juce::Label* label, juce::TextEditor& editor) override;
    void labelTextChanged (juce::Label* label) override;
    void buttonClicked (juce::Button* button) override;

    /** Lays the form out for its mode (sign-up while a user is logged in or the sign-up tab
        is on, else login). */
    void checkLayout();
    /** Gives each field its placeholder look or its plain look. */
    void refreshUI();

    bool isSignUpMode() const { return signUpTab.getToggleState(); }
    /** Whether a field shows its placeholder (holds no text of the user's). */
    bool showsPlaceholder (const juce::Label& field) const;

    juce::Label emailLabel, userNameLabel, passwordLabel, confirmLabel;
    juce::TextButton signUpTab { "Sign Up" }, loginTab { "Login" }, submitButton { "Login" };

private:
    struct Field
    {
        juce::Label* label;
        juce::String placeholder;
        bool placeholderShown = true;
    };

    Field* fieldFor (const juce::Label* label);
    const Field* fieldFor (const juce::Label* label) const;
    void showPlaceholder (juce::Label& label, const juce::String& placeholder);
    /** The user's text of a field (empty while it shows its placeholder). */
    juce::String userText (const juce::Label& label) const;
    void setCaption (juce::Button& button, const juce::String& caption);
    void clearPasswords();
    void logIn();
    void signUp();

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::array<Field, 4> fields;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
