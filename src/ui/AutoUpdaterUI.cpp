/*
 * Shows a table of products with their installed and available versions and a button per row that
 * downloads or runs an installer. The constructor requests the version list, the change callback
 * stores a usable reply, and a timer keeps repainting and asks again while there is no list.
 * Painting also drives the state: paint calls updateRows, which creates the row controls and
 * checks the installer files again. The row index ties a version entry to its link and button, so
 * a click finds its product by the button's position.
 */
#include "ui/AutoUpdaterUI.h"

#include "platform/Platform.h"
#include "services/globals.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"

#include <set>

ProductLink::ProductLink (const juce::String& name, const juce::URL& url)
    : juce::HyperlinkButton (name, url)
{
}

// Only the width is reduced, by a pixel on each side; resized, layOut and getPaintedTexts share
// this area, so measuring and drawing agree.
juce::Rectangle<float> ProductLink::getTextArea() const
{
    return getLocalBounds().reduced (1, 0).toFloat();
}

namespace
{
/** The text wrapped at the width in the font: how many lines, and whether every word fits. */
std::pair<int, bool> wrap (const juce::String& text, const juce::Font& font, float width)
{
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, 0.0f, 0.0f, width, juce::Justification::left);
    // Glyphs on one line share a baseline, so the number of distinct rounded baselines is the
    // number of lines. Empty text gives 0 lines and counts as fitting.
    std::set<int> baselines;
    bool fits = true;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        // A space may hang over the edge at a line end, as it draws nothing; the 0.01 absorbs
        // rounding in the glyph positions.
        fits = fits && (glyph.isWhitespace() || glyph.getRight() <= width + 0.01f);
        baselines.insert (juce::roundToInt (glyph.getBaselineY()));
    }
    return { (int) baselines.size(), fits };
}
} // namespace

// Takes the largest font that fits, going down in half-point steps and trying one line before two
// at each height. The result stays in font, lines and fits, which layOut and getPaintedTexts read
// later.
void ProductLink::resized()
{
    const auto area = getTextArea();
    const auto name = getButtonText().trim();
    for (float height = largestFontHeight; height >= smallestFontHeight; height -= 0.5f)
    {
        font = juce::Font (height, juce::Font::underlined);
        if (font.getStringWidthFloat (name) <= area.getWidth())
        {
            lines = 1;
            fits = true;
            return;
        }
        // Two lines need twice the font height: in a row link 20 high they are tried only from
        // height 10 down.
        if (2.0f * height <= area.getHeight())
        {
            const auto [n, wordsFit] = wrap (name, font, area.getWidth());
            if (n <= 2 && wordsFit)
            {
                lines = n;
                fits = true;
                return;
            }
        }
    }
    // Too long even so: two lines of the smallest font, the rest cut.
    lines = 2;
    fits = false;
}

juce::GlyphArrangement ProductLink::layOut() const
{
    const auto area = getTextArea();
    const auto name = getButtonText().trim();
    juce::GlyphArrangement glyphs;
    if (! fits)
    {
        // A minimum scale of 1 forbids squeezing the letters, so a name that is too long is cut
        // short instead.
        glyphs.addFittedText (font, name, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Justification::centred, lines, 1.0f);
        return glyphs;
    }
    // Centres the block of lines vertically: one line of height 14 in an area 20 high starts 3
    // pixels down. The ascent is then added because addJustifiedText takes the first baseline, not
    // the top edge.
    const float top = area.getY() + 0.5f * (area.getHeight() - (float) lines * font.getHeight());
    glyphs.addJustifiedText (font, name, area.getX(), top + font.getAscent(), area.getWidth(), juce::Justification::horizontallyCentred);
    return glyphs;
}

std::vector<PaintedText> ProductLink::getPaintedTexts() const
{
    return { { getButtonText(), font, getTextArea(), lines } };
}

