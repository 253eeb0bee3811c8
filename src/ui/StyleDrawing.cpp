/*
 * Paints JUCE's stock widgets in the program's own style, as the callbacks the framework makes on
 * its look-and-feel. Each drawing method works from the widget's current size, state and colours
 * at paint time, and several turn the hue a little with the widget's position or size, so
 * neighbouring widgets differ slightly. The text helpers are shared: labels and combo boxes take
 * their text area and shrunken font from the same functions, so a placeholder lines up with a
 * chosen item. Combo box layout and arrow painting likewise rely on the same square at the box's
 * right end, so the two have to change together.
 */
#include "ui/Painters.h"
#include "ui/Style.h"

// The look-and-feel's drawing of the framework's stock widgets.

namespace
{
// The amount is a fraction of a full turn of the colour wheel, so 0.03 shifts the hue by about 11
// degrees.
juce::Colour rotated (juce::Colour c, double amount) { return c.withRotatedHue ((float) amount); }

// Styles not listed here, LinearBarVertical among them, count as vertical, and
// drawLinearSliderBackground then lays its groove from top to bottom.
bool isHorizontalStyle (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
        || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
}
} // namespace

//==============================================================================
// Buttons, toggles and labels

void StyleSheet::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                       bool highlighted, bool down)
{
    // The colour the framework passes in is ignored. drawDrawableButton goes through the same
    // painter, so text and image buttons share one background.
    paintAsButton (g, button, highlighted, down, button.getToggleState());
}

juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font follows the button up to a limit: a height of 20 gives 14, and from 23 upwards it
    // stays at 16.
    return juce::Font (juce::jmin (16.0f, 0.7f * (float) buttonHeight));
}

void StyleSheet::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    // The text is inset by 4 pixels on each side, so at 12 pixels only 4 remain for it; anything
    // smaller is left without text.
    if (w < 12 || h < 12)
        return;

    g.setFont (getTextButtonFont (button, h));
    // The hue shift depends on the position within the parent: a button at (300, 150) gets 450 /
    // 15000 = 0.03 of a turn. Passing false makes the lookup skip the parent components and go
    // from the button's own colours straight to the look-and-feel.
    auto colour = rotated (button.findColour (juce::TextButton::textColourOnId, false),
                           (double) (button.getX() + button.getY()) / 15000.0);
    // The cast selects the withAlpha overload that takes 0 to 255, where 0x80 is about half; the
    // float overload expects 0 to 1.
    if (! button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 0x80);
    g.setColour (colour);
    g.drawFittedText (button.getButtonText(),
                      juce::Rectangle<int> (4, 4, (int) ((float) w - 8.0f), (int) ((float) h - 8.0f)),
                      juce::Justification::centred, 2);
}

// There is no tick box: the whole button is an outlined pill around its text, and its colour alone
// shows the state, gold when on and faint and half saturated when off. The hover and pressed flags
// are ignored.
void StyleSheet::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    auto colour = button.findColour (textColourId, false);
    if (button.getToggleState())
        colour = juce::Colours::gold;
    else
        colour = colour.withAlpha ((juce::uint8) 0x54).withMultipliedSaturation (0.5f);

    g.setColour (colour);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 5.0f, 0.7f);
    g.setFont (juce::jmin (12.0f, 0.75f * h));
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(),
                      juce::Justification::centred, 10);
}

