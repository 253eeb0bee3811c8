/*
 * Shows users' pictures and details from the replies that arrive on each box's own adaptor.
 * UserImageBox::setUserId asks for a record; the reply comes back as a change message, and the
 * callback finds the picture's address in it, then reads the local file or starts a download whose
 * own reply ends in the same callback. UserInfoBox takes a record from its adaptor or from
 * setUser, fills its fields and passes the id on to the picture box it contains. Both boxes work
 * on a copy of the reply list, because the adaptor guards the list with a lock.
 */
#include "ui/UserBoxes.h"

#include "platform/Platform.h"
#include "services/AccountSession.h"
#include "services/DownloadFiles.h"
#include "services/PictureReader.h"
#include "services/globals.h"
#include "ui/Painters.h"
#include "ui/Style.h"

namespace
{
// Ignores case. getFileExtension includes the dot, so an entry in image_exts needs its dot to
// match.
bool hasImageExtension (const juce::File& file)
{
    for (auto& extension : image_exts)
        if (file.getFileExtension().equalsIgnoreCase (extension))
            return true;
    return false;
}

// Compares the addresses without their parameters, so a reply about any user matches; a caller
// that cares which user must check user_id itself.
bool isUserInfoReply (const API_Adaptor::Response& reply)
{
    return reply.url.toString (false) == API_Adaptor::serverUrl ("registration/get_user_info/").toString (false);
}

// Trims the list once it holds ten or more replies, then returns a copy. Callers can therefore
// remove replies from the adaptor while they walk the copy.
juce::Array<API_Adaptor::Response> storedReplies (API_Adaptor& adaptor)
{
    int count = 0;
    {
        // The lock covers just the count and is released before removeOldResponses is called.
        const juce::ScopedLock sl (adaptor.responseLock);
        count = adaptor.responses.size();
    }
    if (count >= 10)
        adaptor.removeOldResponses();

    const juce::ScopedLock sl (adaptor.responseLock);
    return adaptor.responses;
}
} // namespace

//==============================================================================
UserImageBox::UserImageBox (int)
{
    picture.clear (picture.getBounds(), juce::Colours::darkgrey);
    // Registered before setUserId sends the request, so that the reply is not missed.
    adaptor.addChangeListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // shownUserId starts at -1, so with nobody logged in this returns at once and sends no
    // request.
    setUserId (sharedData->getUserId());
}

UserImageBox::~UserImageBox()
{
    adaptor.removeChangeListener (this);
}

// The name is fixed, so one picture is kept and a new choice replaces it.
juce::File UserImageBox::savedPictureFile()
{
    return settingsDir.getChildFile ("Profile Image.jpeg");
}

void UserImageBox::setUserId (int userId)
{
    // UserProfileLayout::refreshUI calls this on every refresh; without this test each call would
    // blank the picture and send another request.
    if (userId == shownUserId)
        return;

    shownUserId = userId;
    // Forgetting the old address makes a late download for the previous user fail the comparison
    // in changeListenerCallback.
    expectedPicture = juce::File();
    picture = juce::Image (juce::Image::ARGB, 200, 200, true);
    picture.clear (picture.getBounds(), juce::Colours::darkgrey);
    adaptor.getUserInfo (userId);
    repaint();
}

// If the file is absent or cannot be decoded, the present picture stays.
void UserImageBox::loadSavedImage()
{
    const auto file = savedPictureFile();
    if (file.existsAsFile())
        if (auto image = PictureReader::readFile (file); image.isValid())
            picture = image;
}

void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    const int ownId = sharedData->userData.hasProperty ("userId") ? (int) sharedData->userData["userId"] : 0;
    if (shownUserId == -1 || ownId != shownUserId)
        return;

    // The box may be gone by the time a file is chosen. The SafePointer then reads as null and the
    // choice is dropped.
    juce::Component::SafePointer<UserImageBox> self (this);
    platform::get().chooseFile ("Set Profile Image", {}, "*.jpg;*.jpeg;*.png", false, false,
                                [self] (const juce::File& chosen) {
                                    if (self != nullptr && chosen != juce::File())
                                        self->takeChosenPicture (chosen);
                                });
}

