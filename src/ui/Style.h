#pragma once

#include "ui/PaintedText.h"

#include <JuceHeader.h>
#include <array>

/** The system's look-and-feel: the palette derived from one seed colour, the two embedded
    typefaces, the icon set and the drawing of the framework's stock widgets.

    One of them is the framework's default look-and-feel for the whole process (see
    installAsDefault); components find it with juce::LookAndFeel::getDefaultLookAndFeel()
    or StyleSheet::getDefault(). Message thread only, except getTypefaceForFont. */
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown
{
public:
    /** The palette's own colour ids. The reserved ones are never written and read as opaque
        black. */
    enum ColourIds
    {
        backgroundColourId = 10000,
        panelColourId = 10001,
        foregroundColourId = 10002,
        reservedColour3Id = 10003,
        reservedColour4Id = 10004,
        accentColourId = 10005,
        textColourId = 10006,
        secondaryTextColourId = 10007,
        translucentTextColourId = 10008,
        accentTextColourId = 10009,
        strongAccentTextColourId = 10010,
        reservedColour11Id = 10011,
        reservedColour12Id = 10012,
        reservedColour13Id = 10013,
        reservedColour14Id = 10014,
        reservedColour15Id = 10015,
        reservedColour16Id = 10016,
        panelShadowColourId = 10017,
        reservedColour18Id = 10018,
        reservedColour19Id = 10019,
        widgetColourId = 10020,
        tintColourId = 10021,
        seedColourId = 10022,
        linkColourId = 10023,
        redColourId = 10024,
        greenColourId = 10025,
        blueColourId = 10026,
        greyColourId = 10027,
        yellowColourId = 10028,
        lightBlueColourId = 10029,
        orangeRedColourId = 10030,
        headerColourId = 10031,
        headerTextColourId = 10032,
        whiteColourId = 10033,
        displayColourId = 10034
    };

    /** Index of each icon in `icons`. */
    enum IconIndex
    {
        enableIcon = 0,
        enableOnIcon,
        boltIcon,
        recordIcon,
        recordOnIcon,
        ringIcon,
        ringOnIcon,
        layersIcon,
        playIcon,
        pauseIcon,
        playOnIcon,
        playOffIcon,
        arrowToBarIcon,
        stopIcon,
        nextIcon,
        previousIcon,
        stopOnIcon,
        uploadIcon,
        downloadIcon,
        saveIcon,
        shareIcon,
        bigCrossIcon,
        linkIcon,
        linkClearIcon,
        linkLitIcon,
        targetIcon,
        targetClearIcon,
        targetLitIcon,
        forbiddenClearIcon,
        forbiddenIcon,
        rampIcon,
        rampOnIcon,
        invertIcon,
        forwardClearIcon,
        forwardIcon,
        backClearIcon,
        backIcon,
        popOutIcon,
        exploreIcon,
        exploreOverIcon,
        menuIcon,
        packIcon,
        packOnIcon,
        upIcon,
        rightIcon,
        upOnIcon,
        downIcon,
        downOnIcon,
        accountIcon,
        accountOnIcon,
        starIcon,
        midiIcon,
        speakerIcon,
        quantizeIcon,
        plusIcon,
        crossIcon,
        loadIcon,
        documentIcon,
        buyIcon,
        buyOverIcon,
        buyDownIcon,
        browseIcon,
        zoomIcon,
        imageIcon,
        onlineIcon,
        bookIcon,
        userIcon,
        envelopeIcon,
        controlsIcon,
        noiseIcon,
        automationIcon,
        colorsIcon,
        settingsIcon,
        refreshIcon,
        levelsIcon,
        reservedIcon,
        filterIcon0,
        filterIcon1,
        filterIcon2,
        filterIcon3,
        filterIcon4,
        filterIcon5,
        filterIcon6,
        numIcons,

        // Names other parts of the system use for the same icons.
        liveIcon = boltIcon,
        muteIcon = forbiddenIcon,
        addIcon = plusIcon,
        randomWaveIcon = noiseIcon
    };

    static constexpr int numFilterIcons = 7;

    /** The two embedded faces, parsed once and shared by every StyleSheet alive. A face is
        null when its data is not built into the program. */
    struct Typefaces
    {
        Typefaces();
        juce::Typeface::Ptr semiBold;
        juce::Typeface::Ptr semiBoldItalic;
    };

    StyleSheet();
    ~StyleSheet() override;

    //==========================================================================
    // Installation
    /** Makes a new StyleSheet the framework's default look-and-feel, whatever the default is
        now (the earlier one lives on until shutdown). Message thread. */
    static StyleSheet& installAsDefault();
    /** Installs a new StyleSheet only when the default look-and-feel is not one already. */
    static StyleSheet& installIfMissing();
    /** The default look-and-feel as a StyleSheet, or null when it is not one. */
    static StyleSheet* getDefault();

    //==========================================================================
    // Palette
    /** Rebuilds the palette, the icon set and the standard colour ids from a seed colour,
        a saturation and a contrast. Sends no change message. */
    void buildColors (juce::Colour seed, float saturation, float contrast);
    /** Maps the palette onto the framework's standard colour ids. */
    void refreshComponentColors();
    /** Rebuilds the icon set (reads widgetColourId). */
    void buildIcons();

    /** The arguments of the last build, exactly as given. */
    float contrast = 0.0f;
    float saturation = 0.0f;

    juce::SharedResourcePointer<Typefaces> typefaces;

    /** The icon set, by IconIndex. Users copy them or draw them with drawWithin. */
    std::array<juce::DrawablePath, numIcons> icons;
    juce::DrawablePath& getIcon (int index) { return icons[(size_t) index]; }
    /** The seven filter-shape icons, in index order. */
    juce::DrawablePath* filterIcons() { return &icons[(size_t) filterIcon0]; }

    // Plain copies of the palette colours (the same values as the colour ids).
    juce::Colour backgroundColour, panelColour, foregroundColour, accentColour, textColour,
        secondaryTextColour, translucentTextColour, accentTextColour, strongAccentTextColour,
        panelShadowColour, widgetColour, tintColour, seedColour, linkColour,
        headerColour, headerTextColour, displayColour;

    //==========================================================================
    // Typefaces
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    /** True when a typeface style name holds the whole word "Italic" or "Oblique" (any case). */
    static bool isItalicStyle (const juce::String& styleName);

    //==========================================================================
    // Labels used for secret text: a label whose property `passwordProperty` is true, or
    // whose component name contains "password", always shows its text masked.
    static constexpr const char* passwordProperty = "password";
    static void markAsPassword (juce::Label& label, bool isPassword = true);
    static bool isPasswordLabel (const juce::Label& label);

    //==========================================================================
    // Stock widget drawing
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;
    void playAlertSound() override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    /** A combo box's text takes the box up to its arrows. */
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;
    /** Where drawLabel draws a label's text, in the label's coordinates. */
    static juce::Rectangle<int> labelTextArea (const juce::Label&);
    /** The font a combo box's text is drawn in: its label's, smaller for a text too long for
        the label's text area, down to minimumComboTextHeight (then squeezed, as a label is). */
    static juce::Font comboBoxTextFont (const juce::Label& label, const juce::String& text);
    static constexpr float minimumComboTextHeight = 10.0f;
    /** The font, made smaller (never below minimumHeight) until the text's natural width fits
        room; the font itself when it fits already. */
    static juce::Font fontFitting (const juce::Font& font, const juce::String& text, float room, float minimumHeight);
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    /** The title a table column shows for a column name. */
    static juce::String tableColumnTitle (const juce::String& columnName);
    /** What drawTableHeaderColumn writes in a column of that size: the title, its font and its
        area in the column's coordinates. */
    static PaintedText tableHeaderColumnText (const juce::String& columnName, int width, int height);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