void StyleSheet::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool)
{
    // The mouse state is asked of the button itself, as the two flags passed in are unused. False
    // leaves out child components.
    paintAsButton (g, button, button.isMouseOver (false), button.isMouseButtonDown (false), button.getToggleState());

    // The image is recoloured here rather than drawn; the button holds it as a child component,
    // which paints itself after the background. Images that are not a single shape keep their own
    // colours.
    auto* shape = dynamic_cast<juce::DrawableShape*> (button.getNormalImage());
    if (shape == nullptr)
        return;

    const auto bg = findColour (backgroundColourId);
    const double brightness = (double) juce::jmax (bg.getRed(), bg.getGreen(), bg.getBlue()) / 255.0;
    // Moves the background's brightness a third of the way round the 0 to 1 range, so the strokes
    // stand apart from it. With a brightness of 0.5, v is 0.83, and the level becomes 0.898 when
    // on and 0.864 when off. The on level stays above the off level because v is below 1.
    const double v = std::fmod (0.33 + brightness, 1.0);
    const float level = (float) (button.getToggleState() ? 0.6 * v + 0.4 : 0.8 * v + 0.2);

    // These changes stay in the shape between paints. The brightness is therefore set to an
    // absolute level; scaling the current one would make the image drift lighter or darker with
    // every repaint. Gradient and image fills are left as they are.
    auto stroke = shape->getStrokeFill();
    if (stroke.isColour())
        shape->setStrokeFill (stroke.colour.withBrightness (level));
    shape->setStrokeThickness (1.5f);

    auto fill = shape->getFill();
    // The fill goes half the range away from the stroke and is then kept at 0.2 or above: a level
    // of 0.864 gives 0.364 * 0.8 + 0.2, about 0.49.
    if (fill.isColour())
        shape->setFill (fill.colour.withBrightness (std::fmod (level + 0.5f, 1.0f) * 0.8f + 0.2f));
}

void StyleSheet::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The label hands its explicit colours to the text editor it opens, so this has to be in place
    // before editing starts. It comes ahead of the early returns for that reason.
    label.setColour (juce::TextEditor::textColourId, findColour (juce::TextEditor::textColourId));
    auto textCol = label.findColour (juce::Label::textColourId, false);

    const int w = label.getWidth(), h = label.getHeight();
    if (w < 10)
        return;

    g.setColour (label.findColour (juce::Label::outlineColourId, false));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 1.0f);

    // While editing, the editor shows the text, so painting it here as well would show it twice.
    // The outline above is still drawn.
    if (label.isBeingEdited())
        return;

    if (! label.isEnabled())
        textCol = textCol.withMultipliedAlpha (0.25f);

    // The masking comes before the font is chosen, so that fitting measures the asterisks that are
    // really drawn and not the hidden text.
    auto text = label.getText();
    if (isPasswordLabel (label))
        text = juce::String::repeatedString ("*", text.length());
    // Only a label sitting directly in a combo box has its font shrunk to fit; others keep their
    // font and rely on drawFittedText to squeeze the text.
    const bool inComboBox = dynamic_cast<juce::ComboBox*> (label.getParentComponent()) != nullptr;
    g.setFont (inComboBox ? comboBoxTextFont (label, text) : label.getFont());

    g.setColour (textCol);
    // The last but one argument is a line limit, and the text area's height in pixels serves as a
    // generous one: a label 20 high allows 14 lines. The lower bound of 1 keeps very flat labels
    // from asking for none.
    g.drawFittedText (text, labelTextArea (label), label.getJustificationType(), juce::jmax (1, h - 6),
                      label.getMinimumHorizontalScale());
}

// The area is in the label's own coordinates, 3 pixels in from each side. Callers painting in
// another component have to add the label's position.
juce::Rectangle<int> StyleSheet::labelTextArea (const juce::Label& label)
{
    return { 3, 3, label.getWidth() - 6, label.getHeight() - 6 };
}

juce::Font StyleSheet::comboBoxTextFont (const juce::Label& label, const juce::String& text)
{
    return fontFitting (label.getFont(), text, (float) labelTextArea (label).getWidth(), minimumComboTextHeight);
}

// Returns the font unchanged if the text fits, otherwise a lower one, but not below minimumHeight.
// At that limit the text may still be too wide, so callers also pass drawFittedText a horizontal
// scale.
juce::Font StyleSheet::fontFitting (const juce::Font& font, const juce::String& text, float room, float minimumHeight)
{
    const float needed = font.getStringWidthFloat (text);
    // Past this test the needed width is greater than a positive room, so the division below
    // cannot be by zero. A label too narrow to have any room keeps its font.
    if (needed <= room || room <= 0.0f)
        return font;
    // The width grows about in proportion with the height; hinting may want a little less.
    auto fitted = font.withHeight (juce::jmax (minimumHeight, font.getHeight() * room / needed));
    // The first estimate is proportional: a height of 15 needing 120 pixels with 100 available
    // gives 12.5. The loop then goes down in steps of 0.25 until the text fits, and ends at the
    // latest on reaching the minimum.
    while (fitted.getHeight() > minimumHeight && fitted.getStringWidthFloat (text) > room)
        fitted = fitted.withHeight (juce::jmax (minimumHeight, fitted.getHeight() - 0.25f));
    return fitted;
}

