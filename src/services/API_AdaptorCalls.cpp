/*
 * Turns account, purchase, upload and transfer calls into server requests: a method builds an
 * address with serverUrl, adds its fields as parameters, then picks how to send it. performNow and
 * performStored hand the reply back to the caller, who waits for it, while addRequest queues the
 * request and returns without a result. Replies wanted as data pass through treeOf, which gives an
 * invalid tree on failure, so callers must check the tree before trusting its properties. The
 * shared state is userData: it supplies the user's id and email, and a completed purchase writes
 * the new balance into it for getBalance to read.
 */
#include "services/API_Adaptor.h"

#include "platform/Platform.h"
#include "services/DownloadFiles.h"
#include "services/JsonToJuce.h"
#include "services/globals.h"

namespace
{
// Gives an empty string when userData has no email, so callers that need to tell a missing
// property from an empty one test hasProperty themselves.
juce::String emailOfUser()
{
    return userData.getProperty ("email").toString();
}

// The value -1 stands for nobody logged in; the purchase methods test for it before they build a
// request.
int idOfUser()
{
    return userData.hasProperty ("id") ? (int) userData.getProperty ("id") : -1;
}

/** Shows a server result to the user as a notice that fades away (from any thread: the
    notice sink hands it to the message thread without waiting). */
void displayMessageWindow (const juce::String& text)
{
    platform::get().showNotice (text);
}

/** A reply's tree under another type name; an invalid tree when no usable reply came. */
juce::ValueTree treeOf (const API_Adaptor::Response& reply, const juce::Identifier& type)
{
    // A failed reply must end here: copying its tree would give a valid but empty result, which
    // callers could not tell from a real answer without properties.
    if (reply.failed)
        return {};
    juce::ValueTree tree (type);
    tree.copyPropertiesAndChildrenFrom (reply.tree, nullptr);
    return tree;
}

/** The server's refusal text, also from a reply with an error status. */
juce::String refusalOf (const API_Adaptor::Response& reply)
{
    // A reply that did not fail has its tree parsed already, so the text is read from there;
    // without an error_message the result is empty.
    if (! reply.failed)
        return reply.tree.getProperty ("error_message").toString();

    // For a failed reply the raw body is parsed afresh. With status 402 and a JSON body holding
    // error_message "Already Owned", this returns that text; with status 0 the body is not parsed
    // and the result is empty, which purchase reports as a plain failure.
    juce::ValueTree tree ("response");
    if (reply.status >= 400 && JsonToJuceReader().ReadJsonSynchronous (reply.text, tree))
        return tree.getProperty ("error_message").toString();
    return {};
}

// The balance lives in this child of userData, not on userData itself; purchase and getBalance
// must use the same node.
const juce::Identifier marketNode { "Brindlepak" };
// Names both the field looked for in a purchase reply and the property it is stored under.
const juce::Identifier balanceKey { "balance" };
}

//==============================================================================
// Purchases
bool API_Adaptor::purchase_preset (int presetId)
{
    if (idOfUser() == -1)
    {
        displayMessageWindow ("Not Logged In!");
        return false;
    }

    return purchase (serverUrl ("presets/purchase/")
                         .withParameter ("user_id", juce::String (idOfUser()))
                         .withParameter ("preset_id", juce::String (presetId)),
                     true, true);
}

bool API_Adaptor::purchaseAudioClip (int clipId)
{
    // Tested before the login, so a missing clip is turned down without any notice to the user.
    if (clipId == -1)
        return false;

    if (idOfUser() == -1)
    {
        displayMessageWindow ("Not Logged In!");
        return false;
    }

    // The server takes this purchase as a GET with the fields in the query.
    return purchase (serverUrl ("clips/purchase")
                         .withParameter ("user_id", juce::String (idOfUser()))
                         .withParameter ("clip_id", juce::String (clipId)),
                     false, true);
}

// Unlike presets and single clips, a pack passes false for alreadyOwnedCounts, so "Already Owned"
// is shown as a notice and the call returns false.
bool API_Adaptor::purchasePack (int packId)
{
    if (idOfUser() == -1)
    {
        displayMessageWindow ("Not Logged In!");
        return false;
    }

    return purchase (serverUrl ("presets/purchase_pack/")
                         .withParameter ("user_id", juce::String (idOfUser()))
                         .withParameter ("pack_id", juce::String (packId)),
                     true, false);
}