// Draws the glyphs from layOut, so the text on screen uses the font and line count that resized
// chose. The pressed shade applies only while the button is also highlighted.
void ProductLink::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto colour = findColour (textColourId);
    if (! isEnabled())
        g.setColour (colour.withMultipliedAlpha (0.4f));
    else
        g.setColour (shouldDrawButtonAsHighlighted ? colour.darker (shouldDrawButtonAsDown ? 1.3f : 0.4f) : colour);
    layOut().draw (g);
}

//==============================================================================
AutoUpdaterUI::AutoUpdaterUI()
{
    // Old installers go first, before any row looks at the files on disk.
    updates::deleteOldInstallers (platform::get().currentTimeMillis());
    userData = sharedData->userData;
    // Listening starts before the request, so its reply cannot arrive unheard.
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
    // Asks again only while there are no rows and no request is running, which avoids piling up
    // requests when the server cannot be reached.
    if ((! versions.isValid() || versions.getNumChildren() == 0) && ! adaptor.isThreadRunning())
        adaptor.getAllCurrentVersions();
    // Repainting moves the waiting dots and, through updateRows, notices an installer that has
    // been completed or removed since the last tick.
    repaint();
}

void AutoUpdaterUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &adaptor)
        return;

    // Only the version list: a finished installer download is not a list.
    auto reply = adaptor.getMostRecentResponseOfType (API_Adaptor::serverUrl ("updates/get_all_current_versions/"));
    // A failed or empty reply leaves the previous list in place, so rows already shown do not
    // vanish.
    if (! reply.failed && reply.tree.getNumChildren() > 0)
        versions = reply.tree;

    repaint();
}

juce::File AutoUpdaterUI::installerFor (int row) const
{
    return updates::installerFileFor (juce::URL (versions.getChild (row)["download"].toString()));
}

// Runs on each paint while a list is held. Links and buttons are created once per row index and
// then reused; later passes renew only the button's text, state, colours and bounds.
void AutoUpdaterUI::updateRows()
{
    if (! versions.isValid())
        return;

    const auto colW = (getWidth() - 40) / 4.0f;
    auto y = 34;

    // Rows are 20 high with a gap of 2, so row 2 starts at 34 + 2 * 22 = 78. The same 34 and 22
    // appear in paint and getPaintedTexts and must change together.
    for (int i = 0; i < versions.getNumChildren(); ++i, y += 22)
    {
        const auto product = versions.getChild (i);
        const auto name = product["product"].toString();

        if (i >= productLinks.size())
        {
            auto* link = productLinks.add (
                new ProductLink (name, juce::URL (juce::String (vendorWebSite) + "/products/" + updates::productKey (name))));
            link->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            link->setBounds (20, y, (int) colW - 2, 20);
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
        const auto state = updates::rowState (hasNode, updates::installedVersion (userData, name), product["version"].toString(), ready);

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
                // The product is current, so a leftover installer is deleted. The empty-file check
                // comes first because a row without an accepted address has no path.
                if (installer != juce::File() && installer.existsAsFile())
                    installer.deleteFile();
                break;
            case updates::RowState::download:
                button->setButtonText ("Download");
                button->setEnabled (true);
                break;
            // Leaves the button as it was; one created in this pass still reads "Download".
            case updates::RowState::unchanged:
                break;
        }

        // A row whose installer address is refused offers nothing to fetch.
        if (installer == juce::File() && state != updates::RowState::upToDate)
            button->setEnabled (false);

        button->setBounds ((int) (3 * colW + 20), y, (int) colW - 2, 20);
    }

    // y is now one row past the last, so ten rows need 34 + 220 + 45 = 299 pixels. The panel only
    // grows here; a shorter list does not shrink it.
    if (y + 45 > getHeight())
        setSize (getWidth(), y + 45);
}

juce::String AutoUpdaterUI::installedVersionText (const juce::String& product) const
{
    const auto text = updates::installedVersion (userData, product);
    return text.isNotEmpty() ? text : juce::String ("-");
}

