/*
 * Builds the editor strip of one XY control point and the floating colour picker it opens. The
 * data lives in the processor: a strip finds its control point and its parameter by index at each
 * use. Change messages from the chain, the processor, the control parameter and the picker end in
 * refreshUI, which copies the model into the widgets. Edits run the other way, through
 * setLinkages, rangeChanged and the click handlers. The picker is reached through one global
 * pointer and is aimed anew at the clicked strip's parameter, so aimAt has to run before its
 * colours mean anything for that strip.
 */
#include "shell/XYPad_UI.h"

#include "shell/EffectHost.h"
#include "ui/Painters.h"
#include "ui/Style.h"

// Set by the picker's constructor and cleared by its destructor. Null means that the next colour
// click builds a new picker.
ColorChanger* myColorChanger = nullptr;

namespace
{
juce::Path arrow (float x1, float y1, float x2, float y2, float thickness, float headWidth, float headLength)
{
    juce::Path p;
    p.addArrow ({ x1, y1, x2, y2 }, thickness, headWidth, headLength);
    return p;
}

std::unique_ptr<juce::Drawable> makeImage (const juce::Path& path, juce::Colour outline, juce::Colour fill)
{
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath (path);
    d->setStrokeFill (outline);
    d->setStrokeThickness (2.0f);
    d->setFill (fill);
    return d;
}

/** The slot parameters a control point can be linked to: those of the slot's node. */
ObjectWithParamArray* slotParameters (PluginReferencer* slot)
{
    if (slot == nullptr)
        return nullptr;
    if (slot->effect != nullptr)
        return slot->effect.get();
    // A slot without an effect stands in with its own parameter array, so only a null slot gives
    // null.
    return slot;
}

juce::String slotName (PluginReferencer* slot)
{
    if (slot != nullptr && slot->effect != nullptr)
        if (auto* p = slot->effect->getPlugin())
            return p->getName();
    return "Effect";
}

// Brings row i in line with name, and is meant to be called with i rising from 0, since it appends
// only when i equals the row count. Ids are i + 1 because a ComboBox keeps id 0 for "nothing
// selected": with two rows, i = 2 adds a row with id 3. An existing row is renamed in place, and
// only when its text differs.
void syncItem (juce::ComboBox& box, int i, const juce::String& name)
{
    if (box.getNumItems() == i)
        box.addItem (name, i + 1);
    if (i < box.getNumItems() && box.getItemText (i) != name)
        box.changeItemText (box.getItemId (i), name);
}

/** Adds slots until the chain has more than position slots; positions past what a scene can
    hold are not grown into. */
bool ensureSlot (EffectsHost& host, int position)
{
    if (position < 0 || position >= EffectsHost::maxSlots)
        return host.getSlot (position) != nullptr;
    while (host.getNumSlots() <= position)
    {
        // The count is compared because addEffect may add nothing, and the loop would then never
        // end. For position 3 in a chain of two slots, two successful additions give four slots
        // and the loop stops.
        const int before = host.getNumSlots();
        host.addEffect();
        if (host.getNumSlots() == before)
            return false;
    }
    return true;
}

// Formats one end of a range: thousands with one decimal and a "k" above 1000, one decimal below
// 1, otherwise the whole part only. So -2500 gives "-2.5 k", 440.7 gives "440", and exactly 1000
// stays "1000". The low flag decides where a space follows, so that the units can be joined
// directly to the high end.
juce::String rangePart (float v, bool low)
{
    juce::String s = v < 0.0f ? "-" : "";
    const float a = std::abs (v);
    if (a > 1000.0f)
        return s + juce::String (a / 1000.0f, 1) + (low ? " k " : " k");
    if (a < 1.0f)
        return s + juce::String (a, 1) + (low ? "" : " ");
    return s + juce::String ((int) a) + (low ? "" : " ");
}
} // namespace

//==============================================================================
bool& ColorChanger::usesDesktop()
{
    // One flag for the whole process, handed out by reference so that callers can change it. A
    // picker copies it into onDesktop when it is built, so a later change affects only pickers
    // built afterwards.
    static bool on = true;
    return on;
}

