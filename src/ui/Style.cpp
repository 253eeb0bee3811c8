/*
 * Derives a whole palette from one seed colour, spreads it over the framework's widget colours and
 * picks the typefaces. buildColors does the main work in a fixed order: it computes the colour
 * members, copies them to the palette ids, then calls buildIcons and refreshComponentColors, which
 * depend on those results. A hook set during static initialisation lets other code install the
 * sheet as the process-wide default. The typefaces are shared between sheets, and a missing face
 * falls back on the system's.
 */
#include "ui/Style.h"

#include "services/SharedDataHooks.h"

#if BRIMVALE_HAS_RESOURCES
#include "BrimvaleResources.h"
#endif

namespace
{
// Returns null when resources are not built in or the named one is missing or empty. Callers treat
// null as "use the system's face", so a failed load is not an error.
juce::Typeface::Ptr loadEmbeddedTypeface (const char* resourceName)
{
#if BRIMVALE_HAS_RESOURCES
    int size = 0;
    if (auto* data = BrimvaleResources::getNamedResource (resourceName, size); data != nullptr && size > 0)
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
#else
    juce::ignoreUnused (resourceName);
#endif
    return {};
}

// Installed as soon as this code is part of the program, before any shared data exists.
const bool sharedDataHookInstalled = [] {
    auto& hook = SharedDataHooks::installLookAndFeel();
    // A hook that is already set is kept. Only the function is stored at this point; the
    // StyleSheet is created when the hook is called, not during static initialisation.
    if (! hook)
        hook = [] { StyleSheet::installAsDefault(); };
    return true;
}();
} // namespace

//==============================================================================
StyleSheet::Typefaces::Typefaces()
    : semiBold (loadEmbeddedTypeface ("PoppinsSemiBold_ttf")),
      semiBoldItalic (loadEmbeddedTypeface ("PoppinsSemiBoldItalic_ttf"))
{
}

//==============================================================================
StyleSheet::StyleSheet()
{
    contrast = 0.0f;
    saturation = 0.0f;

    // Starts with a dark theme: the seed's brightness of about 0.1 is well below the 0.5 at which
    // buildColors switches to its light rules.
    buildColors (juce::Colours::skyblue.withBrightness (0.1f), 1.0f, 0.0f);
    buildIcons();

    // Without an embedded face the framework's own default sans-serif stays in place.
    if (typefaces->semiBold != nullptr)
        setDefaultSansSerifTypeface (typefaces->semiBold);
}

StyleSheet::~StyleSheet() = default;

StyleSheet& StyleSheet::installAsDefault()
{
    // Not deleted here: DeletedAtShutdown does that when the framework shuts down. Replacing the
    // default therefore leaves an earlier sheet valid for components that still refer to it.
    auto* sheet = new StyleSheet();
    juce::LookAndFeel::setDefaultLookAndFeel (sheet);
    // Fonts resolved under an earlier default must not keep its faces.
    juce::Typeface::clearTypefaceCache();
    return *sheet;
}

StyleSheet& StyleSheet::installIfMissing()
{
    if (auto* sheet = getDefault())
        return *sheet;
    return installAsDefault();
}

StyleSheet* StyleSheet::getDefault()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

