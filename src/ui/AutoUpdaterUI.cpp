#include "ui/AutoUpdaterUI.h"

#include "platform/Platform.h"
#include "services/globals.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"

AutoUpdaterUI::AutoUpdaterUI()
{
    updates::deleteOldInstallers (platform::get().currentTimeMillis());
    userData = sharedData->userData;
    adaptor.addChangeListener (this);
    adaptor.getAllCurrentVersions();
    setBounds (getX(), getY(), panelWidth, panelHeight);
    startTimer (timerMilliseconds);
}

AutoUpdaterUI::~AutoUpdaterUI()
{
    stopTimer();
    adaptor.removeChangeListener (this);
}

void AutoUpdaterUI::timerCallback()
{
    if ((! versions.isValid() || versions.getNumChildren() == 0) && ! adaptor.isThreadRunning())
        adaptor.getAllCurrentVersions();
    repaint();
}

void AutoUpdaterUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &adaptor)
        return;

    // Only the version list: a finished installer download is not a list.
    auto reply = adaptor.getMostRecentResponseOfType (API_Adaptor::serverUrl ("updates/get_all_current_versions/"));
    if (! reply.failed && reply.tree.getNumChildren() > 0)
        versions = reply.tree;

    repaint();
}

juce::File AutoUpdaterUI::installerFor (int row) const
{
    return updates::installerFileFor (juce::URL (versions.getChild (row)["download"].toString()));
}

void AutoUpdaterUI::updateRows()
{
    if (! versions.isValid())
        return;

    const auto colW = (getWidth() - 40) / 4.0f;
    auto y = 34;

    for (int i = 0; i < versions.getNumChildren(); ++i, y += 22)
    {
        const auto product = versions.getChild (i);
        const auto name = product["product"].toString();

        if (i >= productLinks.size())
        {
            auto* link = productLinks.add (new juce::HyperlinkButton (
                name, juce::URL (juce::String (vendorWebSite) + "/products/" + updates::productKey (name))));
            link->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            link->setBounds (20, y, (int) colW - 2, 20);
            link->setFont (linkFontFor (name, link->getWidth()), false);
            addAndMakeVisible (link);
        }

        if (i >= actionButtons.size())
        {
            auto* button = actionButtons.add (new juce::TextButton ("Download", "Download"));
            button->setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
            button->setToggleState (true, juce::dontSendNotification);
            button->setConnectedEdges (juce::Button::ConnectedOnLeft);
            button->addListener (this);
            addAndMakeVisible (button);
        }

        auto* button = actionButtons[i];
        const auto installer = installerFor (i);
        const bool ready = updates::isInstallerReady (installer, product);
        const bool hasNode = updates::hasProductNode (userData, name);
        const auto state = updates::rowState (hasNode, updates::installedVersion (userData, name),
                                              (float) product["version"].toString().getDoubleValue(), ready);

        switch (state)
        {
            case updates::RowState::install:
                button->setButtonText ("Install");
                button->setEnabled (true);
                button->setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::accentColourId));
                if (hasNode)
                {
                    button->setColour (juce::TextButton::buttonColourId, juce::Colours::blue);
                    button->setColour (StyleSheet::widgetColourId, juce::Colours::green);
                }
                break;
            case updates::RowState::getUpdate:
                button->setButtonText ("Get Update");
                button->setEnabled (true);
                button->setColour (juce::TextButton::buttonColourId, juce::Colours::green);
                button->setColour (StyleSheet::widgetColourId, juce::Colours::yellowgreen);
                break;
            case updates::RowState::upToDate:
                button->setButtonText ("Up To Date");
                button->setEnabled (false);
                button->setColour (StyleSheet::widgetColourId, juce::Colours::lightgrey);
                if (installer != juce::File() && installer.existsAsFile())
                    installer.deleteFile();
                break;
            case updates::RowState::download:
                button->setButtonText ("Download");
                button->setEnabled (true);
                break;
            case updates::RowState::unchanged:
                break;
        }

        // A row whose installer address is refused offers nothing to fetch.
        if (installer == juce::File() && state != updates::RowState::upToDate)
            button->setEnabled (false);

        button->setBounds ((int) (3 * colW + 20), y, (int) colW - 2, 20);
    }

    if (y + 45 > getHeight())
        setSize (getWidth(), y + 45);
}

