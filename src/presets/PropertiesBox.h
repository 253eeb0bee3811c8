#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"
#include "ui/UserBoxes.h"

#include <JuceHeader.h>

/** The details pane of the preset browser: the chosen row's name, pack, author, price or
    ownership and description, the picture of its pack, and the profile of the user who shared
    it, asked of the server when the row is chosen. Message thread. */
class PropertiesBox : public ColorShiftingComponent
{
public:
    PropertiesBox();

    /** Shows a row (an invalid tree: nothing chosen). A market row that names its user
        ("user_id", or its producer's "id") asks for that user's record on the info box's
        adaptor; a row of a pack shows the pack's picture. */
    void setItem (juce::ValueTree row);
    const juce::ValueTree& getItem() const noexcept { return item; }

    /** The user id a row names: "user_id", else its producer's "id"; -1 without one. */
    static int userIdOf (const juce::ValueTree& row);
    /** The lines the pane shows for a row. */
    static juce::StringArray detailLines (const juce::ValueTree& row);

    void paint (juce::Graphics&) override;
    void resized() override;

    UserInfoBox infoBox;
    ImageBox packImage;

    /** Room kept free at the bottom for the owner's buttons. */
    int bottomMargin = 34;

private:
    juce::ValueTree item;
    int askedUserId = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesBox)
};