void StyleSheet::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // drawComboBox draws the arrows in the square at the box's right end.
    const int arrows = juce::jmin (box.getWidth(), box.getHeight());
    // For a box of 100 by 20 the label is 79 wide and ends at x = 80, just where the arrows'
    // square begins. A box as narrow as it is high leaves the label no width instead of a negative
    // one.
    label.setBounds (1, 1, juce::jmax (0, box.getWidth() - arrows - 1), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void StyleSheet::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    // Dimmed, where and as the label draws its text.
    const auto text = box.getTextWhenNothingSelected();
    g.setColour (box.findColour (juce::ComboBox::textColourId).withMultipliedAlpha (0.5f));
    // The font is fitted to the placeholder itself, as the label's own text is not what is shown
    // here.
    g.setFont (comboBoxTextFont (label, text));
    // The graphics context belongs to the box here, so the label's position is added to move its
    // text area into the box's coordinates.
    g.drawFittedText (text, labelTextArea (label) + label.getPosition(), label.getJustificationType(),
                      juce::jmax (1, label.getHeight() - 6), label.getMinimumHorizontalScale());
}

//==============================================================================
// Sliders and scroll bars

int StyleSheet::getDefaultScrollbarWidth() { return 10; }

// Paints in layers: background, slot, shading on the slot's far side, thumb, shading on the thumb,
// and a thin outline. At the default width of 10 the slot is 8 wide and the thumb 6, both with
// fully rounded ends.
void StyleSheet::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int w, int h,
                                bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId, false));

    const auto fx = (float) x, fy = (float) y, fw = (float) w, fh = (float) h;
    juce::Path slot;
    slot.addRoundedRectangle (fx + 1.0f, fy + 1.0f, fw - 2.0f, fh - 2.0f, vertical ? (fw - 2.0f) / 2.0f : (fh - 2.0f) / 2.0f);

    juce::Path thumb;
    // Without a thumb size the path stays empty, and the fills and the stroke further down then
    // draw nothing. The thumb is 2 pixels shorter at each end: start 30 and size 20 cover 32 to
    // 48.
    if (thumbSize > 0)
    {
        if (vertical)
            thumb.addRoundedRectangle (fx + 2.0f, (float) thumbStart + 2.0f, fw - 4.0f, (float) thumbSize - 4.0f, (fw - 4.0f) / 2.0f);
        else
            thumb.addRoundedRectangle ((float) thumbStart + 2.0f, fy + 2.0f, (float) thumbSize - 4.0f, fh - 4.0f, (fh - 4.0f) / 2.0f);
    }

    auto p1 = vertical ? juce::Point<float> (fx, 0.0f) : juce::Point<float> (0.0f, fy);
    auto p2 = vertical ? juce::Point<float> (fx + 0.7f * fw, 0.0f) : juce::Point<float> (0.0f, fy + 0.7f * fh);

    const auto thumbColour = bar.findColour (juce::ScrollBar::thumbColourId, false);
    const auto trackColour = bar.findColour (juce::ScrollBar::trackColourId, false);

    g.setGradientFill (juce::ColourGradient (trackColour, p1, trackColour, p2, false));
    g.fillPath (slot);

    // Both points are reset for the shading, which runs across the bar from 60 percent of its
    // thickness to the far edge. The thumb's shading further down uses the same pair.
    p1 = vertical ? juce::Point<float> (fx + 0.6f * fw, 0.0f) : juce::Point<float> (0.0f, fy + 0.6f * fh);
    p2 = vertical ? juce::Point<float> (fx + fw, 0.0f) : juce::Point<float> (0.0f, fy + fh);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), p1, juce::Colour (0x19000000), p2, false));
    g.fillPath (slot);

    g.setColour (thumbColour);
    g.fillPath (thumb);

    {
        // Before its start point a gradient keeps its first colour, which here is not transparent.
        // Clipping to the far half keeps that tint off the near side of the thumb. The saved state
        // restores the clip at the end of the block, so the outline goes all the way round.
        juce::Graphics::ScopedSaveState state (g);
        if (vertical)
            g.reduceClipRegion (x + w / 2, y, w, h);
        else
            g.reduceClipRegion (x, y + h / 2, w, h);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x10000000), p1, juce::Colour (0x00000000), p2, false));
        g.fillPath (thumb);
    }

    g.setColour (juce::Colour (0x4c000000));
    g.strokePath (thumb, juce::PathStrokeType (0.4f));
}