juce::Font AutoUpdaterUI::linkFontFor (const juce::String& name, int width)
{
    // A long product name takes a smaller font rather than being cut, down to 9 pixels.
    const juce::Font font (14.0f, juce::Font::underlined);
    const float room = (float) (width - 2) - 1.0f; // the link draws inside one pixel each side
    const float needed = font.getStringWidthFloat (name);
    return needed <= room ? font : font.withHeight (juce::jmax (9.0f, 14.0f * room / juce::jmax (1.0f, needed)));
}

juce::String AutoUpdaterUI::installedVersionText (const juce::String& product) const
{
    if (! updates::hasProductNode (userData, product))
        return "-";
    const auto stored = userData.getChildWithName (updates::productKey (product))["version"];
    if (stored.isString())
        return stored.toString().isNotEmpty() ? stored.toString() : "-";
    if (stored.isVoid())
        return "-";
    // A number (the product writes its own version so, from a float): three decimals at most,
    // without trailing zeros.
    auto text = juce::String ((double) (float) (double) stored, 3);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

void AutoUpdaterUI::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto colW = (w - 40) / 4.0f;
    const auto text = findColour (StyleSheet::textColourId);

    if (! versions.isValid() || versions.getNumChildren() == 0)
    {
        const auto n = (int) (juce::Time::getMillisecondCounter() % 1000) / 250 + 1;
        const auto dots = juce::String::repeatedString (".", n);
        g.setColour (text);
        g.setFont (juce::Font (15.0f, juce::Font::plain));
        g.drawText (dots + " Checking Online " + dots, getLocalBounds(), juce::Justification::centred, true);
    }

    g.setColour (text);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Software", 20, 10, (int) colW, 20, juce::Justification::centred, true);
    g.drawText ("Installed", (int) (colW + 20), 10, (int) colW, 20, juce::Justification::centred, true);
    g.drawText ("Available", (int) (2 * colW + 20), 10, (int) colW, 20, juce::Justification::centred, true);

    if (! versions.isValid())
        return;

    updateRows();

    for (int i = 0; i < versions.getNumChildren(); ++i)
    {
        const auto y = 34 + 22 * i;
        const auto product = versions.getChild (i);
        const auto cell = findColour (StyleSheet::displayColourId).withAlpha ((juce::uint8) 0xE6).withRotatedHue (0.02f * (float) i);

        g.setColour (cell);
        for (int c = 0; c < 4; ++c)
            g.fillRect ((int) (20 + c * colW), y, (int) colW - 2, 20);

        g.setColour (text);
        g.setFont (juce::Font (15.0f, juce::Font::plain));
        const auto name = product["product"].toString();
        // Versions as the server and the user data write them ("1.0.3", "2.1"); "-" where the
        // product was never installed.
        g.drawText (installedVersionText (name), (int) (20 + colW), y, (int) colW - 2, 20, juce::Justification::centred, true);
        g.drawText (product["version"].toString(), (int) (20 + 2 * colW), y, (int) colW - 2, 20, juce::Justification::centred, true);
    }
}

void AutoUpdaterUI::buttonClicked (juce::Button* button)
{
    const auto i = actionButtons.indexOf (dynamic_cast<juce::TextButton*> (button));
    if (i < 0 || ! versions.isValid() || i >= versions.getNumChildren())
        return;

    const auto product = versions.getChild (i);
    const juce::URL url (product["download"].toString());
    const auto installer = updates::installerFileFor (url);
    if (installer == juce::File())
        return;

    if (updates::isInstallerReady (installer, product))
    {
        if (! platform::get().openFile (installer))
        {
            API_Adaptor::sendEmail ("ERROR", "Could not run installer");
            installer.deleteFile();
            return;
        }

        platform::get().showNotice ("You may need to quit the DAW to Install");
        setVisible (false);
        return;
    }

    // A file that is not a complete installer (an earlier copy that fails its size or hash)
    // is fetched again.
    if (installer.existsAsFile())
        installer.deleteFile();
    adaptor.addDownload (url, installer);
}

//==============================================================================
AutoUpdaterUI* openUpdatesPanel()
{
    auto* panel = new AutoUpdaterUI();
    new Screen (new SettingsWindow ("Kestrivane Software Plugins", panel), nullptr);
    return panel;
}
