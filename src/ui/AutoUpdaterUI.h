#pragma once

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "services/UpdateFiles.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/PaintedText.h"

#include <JuceHeader.h>

/** A product's name in the update panel, linking to the product's page. The name takes the
    largest font, 14 down to 9 pixels, in which it fits the link on one line, or on two lines
    when two lines of that font fit the link's height. */
class ProductLink : public juce::HyperlinkButton,
                    public PaintsText
{
public:
    ProductLink (const juce::String& name, const juce::URL& url);

    void resized() override;
    std::vector<PaintedText> getPaintedTexts() const override;

    const juce::Font& getFont() const noexcept { return font; }
    int getNumLines() const noexcept { return lines; }

    static constexpr float largestFontHeight = 14.0f, smallestFontHeight = 9.0f;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Rectangle<float> getTextArea() const;
    /** The name laid out in the font, wrapped at the text area's width, centred in it. */
    juce::GlyphArrangement layOut() const;

    juce::Font font { largestFontHeight, juce::Font::underlined };
    int lines = 1;
    bool fits = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductLink)
};

/** The update panel behind "Get Updates": one row per product the server lists, with the
    version installed here, the current version and a button that downloads the product's
    installer into the Updates folder and, once it is there in full, opens it with the
    system's program for it. The panel never moves or deletes a plug-in. Message thread
    only. */
class AutoUpdaterUI : public ColorShiftingComponent,
                      public PaintsText,
                      public juce::Button::Listener,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    AutoUpdaterUI();
    ~AutoUpdaterUI() override;

    void paint (juce::Graphics&) override;
    /** The column titles and each row's two versions, as paint() draws them. */
    std::vector<PaintedText> getPaintedTexts() const override;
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

    static constexpr int panelWidth = 500;
    static constexpr int panelHeight = 550;
    static constexpr int timerMilliseconds = 66;

    juce::ValueTree userData;
    juce::ValueTree versions;
    juce::OwnedArray<ProductLink> productLinks;
    juce::OwnedArray<juce::TextButton> actionButtons;
    API_Adaptor adaptor;

private:
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdaterUI)
};

/** Opens a new update panel in a floating panel titled "Kestrivane Software Plugins" over a
    dimming screen, which owns it; returns the panel. */
AutoUpdaterUI* openUpdatesPanel();