void StyleSheet::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float sliderPos,
                                   float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                   juce::Slider& slider)
{
    if (style != juce::Slider::TwoValueHorizontal && style != juce::Slider::TwoValueVertical)
    {
        // The base class is named explicitly, as a plain call would come straight back to this
        // method.
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, w, h, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // The band takes the middle half of the height: with a height of 20 it runs from 5 to 15,
    // while the two end markers span the full height.
    const int q = h / 4, half = h / 2;
    g.setColour (findColour (displayColourId).withAlpha ((juce::uint8) 0x80));
    g.fillRoundedRectangle ((float) x, (float) (y + q), (float) w, (float) half, 4.0f);

    auto range = findColour (textColourId).withAlpha ((juce::uint8) 0x80);
    auto edge = findColour (textColourId);
    if (! slider.isEnabled())
    {
        // The range is already at about half opacity, so a disabled slider shows it at about a
        // quarter.
        range = range.withMultipliedAlpha (0.5f);
        edge = edge.withMultipliedBrightness (0.5f);
    }

    g.setColour (range);
    g.fillRoundedRectangle (minSliderPos, (float) (y + q), maxSliderPos - minSliderPos, (float) half, 4.0f);
    g.setColour (edge);
    g.drawLine (minSliderPos, (float) y, minSliderPos, (float) (y + h), 3.0f);
    g.drawLine (maxSliderPos, (float) y, maxSliderPos, (float) (y + h), 3.0f);
}

void StyleSheet::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int w, int h, float, float, float,
                                             const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // This is the thickness of the groove, which is centred across the slider and extended by half
    // of it at both ends. A thumb radius of 10 gives 8, so in a height of 20 the groove lies
    // between 6 and 14.
    const float r = (float) getSliderThumbRadius (slider) - 2.0f;
    const auto track = slider.findColour (juce::Slider::trackColourId, false);
    // Black over the track at about half opacity makes the near edge look sunken; for a disabled
    // slider 0x21, about 13 percent, makes the groove look shallower.
    const auto first = track.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) (slider.isEnabled() ? 0x80 : 0x21)));
    const auto second = track.overlaidWith (juce::Colour (0x14000000));

    juce::Path p;
    if (isHorizontalStyle (style))
    {
        const float iy = (float) y + 0.5f * (float) h - 0.5f * r;
        g.setGradientFill (juce::ColourGradient (first, 0.0f, iy, second, 0.0f, iy + r, false));
        p.addRoundedRectangle ((float) x - 0.5f * r, iy, (float) w + r, r, 5.0f);
    }
    else
    {
        const float ix = (float) x + 0.5f * (float) w - 0.5f * r;
        g.setGradientFill (juce::ColourGradient (first, ix, 0.0f, second, ix + r, 0.0f, false));
        p.addRoundedRectangle (ix, (float) y - 0.5f * r, r, (float) h + r, 5.0f);
    }
    g.fillPath (p);
    g.setColour (slider.findColour (foregroundColourId, false));
    g.strokePath (p, juce::PathStrokeType (0.5f));
}

