/*
 * Runs the account form over four labels, each paired with a flag telling whether its text is only
 * a placeholder. That flag decides how a field looks and whether a password is masked. A tab click
 * sets the mode, checkLayout then picks the visible fields and the button caption, and refreshUI
 * applies fonts and masks. The submit button passes the texts to the account functions, after
 * which the password fields go back to their placeholders.
 */
#include "ui/LoginLayout.h"

#include "platform/Platform.h"
#include "services/AccountSession.h"
#include "services/globals.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"

namespace
{
constexpr const char* emailPlaceholder = "email";
constexpr const char* loginNamePlaceholder = "username or email";
constexpr const char* signUpNamePlaceholder = "username";
constexpr const char* passwordPlaceholder = "password";
constexpr const char* confirmPlaceholder = "password (confirm)";

// An empty address and the placeholder account's address both count as no known user.
bool isKnownEmail (const juce::String& email)
{
    return email.isNotEmpty() && email != placeholderAccountAddress;
}
} // namespace

LoginLayout::LoginLayout()
{
    // The table has to be filled before anything else here, since fieldFor searches it and its
    // result is used below without a null check. It points at the form's own labels, which live as
    // long as the form.
    fields = { Field { &emailLabel, emailPlaceholder }, Field { &userNameLabel, loginNamePlaceholder },
               Field { &passwordLabel, passwordPlaceholder }, Field { &confirmLabel, confirmPlaceholder } };

    const auto email = sharedData->getEmail();
    const auto text = findColour (StyleSheet::textColourId);

    for (auto* label : { &emailLabel, &userNameLabel, &passwordLabel, &confirmLabel })
    {
        label->setColour (juce::TextEditor::textColourId, text);
        label->setColour (juce::Label::outlineColourId, text);
        // One click opens the editor, and losing the focus keeps the typed text instead of
        // discarding it.
        label->setEditable (true, false, false);
        label->addListener (this);
        addAndMakeVisible (*label);
    }

    passwordLabel.setName ("loginSecret");
    confirmLabel.setName ("loginSecretConfirmation");

    if (isKnownEmail (email))
    {
        emailLabel.setText (email, juce::dontSendNotification);
        fieldFor (&emailLabel)->placeholderShown = false;
    }
    else
    {
        showPlaceholder (emailLabel, emailPlaceholder);
    }

    showPlaceholder (userNameLabel, loginNamePlaceholder);
    showPlaceholder (passwordLabel, passwordPlaceholder);
    showPlaceholder (confirmLabel, confirmPlaceholder);

    for (auto* button : { &signUpTab, &loginTab, &submitButton })
    {
        button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::purple);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    // A known address opens the form on the login tab, otherwise on the sign-up tab. Just one of
    // the two tabs is on, which buttonClicked maintains.
    const bool knownUser = isKnownEmail (email);
    signUpTab.setToggleState (! knownUser, juce::dontSendNotification);
    loginTab.setToggleState (knownUser, juce::dontSendNotification);

    // checkLayout may change which fields show placeholders, so refreshUI has to follow it.
    checkLayout();
    refreshUI();
}

LoginLayout::~LoginLayout() = default;

LoginLayout::Field* LoginLayout::fieldFor (const juce::Label* label)
{
    for (auto& f : fields)
        if (f.label == label)
            return &f;
    return nullptr;
}

const LoginLayout::Field* LoginLayout::fieldFor (const juce::Label* label) const
{
    for (auto& f : fields)
        if (f.label == label)
            return &f;
    return nullptr;
}

// A label outside the table counts as showing no placeholder.
bool LoginLayout::showsPlaceholder (const juce::Label& field) const
{
    auto* f = fieldFor (&field);
    return f != nullptr && f->placeholderShown;
}

// Sets flag and text together but leaves the look alone, so callers run refreshUI afterwards. The
// text is set without notification because labelTextChanged would take the placeholder for typed
// text and clear the flag again.
void LoginLayout::showPlaceholder (juce::Label& label, const juce::String& placeholder)
{
    if (auto* f = fieldFor (&label))
    {
        f->placeholder = placeholder;
        f->placeholderShown = true;
    }
    label.setText (placeholder, juce::dontSendNotification);
}

juce::String LoginLayout::userText (const juce::Label& label) const
{
    return showsPlaceholder (label) ? juce::String() : label.getText();
}

void LoginLayout::setCaption (juce::Button& button, const juce::String& caption)
{
    if (button.getButtonText() != caption)
    {
        button.setButtonText (caption);
        button.repaint();
    }
}

void LoginLayout::visibilityChanged()
{
    checkLayout();
    refreshUI();
    resized();
}

void LoginLayout::checkLayout()
{
    // The value -1 means that nobody is logged in.
    const bool signUpLayout = sharedData->getUserId() != -1 || signUpTab.getToggleState();

    confirmLabel.setVisible (signUpLayout);
    emailLabel.setVisible (signUpLayout);

    if (signUpLayout)
    {
        // Only a placeholder is swapped for the other mode's wording; text the user typed survives
        // the change of tab.
        if (showsPlaceholder (userNameLabel))
            showPlaceholder (userNameLabel, signUpNamePlaceholder);
        setCaption (submitButton, "Register");
    }
    else
    {
        const auto email = sharedData->getEmail();
        if (isKnownEmail (email))
        {
            // In login mode a known address fills the user name field, replacing whatever it held,
            // and counts as the user's text.
            userNameLabel.setText (email, juce::dontSendNotification);
            fieldFor (&userNameLabel)->placeholderShown = false;
        }
        else if (showsPlaceholder (userNameLabel))
        {
            showPlaceholder (userNameLabel, loginNamePlaceholder);
        }
        setCaption (submitButton, "Login");
    }

    resized();
}

