/*
 * Turns server replies into the account kept in the shared user data, and takes it out again.
 * Login and sign-up follow the same path: send the call, sort out empty and refused replies, build
 * an account tree without the password, and check it for an id and address. Only then is the old
 * account cleared, the new one merged and the user data saved. A failure before that point returns
 * a message and leaves the user data untouched. Profile edits go to the user data first and to the
 * server second.
 */
#include "services/AccountSession.h"

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"

namespace account
{
namespace
{
const juce::Identifier directoryKey { "directory" };
const juce::Identifier passwordKey { "password" };
const juce::Identifier marketNode { "Brindlepak" };

/** A copy of a reply without anything a server might echo of a password. */
juce::ValueTree withoutPassword (const juce::ValueTree& reply)
{
    // A ValueTree is a reference to shared data, so removing the property without copying would
    // alter the caller's reply as well.
    auto copy = reply.createCopy();
    copy.removeProperty (passwordKey, nullptr);
    return copy;
}

void replaceAccount (MySharedData& shared, const juce::ValueTree& account)
{
    // Clearing comes before the merge; otherwise a key that the new account lacks, such as a
    // headline, would survive from the previous user.
    clearAccount (shared.userData);
    shared.update_KV_UserData (withoutPassword (account));
    shared.userData.removeProperty (passwordKey, nullptr);
    shared.saveUserData();
}
} // namespace

bool isAccountProperty (const juce::Identifier& name)
{
    return name != directoryKey;
}

bool hasAccountKeys (const juce::ValueTree& reply)
{
    // Text that is not a number casts to 0, so an id of "abc" is refused like a missing one, while
    // "17" passes.
    return reply.isValid() && reply.hasProperty ("id") && (int) reply["id"] >= 1
        && reply["email"].toString().isNotEmpty();
}

bool mergeOwnRecord (MySharedData& shared, const juce::ValueTree& record)
{
    const auto email = record.isValid() ? record["email"].toString() : juce::String();
    if (email.isEmpty() || ! shared.userData.hasProperty ("email") || ! email.equalsIgnoreCase (shared.getEmail()))
        return false;

    shared.update_KV_UserData (withoutPassword (record));
    // Nothing is cleared before this merge, so a password already in the user data is removed
    // here.
    shared.userData.removeProperty (passwordKey, nullptr);
    return true;
}

// The tree is passed by value but still refers to the caller's data, so the removals below reach
// it.
void clearAccount (juce::ValueTree userData)
{
    // Runs from the last index down, because a removal shifts the later properties and a forward
    // loop would skip some.
    for (int i = userData.getNumProperties(); --i >= 0;)
    {
        auto name = userData.getPropertyName (i);
        if (isAccountProperty (name))
            userData.removeProperty (name, nullptr);
    }

    for (int i = userData.getNumChildren(); --i >= 0;)
        if (userData.getChild (i).hasType (marketNode))
            userData.removeChild (i, nullptr);
}

bool looksLikeEmail (const juce::String& text)
{
    return text.contains ("@") && text.contains (".") && ! text.containsAnyOf (" \t\r\n");
}

Outcome logIn (MySharedData& shared, const juce::String& nameOrEmail, const juce::String& password)
{
    auto reply = API_Adaptor::customerLogin (nameOrEmail, password);

    if (! reply.isValid() || (reply.getNumProperties() == 0 && reply.getNumChildren() == 0))
        return { false, messages::networkError };

    if (reply.hasProperty ("error_message"))
        return { false, reply["error_message"].toString() };

    auto account = withoutPassword (reply);

    // The user's record, looked up by the address the login gave (or the one typed).
    auto email = account["email"].toString();
    // With a typed user name and no address in the reply, the lookup is skipped and the key check
    // below fails the login.
    if (email.isEmpty() && looksLikeEmail (nameOrEmail))
        email = nameOrEmail;

    juce::ValueTree record;
    if (email.isNotEmpty())
    {
        API_Adaptor lookup;
        record = lookup.get_KV_UserInfo (email, true);
    }

    // The record counts only if it has a "userId"; its values then overwrite those of the login
    // reply under the same names.
    if (record.isValid() && record.hasProperty ("userId"))
    {
        for (int i = 0; i < record.getNumProperties(); ++i)
        {
            auto name = record.getPropertyName (i);
            account.setProperty (name, record[name], nullptr);
        }
        // A node can have only one parent, so copies are appended and the record keeps its own
        // children.
        for (const auto& child : record)
            account.appendChild (child.createCopy(), nullptr);
    }

    if (! account.hasProperty ("email") && email.isNotEmpty())
        account.setProperty ("email", email, nullptr);

    if (! hasAccountKeys (account))
        return { false, messages::networkError };

    // The record's properties were merged after the first password removal, so replaceAccount
    // strips the password again.
    replaceAccount (shared, account);

    // A user without a display name gets the user name typed, never an e-mail address.
    if (shared.getUserName().isEmpty() && nameOrEmail.isNotEmpty() && ! nameOrEmail.contains ("@"))
    {
        juce::ValueTree profile ("userInfo");
        profile.setProperty (profileKey (ProfileField::name), nameOrEmail, nullptr);
        API_Adaptor::setUserInfo (profile);
    }

    return { true, messages::success };
}

juce::String checkSignUp (const juce::String& email, const juce::String& userName,
                          const juce::String& password, const juce::String& confirmation)
{
    if (email.isEmpty() || ! email.contains ("@") || ! email.contains (".") || email.contains (" "))
        return messages::invalidEmail;

    // The name must survive the filter unchanged: "jo_ann" does, but "jo-ann" becomes "joann" and
    // is refused.
    const auto identifier = userName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    if (userName.isEmpty() || userName == "username or email" || userName != identifier)
        return messages::invalidUserName;

    if (password != confirmation)
        return messages::passwordsDiffer;

    return {};
}

Outcome signUp (MySharedData& shared, const juce::String& email, const juce::String& userName,
                const juce::String& password)
{
    auto reply = API_Adaptor::customerRegistration (email, userName, password);

    if (! reply.isValid() || (reply.getNumProperties() == 0 && reply.getNumChildren() == 0))
        return { false, messages::networkError };

    if (reply.hasProperty ("error_message"))
        return { false, reply["error_message"].toString() };

    auto account = withoutPassword (reply);
    // A missing address can be filled in from the one typed, but a missing id cannot, so such a
    // reply fails the check below.
    if (! account.hasProperty ("email"))
        account.setProperty ("email", email, nullptr);

    if (! hasAccountKeys (account))
        return { false, messages::networkError };

    replaceAccount (shared, account);
    return { true, messages::success };
}

void logOut (MySharedData& shared)
{
    clearAccount (shared.userData);
}

//==============================================================================
juce::Identifier profileKey (ProfileField field)
{
    switch (field)
    {
        case ProfileField::headline: return "headline";
        case ProfileField::url: return "url";
        case ProfileField::name:
        default: return "name";
    }
}

bool saveProfileField (MySharedData& shared, ProfileField field, const juce::String& text)
{
    // An id of -1 stands for nobody logged in; nothing is stored or sent then.
    if (shared.getUserId() == -1)
        return false;

    const auto key = profileKey (field);
    shared.userData.setProperty (key, text, nullptr);
    shared.saveUserData();

    juce::ValueTree profile ("userInfo");
    profile.setProperty (key, text, nullptr);
    API_Adaptor::setUserInfo (profile);
    // True means the field was stored and handed to the call; the server's answer is not examined
    // here.
    return true;
}

Outcome uploadPicture (const juce::File& jpegFile)
{
    auto reply = API_Adaptor::uploadProfileImage (jpegFile);

    if (! reply.isValid() || (reply.getNumProperties() == 0 && reply.getNumChildren() == 0))
    {
        API_Adaptor::sendEmail ("ERROR", "connection error trying to upload preset");
        return { false, messages::connectionError };
    }

    // The refusal key here is "errorMessage", whereas login and sign-up look for "error_message".
    if (reply.hasProperty ("errorMessage"))
    {
        auto message = reply["errorMessage"].toString();
        API_Adaptor::sendEmail ("ERROR", "connection error " + message);
        return { false, message };
    }

    return { true, messages::pictureUpdated };
}
} // namespace account
