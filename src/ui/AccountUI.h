#pragma once

#include "services/AutoUpdater.h"
#include "services/MySharedData.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/LoginLayout.h"

#include <JuceHeader.h>
#include <functional>
#include <memory>

/** The account window behind "My Account": while nobody is logged in only the login and
    sign-up form; while a user is logged in a list of sections on the left ("NEWS", "MY
    ACCOUNT", "LATEST PRESETS") and the chosen section's page in a scrolling view on the
    right. A login, a sign-up and a log-out switch the layout at once. Its size is fixed at
    640 x 422. Message thread only. */
class AccountUI : public ColorShiftingComponent,
                  public juce::ChangeListener
{
public:
    /** plugin is only handed to the latest-presets page (may be null). */
    explicit AccountUI (juce::AudioProcessor* plugin = nullptr);
    ~AccountUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The list of sections; a press chooses the section of its row. */
    class SectionSelector : public juce::Component,
                            public juce::ChangeBroadcaster
    {
    public:
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        int selectedSection = 0;
        static const juce::StringArray& labels();
    };

    /** Builds the "LATEST PRESETS" page: set by the preset library, which owns its search
        page. While it is unset the section shows an empty page. */
    static std::function<std::unique_ptr<juce::Component> (juce::AudioProcessor*)>& latestPresetsPage();

    static constexpr int windowWidth = 640;
    static constexpr int windowHeight = 422;

    /** Held for its tidy-up of the plug-in folders when the window opens. */
    AutoUpdater updater;
    juce::OwnedArray<juce::Component> pages;
    juce::Viewport viewport;
    SectionSelector sectionSelector;
    LoginLayout loginLayout;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::AudioProcessor* plugin = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};

/** Opens a new account window in a floating panel titled "My Account" over a dimming screen,
    which owns it; returns the window. */
AccountUI* openAccountWindow (juce::AudioProcessor* plugin = nullptr);