ColorChanger::ColorChanger (bool desktop) : onDesktop (desktop)
{
    addAndMakeVisible (selector);
    setVisible (true);
    setOpaque (true);
    setBounds (10, 10, 200, 200);
    if (onDesktop)
        addToDesktop (juce::ComponentPeer::windowIsTemporary, nullptr);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    if (onDesktop)
    {
        // Focus can be taken only by a component that is showing, so this comes after
        // addToDesktop.
        grabKeyboardFocus();
        setAlwaysOnTop (true);
        toFront (true);
    }
    selector.addChangeListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    myColorChanger = this;
}

ColorChanger::~ColorChanger()
{
    // The desktop keeps a plain pointer to its focus listeners, so this one has to leave the list
    // before the object is gone.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    selector.removeChangeListener (this);
    // Rows destroyed after the shutdown-time deletion must not reach a deleted picker.
    if (myColorChanger == this)
        myColorChanger = nullptr;
}

void ColorChanger::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void ColorChanger::resized()
{
    selector.setBounds (getLocalBounds().reduced (4));
}

// Chooses the parameter that later colour changes are written to; null detaches the picker. The
// selector is touched only if its colour differs, so aiming at a parameter of the same colour
// sends no change. Otherwise the notification comes back through changeListenerCallback, which
// stores the colour and informs the listening strips.
void ColorChanger::aimAt (MidiParam* param)
{
    editedParam = param;
    if (param != nullptr && param->getValueObject() != nullptr && param->getValueObject()->colour != selector.getCurrentColour())
        selector.setCurrentColour (param->getValueObject()->colour, juce::sendNotification);
}

// Repeats the window setup because the focus and mouse handlers merely hide the picker. It also
// resets the position to (10, 10), so a caller that wants it elsewhere must move it after this
// call.
void ColorChanger::showPicker()
{
    setVisible (true);
    setOpaque (true);
    setBounds (10, 10, 200, 200);
    if (onDesktop)
        addToDesktop (juce::ComponentPeer::windowIsTemporary, nullptr);
}

// Stores the colour first and then passes the change on, so that strips refreshing in response
// read the new value. The message reaches each strip that listens to the picker, not just the one
// whose parameter is being edited.
void ColorChanger::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (editedParam == nullptr || editedParam->getValueObject() == nullptr)
        return;
    editedParam->getValueObject()->colour = selector.getCurrentColour();
    sendChangeMessage();
}

// The picker counts as in use while the pointer is over it or a child, or while it or a child
// holds the keyboard focus. The three handlers below hide it only when neither is so.
bool ColorChanger::isInUse() const
{
    if (isMouseOver (true))
        return true;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == this || isParentOf (focused));
}

void ColorChanger::focusLost (FocusChangeType)
{
    if (! isInUse())
        setVisible (false);
}

// focusLost covers only focus leaving the picker itself; this also catches focus moving from a
// child of the picker to some other component.
void ColorChanger::globalFocusChanged (juce::Component*)
{
    if (! isInUse())
        setVisible (false);
}

void ColorChanger::mouseExit (const juce::MouseEvent&)
{
    if (isInUse())
        return;
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        auto* under = source.getComponentUnderMouse();
        // Leaving the picker for one of its own direct children does not count as leaving. With no
        // component of this program under the pointer the picker also stays open, and the focus
        // handlers decide.
        if (under != nullptr && under != this && under->getParentComponent() != this)
            setVisible (false);
    }
}

