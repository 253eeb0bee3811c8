/*
 * Implements a button that switches a parameter between 0 and 1 and draws itself from the
 * parameter's value, colour and icons. A press opens a gesture and sets the value, and the release
 * closes it; in MIDI mode 2 the release also switches the button off. attachTo connects the button
 * to the parameter, either from the constructor or from getMidiParam, which makes a parameter on
 * demand. Until then param is null, which the input and drawing methods check for. Changes in the
 * parameter come back through the attachment and refreshUI as repaints.
 */
#include "ui/KV_buttons.h"

#include "ui/Style.h"

namespace
{
/** True when the path holds at least one drawn segment (moves alone do not count). */
bool hasDrawnSegment (const juce::Path& path)
{
    juce::Path::Iterator it (path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::quadraticTo
            || it.elementType == juce::Path::Iterator::cubicTo)
            return true;
    return false;
}
} // namespace

KV_Button::KV_Button (MidiParam* p)
{
    if (p != nullptr)
        attachTo (p);
}

KV_Button::~KV_Button()
{
    // The component keeps only a raw pointer to the effect, and param may be the button's own
    // ownParam, so both links are cut before the members are destroyed.
    setComponentEffect (nullptr);
    if (param != nullptr)
        param->removeChangeListener (this);
    attachment.reset();
}

// Expects a non-null parameter and a button that has none yet: it does not detach from an earlier
// one. Both callers meet this, as they run only while param is null.
void KV_Button::attachTo (MidiParam* p)
{
    param = p;
    setName (param->getName (10));
    if (auto* vo = param->getValueObject())
        setColour (juce::TextButton::buttonOnColourId, vo->colour.withMultipliedAlpha (0.5f));

    attachment = std::make_unique<juce::ParameterAttachment> (*param, [this] (float) { repaint(); });
    attachment->sendInitialUpdate();

    setRepaintsOnMouseActivity (true);
    param->addChangeListener (this);
    refreshUI();
}

// Does not return null: the first call on an unbound button creates a parameter that the button
// owns, and later calls return that same one.
MidiParam* KV_Button::getMidiParam()
{
    if (param == nullptr)
    {
        ownParam = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f));
        attachTo (ownParam.get());
    }
    return param;
}

bool KV_Button::isOn() const
{
    return param != nullptr && param->getValueObject() != nullptr && param->getValueObject()->getValue() > 0.0f;
}

void KV_Button::refreshUI()
{
    if (param == nullptr || param->getValueObject() == nullptr)
        return;
    auto* vo = param->getValueObject();

    // MIDI learn takes precedence over automation, so an armed button shows green or orange even
    // while it is being automated.
    if (param->learnArmed.load())
    {
        glow.set (3.0f, param->mappings.isEmpty() ? juce::Colours::green : juce::Colours::orange);
    }
    else if (param->isAutomating())
    {
        glow.set (3.0f, findColour (StyleSheet::foregroundColourId).interpolatedWith (juce::Colours::blue, 0.5f));
    }
    else
    {
        glow.set (0.0f, juce::Colours::blue);
    }
    if (getComponentEffect() != &glow)
        setComponentEffect (&glow);

    setColour (juce::TextButton::buttonColourId, vo->colour);
    if (paramOwner != nullptr)
        setName (param->getName (10));
    repaint();
}

void KV_Button::setConnectedEdges (int edges)
{
    if (edges != connectedEdges)
    {
        connectedEdges = edges;
        repaint();
    }
    // paint reads this property to choose square corners. It is set even when the edges are
    // unchanged and is not cleared here.
    getProperties().set ("square", true);
}

void KV_Button::mouseDown (const juce::MouseEvent&)
{
    if (! isEnabled() || param == nullptr)
        return;
    if (param->displayMenuIfAppropriate (this))
        return;

    auto* vo = param->getValueObject();
    // In mode 2 a press at 0 switches on and mouseUp switches off again. If the value is already
    // above 0, the press goes on to the toggle below and sets it to 0.
    if (param->midiMode == 2 && (vo == nullptr || vo->getValue() == 0.0f))
    {
        param->startGesture();
        param->updateValue (1.0f, false, 0.0);
        return;
    }

    // Any value other than 0 counts as on, so 0.3 toggles to 0. Without a value object the button
    // counts as off and goes to 1.
    const float normalised = vo != nullptr ? param->convertTo0to1 (vo->getValue()) : 0.0f;
    param->startGesture();
    param->updateValue (normalised == 0.0f ? 1.0f : 0.0f, false, 0.0);
    repaint();
}

void KV_Button::mouseUp (const juce::MouseEvent&)
{
    if (param == nullptr)
        return;
    if (param->displayMenuIfAppropriate (this))
        return;

    if (param->midiMode == 2)
    {
        if (isOn())
            param->updateValue (0.0f, true, 0.0);
        // Released at 0 (something else switched it off meanwhile): the gesture still ends, so
        // the host never keeps a change gesture open that no release will close.
        param->endGesture();
    }
    else
    {
        param->endGesture();
    }
    repaint();
}