// Common end of the three purchase methods. It sorts the reply into bought, refused with a text,
// or failed, and shows a notice for each except an accepted "Already Owned".
bool API_Adaptor::purchase (const juce::URL& url, bool post, bool alreadyOwnedCounts)
{
    // Sent once, at once: the outcome is read from this request's own reply, and a reply that
    // never comes is a failure, never a reason to send the purchase again.
    const auto reply = performStored (url, scaledTimeout (20000), post);

    // A balance in the reply is the sole proof of a completed purchase; a reply without one falls
    // through to the refusal and failure cases, even when the request itself succeeded.
    if (! reply.failed && reply.tree.hasProperty (balanceKey))
    {
        // The node is created if userData has none yet. The balance is stored before
        // sendChangeMessage, so a listener that calls getBalance finds the new value.
        userData.getOrCreateChildWithName (marketNode, nullptr)
            .setProperty (balanceKey, reply.tree.getProperty (balanceKey), nullptr);
        displayMessageWindow ("Purchase Complete!");
        sendChangeMessage();
        return true;
    }

    const auto refusal = refusalOf (reply);
    // The first test also covers refusals sent with an error status, since refusalOf reads those
    // from the body.
    if (refusal.isNotEmpty() || (! reply.failed && reply.tree.hasProperty ("error_message")))
    {
        // Returns before any notice, balance update or change message, because nothing was bought
        // and the stored balance still holds.
        if (alreadyOwnedCounts && refusal == "Already Owned")
            return true;
        displayMessageWindow (refusal);
        return false;
    }

    displayMessageWindow ("Purchase Failed!");
    return false;
}

// Yields a void value, not zero, until a balance has been stored; both lookups accept a missing
// node.
juce::var API_Adaptor::getBalance()
{
    return userData.getChildWithName (marketNode).getProperty (balanceKey);
}

// Only queued, so the caller learns nothing here about whether the server accepted it.
void API_Adaptor::setPresetPurchased (int assetId)
{
    addRequest (serverUrl ("presets/BK_asset_purchased/")
                    .withParameter ("user_id", juce::String (idOfUser()))
                    .withParameter ("id", juce::String (assetId)));
}

//==============================================================================
// Account, profile and versions
juce::ValueTree API_Adaptor::customerLogin (const juce::String& email, const juce::String& password)
{
    auto url = serverUrl ("customer/login/").withParameter ("email", email).withParameter ("password", password);
    return treeOf (performNow (url, scaledTimeout (8000)), "response");
}

juce::ValueTree API_Adaptor::customerRegistration (juce::String email, juce::String userName, juce::String password)
{
    auto url = serverUrl ("customer/register/")
                   .withParameter ("email", email)
                   .withParameter ("password", password)
                   .withParameter ("user_name", userName);
    return treeOf (performNow (url, scaledTimeout (6000)), "response");
}

// The returned tree is invalid in every case; the answer arrives through the request queue. Ids
// below 1 send nothing.
juce::ValueTree API_Adaptor::getUserInfo (int userId, bool)
{
    if (userId >= 1)
        addRequest (serverUrl ("registration/get_user_info/").withParameter ("user_id", juce::String (userId)));
    return {};
}

// Only the synchronous form returns data, as a tree of type "userData". The queued form returns an
// invalid tree, which here does not mean failure.
juce::ValueTree API_Adaptor::get_KV_UserInfo (juce::String email, bool synchronous)
{
    auto url = serverUrl ("registration/get_user_info/").withParameter ("user_email", email);

    if (! synchronous)
    {
        addRequest (url);
        return {};
    }

    return treeOf (performNow (url, scaledTimeout (6000)), "userData");
}