//==============================================================================
void StyleSheet::buildColors (juce::Colour seed, float newSaturation, float newContrast)
{
    using juce::Colour;
    namespace Colours = juce::Colours;

    contrast = newContrast;
    saturation = newSaturation;

    // The largest channel is the seed's brightness from 0 to 1. L is the same value held between
    // 0.1 and 0.7, so that the additions below stay in range: panels get a brightness of 0.2 to
    // 0.8 and widgets 0.4 to 1.0. Even a black seed thus gives a visible difference between the
    // two.
    const float b = (float) juce::jmax (seed.getRed(), seed.getGreen(), seed.getBlue()) / 255.0f;
    const float L = juce::jlimit (0.1f, 0.7f, b);
    const bool light = b >= 0.5f;

    seedColour = seed;
    setColour (seedColourId, seedColour);

    const float s1 = juce::jlimit (0.05f, 0.25f, newSaturation);
    tintColour = seed.withSaturation (s1);
    setColour (tintColourId, tintColour);

    // Brighter seeds get greyer surfaces: the limit falls from 0.23 at L = 0.1 to 0.11 at L = 0.7.
    // A requested saturation of 1.0 becomes 0.25 in s1 and then meets this limit, while a request
    // of 0 still gives 0.05.
    const float s2 = juce::jmin (0.25f - 0.2f * L, s1);
    backgroundColour = seed.withSaturation (s2);
    displayColour = backgroundColour.withMultipliedBrightness (light ? 1.1f : 0.25f);
    panelColour = seed.withBrightness (0.1f + L).withSaturation (s2);
    widgetColour = seed.withBrightness (0.3f + L).withSaturation (s2);

    // Text goes to the opposite end from the surfaces. For a light seed L is 0.5 to 0.7, so t is
    // between 0 and about 0.04, almost black; for a dark one L + 0.7 runs from 0.8 up to the cap
    // of 1.0.
    const float t = light ? juce::jlimit (0.0f, 0.5f, L - 0.66f)
                          : juce::jlimit (0.7f, 1.0f, L + 0.7f);
    const auto textTone = seed.withBrightness (t);
    foregroundColour = textTone.withMultipliedSaturation (1.1f * s2);
    textColour = textTone.withSaturation (light ? 0.05f : 0.07f);
    secondaryTextColour = textColour.withBrightness (0.75f);
    translucentTextColour = textColour.withAlpha ((juce::uint8) 0xcc);

    // Takes the hue opposite the widget colour, at a fixed brightness, and mixes it half and half
    // with gold, so the accent keeps a warm cast for every seed. Contrast acts only here, as extra
    // saturation: with s2 = 0.23, a contrast of 0.5 gives 0.73.
    accentColour = widgetColour.withRotatedHue (0.5f)
                       .withSaturation (juce::jlimit (0.0f, 1.0f, s2 + newContrast))
                       .withBrightness (0.5f)
                       .interpolatedWith (Colours::gold, 0.5f);
    accentTextColour = textColour.interpolatedWith (accentColour, 0.5f);
    strongAccentTextColour = textColour.interpolatedWith (accentColour, 0.75f);
    linkColour = Colour (0xffaaaaee).interpolatedWith (textColour, 0.3f);

    // Code reads the palette both through these ids and through the members, so a new colour has
    // to be set in both places or the two will disagree.
    setColour (backgroundColourId, backgroundColour);
    setColour (panelColourId, panelColour);
    setColour (widgetColourId, widgetColour);
    setColour (foregroundColourId, foregroundColour);
    setColour (accentColourId, accentColour);
    setColour (textColourId, textColour);
    setColour (secondaryTextColourId, secondaryTextColour);
    setColour (translucentTextColourId, translucentTextColour);
    setColour (accentTextColourId, accentTextColour);
    setColour (strongAccentTextColourId, strongAccentTextColour);
    setColour (whiteColourId, Colours::white);
    setColour (linkColourId, linkColour);
    setColour (displayColourId, displayColour);
    setColour (redColourId, Colours::red);
    setColour (orangeRedColourId, Colours::orangered);
    setColour (greenColourId, Colours::green);
    setColour (blueColourId, Colours::blue);
    setColour (greyColourId, Colours::grey);
    setColour (yellowColourId, Colours::yellow);
    setColour (lightBlueColourId, Colours::lightblue);

    // Reads the id back, so it has to come after accentColourId is set above; earlier it would
    // give the previous palette's accent.
    const auto accent = findColour (accentColourId);
    headerColour = light ? accent.withMultipliedBrightness (1.5f).withSaturation (0.2f)
                         : accent.withMultipliedBrightness (0.33f).withSaturation (0.6f);
    // Moves the accent 55 percent towards black on a light theme and towards white on a dark one,
    // which sets the text off from the header behind it.
    headerTextColour = accent.interpolatedWith (light ? Colours::black : Colours::white, 0.55f);
    setColour (headerColourId, headerColour);
    setColour (headerTextColourId, headerTextColour);

    panelShadowColour = panelColour.darker (0.4f);
    setColour (panelShadowColourId, panelShadowColour);

    // These two come last: the icons read widgetColourId, and the component colours are taken from
    // the members filled in above.
    buildIcons();
    refreshComponentColors();
}

