/*
 * Switches a fixed-size window between a login form and a section list with a page view, depending
 * on whether the shared user id is -1. List and pages meet by index: a press stores a row number
 * and sends a change message, and resized shows the page with that number. Login, profile and
 * selector messages share one callback, which runs the whole layout again.
 */
#include "ui/AccountUI.h"

#include "ui/DisplayWindow.h"
#include "ui/NewsList.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"
#include "ui/UserProfileLayout.h"

AccountUI::AccountUI (juce::AudioProcessor* p) : plugin (p)
{
    addAndMakeVisible (sectionSelector);
    addAndMakeVisible (loginLayout);

    // Page order must match labels(): 0 news, 1 account, 2 presets. The destructor also expects
    // the profile at index 1.
    pages.add (new NewsList());

    auto* profile = new UserProfileLayout();
    profile->addChangeListener (this);
    pages.add (profile);

    // The hook is read once, so it must be set before the window is built. An unset hook or a null
    // result still adds a blank component, which keeps index 2 filled.
    std::unique_ptr<juce::Component> presets;
    if (auto& makePage = latestPresetsPage())
        presets = makePage (plugin);
    pages.add (presets != nullptr ? presets.release() : new juce::Component());

    viewport.setScrollBarsShown (true, false);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
    addAndMakeVisible (viewport);

    sectionSelector.addChangeListener (this);
    loginLayout.addChangeListener (this);

    setRepaintsOnMouseActivity (true);
    // Comes last because it triggers resized, which needs the pages; resized then replaces this
    // size with the fixed one.
    setBounds (getX(), getY(), 400, 300);
}

AccountUI::~AccountUI()
{
    sectionSelector.removeChangeListener (this);
    loginLayout.removeChangeListener (this);
    if (auto* profile = dynamic_cast<UserProfileLayout*> (pages[1]))
        profile->removeChangeListener (this);
    // Detaches the page without deleting it, since the pages array owns it.
    viewport.setViewedComponent (nullptr, false);
}

std::function<std::unique_ptr<juce::Component> (juce::AudioProcessor*)>& AccountUI::latestPresetsPage()
{
    static std::function<std::unique_ptr<juce::Component> (juce::AudioProcessor*)> hook;
    return hook;
}

void AccountUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void AccountUI::resized()
{
    if (getWidth() != windowWidth || getHeight() != windowHeight)
    {
        // This re-enters resized with the right size, and that inner call does the layout.
        setBounds (getX(), getY(), windowWidth, windowHeight);
        return;
    }

    const auto w = getWidth(), h = getHeight();
    const bool loggedIn = sharedData->getUserId() != -1;

    loginLayout.setVisible (! loggedIn);
    sectionSelector.setVisible (loggedIn);
    // The form ends 20 pixels above the window's bottom, as the section list does.
    loginLayout.setBounds (20, 140, 200, h - 160);
    sectionSelector.setBounds (20, 50, 200, h - 70);

    const auto section = sectionSelector.selectedSection;
    if (loggedIn && juce::isPositiveAndBelow (section, pages.size()))
    {
        auto* page = pages[section];
        if (viewport.getViewedComponent() != page)
            viewport.setViewedComponent (page, false);
        // The page is 382 high and the view 372, so ten pixels are left to scroll.
        page->setBounds (0, 0, w - 260, h - 40);
        page->setVisible (true);
        viewport.setBounds (250, 40, w - 260, h - 50);
    }

    viewport.setVisible (loggedIn);
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Called directly because a login or a new section changes no bounds.
    resized();
    repaint();
    sectionSelector.repaint();
}

//==============================================================================
const juce::StringArray& AccountUI::SectionSelector::labels()
{
    static const juce::StringArray names { "NEWS", "MY ACCOUNT", "LATEST PRESETS" };
    return names;
}

void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e)
{
    // A list 352 high has rows of 117, so a press at y = 200 gives 200 / 117 = 1, the account
    // page. Heights below 3 would make the divisor 0.
    const auto rowHeight = getHeight() / 3;
    if (rowHeight <= 0)
        return;

    selectedSection = juce::roundToInt (e.position.y) / rowHeight;
    repaint();
    sendChangeMessage();
    repaint();
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (17.0f, juce::Font::plain));
    const auto rowHeight = getHeight() / 3;
    const auto accent = findColour (StyleSheet::accentColourId);

    for (int r = 0; r < labels().size(); ++r)
    {
        const auto y = r * rowHeight;

        if (r == selectedSection)
        {
            g.setColour (findColour (StyleSheet::widgetColourId).withAlpha ((juce::uint8) 0x80));
            g.fillRect (4, y, getWidth(), rowHeight);
            g.setColour (accent);
            g.drawLine (4.0f, (float) y, 4.0f, (float) (y + rowHeight), 10.0f);
            g.setColour (accent);
        }
        else
        {
            g.setColour (findColour (StyleSheet::textColourId));
        }

        g.drawText (labels()[r], 24, y, getWidth(), rowHeight, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
AccountUI* openAccountWindow (juce::AudioProcessor* plugin)
{
    auto* window = new AccountUI (plugin);
    new Screen (new SettingsWindow ("My Account", window), nullptr);
    return window;
}
