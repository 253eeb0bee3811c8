/*
 * Handles the input and state side of the slider: it binds to a parameter, turns mouse and typed
 * input into normalised values, and lays out the child label. Values go out through the
 * parameter's updateValue and come back as repaints, triggered by the attachment, the change
 * listener or a timer that acts during automation. A drag runs from mouseDown, which opens the
 * gesture and stores dragStartValue, through updateValue to mouseUp, which closes it. The dragging
 * flag is set only on that route, so presses that open a menu, an editor or MIDI learn cannot move
 * the value.
 */
#include "ui/KV_Slider.h"

#include "ui/ParameterContextMenu.h"
#include "ui/Style.h"

// One hook shared by all sliders, returned by reference so that callers can assign it. While it is
// empty, mouseDown opens ParameterMenu instead.
std::function<void (KV_Slider&)>& KV_Slider::contextMenuHook()
{
    static std::function<void (KV_Slider&)> hook;
    return hook;
}

KV_Slider::KV_Slider (MidiParam* p)
{
    // The slider owns the placeholder, so param is set for its whole life and the other methods
    // can use it even when the caller passed null.
    if (p == nullptr)
    {
        placeholder = std::make_unique<MidiParam> ("none", juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f));
        p = placeholder.get();
    }
    param = p;

    setName (param->getName (10));
    setRepaintsOnMouseActivity (true);
    setComponentEffect (&glow);
    setOpaque (false);
    setWantsKeyboardFocus (false);
    setFocusContainerType (juce::Component::FocusContainerType::none);
    style = 7;

    attachment = std::make_unique<juce::ParameterAttachment> (*param, [this] (float) { repaint(); });
    attachment->sendInitialUpdate();

    dragStartValue = 0.0f;
    param->addChangeListener (this);
    startTimer (33);
    refreshUI();
}

KV_Slider::~KV_Slider()
{
    // The component holds only a raw pointer to glow, a member that dies before the base class, so
    // the effect is removed first. The listener also has to go while param still exists, because
    // param may be the placeholder.
    stopTimer();
    setComponentEffect (nullptr);
    param->removeChangeListener (this);
    label.reset();
    attachment.reset();
}

// Only style 7 looks at the proportions. At 90x60 the width reaches 1.5 times the height and gives
// a horizontal bar, 60x100 gives a vertical bar and 60x60 a knob; the knob flag rules out both
// bars.
KV_Slider::Shape KV_Slider::shapeFor (int w, int h, int styleToUse, bool knob)
{
    if (styleToUse != 7)
        return Shape::meterFader;
    if (! knob && (float) w >= 1.5f * (float) h)
        return Shape::horizontalBar;
    if (! knob && (float) h > 1.5f * (float) w)
        return Shape::verticalBar;
    return Shape::knob;
}

void KV_Slider::refreshUI()
{
    if (param == nullptr || param->getValueObject() == nullptr)
        return;

    if (param->learnArmed.load())
        glow.set (3.0f, param->mappings.isEmpty() ? juce::Colours::green : juce::Colours::orange);
    else
        glow.set (0.0f, juce::Colours::blue);
    setComponentEffect (&glow);

    if (paramOwner != nullptr)
    {
        setName (param->getName (10));
        showLabels();
    }

    // mouseDown may have enabled the slider of a disabled parameter for the length of a press, so
    // the enabled state is left alone until the button is up.
    if (! isMouseButtonDown())
        setEnabled (param->isEnabled());
    repaint();
}

void KV_Slider::showLabels()
{
    const auto text = param != nullptr ? getName() : juce::String ("Test");
    if (label == nullptr)
    {
        label = std::make_unique<NameAndValueLabel> (this, "SliderName-nameLabel", text);
        label->addListener (this);
        addAndMakeVisible (*label);
    }

    label->setJustificationType (juce::Justification::centred);
    label->setVisible (true);
    label->setWantsKeyboardFocus (false);
    label->setName (text);
    if (! label->isTimerRunning())
        label->setText (text, juce::dontSendNotification);
    // Only colours set explicitly on the slider are copied; the label keeps its own for the rest.
    for (auto id : { juce::Label::textColourId, juce::Label::backgroundColourId, juce::Label::outlineColourId })
        if (isColourSpecified (id))
            label->setColour (id, findColour (id));
    label->setVisible (true);
    resized();
}

void KV_Slider::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);
    if (shouldBeVisible)
        showLabels();
    else if (label != nullptr)
        label->setVisible (false);
}

void KV_Slider::lookAndFeelChanged()
{
    if (label != nullptr)
        for (auto id : { juce::Label::textColourId, juce::Label::backgroundColourId, juce::Label::outlineColourId })
            if (isColourSpecified (id))
                label->setColour (id, findColour (id));
    repaint();
}

void KV_Slider::resized()
{
    if (style == 7)
    {
        // setSize calls resized again, this time with a height of 14, so the nested call does the
        // layout and the recursion stops there.
        if (getHeight() <= 13)
        {
            setSize (getWidth(), 14);
            return; // setSize lays out again
        }

        const int w = getWidth(), h = getHeight();
        if (label == nullptr)
            return;
        const bool bar = ! knobOnly && ((float) w >= 1.5f * (float) h || (float) h >= 1.5f * (float) w);
        if (bar)
        {
            label->setBounds (0, 0, w, h);
        }
        else
        {
            // Places the label just above the knob. For 60x75, m is min(30, 30) = 30 and the top
            // is 37.5 + 7.5 - 28 - 12 = 5.
            const int m = juce::jmin ((h - 15) / 2, w / 2);
            label->setBounds (0, (int) ((double) h * 0.5 + 7.5 - (double) (m - 2) - 12.0), w, 12);
        }
    }
    else if (label != nullptr)
    {
        label->setBounds (0, 0, getWidth(), 12);
    }
}