bool UserImageBox::takeChosenPicture (const juce::File& file)
{
    // The format is judged by the file extension here; the content is tested by decoding it below.
    // Until both have passed, nothing has been changed.
    if (juce::ImageFileFormat::findImageFormatForFileExtension (file) == nullptr || ! file.existsAsFile())
        return false;

    const auto chosen = PictureReader::readFile (file);
    if (! chosen.isValid())
        return false;

    // Crops the centre to the shorter side. A 300 x 200 picture gives side 200 with 50 cut from
    // the left and right, and is then scaled to 80 x 80.
    const auto side = juce::jmin (chosen.getWidth(), chosen.getHeight());
    const auto square = chosen.getClippedImage ({ (chosen.getWidth() - side) / 2, (chosen.getHeight() - side) / 2, side, side });
    picture = square.rescaled (pictureSide, pictureSide);
    repaint();

    const auto saved = savedPictureFile();
    saved.getParentDirectory().createDirectory();
    // A FileOutputStream opens an existing file at its end, so without the delete the new JPEG
    // would follow the old one.
    saved.deleteFile();
    {
        // The enclosing block closes the stream, so the whole file is on disk before uploadPicture
        // reads it.
        juce::FileOutputStream out (saved, 16384);
        juce::JPEGImageFormat jpeg;
        if (! out.openedOk() || ! jpeg.writeImageToStream (picture, out))
            return true; // shown, but there is nothing to upload
    }

    platform::get().showNotice (account::uploadPicture (saved).message);
    return true;
}

void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &adaptor)
        return;

    auto replies = storedReplies (adaptor);

    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);

        // These replies are not removed here, so later change messages evaluate them again, and a
        // picture that has arrived meanwhile is then found on disk.
        if (isUserInfoReply (reply) && ! reply.failed)
        {
            // Only this user's record: a reply to an earlier user is left to age.
            if (reply.url.getParameterValues()[reply.url.getParameterNames().indexOf ("user_id")] != juce::String (shownUserId))
                continue;

            const auto link = reply.tree["profile_image"].toString();
            if (! juce::URL::isProbablyAWebsiteURL (link))
                continue;

            const juce::URL address (link);
            const auto local = getLocalFileForDownload (address);
            if (local == juce::File())
                continue;

            // Set before looking for the file, so that the reply of a download started below is
            // recognised as the wanted one.
            expectedPicture = local;
            if (local.existsAsFile())
            {
                if (auto image = PictureReader::readFile (local); image.isValid())
                    picture = image;
            }
            else if (! adaptor.isDownloading (local))
            {
                adaptor.download (address); // (one waiting in the queue is not queued twice)
            }
        }
        else if (reply.url.toString (false).startsWith ("file"))
        {
            // For a file reply the text is the local path.
            const juce::File file (reply.text);
            if (! hasImageExtension (file))
                continue;

            // Removed even if the download failed or belongs to another record, so that it is
            // handled once.
            adaptor.removeResponse (reply);
            if (! reply.failed && file == expectedPicture)
                if (auto image = PictureReader::readFile (file); image.isValid())
                    picture = image;
        }
    }

    repaint();
}

void UserImageBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkgrey);
    g.setColour (findColour (StyleSheet::textColourId));

    const auto w = getWidth(), h = getHeight();

    if (shownUserId == -1)
    {
        // The icon exists only in a StyleSheet; under another look and feel just the background
        // and border are drawn.
        if (auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        {
            const auto side = w / 2;
            style->getIcon (StyleSheet::userIcon)
                .drawWithin (g, juce::Rectangle<int> (w / 2 - side / 2, h / 2 - side / 2, side, side).toFloat(),
                             juce::RectanglePlacement::centred, 1.0f);
        }
    }
    else if (picture.isValid())
    {
        // The smaller ratio keeps the whole picture visible. An 80 x 80 picture in a 100 x 60 box
        // is scaled by 0.75 to 60 x 60, with 20 free on the left and right.
        const auto s = juce::jmin ((float) w / (float) picture.getWidth(), (float) h / (float) picture.getHeight());
        const auto pw = s * (float) picture.getWidth(), ph = s * (float) picture.getHeight();
        g.drawImageTransformed (picture, juce::AffineTransform::scale (s).translated (((float) w - pw) / 2.0f, ((float) h - ph) / 2.0f));
    }

    paintBorder (g, this);
}

