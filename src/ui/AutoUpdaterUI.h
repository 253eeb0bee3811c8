#pragma once

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "services/UpdateFiles.h"
#include "ui/ColorShiftingComponent.h"

#include <JuceHeader.h>

/** The update panel behind "Get Updates": one row per product the server lists, with the
    version installed here, the current version and a button that downloads the product's
    installer into the Updates folder and, once it is there in full, opens it with the
    system's program for it. The panel never moves or deletes a plug-in. Message thread
    only. */
class AutoUpdaterUI : public ColorShiftingComponent,
                      public juce::Button::Listener,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    AutoUpdaterUI();
    ~AutoUpdaterUI() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The local installer of row i (an empty File when its address is refused). */
    juce::File installerFor (int row) const;
    /** Lays out the rows and sets their buttons as a paint does. */
    void updateRows();
    /** The installed version of a product as it reads in the panel: its text, or "-" when the
        product was never installed. */
    juce::String installedVersionText (const juce::String& product) const;
    /** The font of a product's link of that width: 14 pixels, smaller for a long name. */
    static juce::Font linkFontFor (const juce::String& name, int width);

    static constexpr int panelWidth = 500;
    static constexpr int panelHeight = 550;
    static constexpr int timerMilliseconds = 66;

    juce::ValueTree userData;
    juce::ValueTree versions;
    juce::OwnedArray<juce::HyperlinkButton> productLinks;
    juce::OwnedArray<juce::TextButton> actionButtons;
    API_Adaptor adaptor;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdaterUI)
};

/** Opens a new update panel in a floating panel titled "Kestrivane Software Plugins" over a
    dimming screen, which owns it; returns the panel. */
AutoUpdaterUI* openUpdatesPanel();