void StyleSheet::refreshComponentColors()
{
    using namespace juce;
    // The framework's ids below are written with their widget class because a bare
    // backgroundColourId or textColourId would mean this class's own. The settings change this
    // look-and-feel only; a component that was given its own colour for an id keeps it.
    const auto transparent = Colour (0x00000000);
    const auto text = textColour, widget = widgetColour, background = backgroundColour,
               panel = panelColour, foreground = foregroundColour, display = displayColour,
               accent = accentColour;

    setColour (FileSearchPathListComponent::backgroundColourId, widget);
    setColour (ResizableWindow::backgroundColourId, widget);
    setColour (DocumentWindow::textColourId, text);
    setColour (AlertWindow::backgroundColourId, background);
    setColour (AlertWindow::textColourId, text);
    setColour (AlertWindow::outlineColourId, widget);
    setColour (ProgressBar::backgroundColourId, background);
    setColour (CaretComponent::caretColourId, text);

    setColour (TextEditor::backgroundColourId, background);
    setColour (TextEditor::textColourId, text);
    // The selection is the text colour at 40 percent (0x66 of 0xff), which lets the text in full
    // strength stand out on it.
    setColour (TextEditor::highlightColourId, text.withAlpha ((uint8) 0x66));
    setColour (TextEditor::highlightedTextColourId, text);
    setColour (TextEditor::outlineColourId, widget);
    setColour (TextEditor::focusedOutlineColourId, foreground);

    setColour (ListBox::backgroundColourId, display);
    setColour (ListBox::outlineColourId, foreground);
    setColour (ListBox::textColourId, text);
    setColour (FileChooserDialogBox::titleTextColourId, text);

    setColour (TreeView::backgroundColourId, panel);
    setColour (TreeView::selectedItemBackgroundColourId, widget);
    // Odd and even rows differ by hue alone, 0.02 of a turn or about 7 degrees to either side of
    // the panel colour.
    setColour (TreeView::oddItemsColourId, panel.withRotatedHue (0.02f));
    setColour (TreeView::evenItemsColourId, panel.withRotatedHue (-0.02f));
    setColour (DirectoryContentsDisplayComponent::highlightColourId, panel);
    setColour (DirectoryContentsDisplayComponent::textColourId, text.withBrightness (0.8f));

    setColour (ScrollBar::backgroundColourId, transparent);
    setColour (ScrollBar::thumbColourId, widget);
    setColour (ScrollBar::trackColourId, transparent);

    // Light on a dark display, dark on a bright one: a bright theme's "No Preset" stays readable.
    setColour (ComboBox::textColourId, display.getPerceivedBrightness() > 0.5f ? text.withBrightness (juce::jmin (text.getBrightness(), 0.2f))
                                                                               : text.withBrightness (0.8f));
    setColour (ComboBox::backgroundColourId, display);
    setColour (ComboBox::outlineColourId, foreground);
    setColour (ComboBox::buttonColourId, foreground);
    setColour (ComboBox::arrowColourId, widget);

    setColour (TabbedButtonBar::tabOutlineColourId, panel);
    setColour (TabbedButtonBar::tabTextColourId, text);
    setColour (TabbedButtonBar::frontOutlineColourId, panel.withMultipliedBrightness (1.3f));
    setColour (TabbedButtonBar::frontTextColourId, accent);
    setColour (TabbedComponent::backgroundColourId, transparent);
    setColour (TabbedComponent::outlineColourId, transparent);

    setColour (Label::backgroundColourId, background);
    setColour (Label::textColourId, text);
    setColour (Label::outlineColourId, transparent);

    setColour (PopupMenu::textColourId, text);
    setColour (PopupMenu::headerTextColourId, text.brighter (0.4f));
    // The framework makes a menu window opaque when this colour is opaque. Being transparent, it
    // lets drawPopupMenuBackground leave parts of the window uncovered.
    setColour (PopupMenu::backgroundColourId, transparent);
    setColour (PopupMenu::highlightedTextColourId, text.brighter (0.4f));
    setColour (PopupMenu::highlightedBackgroundColourId, foreground.withAlpha ((uint8) 0x80));

    // Fixed brightness values, so thumb and track look equally bright whatever the background;
    // only hue and saturation follow the theme.
    setColour (Slider::thumbColourId, background.withBrightness (0.8f));
    setColour (Slider::trackColourId, background.withBrightness (0.66f));
    setColour (Slider::rotarySliderFillColourId, panel.brighter (0.4f));
    setColour (Slider::rotarySliderOutlineColourId, panel.brighter (0.4f));
    setColour (Slider::textBoxTextColourId, text.darker (0.4f).withAlpha ((uint8) 0xd9));
    setColour (Slider::textBoxBackgroundColourId, background.darker (0.4f).withAlpha ((uint8) 0xd9));
    setColour (Slider::textBoxHighlightColourId, text.darker (0.4f).withAlpha ((uint8) 0xd9));
    setColour (Slider::textBoxOutlineColourId, widget.darker (0.4f).withAlpha ((uint8) 0xd9));

    // The same colour serves both states: about 33 percent opaque when off (0x54) and 66 percent
    // when on (0xa8).
    setColour (TextButton::buttonColourId, widget.withAlpha ((uint8) 0x54));
    setColour (TextButton::buttonOnColourId, widget.withAlpha ((uint8) 0xa8));
    setColour (TextButton::textColourOffId, text);
    setColour (TextButton::textColourOnId, text);

    // Fixed brightness keeps white keys lighter than black ones in light and dark themes alike.
    setColour (MidiKeyboardComponent::whiteNoteColourId, widget.withBrightness (0.75f));
    setColour (MidiKeyboardComponent::blackNoteColourId, widget.withBrightness (0.1f));
    setColour (MidiKeyboardComponent::keySeparatorLineColourId, display.withAlpha ((uint8) 0x80));
    setColour (MidiKeyboardComponent::mouseOverKeyOverlayColourId, accent.withAlpha ((uint8) 0xa8));
    setColour (MidiKeyboardComponent::keyDownOverlayColourId, accent);
    setColour (MidiKeyboardComponent::shadowColourId, display.withAlpha ((uint8) 0x80));
    setColour (KeyboardComponentBase::upDownButtonBackgroundColourId, panel);
    setColour (KeyboardComponentBase::upDownButtonArrowColourId, text);

    setColour (TooltipWindow::backgroundColourId, background);
    setColour (TooltipWindow::textColourId, text);
    setColour (TooltipWindow::outlineColourId, text);
    setColour (HyperlinkButton::textColourId, linkColour);
}