void StyleSheet::drawLinearSliderThumb (juce::Graphics& g, int, int, int w, int h, float sliderPos, float, float,
                                        const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const double d = (double) slider.getX() * 1.1 / 15000.0;
    const auto c0 = rotated (slider.findColour (backgroundColourId, false), d);
    const auto c1 = rotated (slider.findColour (panelColourId, false), d);
    const auto c6 = rotated (slider.findColour (textColourId, false), d);
    const auto c20 = rotated (slider.findColour (widgetColourId, false), d);
    const int sw = slider.getWidth(), sh = slider.getHeight();

    if (style == juce::Slider::LinearHorizontal)
    {
        const int t = h / 4;
        // The upper limit is applied first and the lower one second, so in a slider too narrow for
        // both the lower one wins. With a height of 24, t is 6 and the thumb reaches from 6 left
        // of pos to 6 right of it.
        int pos = juce::jmin ((int) sliderPos, sw - t);
        if (pos < t)
            pos = t;

        const auto fpos = (float) pos, fh = (float) h;
        juce::ColourGradient body (c20, fpos, 0.0f, c1, fpos, fh, false);
        body.addColour (0.3, c0);
        body.addColour (0.6, c0);
        g.setGradientFill (body);
        g.fillRoundedRectangle ((float) (pos - t), 0.0f, (float) (h / 2), fh, 6.0f);

        const int k = h / 12;
        g.setGradientFill (juce::ColourGradient (c0, 0.0f, 0.0f, c20, 0.0f, fh, false));
        // Five grip lines, spaced by a twelfth of the height: for 24 they lie at pos and at 2 and
        // 4 pixels to either side, inside the thumb's half width of 6.
        for (int gx : { pos + k, pos + 2 * k, pos, pos - k, pos - 2 * k })
            g.drawLine ((float) gx, 4.0f, (float) gx, fh - 4.0f, 0.7f);

        g.setGradientFill (juce::ColourGradient (c6, (float) (pos + t), 0.0f, c0, (float) (pos + t), fh, true));
        g.drawRoundedRectangle ((float) (pos - t), 1.0f, (float) (h / 2), fh - 2.0f, 6.0f, 0.5f);
        return;
    }

    const int m = juce::jmin (w, 35);
    const int t = m / 4;
    // The vertical thumb works from the slider's value and full height rather than from the
    // position passed in.
    const auto p = slider.valueToProportionOfLength (slider.getValue());
    // Leaves when the slider is too short for the thumb's two halves. It also guarantees that the
    // lower limit given to jlimit is below the upper one, as that function requires.
    if (t >= sh - t)
        return;

    // The proportion is reversed because y grows downwards. With a height of 100 and t = 8, the
    // largest value gives 0, which is raised to 8 so that the upper half of the thumb stays
    // visible.
    const int pos = (int) juce::jlimit ((double) t, (double) (sh - t), (1.0 - p) * (double) sh);
    const int left = w / 2 - m / 2;

    g.setGradientFill (juce::ColourGradient (c6, 0.0f, (float) (pos - t), c0, 0.0f, (float) pos, false));
    g.fillRoundedRectangle ((float) left, (float) (pos - t), (float) m, (float) t, 4.0f);
    g.setGradientFill (juce::ColourGradient (c0, 0.0f, (float) pos, c1, 0.0f, (float) (pos + t), false));
    g.fillRoundedRectangle ((float) left, (float) pos, (float) m, (float) t, 4.0f);
    g.setColour (c0);
    g.drawRoundedRectangle ((float) (left + 3), (float) (pos - m / 8), (float) (m - 6), (float) t, 4.0f, 1.0f);
}

void StyleSheet::drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&)
{
    // Stock rotary sliders are not drawn: the system's own controls paint themselves.
}

//==============================================================================
// Combo boxes, menus, text editors and alert windows

void StyleSheet::drawComboBox (juce::Graphics& g, int w, int h, bool, int, int, int, int, juce::ComboBox& box)
{
    g.fillAll (box.findColour (displayColourId, false).withAlpha ((juce::uint8) 0xa8));

    // The arrows sit in a square at the right end, as high as the box unless that is narrower. At
    // 100 by 20 it starts at x = 80; the upper arrow has its tip at (90, 5) and its base at y = 9,
    // and the lower one mirrors it.
    const float m = (float) juce::jmin (w, h);
    const float dx = (float) w - m;
    juce::Path arrows;
    arrows.addTriangle (dx + 0.5f * m, 0.25f * m, dx + 0.7f * m, 0.45f * m, dx + 0.3f * m, 0.45f * m);
    arrows.addTriangle (dx + 0.5f * m, 0.75f * m, dx + 0.7f * m, 0.55f * m, dx + 0.3f * m, 0.55f * m);
    g.setColour (box.findColour (textColourId, false).withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.3f));
    g.fillPath (arrows);

    // Border and shine come last so that they lie over the background and the arrows.
    paintBorder (g, &box);
    paintShine (g, &box);
}