void AutoUpdaterUI::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto colW = (w - 40) / 4.0f;
    const auto text = findColour (StyleSheet::textColourId);

    if (! versions.isValid() || versions.getNumChildren() == 0)
    {
        // Gives one to four dots, one more each quarter second: 730 ms into a second is 730 / 250
        // + 1 = 3.
        const auto n = (int) (juce::Time::getMillisecondCounter() % 1000) / 250 + 1;
        const auto dots = juce::String::repeatedString (".", n);
        g.setColour (text);
        g.setFont (juce::Font (15.0f, juce::Font::plain));
        g.drawText (dots + " Checking Online " + dots, getLocalBounds(), juce::Justification::centred, true);
    }

    if (versions.isValid())
    {
        // Comes before the cells are filled, so new rows already have their controls in this
        // paint.
        updateRows();

        for (int i = 0; i < versions.getNumChildren(); ++i)
        {
            const auto y = 34 + 22 * i;
            g.setColour (findColour (StyleSheet::displayColourId).withAlpha ((juce::uint8) 0xE6).withRotatedHue (0.02f * (float) i));
            // All four columns are filled, although the first and last hold the link and the
            // button: child components paint after their parent and so lie on top.
            for (int c = 0; c < 4; ++c)
                g.fillRect ((int) (20 + c * colW), y, (int) colW - 2, 20);
        }
    }

    g.setColour (text);
    for (const auto& t : getPaintedTexts())
    {
        g.setFont (t.font);
        g.drawText (t.text, t.area, juce::Justification::centred, true);
    }
}

// Supplies the headings and the two version columns that paint draws, so the reported texts are
// the painted ones. Product names and button captions are absent because the child components draw
// them.
std::vector<PaintedText> AutoUpdaterUI::getPaintedTexts() const
{
    const auto colW = (getWidth() - 40) / 4.0f;
    auto cell = [] (int x, int y, int w) { return juce::Rectangle<int> (x, y, w, 20).toFloat(); };

    const juce::Font title (12.0f, juce::Font::italic);
    std::vector<PaintedText> texts {
        { "Software", title, cell (20, 10, (int) colW) },
        { "Installed", title, cell ((int) (colW + 20), 10, (int) colW) },
        { "Available", title, cell ((int) (2 * colW + 20), 10, (int) colW) },
    };
    if (! versions.isValid())
        return texts;

    // Versions as the server and the user data write them ("1.0.3", "2.1"); "-" where the
    // product was never installed.
    const juce::Font plain (15.0f, juce::Font::plain);
    for (int i = 0; i < versions.getNumChildren(); ++i)
    {
        const auto y = 34 + 22 * i;
        const auto product = versions.getChild (i);
        texts.push_back ({ installedVersionText (product["product"].toString()), plain, cell ((int) (20 + colW), y, (int) colW - 2) });
        texts.push_back ({ product["version"].toString(), plain, cell ((int) (20 + 2 * colW), y, (int) colW - 2) });
    }
    return texts;
}

void AutoUpdaterUI::buttonClicked (juce::Button* button)
{
    // The button's position is its row. An unknown button gives -1, and a list shorter than the
    // buttons is caught by the upper bound.
    const auto i = actionButtons.indexOf (dynamic_cast<juce::TextButton*> (button));
    if (i < 0 || ! versions.isValid() || i >= versions.getNumChildren())
        return;

    const auto product = versions.getChild (i);
    const juce::URL url (product["download"].toString());
    const auto installer = updates::installerFileFor (url);
    if (installer == juce::File())
        return;

    // The file is tested again at the click, since it may have changed after the last paint.
    if (updates::isInstallerReady (installer, product))
    {
        if (! platform::get().openFile (installer))
        {
            API_Adaptor::sendEmail ("ERROR", "Could not run installer");
            // Removes the file that would not open, so it is not left at this path for another
            // attempt.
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
    // The click ends here without waiting for the file; updateRows checks it on later paints and
    // sets the button from what it finds.
    adaptor.addDownload (url, installer);
}

//==============================================================================
AutoUpdaterUI* openUpdatesPanel()
{
    auto* panel = new AutoUpdaterUI();
    // The panel is wrapped as in openAccountWindow, so the screen owns it and the caller must not
    // delete the returned pointer.
    new Screen (new SettingsWindow ("Kestrivane Software Plugins", panel), nullptr);
    return panel;
}