void API_Adaptor::setUserInfo (juce::ValueTree profile)
{
    auto url = serverUrl ("registration/set_user_info/").withParameter ("user_email", emailOfUser());

    // Each property becomes a parameter of the same name. Empty values are left out, so emptying a
    // field in the profile sends nothing for it. withParameter returns a new address, hence the
    // reassignment.
    for (int i = 0; i < profile.getNumProperties(); ++i)
    {
        const auto name = profile.getPropertyName (i);
        const auto value = profile.getProperty (name).toString();
        if (value.isNotEmpty())
            url = url.withParameter (name.toString(), value);
    }

    performNow (url, scaledTimeout (3000));
}

juce::ValueTree API_Adaptor::uploadProfileImage (const juce::File& jpegFile)
{
    // "none" is sent only when the email property is absent; a property that exists but is empty
    // is sent as it is.
    auto email = userData.hasProperty ("email") ? emailOfUser() : juce::String ("none");
    auto url = serverUrl ("registration/upload_profile_image/")
                   .withParameter ("user_email", email)
                   .withFileToUpload ("profile_image", jpegFile, "image/jpeg");
    return treeOf (performNow (url, scaledTimeout (10000)), "response");
}

void API_Adaptor::sendEmail (juce::String subject, juce::String message)
{
    performNow (serverUrl ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message),
                scaledTimeout (5000));
}

void API_Adaptor::getAllCurrentVersions()
{
    addRequest (serverUrl ("updates/get_all_current_versions/").withParameter ("OS", "OSX"));
}

void API_Adaptor::getNews()
{
    addRequest (serverUrl ("marketing/get_news/").withParameter ("OS", "OSX"));
}

//==============================================================================
// Preset and clip transfers
void API_Adaptor::uploadPreset (juce::ValueTree preset, juce::File presetFile)
{
    // A ValueTree copy shares its data with the original, so this property also appears in the
    // caller's tree. It is set before the loop below so that it is sent with the others.
    preset.setProperty ("product_version", productVersionText(), nullptr);

    auto url = serverUrl ("presets/upload_preset/");

    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        const auto name = preset.getPropertyName (i).toString();
        const auto value = preset.getProperty (preset.getPropertyName (i)).toString();
        // "state" and "owned" are kept out of the request in any letter case, as are properties
        // without a value.
        if (name.isEmpty() || value.isEmpty() || name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("owned"))
            continue;
        url = url.withParameter (name, value);
    }

    // The loop above sees properties only, not children, so the linked clip's id is fetched from
    // the child here. A missing child or id gives -1 and no audio_clip field.
    const auto asset = preset.getChildWithName ("asset");
    const int assetId = asset.isValid() ? (int) asset.getProperty ("id", -1) : -1;
    if (assetId != -1)
        url = url.withParameter ("audio_clip", juce::String (assetId));

    url = url.withParameter ("user_email", emailOfUser())
              .withFileToUpload ("preset_file", presetFile, "txt");

    makeAPICall (url, false);
}

juce::URL API_Adaptor::presetDownloadUrl (const juce::String& presetName, const juce::String& pluginName)
{
    // The server gets the product name without the prefix: "KV Drums" becomes "Drums", while a
    // name without the prefix, space included, passes unchanged.
    auto product = pluginName.startsWith ("KV ") ? pluginName.substring (3) : pluginName;
    return serverUrl ("presets/download_preset/")
        .withParameter ("preset_name", presetName)
        .withParameter ("product_name", product);
}

bool API_Adaptor::downloadPreset (juce::String presetName, juce::AudioPluginInstance* plugin)
{
    // The null test comes first, since getName would otherwise be called on a null plugin.
    return plugin != nullptr && downloadPreset (presetName, plugin->getName());
}

bool API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& pluginName)
{
    // One address serves both as the request and as the source of the local file name, so the two
    // stay matched. True means the file exists already or the transfer was queued, not that it has
    // finished.
    const auto url = presetDownloadUrl (presetName, pluginName);
    return addDownload (url, getLocalFileForDownload (url));
}

void API_Adaptor::getClipInfo (int clipId, bool synchronous, bool owned)
{
    if (clipId < 0)
        return;

    // Optional fields are added only when they apply: "owned" is absent rather than 0, and the
    // email is absent when unknown.
    auto url = serverUrl ("audioclip/get_audio_info/").withParameter ("id", juce::String (clipId));
    if (owned)
        url = url.withParameter ("owned", "1");
    if (emailOfUser().isNotEmpty())
        url = url.withParameter ("email", emailOfUser());

    if (synchronous)
        performStored (url, scaledTimeout (3000)); // read straight from the reply list
    else
        addRequest (url);
}

