/*
 * Shows the logged-in user's own profile and keeps it in step with the shared user data. A server
 * reply is copied into that tree, each changed property calls refreshUI, and refreshUI sets the
 * controls by whether a user id is present; edits go the other way through saveProfileField when a
 * field loses focus. Layout depends on the login state too, so refreshUI ends by calling resized.
 */
#include "ui/UserProfileLayout.h"

#include "services/AccountSession.h"
#include "services/globals.h"
#include "ui/Style.h"

UserProfileLayout::UserProfileLayout()
{
    // Both handles refer to the same tree, so changes made through sharedData are seen here. The
    // listener is tied to this member handle, which is why the destructor removes it from the same
    // one.
    userData = sharedData->userData;
    userData.addListener (this);

    const auto email = sharedData->getEmail();

    loginButton.addListener (this);
    loginButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    // The placeholder address counts as no login. The caption set here is provisional, since
    // refreshUI below decides it by user id.
    if (email.isNotEmpty() && email != placeholderAccountAddress)
        loginButton.setButtonText ("Logout");
    addAndMakeVisible (loginButton);

    addAndMakeVisible (picture);
    // The picture box already took the current id when it was constructed, so the setUserId call
    // that follows returns early and does not wipe the saved picture.
    picture.loadSavedImage();
    picture.setUserId (sharedData->getUserId());

    const auto hint = findColour (StyleSheet::textColourId).withAlpha ((juce::uint8) 0x80);
    const std::pair<juce::TextEditor*, std::pair<const char*, account::ProfileField>> editors[] = {
        { &nameEditor, { "Your Name", account::ProfileField::name } },
        { &headlineEditor, { "Your headline!", account::ProfileField::headline } },
        { &urlEditor, { "Your Website!", account::ProfileField::url } },
    };
    for (auto& [editor, what] : editors)
    {
        addAndMakeVisible (*editor);
        editor->setTextToShowWhenEmpty (what.first, hint);
        editor->setText (userData[account::profileKey (what.second)].toString(), true);
        editor->addListener (this);
    }

    setRepaintsOnMouseActivity (true);
    toFront (false);

    // Listening starts before the request goes out, so its reply is not missed.
    adaptor.addChangeListener (this);
    adaptor.getUserInfo (sharedData->getUserId());
    refreshUI();
}

UserProfileLayout::~UserProfileLayout()
{
    adaptor.removeChangeListener (this);
    userData.removeListener (this);
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto r = picture.getRight(), t = picture.getY();

    auto c = findColour (StyleSheet::widgetColourId).withRotatedHue (0.1f);
    c = c.withBrightness (c.getBrightness() * 0.8f);
    g.setColour (c);
    // With a width of 400 and the picture ending at x = 110, this strip runs from 120 to 390. The
    // next one covers 200 to 390 in the same colour.
    g.fillRect (r + 10, t, w - (r + 10) - 10, 20);
    g.fillRect (w / 2, t, w / 2 - 10, 20);

    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText ("Username", juce::Rectangle<int> (r + 10, t, 100, 20), juce::Justification::centredLeft, true);
}

void UserProfileLayout::resized()
{
    // Growing to the minimum height makes setBounds call resized again, and that second call does
    // the layout; hence the return.
    if (getHeight() < minimumHeight)
    {
        setBounds (getX(), getY(), getWidth(), minimumHeight);
        return;
    }

    // With nobody logged in, the controls keep the bounds they had.
    if (sharedData->getUserId() == -1)
        return;

    const auto w = getWidth();
    picture.setVisible (true);
    // A square with a quarter of the width as its side. At width 400 it is 100 x 100 and ends at y
    // = 120, and the button's lower edge lines up with it.
    picture.setBounds (10, 20, (int) (0.25 * w), (int) (0.25 * w));
    loginButton.setBounds (2 * w / 3, picture.getBottom() - 20, (int) (w / 3 - 10), 20);

    // The name field sits beside its caption.
    const auto r = picture.getRight();
    nameEditor.setVisible (true);
    // 16 high and 2 below the picture's top, so the field sits inside the strip, 20 high, that
    // paint draws.
    nameEditor.setBounds (r + 100, picture.getY() + 2, w - r - 100 - 20, 16);
}

void UserProfileLayout::buttonClicked (juce::Button* button)
{
    if (button != &loginButton || sharedData->getUserId() == -1)
        return;

    account::logOut (*sharedData);
    // Sent after the logout, so listeners already find the new state.
    sendChangeMessage();
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &adaptor)
    {
        int count = 0;
        {
            // Held for the count alone and released before removeOldResponses runs.
            const juce::ScopedLock sl (adaptor.responseLock);
            count = adaptor.responses.size();
        }
        if (count >= 10)
            adaptor.removeOldResponses();

        const auto replies = adaptor.copyOfResponses();

        const auto address = API_Adaptor::serverUrl ("registration/get_user_info/").toString (false);
        for (int i = replies.size(); --i >= 0;)
        {
            const auto& reply = replies.getReference (i);
            // The login test drops a reply that arrives after a logout, which would otherwise fill
            // the user data again.
            if (reply.failed || reply.url.toString (false) != address || sharedData->getUserId() == -1)
                continue;

            for (int p = 0; p < reply.tree.getNumProperties(); ++p)
            {
                const auto name = reply.tree.getPropertyName (p);
                // The password is left out, so a reply cannot put it into the local user data. The
                // other properties are copied under their own names, and each one that changes
                // triggers refreshUI.
                if (name != juce::Identifier ("password"))
                    userData.setProperty (name, reply.tree[name], nullptr);
            }

            // Done after the loop, so the fields show the complete record.
            nameEditor.setText (sharedData->getUserName(), true);
            headlineEditor.setText (userData[account::profileKey (account::ProfileField::headline)].toString(), true);
            urlEditor.setText (userData[account::profileKey (account::ProfileField::url)].toString(), true);
        }
    }

    resized();
    repaint();
}

void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    refreshUI();
}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor& editor)
{
    if (&editor == &nameEditor)
        account::saveProfileField (*sharedData, account::ProfileField::name, editor.getText());
    else if (&editor == &headlineEditor)
        account::saveProfileField (*sharedData, account::ProfileField::headline, editor.getText());
    else if (&editor == &urlEditor)
        account::saveProfileField (*sharedData, account::ProfileField::url, editor.getText());
}

// The user id alone decides the state. On logout the name is cleared and locked and the picture
// returns to the placeholder.
void UserProfileLayout::refreshUI()
{
    const bool loggedIn = sharedData->getUserId() != -1;
    const juce::String caption (loggedIn ? "Logout" : "Login");

    if (loggedIn)
    {
        nameEditor.setEnabled (true);
        // Written only when it differs, because every property change in the tree leads here.
        if (nameEditor.getText() != sharedData->getUserName())
            nameEditor.setText (sharedData->getUserName(), true);
        picture.setUserId (sharedData->getUserId());
    }
    else
    {
        nameEditor.setText ({}, true);
        nameEditor.setEnabled (false);
        picture.setUserId (-1);
    }

    if (loginButton.getButtonText() != caption)
        loginButton.setButtonText (caption);

    resized();
    repaint();
}
