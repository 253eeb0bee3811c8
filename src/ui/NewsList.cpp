/*
 * Fetches the news, shows it as a column of cards and installs the packages the user picks.
 * Requests and downloads both go through the one adaptor and come back as change messages, so
 * changeListenerCallback() sorts the replies: finished packages first, then the news itself.
 * packagesAwaited ties the two halves of a download together, filled by downloadPackage() and
 * emptied by installFinishedPackages(). A card calls back into its owning list for packages and
 * opens other permitted links itself.
 */
#include "ui/NewsList.h"

#include "platform/Platform.h"
#include "services/DownloadFiles.h"
#include "services/NewsFeed.h"
#include "services/StateBlockCheck.h"
#include "ui/Style.h"

NewsList::NewsList()
{
    // Listening starts before the request goes out, so that its reply cannot be missed.
    adaptor.addChangeListener (this);
    adaptor.makeAPICall (news::requestUrl(), false);
}

NewsList::~NewsList()
{
    adaptor.removeChangeListener (this);
}

void NewsList::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void NewsList::resized()
{
    // The height below is taken from the last card, which does not exist in an empty list.
    if (items.isEmpty())
        return;

    // Cards keep their proportions: a width of 500 gives a pitch of 200, so the cards start at 2,
    // 202, 402 and are 198 high.
    const auto pitch = (float) ((double) getWidth() / 2.5);
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (2, (int) ((float) i * pitch + 2.0f), getWidth() - 14, (int) (pitch - 2.0f));

    const auto needed = items.getLast()->getBottom() + 4;
    // The list grows to fit its cards but does not shrink. setBounds() calls resized() again; as
    // the width is unchanged, that pass finds the height sufficient and the recursion ends.
    if (getHeight() < needed)
        setBounds (getX(), getY(), getWidth(), needed);
}

bool NewsList::downloadPackage (const juce::String& link)
{
    const juce::URL url (link);
    if (! juce::URL::isProbablyAWebsiteURL (link) || ! API_Adaptor::isPermittedDownloadUrl (url))
        return false;

    const auto file = getLocalFileForDownload (url);
    // The extension test is case-sensitive, so ".ZIP" is turned down.
    if (file == juce::File() || file.getFileExtension() != ".zip")
        return false;

    // A package of the same name left from an earlier attempt is fetched afresh.
    file.deleteFile();
    if (! adaptor.download (url))
        return false;

    // Only files on this list are installed later; the guard keeps a package clicked twice from
    // being listed twice.
    packagesAwaited.addIfNotAlreadyThere (file);
    return true;
}

void NewsList::installFinishedPackages (const juce::Array<API_Adaptor::Response>& replies)
{
    for (auto& reply : replies)
    {
        // A reply whose URL starts with "file" is taken as a finished download, with the local
        // path in its text.
        if (! reply.url.toString (false).startsWith ("file"))
            continue;

        const juce::File file (reply.text);
        if (! packagesAwaited.contains (file))
            continue;

        // Both records go before the install, so a later change message does not install the same
        // package again. The loop runs over the caller's copy, which removeResponse() does not
        // touch.
        packagesAwaited.removeAllInstancesOf (file);
        adaptor.removeResponse (reply);

        const auto outcome = reply.failed ? PackageInstaller::Outcome() : news::installPackage (file);
        // The archive is deleted whether or not the install worked.
        file.deleteFile();
        if (! outcome.installed())
        {
            StateBlockCheck::logRefusal ("news package " + file.getFullPathName().quoted(), outcome.refusal);
            platform::get().showNotice ("Install Failed: " + outcome.refusal);
        }
        else
        {
            // An install that unpacked nothing is reported as failed, even without a refusal.
            platform::get().showNotice (outcome.unpacked > 0 ? "New Presets Installed" : "Install Failed");
        }
    }
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &adaptor)
        return;

    int count = 0;
    {
        // The lock covers just the count and is released before the adaptor is called again.
        const juce::ScopedLock sl (adaptor.responseLock);
        count = adaptor.responses.size();
    }
    if (count >= 10)
        adaptor.removeOldResponses();

    const auto replies = adaptor.copyOfResponses();

    // This has to come before the loop below, which returns at the first news reply it can use.
    installFinishedPackages (replies);

    const auto address = news::requestUrl().toString (false);
    for (auto& reply : replies)
    {
        if (reply.failed || reply.url.toString (false) != address)
            continue;

        removeAllChildren();
        items.clear();

        for (auto child : reply.tree)
        {
            auto* card = items.add (new NewsItem (*this, child));
            addAndMakeVisible (card);
        }

        // Adding children does not lay them out, so the new cards get their bounds here.
        resized();
        return;
    }
}

//==============================================================================
NewsList::NewsItem::NewsItem (NewsList& list, juce::ValueTree newsItem)
    : item (newsItem), owner (list)
{
    addAndMakeVisible (image);
    if (item.hasProperty ("news_image"))
        image.setImageURL (item["news_image"].toString());

    actionButton.addListener (this);
    // Added hidden; paint() shows the button once it finds an action text.
    addChildComponent (actionButton);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    refreshColors();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto c = findColour (StyleSheet::panelColourId);

    g.setColour (c);
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f);

    juce::ColourGradient outline (c.withMultipliedBrightness (1.35f), 0.2f * w, 0.2f * h,
                                  c.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f), 0.9f * w, 0.9f * h, true);
    g.setGradientFill (outline);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.5f), 4.0f, 1.5f);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.75f), 4.0f, 1.5f);

    const auto ih = getHeight();
    const auto x = (int) (h + 8.0f);
    const auto columnWidth = (int) (w - (h + 8.0f) - 16.0f);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (15.0f);
    g.drawText (item["headline"].toString(), x, 4, columnWidth, ih / 3 - 4, juce::Justification::centredLeft, true);
    g.setFont (12.5f);
    g.drawFittedText (item["body"].toString(), x, ih / 3 + 4, columnWidth, 2 * ih / 3 - 8, juce::Justification::topLeft, 5);

    const auto action = item["action"].toString();
    // The text is compared first, so that an unchanged caption does not trigger another repaint
    // from within paint().
    if (action.isNotEmpty() && actionButton.getButtonText() != action)
    {
        actionButton.setButtonText (action);
        actionButton.repaint();
    }
    actionButton.setVisible (action.isNotEmpty());
}

void NewsList::NewsItem::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The picture is a square with an 8 pixel margin, so its side follows the card's height;
    // paint() starts the text column at h + 8 to clear it.
    image.setBounds (8, 8, h - 16, h - 16);
    actionButton.setBounds (w - 110, h - 30, 100, 25);
}

void NewsList::NewsItem::buttonClicked (juce::Button* button)
{
    if (button != &actionButton)
        return;

    const auto link = item["action_url"].toString();

    // The package test comes first, so a link that passes both tests is downloaded rather than
    // opened. A link that passes neither does nothing.
    if (news::isPackageLink (link))
        owner.downloadPackage (link);
    else if (news::isOpenableLink (link))
        platform::get().openUrl (juce::URL (link));
}