//==============================================================================
XY_ControlPoint::XY_ControlPoint (BrimvaleProcessor* p, int i)
    : processor (p),
      valueSlider (p->parameter (BrimvaleProcessor::firstControlIndex + i)),
      index (i)
{
    addAndMakeVisible (valueSlider);
    addAndMakeVisible (plugBox);
    addAndMakeVisible (paramBox);
    plugBox.addListener (this);
    paramBox.addListener (this);
    addAndMakeVisible (colorButton);
    colorButton.setToggleState (true, juce::dontSendNotification);

    // The swatch: a square in the middle of a 30 x 30 image, recoloured by refreshUI.
    {
        juce::Path square;
        // The two sub-path starts draw no line of their own; they stretch the path's bounds to the
        // full 0 to 30 square.
        square.startNewSubPath (0.0f, 0.0f);
        square.startNewSubPath (30.0f, 30.0f);
        square.addRectangle (5.0f, 5.0f, 20.0f, 20.0f);
        // makeImage always builds a DrawablePath, so the downcast holds. The typed pointer is kept
        // because refreshUI needs it to change fill and stroke.
        swatch.reset (static_cast<juce::DrawablePath*> (makeImage (square, swatchColour, swatchColour).release()));
        colorButton.setImages (swatch.get());
        colorButton.onClick = [this] { colorClicked(); };
    }

    {
        juce::Path axis;
        axis.startNewSubPath (0, 0);
        axis.lineTo (0, 20);
        axis.lineTo (20, 20);
        juce::Path linear = axis;
        linear.startNewSubPath (4, 0);
        linear.lineTo (4, 16);
        linear.addPath (arrow (8, 8, 20, 8, 1, 4, 3));
        juce::Path radial = axis;
        radial.startNewSubPath (4, 4);
        radial.lineTo (4, 16);
        radial.lineTo (16, 16);
        radial.addPath (arrow (5, 15, 15, 5, 1, 2, 2));
        auto off = makeImage (linear, juce::Colours::lightblue, juce::Colours::transparentBlack);
        auto on = makeImage (radial, juce::Colours::lightcyan, juce::Colours::transparentBlack);
        addAndMakeVisible (modeButton);
        // The first image is shown when the toggle is off (linear) and the fifth when it is on
        // (radial). The button takes copies, so both local drawables may be destroyed at the end
        // of the block.
        modeButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
        modeButton.onClick = [this] { modeClicked(); };
    }
    {
        juce::Path a = arrow (0, 0, 0, 10, 2, 4, 3);
        a.addPath (arrow (10, 10, 10, 0, 2, 4, 3));
        juce::Path mirrored = a;
        // The flip maps y to 10 - y, so the left arrow, drawn from (0, 0) down to (0, 10), points
        // up in the "off" image and the right one points down.
        mirrored.applyTransform (juce::AffineTransform::verticalFlip (10.0f));
        auto off = makeImage (mirrored, juce::Colours::white, juce::Colours::darkgrey);
        auto on = makeImage (a, juce::Colours::darkgrey, juce::Colours::white);
        addAndMakeVisible (invertButton);
        invertButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
        invertButton.onClick = [this] { invertClicked(); };
    }
    {
        juce::Path pen;
        pen.startNewSubPath (0, 0);
        pen.addPath (arrow (20, 0, 0, 20, 6, 6, 6));
        pen.addLineSegment ({ 15, 3, 17, 6 }, 2);
        auto off = makeImage (pen, juce::Colours::white, juce::Colours::transparentBlack);
        auto on = makeImage (pen, juce::Colours::yellow, juce::Colours::transparentBlack);
        addAndMakeVisible (editButton);
        editButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
        editButton.onClick = [this] { editClicked(); };
    }
    for (auto* b : { &modeButton, &invertButton, &editButton })
        b->setColour (StyleSheet::widgetColourId, juce::Colours::white);

    addAndMakeVisible (rangeSlider);
    rangeSlider.setSliderStyle (juce::Slider::TwoValueHorizontal);
    rangeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 10, 10);
    if (auto* c = controlParam(); c != nullptr && c->getValueObject() != nullptr)
    {
        const auto& block = c->getValueObject()->getActiveProps();
        rangeSlider.setRange (block.fullRange.start, block.fullRange.end, 0.0);
        rangeSlider.setMinValue (block.currentRange.start, juce::dontSendNotification);
        rangeSlider.setMaxValue (block.currentRange.end, juce::sendNotification);
    }
    // Notifications from refreshUI's own slider updates also arrive here; rangeChanged drops them
    // unless a drag is under way over this strip.
    rangeSlider.onValueChange = [this] { rangeChanged(); };

    processor->chain().addChangeListener (this);
    if (auto* c = controlParam())
        c->addChangeListener (this);
    refreshUI();
    processor->addChangeListener (this);
}