void StyleSheet::drawPopupMenuBackground (juce::Graphics& g, int w, int h)
{
    // The hue shift grows with the menu's size: 300 by 200 gives 500 * 1.1 / 15000, about 0.037 of
    // a turn.
    const float d = (float) ((double) (w + h) * 1.1 / 15000.0);
    const auto outer = findColour (backgroundColourId).darker (0.4f).withRotatedHue (d);
    const auto fw = (float) w, fh = (float) h;

    g.setGradientFill (juce::ColourGradient (findColour (panelColourId), 0.0f, 0.0f, outer, fw, fh, true));
    g.fillRoundedRectangle (0.0f, 0.0f, fw, fh, 4.0f);

    const auto fg = findColour (foregroundColourId);
    g.setGradientFill (juce::ColourGradient (fg, 0.0f, 0.0f, fg.withRotatedHue (d), fw, fh, true));
    // The half pixel inset centres the one pixel line on the outermost pixels; on the edge itself
    // half of it would be clipped away.
    g.drawRoundedRectangle (0.5f, 0.5f, fw - 1.0f, fh - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             const juce::String& sectionName)
{
    const float d = (float) (area.getX() / 2 + area.getY() / 2) / 15000.0f;
    g.setColour (findColour (panelColourId).withRotatedHue (d));
    g.fillRect (area);

    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId).withRotatedHue (d));
    // The text sits at the bottom of the upper 80 percent of the row, so a row 20 high leaves 4
    // pixels free below it.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

void StyleSheet::fillTextEditorBackground (juce::Graphics& g, int w, int h, juce::TextEditor& editor)
{
    g.setColour (editor.isEnabled() ? editor.findColour (juce::TextEditor::backgroundColourId, false)
                                    : editor.findColour (panelColourId, false));
    g.fillRect (0, 0, w, h);
}

void StyleSheet::drawTextEditorOutline (juce::Graphics& g, int w, int h, juce::TextEditor& editor)
{
    auto colour = editor.findColour (juce::TextEditor::outlineColourId, false);
    // Disabled takes priority over focus, and a read-only editor keeps the plain outline even when
    // focused. True also counts focus held by a child component.
    if (! editor.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 0x80);
    else if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        colour = editor.findColour (juce::TextEditor::focusedOutlineColourId, false);

    g.setColour (colour);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 1.0f);
}

void StyleSheet::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                               juce::TextLayout& layout)
{
    juce::LookAndFeel_V4::drawAlertBox (g, window, textArea, layout);
}

void StyleSheet::playAlertSound()
{
    // The system's message boxes make no sound.
}

//==============================================================================
// Tables, tree views, tabs and window frames

juce::String StyleSheet::tableColumnTitle (const juce::String& columnName)
{
    if (columnName.isEmpty())
        return {};
    // Only the first letter changes, so "size" becomes "Size" and "fileSize" becomes "FileSize".
    // The comparison below ignores case, so any spelling of user_name in capitals or small letters
    // ends up as "User".
    auto title = columnName.substring (0, 1).toUpperCase() + columnName.substring (1);
    if (title.equalsIgnoreCase ("User_Name"))
        return "User";
    return title;
}

void StyleSheet::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto w = (float) header.getWidth(), h = (float) header.getHeight();
    g.setGradientFill (juce::ColourGradient (findColour (panelColourId), 0.0f, 0.0f,
                                             findColour (widgetColourId), 0.0f, h, false));
    g.fillAll();
    g.setColour (findColour (panelColourId));
    g.drawLine (0.0f, h, w, h, 1.0f);
}

// Keeps the title, its font and its area together, so that drawTableHeaderColumn paints exactly
// what is worked out here.
PaintedText StyleSheet::tableHeaderColumnText (const juce::String& columnName, int w, int h)
{
    return { tableColumnTitle (columnName), juce::Font (13.0f, juce::Font::italic),
             juce::Rectangle<int> (4, 4, (int) ((float) w - 8.0f), (int) ((float) h - 8.0f)).toFloat() };
}