//==============================================================================
bool StyleSheet::isItalicStyle (const juce::String& styleName)
{
    // Splits the name at each character that is not a letter or digit and compares whole words.
    // "Semi-Bold Italic" gives "Semi", "Bold" and "Italic" and matches; "BoldItalic" is one word
    // and does not.
    juce::StringArray words;
    juce::String word;
    for (auto p = styleName.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (juce::CharacterFunctions::isLetterOrDigit (c))
            word << juce::String::charToString (c);
        else if (word.isNotEmpty())
        {
            // Skipping empty words means that several separators in a row, or one at the start,
            // add nothing.
            words.add (word);
            word.clear();
        }
    }
    // The last word has no separator after it; without this step "Bold Italic" would lose
    // "Italic".
    if (word.isNotEmpty())
        words.add (word);

    for (auto& w : words)
        if (w.equalsIgnoreCase ("italic") || w.equalsIgnoreCase ("oblique"))
            return true;
    return false;
}

juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    auto& faces = *typefaces;
    // Only the style name decides; the font's family name is not looked at, so a request for
    // another family also gets the embedded face. The faces are loaded once by the Typefaces
    // constructor and only read here.
    auto chosen = isItalicStyle (font.getTypefaceStyle()) ? faces.semiBoldItalic : faces.semiBold;
    if (chosen != nullptr)
        return chosen;

    // No embedded face in this build: the system's face for the font.
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
void StyleSheet::markAsPassword (juce::Label& label, bool isPassword)
{
    // Passing false clears the mark only; a label whose name contains "password" still counts as
    // secret.
    label.getProperties().set (passwordProperty, isPassword);
}

bool StyleSheet::isPasswordLabel (const juce::Label& label)
{
    // The property can add a label but not exclude one, since a false or absent value falls
    // through to the name. A label named "New Password" is therefore masked without being marked.
    if ((bool) label.getProperties().getWithDefault (passwordProperty, false))
        return true;
    return label.getName().containsIgnoreCase ("password");
}