void KV_Button::paint (juce::Graphics& g)
{
    if (param == nullptr || param->getValueObject() == nullptr)
        return;
    auto* vo = param->getValueObject();
    const int w = getWidth(), h = getHeight();
    const float v = vo->getValue();
    const bool on = v > 0.0f;

    refreshColors();

    // Icon: the on icon while on, when it draws anything.
    juce::DrawablePath icon;
    const bool useOnIcon = on && hasDrawnSegment (vo->activeIconPath);
    const auto& iconPath = useOnIcon ? vo->activeIconPath : vo->iconPath;
    const auto& iconFill = useOnIcon ? vo->activeIconFill : vo->iconFill;
    const auto& iconStroke = useOnIcon ? vo->activeIconStroke : vo->iconStroke;
    icon.setPath (iconPath);
    icon.setFill (iconFill);
    icon.setStrokeFill (iconStroke);
    icon.setStrokeType (juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    const bool hasIcon = iconPath.getLength() > 0.0f;

    if (w >= 10 && h >= 10)
    {
        const bool down = isMouseButtonDown();
        const auto base = findColour (down ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
        // Caps the base colour first so that the state bonuses have room to show. With all three
        // caps reached, an enabled button without hover gets brightness (0.5 + 0.2) * 0.75 = 0.525
        // and alpha 0.3 when off. When on it gets 1.1, limited to 1, with saturation 0.7 and alpha
        // 0.6.
        float b = juce::jmin (base.getBrightness(), 0.5f);
        float s = juce::jmin (base.getSaturation(), 0.3f);
        float a = juce::jmin (base.getFloatAlpha(), 0.6f);
        if (isMouseOverOrDragging())
            b += 0.2f;
        if (isEnabled())
            b += 0.2f;
        if (on || getProperties().contains ("alwaysOn"))
        {
            s += 0.4f;
            b += 0.4f;
        }
        else
        {
            b *= 0.75f;
            a *= 0.5f;
        }
        b = juce::jlimit (0.0f, 1.0f, b);
        s = juce::jlimit (0.0f, 0.7f, s);
        // The hue drifts slightly with the position in the parent: x + y = 300 turns it by 0.02 of
        // a circle.
        const auto c1 = juce::Colour (base.getHue(), s, b, a).withRotatedHue ((float) (getX() + getY()) / 15000.0f);
        const auto c2 = c1.withMultipliedBrightness (0.7f);

        const bool square = (bool) getProperties().getWithDefault ("square", false);
        const juce::Rectangle<float> face (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);
        const float corner = (float) (h / 3 - 2);

        g.setGradientFill (juce::ColourGradient (c1, 0.0f, 0.0f, c2, (float) w, (float) h, true));
        if (square)
            g.fillRect (face);
        else
            g.fillRoundedRectangle (face, corner);

        g.setGradientFill (juce::ColourGradient (c1, 0.0f, 0.0f, c1.withMultipliedBrightness (0.3f), (float) w, (float) h, true));
        if (square)
            g.drawRect (face, 1.0f);
        else
            g.drawRoundedRectangle (face, corner, 1.0f);
    }

    auto f = findColour (StyleSheet::textColourId);
    if (hasIcon)
        f = iconStroke.colour;
    // The parameter's colour wins over the icon stroke and the text colour unless it is fully
    // transparent.
    if (vo->colour.getAlpha() != 0)
        f = vo->colour;

    const auto tint = getLookAndFeel().findColour (StyleSheet::tintColourId);
    // Keeps the foreground readable against the theme: a dark tint raises its brightness to at
    // least 0.75, a light one lowers it to at most 0.25.
    if (tint.getBrightness() < 0.5f)
        f = f.withBrightness (juce::jmax (f.getBrightness(), 0.75f));
    else
        f = f.withBrightness (juce::jmin (f.getBrightness(), 0.25f));

    if (! hasIcon)
        f = f.withSaturation (juce::jmin (f.getSaturation(), 0.25f));

    if (on)
        f = f.withMultipliedSaturation (2.0f);
    else
    {
        f = f.withMultipliedSaturation (0.5f);
        // A two-way switch in its off position gets a shifted hue and a fixed brightness of 0.8,
        // which replaces the limit just applied.
        if (param->isTwoWaySwitch)
            f = f.withRotatedHue (0.1f).withBrightness (0.8f);
    }

    // The margin is a fifth of the shorter side: 50x30 gives 6, which leaves 38x18 for the icon.
    const int d = juce::jmin (w / 5, h / 5);
    if (hasIcon)
    {
        icon.setStrokeFill (juce::FillType (f.interpolatedWith (iconStroke.colour, 0.5f)));
        icon.setFill (juce::FillType (f.interpolatedWith (iconFill.colour, 0.5f).withAlpha ((juce::uint8) 0x4c)));
        icon.setStrokeType (juce::PathStrokeType (1.0f, juce::PathStrokeType::curved));
        icon.drawWithin (g, juce::Rectangle<float> ((float) d, (float) d, (float) (w - 2 * d), (float) (h - 2 * d)),
                         juce::RectanglePlacement::centred, 1.0f);
    }
    else if (w >= 10 && h >= 10)
    {
        // The name takes its brightness from the text colour, so only the hue, saturation and
        // alpha worked out above carry over.
        g.setColour (f.withBrightness (findColour (StyleSheet::textColourId).getBrightness()));
        g.setFont (juce::Font (10.0f));
        g.drawText (param->getName (10), juce::Rectangle<int> (d / 2, d / 2, w - d, h - d),
                    juce::Justification::centred, true);
    }
}
