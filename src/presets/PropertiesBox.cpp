/*
 * Shows the details of one preset row, local or from the market. setItem() stores the row, decides
 * whether the user box and the pack picture are visible and asks for what they show; paint() then
 * turns the stored row into text with detailLines(). paint() and resized() divide the same area
 * separately, so their margins and heights have to agree.
 */
#include "presets/PropertiesBox.h"

#include "services/API_Adaptor.h"
#include "ui/Style.h"

namespace
{
constexpr int infoHeight = 64;
constexpr int pictureHeight = 72;
} // namespace

PropertiesBox::PropertiesBox()
{
    setName ("Properties");
    packImage.placement = 0;
    addChildComponent (infoBox);
    addChildComponent (packImage);
}

int PropertiesBox::userIdOf (const juce::ValueTree& row)
{
    // "user_id" wins whenever it is present, whatever its value; the producer is looked at only
    // when it is absent.
    if (row.hasProperty ("user_id"))
        return (int) row.getProperty ("user_id", -1);
    const auto producer = row.getChildWithName ("producer");
    if (producer.isValid())
        return (int) producer.getProperty ("id", -1);
    return -1;
}

void PropertiesBox::setItem (juce::ValueTree row)
{
    item = row;

    // A row counts as a market row unless it is marked "local". Local rows get -1 for both ids
    // below, which hides the user box and the picture.
    const bool market = row.isValid() && ! (bool) row.getProperty ("local", false);
    const int userId = market ? userIdOf (row) : -1;
    infoBox.setVisible (userId >= 1);
    // Asks only when the user changes, so going through several presets of one user sends one
    // request. askedUserId outlives a local row: user 5, a local preset, then user 5 again shows
    // the record already held.
    if (userId >= 1 && userId != askedUserId)
    {
        // The previous user's record goes at once; the new one shows when its reply comes.
        infoBox.setUser (juce::ValueTree ("user"));
        infoBox.adaptor.getUserInfo (userId);
        askedUserId = userId;
    }

    // Pack ids count from 0, while a user id must be at least 1.
    const int packId = market ? (int) row.getProperty ("pack_id", -1) : -1;
    packImage.setVisible (packId >= 0);
    packImage.setImageURL (packId >= 0 ? API_Adaptor::packImageUrl (packId).toString (true) : juce::String());

    resized();
    repaint();
}

// The order matters to paint(), which sets the first line larger and may wrap the last. An invalid
// row gives no lines, which paint() shows as a prompt.
juce::StringArray PropertiesBox::detailLines (const juce::ValueTree& row)
{
    juce::StringArray lines;
    if (! row.isValid())
        return lines;

    lines.add (row.getProperty ("name").toString());
    const auto pack = row.getProperty ("pack_name", row.getProperty ("pack")).toString();
    if (pack.isNotEmpty())
        lines.add ("Pack: " + pack);
    // The first of the two that is not empty is used; the break prevents a second "By" line.
    for (auto key : { "user_name", "author" })
        if (row.getProperty (key).toString().isNotEmpty())
        {
            lines.add ("By: " + row.getProperty (key).toString());
            break;
        }
    if ((bool) row.getProperty ("local", false))
        lines.add ("On this computer");
    else if ((bool) row.getProperty ("owned", false))
        lines.add ("Owned");
    else
    {
        // Read through a string so that a price stored as text or as a number works: "4.5" gives
        // "Price: 4.50", a missing price "Free".
        const auto price = row.getProperty ("price", 0.0).toString().getDoubleValue();
        lines.add (price > 0.0 ? "Price: " + juce::String (price, 2) : juce::String ("Free"));
    }
    for (auto key : { "comments", "description" })
        if (row.getProperty (key).toString().isNotEmpty())
            lines.add (row.getProperty (key).toString());
    return lines;
}

void PropertiesBox::paint (juce::Graphics& g)
{
    refreshColors();
    g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.6f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    auto text = getLocalBounds().reduced (8).withTrimmedBottom (bottomMargin);
    // Room is taken only for boxes that are visible, so the text moves up when there is no
    // picture.
    if (packImage.isVisible())
        text.removeFromTop (pictureHeight + 4);
    if (infoBox.isVisible())
        text.removeFromBottom (infoHeight + 4);

    const auto lines = detailLines (item);
    g.setColour (findColour (StyleSheet::textColourId));
    for (int i = 0; i < lines.size(); ++i)
    {
        g.setFont (i == 0 ? 16.0f : 13.0f);
        const int h = i == 0 ? 24 : 18;
        // With more than two lines the last gets all the room left and may wrap to 6 lines. After
        // a name and two details, 24 + 18 + 18 = 60 pixels are used before it starts.
        if (i == lines.size() - 1 && lines.size() > 2)
            g.drawFittedText (lines[i], text, juce::Justification::topLeft, 6);
        else
            g.drawText (lines[i], text.removeFromTop (h), juce::Justification::centredLeft, true);
    }
    if (lines.isEmpty())
    {
        g.setColour (findColour (StyleSheet::secondaryTextColourId));
        g.setFont (13.0f);
        g.drawText ("Choose a preset", text, juce::Justification::centredTop, true);
    }
}

void PropertiesBox::resized()
{
    auto area = getLocalBounds().reduced (8).withTrimmedBottom (bottomMargin);
    // Both boxes are placed even while hidden, so they are in position when setItem() shows them.
    packImage.setBounds (area.removeFromTop (pictureHeight));
    infoBox.setBounds (area.removeFromBottom (infoHeight));
}