void StyleSheet::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& name,
                                        int, int w, int h, bool, bool, int flags)
{
    const auto title = tableHeaderColumnText (name, w, h);
    g.setFont (title.font);
    g.setColour (textColour.withMultipliedAlpha (0.5f));
    g.drawText (title.text, title.area.toNearestInt(), juce::Justification::centredLeft, false);

    const int forwards = juce::TableHeaderComponent::sortedForwards;
    const int backwards = juce::TableHeaderComponent::sortedBackwards;
    if ((flags & (forwards | backwards)) != 0)
    {
        const float fh = (float) h;
        const float x0 = (float) (w - h);
        // The value of s decides which way the arrow points. With a height of 20, forwards gives
        // 7, so the base is at y = 13 and the tip at 7, pointing up; backwards gives 13 and turns
        // it over.
        const float s = (flags & forwards) != 0 ? 0.35f * fh : 0.65f * fh;
        juce::Path arrow;
        arrow.addTriangle (x0, fh - s, x0 + fh / 4.0f, s, x0 + fh / 2.0f, fh - s);
        g.setColour (accentColour);
        g.fillPath (arrow);
    }

    // The divider leaves 3 pixels free above and below, so a height of 7 is the least that gives
    // it one pixel.
    if (h >= 7)
    {
        g.setColour (findColour (panelColourId));
        g.fillRect (w - 1, 3, 1, h - 6);
    }
}

void StyleSheet::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                           bool isOpen, bool isMouseOver)
{
    juce::Path p;
    // The triangle is built in a unit square, pointing down when open and right when closed, and
    // is scaled into place below with its proportions kept.
    p.addTriangle (0.0f, 0.0f, 1.0f, isOpen ? 0.0f : 0.5f, isOpen ? 0.5f : 0.0f, 1.0f);
    // The grey is given without an alpha byte and would be invisible as it stands; withAlpha
    // supplies the opacity, which is higher under the mouse.
    g.setColour (juce::Colour (0x808080).withAlpha ((juce::uint8) (isMouseOver ? 0xcc : 0x80)));
    const juce::Rectangle<float> target (area.getX() + 2.0f, area.getY() + area.getHeight() / 4.0f,
                                         juce::jmax (0.0f, area.getWidth() - 4.0f),
                                         juce::jmax (0.0f, area.getHeight() / 2.0f));
    g.fillPath (p, p.getTransformToScaleToFit (target, true, juce::Justification::centred));
}

int StyleSheet::getTabButtonBestWidth (juce::TabBarButton& button, int depth)
{
    const juce::Font font (0.6f * (float) depth);
    const int textWidth = (int) std::ceil (font.getStringWidthFloat (button.getButtonText().trim()));
    const int width = textWidth + 2 * getTabButtonOverlap (depth);
    // The limits apply before the extra 20 pixels: a depth of 30 allows 60 to 240, so the tab is
    // between 80 and 260 wide.
    return juce::jlimit (depth * 2, depth * 8, width) + 20;
}

void StyleSheet::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    // The grip follows the window's scale: in the small ones its strokes still reach two
    // pixels and cover a whole one, so that it never vanishes.
    g.setColour (findColour (textColourId));
    const float width = w < 12 || h < 12 ? 1.0f : 0.5f;
    // Each stroke runs from an edge towards the middle and stops 2 pixels short of it: a size of
    // 16 gives a length of 6, while a size of 6 would give 1 and is raised to 2.
    g.drawLine ((float) (w / 2), 0.0f, (float) (w / 2), (float) juce::jmax (2, h / 2 - 2), width);
    g.drawLine (0.0f, (float) (h / 2), (float) juce::jmax (2, w / 2 - 2), (float) (h / 2), width);
}

void StyleSheet::drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border)
{
    if (border.getTop() == 0 && border.getLeft() == 0 && border.getBottom() == 0 && border.getRight() == 0)
        return;

    const juce::Rectangle<int> centre (border.getLeft(), border.getTop(),
                                       w - border.getLeftAndRight(), h - border.getTopAndBottom());
    // The lower bound of -2 keeps the rectangle's size, which adds 2, from going negative when the
    // borders are larger than the window.
    const int iw = juce::jmax (-2, centre.getWidth()), ih = juce::jmax (-2, centre.getHeight());

    juce::Graphics::ScopedSaveState state (g);
    // Only the border may be painted, so the contents are cut out of the clip until the saved
    // state is restored. The line then lies on the ring of pixels just outside them: with borders
    // of 4 it starts at (3, 3).
    g.excludeClipRegion (centre);
    g.setColour (findColour (backgroundColourId));
    g.drawRect (juce::Rectangle<float> ((float) (border.getLeft() - 1), (float) (border.getTop() - 1),
                                        (float) (iw + 2), (float) (ih + 2)),
                1.0f);
}