XY_ControlPoint::~XY_ControlPoint()
{
    // The strip is registered with objects that can outlive it, so each must forget it here. The
    // control parameter is looked up through the processor again, which means the processor has to
    // be alive still.
    processor->chain().removeChangeListener (this);
    processor->removeChangeListener (this);
    if (auto* c = controlParam())
        c->removeChangeListener (this);
    if (myColorChanger != nullptr)
        myColorChanger->removeChangeListener (this);
    colorButton.setImages (nullptr);
}

// Looked up on each call instead of being cached, so the strip follows whatever object the
// processor holds now. The result can be null, and callers test for it.
BrimvaleProcessor::ControlPoint* XY_ControlPoint::point() const
{
    return processor->controlPoints[index];
}

MidiParam* XY_ControlPoint::controlParam() const
{
    return processor->parameter (BrimvaleProcessor::firstControlIndex + index);
}

void XY_ControlPoint::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
    repaint();
}

// refreshUI selects rows without notification, so its updates do not come back here and start
// another round of linking.
void XY_ControlPoint::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &plugBox || box == &paramBox)
        setLinkages();
}

void XY_ControlPoint::refreshUI()
{
    if (processor->isLoading())
        return;
    // A try-lock keeps the message thread from waiting on a load or save. If the lock is taken,
    // the strip keeps its old contents until the next refresh.
    const juce::ScopedTryLock lock (processor->getLoadSaveLock());
    if (! lock.isLocked())
        return;

    auto* cp = point();
    auto* c = controlParam();
    if (cp == nullptr || c == nullptr)
        return;
    auto& host = processor->chain();

    for (int i = 0; i < host.getNumSlots(); ++i)
        syncItem (plugBox, i, slotName (host.getSlot (i)));

    const int s = plugBox.getSelectedItemIndex();
    if (s >= 0 && ensureSlot (host, s))
        if (auto* list = slotParameters (host.getSlot (s)))
            for (int j = 0; j < list->getNumParams(); ++j)
            {
                auto* p = list->getControlParameter (j);
                auto name = p != nullptr ? p->getName (100) : juce::String();
                // A parameter without a name still gets a row. setLinkages uses the row number as
                // the parameter number, so leaving one out would shift the links of those after
                // it.
                syncItem (paramBox, j, name.isEmpty() ? juce::String ("none") : name);
            }

    // A position outside the list clears the box through id 0 instead of leaving the previous
    // choice on show.
    auto select = [] (juce::ComboBox& box, int position) {
        if (juce::isPositiveAndBelow (position, box.getNumItems()))
            box.setSelectedItemIndex (position, juce::dontSendNotification);
        else
            box.setSelectedId (0, juce::dontSendNotification);
    };
    select (plugBox, cp->plugIndex);
    select (paramBox, cp->paramIndex);

    modeButton.setToggleState (cp->radial, juce::dontSendNotification);
    invertButton.setToggleState (cp->invert, juce::dontSendNotification);

    // A linked slot that does not exist yet is added to the chain here, so a refresh can change
    // the chain. The parameter index is clamped for the label only: a stored 12 with 8 parameters
    // shows the name of number 7. The count is tested first because with no parameters the upper
    // limit would be -1.
    if (ensureSlot (host, cp->plugIndex))
        if (auto* list = slotParameters (host.getSlot (cp->plugIndex)); list != nullptr && list->getNumParams() > 0)
            if (auto* p = list->getControlParameter (juce::jlimit (0, list->getNumParams() - 1, cp->paramIndex)))
                valueSlider.setName (p->getName (100));
    valueSlider.showLabels();

    if (auto* vo = c->getValueObject())
    {
        const auto colour = vo->colour;
        for (juce::Component* target : { static_cast<juce::Component*> (this), static_cast<juce::Component*> (&valueSlider) })
        {
            // Lightness 1.0 gives white whatever the hue, so text stays readable on the darker
            // widget and panel shades of the same colour.
            target->setColour (StyleSheet::textColourId, colour.withLightness (1.0f));
            target->setColour (StyleSheet::widgetColourId, colour.withBrightness (0.6f));
            target->setColour (StyleSheet::panelColourId, colour.withLightness (0.2f));
        }
        if (swatch != nullptr && colour != swatchColour)
        {
            swatch->setFill (colour);
            swatch->setStrokeFill (colour);
            // The button draws its own copy of the image, so recolouring the swatch shows only
            // after it is handed over again.
            colorButton.setImages (swatch.get());
        }
        swatchColour = colour;

        const auto& block = vo->getActiveProps();
        rangeSlider.setRange (block.fullRange.start, block.fullRange.end, 0.0);
        const auto& full = c->getValueRange();
        // Handles are placed by the parameter's own 0 to 1 mapping, not by raw value: a range
        // start that the parameter maps to 0.5 sits at the middle of the slider. rangeChanged and
        // paint apply the inverse, so all three have to change together.
        const auto lo = rangeSlider.proportionOfLengthToValue (full.convertTo0to1 (block.currentRange.start));
        const auto hi = rangeSlider.proportionOfLengthToValue (full.convertTo0to1 (block.currentRange.end));
        rangeSlider.setMinAndMaxValues (lo, hi, juce::sendNotificationAsync);
    }
}