void KV_Slider::setFromUnits (double x, bool notify)
{
    float n = param->convertTo0to1 ((float) x);
    // updateValue takes the host's view, which is mirrored on an inverted parameter: mirror it
    // back so the parameter stores the value asked for.
    if (param->isOrientationInverted())
        n = 1.0f - n;
    param->updateValue (n, notify, 0.0);
}

void KV_Slider::setValue (juce::var value, juce::NotificationType)
{
    if (param->getValueObject() == nullptr)
        return;
    setFromUnits ((double) value, false);
}

void KV_Slider::toggleInverted()
{
    param->inverted = ! param->inverted;
    repaint();
}

void KV_Slider::updateValue (const juce::MouseEvent& e)
{
    const int w = getWidth(), h = getHeight();
    float x;
    if (style == 1)
        x = (float) (h - e.y) / (float) h;
    else if (! knobOnly && (float) w >= 1.5f * (float) h)
        x = (float) e.x / (float) w;
    else if (! knobOnly && (float) h >= 1.5f * (float) w)
        x = (float) (h - e.y) / (float) h;
    else
    {
        // Movement right and up both add, and 300 pixels cover the whole range: from 0.5, 30 right
        // and 30 up give 0.5 + 60/300 = 0.7.
        const auto delta = e.getPosition() - e.getMouseDownPosition();
        x = dragStartValue + (float) (delta.x - delta.y) / 300.0f;
    }
    x = juce::jlimit (0.0f, 1.0f, x);

    // Reading the live modifier state lets a key pressed or released in mid-drag count at once. A
    // fine drag keeps a tenth of the distance from the start value, so 0.7 from 0.5 becomes 0.52.
    const auto mods = e.mods.withFlags (juce::ModifierKeys::getCurrentModifiersRealtime().getRawFlags());
    if (mods.isAnyModifierKeyDown())
        x = (x - dragStartValue) / 10.0f + dragStartValue;

    param->updateValue (x, true, 0.0);
    repaint();
}

void KV_Slider::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    // Lets a disabled slider be used for one press; mouseUp disables it again. It still reads as
    // disabled when a parent component is, and then the press is dropped.
    if (! isEnabled())
    {
        setEnabled (true);
        if (! isEnabled())
            return;
    }
    auto* vo = param->getValueObject();
    if (vo == nullptr)
        return;

    if (e.mods.isCommandDown() && label != nullptr && label->isVisible())
    {
        label->setText (juce::String ((double) vo->getValue()), juce::dontSendNotification);
        label->showEditor();
        return;
    }

    if (e.mods.isPopupMenu())
    {
        if (auto& hook = contextMenuHook())
            hook (*this);
        else
            ParameterMenu::show (*this);
        return;
    }

    if (param->learnArmed.load())
    {
        param->mapNextMidi();
        return;
    }

    // The gesture opens before the first change, and dragStartValue must be stored before
    // updateValue reads it. A knob therefore starts from its present value, while a bar jumps to
    // the pointer.
    param->startGesture();
    dragStartValue = param->getValue();
    dragging = true;
    updateValue (e);
}

void KV_Slider::mouseDrag (const juce::MouseEvent& e)
{
    // Only a press that started a drag moves the value (not one that opened the typed entry or
    // a menu, or re-armed MIDI learn).
    if (dragging && param->getValueObject() != nullptr && isEnabled())
        updateValue (e);
}

void KV_Slider::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    if (! param->isEnabled())
        setEnabled (false);
    param->endGesture();
}

void KV_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isEnabled() || param->getValueObject() == nullptr)
        return;

    // The stored default (a host's default may have been given in normalised form).
    float d = juce::jlimit (0.0f, 1.0f, param->getValueObject()->getDefaultValue());
    // Applies the range's skew to a proportion that does not include it yet: 0.25 with a skew of
    // 0.5 becomes 0.5. Zero needs no conversion.
    const float skew = param->getValueRange().skew;
    if (skew != 1.0f && d != 0.0f)
    {
        d = std::pow (d, skew);
        d = std::isnan (d) ? 0.0f : juce::jlimit (0.0f, 1.0f, d);
    }
    param->startGesture();
    param->updateValue (d, true, 0.0);
    param->endGesture();
    repaint();
}

void KV_Slider::focusLost (FocusChangeType)
{
    param->endGesture();
}

void KV_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    auto* vo = param->getValueObject();
    if (vo == nullptr)
        return;

    const auto text = editor.getText();
    if (text.isEmpty() || ! text.containsOnly ("0123456789.-"))
        return;

    // A ":1" display takes a ratio, so typing 4 stores 1 - 1/4 = 0.75. An entry equal to the
    // current value is not sent.
    double x = text.getDoubleValue();
    if (param->displayFormat == ":1")
        x = 1.0 - 1.0 / x;
    if ((float) x != vo->getValue())
        setFromUnits (x, true);
}

void KV_Slider::timerCallback()
{
    if (param->isAutomating())
        repaint();
}