//==============================================================================
UserInfoBox::UserInfoBox (int)
{
    // The picture box starts with the logged-in user; this switches it to the placeholder until a
    // record arrives.
    picture.setUserId (-1);
    addAndMakeVisible (picture);

    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
    {
        editor->setText ({}, false);
        editor->addListener (this);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*editor);
    }

    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);
    adaptor.addChangeListener (this);
    setVisible (true);
    refreshUI();
}

UserInfoBox::~UserInfoBox()
{
    adaptor.removeChangeListener (this);
}

void UserInfoBox::setUser (juce::ValueTree record)
{
    // A ValueTree is a handle to shared data, so this box sees later changes to the record rather
    // than keeping a snapshot.
    user = record;
    nameEditor.setText (user.hasProperty ("label_name") ? user["label_name"].toString() : user["name"].toString(), false);
    headlineEditor.setText (user["headline"].toString(), false);
    urlEditor.setText (user["url"].toString(), false);
    // The picture follows the "id" property, whereas isEditable compares "userId". A record
    // without an id shows the placeholder.
    picture.setUserId (user.hasProperty ("id") ? (int) user["id"] : -1);
    refreshUI();
}

// The test against -1 matters when nobody is logged in: a record without an owner would otherwise
// equal the missing user and be editable.
bool UserInfoBox::isEditable() const
{
    const int recordOwner = user.hasProperty ("userId") ? (int) user["userId"] : -1;
    return recordOwner != -1 && sharedData->getUserId() == recordOwner;
}

void UserInfoBox::refreshUI()
{
    const bool editable = isEditable();

    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        editor->setEnabled (editable);

    // An empty field stays visible for the owner, who needs it to type in, and is hidden from
    // others. This reads the editors' text, so setUser fills them first.
    headlineEditor.setVisible (editable || headlineEditor.getText().isNotEmpty());
    urlEditor.setVisible (editable || urlEditor.getText().isNotEmpty());
}

void UserInfoBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::panelColourId));
}

void UserInfoBox::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (h >= 90)
    {
        picture.setBounds (4, 4, h - 8, h - 8);
        // At a height of 100 the picture is 92 square, the fields start at x = 100 and they end 5
        // short of the right edge.
        const auto x = picture.getRight() + 4;
        const auto editorWidth = w - picture.getRight() - 9;
        nameEditor.setBounds (x, picture.getY(), editorWidth, 20);
        headlineEditor.setBounds (x, picture.getY() + 25, editorWidth, 20);
        urlEditor.setBounds (x, picture.getY() + 50, editorWidth, 20);
        urlEditor.setVisible (false);
    }
    else
    {
        picture.setBounds (0, 0, h, h);
        // In the compact form, a height of 40 puts the name at x = 44 with a height of 32.
        nameEditor.setBounds (h + 4, 4, w - (h + 4) - 4, h - 8);
    }
}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &adaptor)
    {
        repaint();
        return;
    }

    auto replies = storedReplies (adaptor);
    for (int i = replies.size(); --i >= 0;)
    {
        // The search runs from the end and stops at the first successful record, whoever it
        // describes; the user is decided by what was requested on this adaptor.
        if (isUserInfoReply (replies.getReference (i)) && ! replies.getReference (i).failed)
        {
            setUser (replies.getReference (i).tree);
            return;
        }
    }

    repaint();
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& editor)
{
    // Checked again here so that losing focus on someone else's record does not write into the
    // logged-in user's data.
    if (! isEditable())
        return;

    if (&editor == &nameEditor)
        account::saveProfileField (*sharedData, account::ProfileField::name, editor.getText());
    else if (&editor == &headlineEditor)
        account::saveProfileField (*sharedData, account::ProfileField::headline, editor.getText());
    else if (&editor == &urlEditor)
        account::saveProfileField (*sharedData, account::ProfileField::url, editor.getText());
}
