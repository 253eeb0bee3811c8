#pragma once

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"

#include <JuceHeader.h>

/** The news feed of the account window: one card per item of the server's news reply, with
    its picture, headline, body and an optional action button. An action opens its https
    link in the browser, or downloads a preset package (".zip") whose preset and audio files
    are then installed into the presets folder. Message thread only. */
class NewsList : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    /** Asks the server for the news at once. */
    NewsList();
    ~NewsList() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Downloads a news package; it is installed when it has arrived. False when the link may
        not be fetched. */
    bool downloadPackage (const juce::String& link);

    class NewsItem : public ColorShiftingComponent,
                     public juce::Button::Listener
    {
    public:
        NewsItem (NewsList& owner, juce::ValueTree item);

        void paint (juce::Graphics&) override;
        void resized() override;
        void buttonClicked (juce::Button*) override;

        juce::ValueTree item;
        ImageBox image;
        juce::TextButton actionButton;

    private:
        NewsList& owner;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsItem)
    };

    API_Adaptor adaptor;
    juce::OwnedArray<NewsItem> items;

private:
    void installFinishedPackages (const juce::Array<API_Adaptor::Response>& replies);

    juce::Array<juce::File> packagesAwaited;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