void XY_ControlPoint::setLinkages()
{
    const int p = BrimvaleProcessor::firstControlIndex + index;
    const int slot = plugBox.getSelectedItemIndex(), param = paramBox.getSelectedItemIndex();
    // An index of -1 means nothing is selected, and half a choice makes no link.
    if (slot < 0 || param < 0)
        return;
    // p counts from firstControlIndex while the array counts from 0. The slot is stored before
    // linkControlToParam, which is passed only the parameter position.
    if (auto* cp = processor->controlPoints[p - BrimvaleProcessor::firstControlIndex])
        cp->plugIndex = slot;
    processor->linkControlToParam ((BrimvaleProcessor::Parameter) p, param);
    refreshUI();
}

// Keeps both ends within 0 to 1 and the range from being empty. (0, 0) becomes 0 to 0.1, (1, 1)
// becomes 0.99 to 1, and the crossed pair (0.5, 0.3) becomes 0.5 to 0.51.
juce::Range<float> XY_ControlPoint::limitedRange (float pmin, float pmax)
{
    const float lo = juce::jlimit (0.0f, 0.99f, pmin);
    float hi = juce::jlimit (0.1f, 1.0f, pmax);
    if (hi <= lo)
        hi = lo + 0.01f;
    return { lo, hi };
}

// Writes the slider's range to the parameter. Unless forced, it acts only while a pointer is
// dragging over this strip; without that test, the handle moves made by refreshUI would be written
// back as if the user had made them.
void XY_ControlPoint::rangeChanged (bool force)
{
    if (! force)
    {
        bool down = false;
        for (auto& source : juce::Desktop::getInstance().getMouseSources())
            if (source.isDragging())
                if (auto* under = source.getComponentUnderMouse(); under != nullptr && (under == this || isParentOf (under)))
                    down = true;
        if (! down)
            return;
    }
    auto* c = controlParam();
    if (c == nullptr)
        return;
    const auto r = limitedRange ((float) rangeSlider.valueToProportionOfLength (rangeSlider.getMinValue()),
                                 (float) rangeSlider.valueToProportionOfLength (rangeSlider.getMaxValue()));
    const auto& full = c->getValueRange();
    const float vlo = full.convertFrom0to1 (r.getStart()), vhi = full.convertFrom0to1 (r.getEnd());
    if (vhi > vlo)
        c->setRange (vlo, vhi);
    repaint();
}

void XY_ControlPoint::modeClicked()
{
    const bool on = ! modeButton.getToggleState();
    modeButton.setToggleState (on, juce::dontSendNotification);
    if (auto* cp = point())
        cp->radial = on;
}

void XY_ControlPoint::invertClicked()
{
    auto* cp = point();
    // The control point's flag is what gets flipped; the button's own state is used only when
    // there is no point.
    const bool on = cp != nullptr ? ! cp->invert : ! invertButton.getToggleState();
    invertButton.setToggleState (on, juce::dontSendNotification);
    if (cp != nullptr)
        cp->invert = on;
}

