/*
 * Works the theme sliders: the constructor reads the current default palette back into slider
 * positions, and a slider change or a drag on the panel rebuilds that palette and then notifies
 * the window. A timer polls the keyboard focus and ends the panel's life, so the panel must live
 * on the heap and hold the focus before the first tick.
 */
#include "ui/ColorShifter.h"

#include "ui/Painters.h"
#include "ui/Style.h"

ColorShifter::ColorShifter()
{
    auto& lnf = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto seed = lnf.findColour (StyleSheet::tintColourId);
    // Contrast is read back as the gap between two saturations; a negative gap becomes 0 when the
    // slider value is limited below.
    const float contrast = lnf.findColour (StyleSheet::panelColourId).getSaturation()
                         - lnf.findColour (StyleSheet::backgroundColourId).getSaturation();
    // The largest channel is the HSV brightness: a seed of 51, 20, 10 gives 51 / 255 = 0.2.
    const float brightness = (float) juce::jmax (seed.getRed(), seed.getGreen(), seed.getBlue()) / 255.0f;

    addMouseListener (this, false);

    struct Setup
    {
        juce::Slider& slider;
        juce::NormalisableRange<double> range;
        double value;
    };
    juce::NormalisableRange<double> brightnessRange (0.05, 0.65);
    // The middle of the track stands for 0.25, not the arithmetic 0.35, so dark seeds get finer
    // control.
    brightnessRange.setSkewForCentre (0.25);
    const Setup setups[] = { { hueSlider, { 0.0, 1.0 }, (double) seed.getHue() },
                             { contrastSlider, { 0.0, 0.25 }, (double) contrast },
                             { saturationSlider, { 0.0, 0.33 }, (double) seed.getSaturation() },
                             { brightnessSlider, brightnessRange, (double) brightness } };
    for (auto& s : setups)
    {
        s.slider.setNormalisableRange (s.range);
        // Two decimals tell every step of these ranges apart; the box leaves the track its room.
        s.slider.setNumDecimalPlacesToDisplay (2);
        s.slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, valueBoxWidth, 20);
        // The range must be set first, since a slider holds its value within its range. Silent,
        // and before the listener is added, so opening the panel does not rebuild the palette.
        s.slider.setValue (juce::jlimit (s.range.start, s.range.end, s.value), juce::dontSendNotification);
        s.slider.addListener (this);
        addAndMakeVisible (s.slider);
    }

    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    startTimer (100);
}

ColorShifter::~ColorShifter()
{
    stopTimer();
    for (auto* s : { &hueSlider, &contrastSlider, &saturationSlider, &brightnessSlider })
        s->removeListener (this);
}

void ColorShifter::applyTheme()
{
    const auto seed = juce::Colour::fromHSV ((float) hueSlider.getValue(), 1.0f, (float) brightnessSlider.getValue(), 1.0f);
    repaint();

    // The contrast slider is hidden, yet the value it took at construction still goes in here,
    // which carries the palette's contrast through a change of the others.
    if (auto* sheet = StyleSheet::getDefault())
        sheet->buildColors (seed, (float) saturationSlider.getValue(), (float) contrastSlider.getValue());

    // Comes after the rebuild so that components answering the change read the new colours.
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void ColorShifter::sliderValueChanged (juce::Slider*)
{
    applyTheme();
}

void ColorShifter::mouseDrag (const juce::MouseEvent&)
{
    applyTheme();
}

void ColorShifter::timerCallback()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // No focus at all counts as having left; focus in a nested child, such as a slider's value
    // box, counts as inside.
    if (focused == this || (focused != nullptr && isParentOf (focused)))
        return;

    stopTimer();
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    delete this;
}

void ColorShifter::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Three rows inside a 4 pixel margin: a height of 128 gives rows of 40 at 4, 44 and 84.
    const float t = (h - 8.0f) / 3.0f;
    hueSlider.setBounds (4, 4, (int) (w - 8.0f), (int) t);
    saturationSlider.setBounds (4, (int) (t + 4.0f), (int) (w - 8.0f), (int) t);
    brightnessSlider.setBounds (4, (int) (2.0f * t + 4.0f), (int) (w - 8.0f), (int) t);
    contrastSlider.setVisible (false);
    repaint();
}

void ColorShifter::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::panelColourId));

    // The rainbow under the hue slider.
    juce::ColourGradient rainbow (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, (float) getWidth(), 0.0f, false);
    // Both ends are red, so without these nine stops the strip would be plain red; the stop at 0.5
    // is cyan.
    for (int i = 1; i < 10; ++i)
    {
        const float p = (float) i / 10.0f;
        rainbow.addColour (p, juce::Colours::red.withRotatedHue (p));
    }
    g.setGradientFill (rainbow);
    const auto hb = hueSlider.getBounds();
    g.fillRect (juce::Rectangle<int> (hb.getX() + 10, hb.getY() + hb.getHeight() - 14, hb.getWidth() - 20, 4));

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    const std::pair<juce::Slider*, const char*> labels[] = { { &hueSlider, "Color" },
                                                             { &saturationSlider, "Saturation" },
                                                             { &brightnessSlider, "Brightness" } };
    for (auto& [slider, text] : labels)
        g.drawText (text, juce::Rectangle<int> (slider->getX(), slider->getY() + 2, slider->getWidth(), 12),
                    juce::Justification::centred, true);

    paintBorder (g, this);
}
