#pragma once

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <JuceHeader.h>

/** One user's profile picture, fetched from the server by the user's record and kept in the
    download folder. For the logged-in user's own picture a click lets the user choose a new
    one, which is cropped to a square, scaled to 80 x 80, saved in the Settings folder and
    uploaded. Only the picture of the record last shown is ever taken from a download.
    Message thread only. */
class UserImageBox : public juce::Component,
                     public juce::ChangeListener,
                     public juce::ValueTree::Listener
{
public:
    /** The integer is not used. */
    explicit UserImageBox (int unused = 0);
    ~UserImageBox() override;

    /** Shows another user (-1: nobody, the placeholder icon); the same id again does nothing. */
    void setUserId (int userId);
    int getUserId() const { return shownUserId; }

    /** Shows the picture last chosen on this machine, when there is one. */
    void loadSavedImage();

    /** Takes a chosen file as the new picture and uploads it (what a click's chooser does).
        A file no image format claims, or that does not decode, changes nothing. Returns
        whether a picture was taken. */
    bool takeChosenPicture (const juce::File& file);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The file the chosen picture is saved in. */
    static juce::File savedPictureFile();
    /** The side of an uploaded picture. */
    static constexpr int pictureSide = 80;

    juce::Image picture { juce::Image::ARGB, 200, 200, true };
    API_Adaptor adaptor;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    int shownUserId = -1;
    /** The local file of the shown record's picture address (empty when none). */
    juce::File expectedPicture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};

/** One user's name, headline and web address beside the user's picture. The logged-in user
    edits their own fields in place; an edit is stored in the user data and sent to the
    server when the field loses focus. The owner shows another user by queuing a user request
    on the box's adaptor, or by setUser. Message thread only. */
class UserInfoBox : public ColorShiftingComponent,
                    public juce::TextEditor::Listener,
                    public juce::ChangeListener
{
public:
    /** The integer is not used. */
    explicit UserInfoBox (int unused = 0);
    ~UserInfoBox() override;

    /** Shows a user record (a server record, or the user data itself). */
    void setUser (juce::ValueTree user);
    /** Enables the fields for the logged-in user's own record. */
    void refreshUI();
    bool isEditable() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;

    API_Adaptor adaptor;
    juce::ValueTree user;
    UserImageBox picture;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, urlEditor { "userURL" };

private:
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