void XY_ControlPoint::editClicked()
{
    if (! editButton.getToggleState())
    {
        editButton.setToggleState (true, juce::dontSendNotification);
        // While this is set, paint lights a strip only if its point is the one stored here; null
        // returns it to the point's enabled flag.
        currentEditPoint = point();
    }
    else
    {
        editButton.setToggleState (false, juce::dontSendNotification);
        currentEditPoint = nullptr;
    }
    refreshUI();
}

void XY_ControlPoint::colorClicked()
{
    // The result needs no assignment, since the constructor stores the new picker in
    // myColorChanger.
    if (myColorChanger == nullptr)
        new ColorChanger (ColorChanger::usesDesktop());
    auto* picker = myColorChanger;
    if (! listeningToPicker)
    {
        picker->addChangeListener (this);
        listeningToPicker = true;
    }
    picker->aimAt (controlParam());
    picker->showPicker();
    const auto swatchArea = colorButton.getScreenBounds();
    // Must follow showPicker, which resets the bounds. The picker's top left lands two pixels
    // below the swatch.
    picker->setTopLeftPosition (swatchArea.getX(), swatchArea.getBottom() + 2);
}

// A range of 500 to 1500 with units "Hz" reads "500  -  1.5 kHz".
juce::String XY_ControlPoint::rangeText (float lo, float hi, const juce::String& units)
{
    return rangePart (lo, true) + "  -  " + rangePart (hi, false) + units;
}

// At 252 by 100 the boxes are 120 and 116 wide, the dial is a 68 pixel square and the buttons
// start at x = 80. They end at y = 57, just where paint starts the 14 pixel range text above the
// slider, so a lower strip makes the two overlap.
void XY_ControlPoint::resized()
{
    const int w = getWidth(), h = getHeight();
    plugBox.setAlpha (0.7f);
    paramBox.setAlpha (0.7f);
    const int b = (int) ((float) (w - 12) * 0.5f);
    plugBox.setBounds (4, 4, b, 20);
    paramBox.setBounds (plugBox.getRight() + 4, 4, b - 4, 20);
    const int s = h - plugBox.getBottom() - 8;
    valueSlider.setBounds (4, plugBox.getBottom(), s, s);
    const int x0 = valueSlider.getRight() + 8, y1 = plugBox.getBottom() + 8;
    editButton.setBounds (x0, y1, 25, 25);
    modeButton.setBounds (x0 + 33, y1, 25, 25);
    invertButton.setBounds (x0 + 58, y1, 25, 25);
    colorButton.setBounds (x0 + 83, y1, 25, 25);
    rangeSlider.setBounds (x0, h - 29, 120, 15);
}

void XY_ControlPoint::paint (juce::Graphics& g)
{
    const auto U = findColour (StyleSheet::widgetColourId);
    bool on;
    if (currentEditPoint != nullptr)
    {
        on = currentEditPoint == point();
        editButton.setToggleState (on, juce::dontSendNotification);
    }
    else
    {
        on = point() != nullptr && point()->enabled;
    }
    const auto B = on ? U.withBrightness (0.45f) : U.withSaturation (0.0f).withBrightness (0.2f);
    // Painting also enables or disables these widgets, so a change of the enabled flag reaches
    // them only with the next repaint.
    plugBox.setEnabled (on);
    paramBox.setEnabled (on);
    editButton.setEnabled (on);
    g.fillAll (B);

    if (auto* c = controlParam())
    {
        const auto& full = c->getValueRange();
        // The text is worked out from the handle positions, not from the stored range, so it
        // follows a drag at once.
        const float lo = full.convertFrom0to1 ((float) rangeSlider.valueToProportionOfLength (rangeSlider.getMinValue()));
        const float hi = full.convertFrom0to1 ((float) rangeSlider.valueToProportionOfLength (rangeSlider.getMaxValue()));
        const auto units = c->getValueObject() != nullptr ? c->getValueObject()->units : juce::String();
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.setColour (findColour (StyleSheet::textColourId).withAlpha ((juce::uint8) 0xa8));
        g.drawText (rangeText (lo, hi, units), rangeSlider.getX(), rangeSlider.getY() - 14, rangeSlider.getWidth(), 14,
                    juce::Justification::centred, true);
    }

    paintLitFrame (g, *this, B);
}