// Works in two steps: it waits for the clip's record, then queues the transfer of the link found
// in it. A failed lookup gives a tree without properties, so the link stays empty and the result
// is false.
bool API_Adaptor::downloadAudio (int clipId, juce::String pack, bool)
{
    auto url = serverUrl ("audioclip/get_audio_info/").withParameter ("id", juce::String (clipId));
    if (userData.hasProperty ("email"))
        url = url.withParameter ("email", emailOfUser());
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);

    const auto record = treeOf (performNow (url, scaledTimeout (10000)), "resp");

    juce::String link;
    // The full file is preferred; the preview is used only when the record has no download_link
    // property at all.
    if (record.hasProperty ("download_link"))
        link = record.getProperty ("download_link").toString();
    else if (record.hasProperty ("preview_link"))
        link = record.getProperty ("preview_link").toString();

    // The link comes from the server: download() only follows https (or a loopback address).
    return link.isNotEmpty() && download (juce::URL (link));
}

juce::ValueTree API_Adaptor::getClipInfoForFile (const juce::String& pack, const juce::String& fileName)
{
    auto url = serverUrl ("audioclip/get_audio_info/")
                   .withParameter ("pack", pack)
                   .withParameter ("file", fileName)
                   .withParameter ("email", emailOfUser());
    return treeOf (performNow (url, scaledTimeout (20000)), "response");
}

API_Adaptor::Response API_Adaptor::uploadAudioClip (const juce::String& title, const juce::String& pack, const juce::File& wavFile)
{
    auto url = serverUrl ("audioclip/upload_audio/")
                   .withParameter ("user_id", juce::String (idOfUser()))
                   .withParameter ("title", title)
                   .withParameter ("pack", pack)
                   .withFileToUpload ("audio_file", wavFile, "audio/wav");
    return performStored (url, scaledTimeout (20000));
}

API_Adaptor::Response API_Adaptor::setAudioThumbnail (int clipId, const juce::File& pngFile)
{
    auto url = serverUrl ("audioclip/set_audio_thumbnail/")
                   .withParameter ("id", juce::String (clipId))
                   .withFileToUpload ("thumb_file", pngFile, "image/png");
    return performNow (url, scaledTimeout (20000));
}

//==============================================================================
// Administration
bool API_Adaptor::updatePackImage (int packId, bool clipPack, const juce::File& picture)
{
    const auto name = picture.getFileName();
    // Nothing is sent unless the file exists and its name ends in png or jpeg, in any letter case.
    if (! picture.existsAsFile() || ! (name.endsWithIgnoreCase ("png") || name.endsWithIgnoreCase ("jpeg")))
        return false;

    addRequest (serverUrl (clipPack ? "clips/pack/update/" : "presets/pack/update/")
                    .withParameter ("id", juce::String (packId))
                    .withFileToUpload ("pack_image", picture, "image"));

    // Queued after the picture, so that the pack's details are requested again once the upload has
    // been put in line.
    if (clipPack)
        getPackInfo (packId);
    else
        getPresetPackInfo (packId);
    return true;
}

API_Adaptor::Response API_Adaptor::deletePreset (int presetId, const juce::String& presetName)
{
    // Without an email property the request still carries an address, the placeholder one, which
    // getPresetInfo by contrast leaves out.
    const auto email = userData.hasProperty ("email") ? emailOfUser() : juce::String (placeholderAccountAddress);
    return performStored (serverUrl ("presets/delete/")
                              .withParameter ("id", juce::String (presetId))
                              .withParameter ("preset_name", presetName)
                              .withParameter ("email", email),
                          scaledTimeout (5000));
}

API_Adaptor::Response API_Adaptor::addPresetToPack (int presetId, int packId)
{
    return performNow (serverUrl ("presets/add_preset_to_pack/")
                           .withParameter ("preset_id", juce::String (presetId))
                           .withParameter ("pack_id", juce::String (packId)),
                       scaledTimeout (4000));
}