void LoginLayout::resized()
{
    // While a user is logged in, the bounds stay as they were.
    if (sharedData->getUserId() != -1)
        return;

    const auto w = getWidth();
    const auto half = (int) (0.5 * w);
    signUpTab.setBounds (0, 0, half, 20);
    loginTab.setBounds (half, 0, half, 20);
    // The rows have fixed places. In login mode the hidden e-mail and confirmation rows leave
    // gaps, so the other fields and the button do not jump when the tab changes.
    emailLabel.setBounds (0, 30, w, 20);
    userNameLabel.setBounds (0, 60, w, 20);
    passwordLabel.setBounds (0, 90, w, 20);
    confirmLabel.setBounds (0, 120, w, 20);
    submitButton.setVisible (true);
    submitButton.setBounds (0, 150, w, 20);
}

void LoginLayout::refreshUI()
{
    const juce::Font plain (12.0f, juce::Font::plain), italic (12.0f, juce::Font::italic);
    const auto text = findColour (StyleSheet::textColourId);

    for (auto& f : fields)
    {
        // Placeholders are italic and about half transparent (alpha 128 of 255).
        f.label->setFont (f.placeholderShown ? italic : plain);
        f.label->setColour (StyleSheet::textColourId, f.placeholderShown ? text.withAlpha ((juce::uint8) 0x80) : text);
        f.label->setColour (juce::Label::textColourId, f.placeholderShown ? text.withAlpha ((juce::uint8) 0x80) : text);
    }

    // A password field masks whatever the user typed, and shows its placeholder in clear.
    StyleSheet::markAsPassword (passwordLabel, ! showsPlaceholder (passwordLabel));
    StyleSheet::markAsPassword (confirmLabel, ! showsPlaceholder (confirmLabel));
    passwordLabel.repaint();
    confirmLabel.repaint();
}

void LoginLayout::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    // The editor is a component separate from its label, so it needs a mask of its own while the
    // user types.
    if (label == &passwordLabel || label == &confirmLabel)
        if (editor.getPasswordCharacter() != '*')
            editor.setPasswordCharacter ('*');

    // Editing starts empty instead of on the placeholder word. If the user leaves it empty,
    // labelTextChanged puts a placeholder back.
    if (showsPlaceholder (*label))
        editor.setText ({}, false);
}

void LoginLayout::labelTextChanged (juce::Label* label)
{
    if (auto* f = fieldFor (label))
    {
        if (label->getText().isEmpty())
            showPlaceholder (*label, label == &userNameLabel ? juce::String (loginNamePlaceholder) : f->placeholder);
        else
            f->placeholderShown = false;
    }

    refreshUI();
}

void LoginLayout::buttonClicked (juce::Button* button)
{
    if (button == &signUpTab || button == &loginTab)
    {
        signUpTab.setToggleState (button == &signUpTab, juce::dontSendNotification);
        loginTab.setToggleState (button == &loginTab, juce::dontSendNotification);
        checkLayout();
        refreshUI();
        return;
    }

    if (button == &submitButton)
    {
        // The tab decides what is submitted, not the button's caption.
        if (signUpTab.getToggleState())
            signUp();
        else
            logIn();
    }
}

// Showing the placeholders overwrites the typed passwords and sets the flags, and refreshUI then
// lifts the masks so that the placeholder words are readable.
void LoginLayout::clearPasswords()
{
    showPlaceholder (passwordLabel, passwordPlaceholder);
    showPlaceholder (confirmLabel, confirmPlaceholder);
    refreshUI();
}

void LoginLayout::logIn()
{
    // userText turns an untouched field into an empty string, so the words "username or email" and
    // "password" are not sent as credentials.
    const auto outcome = account::logIn (*sharedData, userText (userNameLabel), userText (passwordLabel));
    // The fields are emptied on success and on failure alike, before the notice appears.
    clearPasswords();
    platform::get().showNotice (outcome.message);

    if (outcome.succeeded)
    {
        // The change message is delivered asynchronously, so the form is already laid out again
        // when listeners hear of it.
        sendChangeMessage();
        checkLayout();
        refreshUI();
    }
}

void LoginLayout::signUp()
{
    // The placeholder user name counts as typed, as the form has always treated it.
    const auto email = userText (emailLabel);
    const auto userName = userNameLabel.getText();
    const auto problem = account::checkSignUp (email, userName, passwordLabel.getText(), confirmLabel.getText());

    // A problem found here ends the attempt before account::signUp is called. The fields keep
    // their contents, so the user can correct them.
    if (problem.isNotEmpty())
    {
        displayMessageBox (this, problem);
        return;
    }

    const auto outcome = account::signUp (*sharedData, email, userName, userText (passwordLabel));
    clearPasswords();
    platform::get().showNotice (outcome.message);

    if (outcome.succeeded)
        sendChangeMessage();
}
