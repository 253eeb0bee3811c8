#pragma once

#include <JuceHeader.h>

class MySharedData;

/** The account of the logged-in user as the user data keeps it, and the calls that change it:
    logging in, signing up, logging out, editing the profile and uploading its picture.

    The account is made of every property of the user data's root except "directory" (the
    machine's last folder), and of the market node that purchases fill. Everything else (the
    product node with the colour theme and the version, the editors' size nodes, the nodes of
    other products) belongs to the machine and survives every change of account.

    A password is only ever handed to the call that sends it: it is never put into the user
    data, into a reply that is merged, or into any file.

    All functions run on the message thread; the network calls block it while they run. */
namespace account
{
/** What the user is told of a call, and whether it succeeded. */
struct Outcome
{
    bool succeeded = false;
    juce::String message;
};

/** The texts the account calls show. */
namespace messages
{
inline constexpr const char* success = "Success!!";
inline constexpr const char* networkError = "Network Error";
inline constexpr const char* invalidEmail = "Invalid Email";
inline constexpr const char* invalidUserName = "User Name Invalid";
inline constexpr const char* passwordsDiffer = "Passwords Don't Match";
inline constexpr const char* pictureUpdated = "Profile Updated";
inline constexpr const char* connectionError = "connection error";
} // namespace messages

/** Whether a property of the user data's root belongs to the account. */
bool isAccountProperty (const juce::Identifier& name);

/** Whether a reply names an account: it holds the account's id and e-mail address. */
bool hasAccountKeys (const juce::ValueTree& reply);

/** Merges a user record that the server sent for the logged-in account (its "email" is the
    account's, ignoring case) into the user data, without anything it echoes of a password.
    A record of another address, or one that arrives while nobody is logged in, changes
    nothing. Returns whether the record was merged. */
bool mergeOwnRecord (MySharedData& shared, const juce::ValueTree& record);

/** Removes the account from the user data (its properties and the market node); the
    machine's own nodes and keys stay. */
void clearAccount (juce::ValueTree userData);

/** Whether text has the shape of an e-mail address. */
bool looksLikeEmail (const juce::String& text);

/** Logs in with a user name or e-mail address. Only when the server names the account is the
    previous account replaced by the new one (and the user data saved); any other reply leaves
    the user data as it was. When the account has no display name yet and the user typed a
    user name (not an e-mail address), that name is sent as the display name. */
Outcome logIn (MySharedData& shared, const juce::String& nameOrEmail, const juce::String& password);

/** The local checks of a sign-up: the message of the first failing check, or empty text. */
juce::String checkSignUp (const juce::String& email, const juce::String& userName,
                          const juce::String& password, const juce::String& confirmation);

/** Signs up (after checkSignUp). The new account replaces the previous one only when the
    server's reply names it. */
Outcome signUp (MySharedData& shared, const juce::String& email, const juce::String& userName,
                const juce::String& password);

/** Logs out: the account leaves the user data. */
void logOut (MySharedData& shared);

//==============================================================================
/** The editable fields of a profile. The user data keeps them under the same keys as the
    server's user record ("name", "headline", "url"), and the server is sent them so. */
enum class ProfileField
{
    name,
    headline,
    url
};

juce::Identifier profileKey (ProfileField field);

/** Stores an edited field in the user data, saves it and sends it to the server (only while
    a user is logged in; returns false otherwise). */
bool saveProfileField (MySharedData& shared, ProfileField field, const juce::String& text);

/** Uploads a picture file (a JPEG) as the logged-in user's profile picture. A call that gets
    no reply, an empty reply or a refusal is a failure. */
Outcome uploadPicture (const juce::File& jpegFile);
} // namespace account
