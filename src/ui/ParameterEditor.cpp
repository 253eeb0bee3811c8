/*
 * Connects the editor's controls to one parameter that may disappear at any moment. User actions
 * end in the public apply and learn methods, which ask getParam for the parameter each time and do
 * nothing to it when that returns null. Changes of units or quantisation are then read back by
 * refreshFromParameter, so the controls show what the parameter actually holds. A timer polls for
 * the loss of the parameter, after which the callbacks are removed and the editor is hidden by a
 * later message. The map view works on the same parameter through its owner.
 */
#include "ui/ParameterEditor.h"

#include "ui/ParameterContextMenu.h"
#include "ui/Style.h"

namespace
{
// Covers note-off (0x80 to 0x8f) and note-on (0x90 to 0x9f) on all sixteen channels.
bool isNote (int status) noexcept { return status >= 0x80 && status <= 0x9f; }
bool isController (int status) noexcept { return status >= 0xb0 && status <= 0xbf; }

// An empty message gives 0, which is neither a note nor a controller.
int statusOf (const juce::MidiMessage& m) noexcept
{
    return m.getRawDataSize() > 0 ? (int) m.getRawData()[0] : 0;
}

int numberOf (const juce::MidiMessage& m) noexcept
{
    return m.getRawDataSize() > 1 ? (int) m.getRawData()[1] : -1;
}

/** Both controllers of one number, or both notes of one number; the channel is not compared. */
bool sameControl (const juce::MidiMessage& a, const juce::MidiMessage& b) noexcept
{
    const int sa = statusOf (a), sb = statusOf (b);
    if (isController (sa) && isController (sb))
        return numberOf (a) == numberOf (b);
    if (isNote (sa) && isNote (sb))
        return numberOf (a) == numberOf (b);
    return false;
}
} // namespace

//==============================================================================
ParameterEditor::ParameterEditor (MidiParam* p)
{
    jassert (p != nullptr);
    if (p != nullptr)
        param = p->selfReference();

    rangeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 10, 10);
    if (p != nullptr && p->getValueObject() != nullptr)
    {
        auto* vo = p->getValueObject();
        const auto full = vo->getFullRange();
        const auto current = vo->getCurrentRange();
        rangeSlider.setRange (full.start, full.end, 0.0);
        // The maximum thumb starts at the bottom: it moves up with the minimum one, then to its end.
        rangeSlider.setMinValue (current.start, juce::dontSendNotification, true);
        // This notification arrives later, when onValueChange is already set. The mouse-button
        // test there keeps it from writing the range back to the parameter.
        rangeSlider.setMaxValue (current.end, juce::sendNotificationAsync);
    }
    // The argument true includes child components, which is needed because the press lands on the
    // slider and not on the editor itself.
    rangeSlider.onValueChange = [this] {
        // Only the user's moves count, not the values set by code.
        if (isMouseButtonDown (true))
            applyThumbs (rangeSlider.valueToProportionOfLength (rangeSlider.getMinValue()),
                         rangeSlider.valueToProportionOfLength (rangeSlider.getMaxValue()));
    };

    learnButton.onClick = [this] { learnSelectedMessage(); };

    unitsField.setEditable (true);
    unitsField.setTooltip ("Units");
    unitsField.setColour (juce::Label::outlineColourId, findColour (StyleSheet::widgetColourId));
    unitsField.onTextChange = [this] { applyUnits (unitsField.getText()); };

    quantiseButton.onClick = [this] {
        // The menu outlives this click, and the editor may be deleted while it is open, so the
        // callback holds a safe pointer instead of this.
        juce::Component::SafePointer<ParameterEditor> safe (this);
        quantisationMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&quantiseButton),
                                          [safe] (int result) {
                                              if (auto* editor = safe.getComponent())
                                                  editor->applyQuantisation (result);
                                          });
    };

    addAndMakeVisible (monitor);
    addAndMakeVisible (mapView);
    addAndMakeVisible (rangeSlider);
    addAndMakeVisible (learnButton);
    addAndMakeVisible (unitsField);
    // Added hidden; refreshFromParameter decides whether it shows.
    addChildComponent (quantiseButton);
    for (auto* caption : { &rangeCaption, &unitsCaption })
    {
        caption->setFont (juce::Font (12.0f, juce::Font::italic));
        caption->setJustificationType (juce::Justification::centred);
        caption->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (caption);
    }
    refreshFromParameter();

    setSize (420, 400);
    // Ten checks a second for whether the parameter still exists.
    startTimer (100);
}

ParameterEditor::~ParameterEditor()
{
    stopTimer();
    // Makes weak references to the editor null, among them the one held by a hide message that
    // parameterGone may still have pending.
    masterReference.clear();
}

// Once gone is set the answer stays null, whatever the reference holds. The cast is needed because
// the reference is to the MailboxClient base.
MidiParam* ParameterEditor::getParam() const
{
    return gone ? nullptr : dynamic_cast<MidiParam*> (param.get());
}

void ParameterEditor::resized()
{
    const int w = getWidth();
    rangeSlider.setBounds (10, 10, 100, 20);
    learnButton.setBounds (10, 100, 60, 20);
    unitsField.setBounds (120, 10, 60, 20);
    quantiseButton.setBounds (190, 10, 110, 20);
    rangeCaption.setBounds (rangeSlider.getX(), rangeSlider.getBottom(), rangeSlider.getWidth(), 18);
    unitsCaption.setBounds (unitsField.getX(), unitsField.getBottom(), unitsField.getWidth(), 18);
    // At the initial width of 420 both views are 202 wide: the monitor spans 4 to 206 and the map
    // starts at 210.
    monitor.setBounds (4, 120, (int) ((float) w / 2.0f - 8.0f), 200);
    mapView.setBounds (w / 2, 120, (int) ((float) w / 2.0f - 8.0f), 200);
}

void ParameterEditor::applyThumbs (double minProportion, double maxProportion)
{
    auto* p = getParam();
    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    // The limits keep the span from closing. Both thumbs at 0 give 0 to 0.1, both at 0.5 give 0.5
    // to 0.51, and both at 1 give 0.99 to 1. As the lower end stops at 0.99, adding 0.01 does not
    // pass 1.
    const double lo = juce::jlimit (0.0, 0.99, minProportion);
    double hi = juce::jlimit (0.1, 1.0, maxProportion);
    if (hi <= lo)
        hi = lo + 0.01;

    const auto& range = p->getValueRange();
    const float atLo = range.convertFrom0to1 ((float) lo);
    const float atHi = range.convertFrom0to1 ((float) hi);
    // Proportions that differ can still convert to equal values, and such an empty range is not
    // set.
    if (atHi > atLo)
        p->setRange (atLo, atHi);
    repaint();
}

void ParameterEditor::learnSelectedMessage()
{
    auto* p = getParam();
    if (p == nullptr)
        return;

    // Only complete notes and controllers go on, with their status, number and value bytes. Pitch
    // bend, program changes and system messages are ignored.
    const auto message = monitor.selectedMessage;
    const int status = statusOf (message);
    if (! (isNote (status) || isController (status)) || message.getRawDataSize() < 3)
        return;

    MidiMessageParsed m;
    m.device = {};
    m.message = message;
    m.deviceMode = 0;
    m.lastValue = -1.0f;
    m.fine = false;
    if (message.isNoteOn() && message.getVelocity() > 0)
        m.midiValueNormalized = (float) message.getVelocity() / 127.0f;
    else if (isController (status))
        m.midiValueNormalized = message.getControllerValue() < 4 ? 0.0f : (float) message.getControllerValue();
    else
        m.midiValueNormalized = 0.0f;

    p->mapMidiCommand (m);
    mapView.repaint();
}

// The refresh writes the stored units back into the field, so trimmed blanks vanish there too. It
// sets the text without a notification, which keeps this from calling itself again.
void ParameterEditor::applyUnits (const juce::String& units)
{
    if (auto* p = getParam())
        p->setUnits (units.trim());
    refreshFromParameter();
}

juce::PopupMenu ParameterEditor::quantisationMenu() const
{
    juce::PopupMenu menu;
    if (auto* p = getParam())
        if (auto* vo = p->getValueObject())
            ParameterMenu::addQuantisationMenus (menu, *vo);
    return menu;
}

// A dismissed menu gives 0, which lies in none of the quantisation ranges, so nothing is
// refreshed.
void ParameterEditor::applyQuantisation (int result)
{
    if (auto* p = getParam())
        if (ParameterMenu::applyQuantisation (result, *p))
            refreshFromParameter();
}

void ParameterEditor::refreshFromParameter()
{
    auto* p = getParam();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return;

    const auto full = vo->getFullRange();
    const auto current = vo->getCurrentRange();
    // An empty or reversed full range leaves the slider as it is; the units and the button are
    // still updated.
    if (full.end > full.start)
    {
        rangeSlider.setRange (full.start, full.end, 0.0);
        // Sets both thumbs in one call, so neither is held back by the other's old position.
        rangeSlider.setMinAndMaxValues (current.start, current.end, juce::dontSendNotification);
    }
    unitsField.setText (vo->units, juce::dontSendNotification);
    // These are the two flags addQuantisationMenus tests, so the button is hidden when its menu
    // would be empty.
    quantiseButton.setVisible (vo->beatProps.isSet || vo->pitchProps.isSet);
}

void ParameterEditor::timerCallback()
{
    if (! gone && getParam() == nullptr)
        parameterGone();
}

// Setting gone first makes getParam return null for everything that follows, painting of the map
// view included. Stopping the timer ensures this runs only once.
void ParameterEditor::parameterGone()
{
    gone = true;
    stopTimer();
    rangeSlider.onValueChange = nullptr;
    learnButton.onClick = nullptr;
    unitsField.onTextChange = nullptr;
    quantiseButton.onClick = nullptr;
    setEnabled (false);

    // Hiding closes the hosting panel, which deletes this editor: not from inside its own
    // timer callback.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<ParameterEditor> (this)] {
        // Null if the editor was deleted before the message arrived.
        if (auto* editor = safe.get())
            editor->setVisible (false);
    });
}

//==============================================================================
ParameterEditor::MidiMapUI::MidiMapUI (ParameterEditor& o) : owner (o) {}
ParameterEditor::MidiMapUI::~MidiMapUI() = default;

// Row r covers 22r to 22r + 21, so y = 43 is row 1 and y = 44 is row 2. Negative positions are
// refused first because integer division would round -5 / 22 to row 0.
int ParameterEditor::MidiMapUI::rowAt (int y) const
{
    auto* p = owner.getParam();
    if (p == nullptr || y < 0)
        return -1;
    const int row = y / rowHeight;
    return row < p->mappings.size() ? row : -1;
}

void ParameterEditor::MidiMapUI::mouseDown (const juce::MouseEvent& e)
{
    const int row = rowAt (juce::roundToInt (e.position.y));
    if (row < 0)
        return;
    if (e.mods.isPopupMenu())
        deleteMapping (row);
    else
        toggleFine (row);
}

void ParameterEditor::MidiMapUI::toggleFine (int row)
{
    auto* p = owner.getParam();
    if (p == nullptr || row < 0 || row >= p->mappings.size())
        return;

    // The message is copied and the new state taken from the clicked row before the loop changes
    // anything. All matching rows get that one state: if controller 7 is coarse on channel 1 and
    // fine on channel 2, a click on the first makes both fine.
    const auto clicked = p->mappings.getUnchecked (row)->message;
    const bool fine = ! p->mappings.getUnchecked (row)->fine;
    auto map = p->getMidiMapNode();

    for (auto* m : p->mappings)
    {
        if (! sameControl (m->message, clicked))
            continue;
        m->fine = fine;

        const juce::Identifier key = isController (statusOf (m->message)) ? "controllerNumber" : "number";
        for (auto entry : map)
        {
            // The default of -1 matters: a missing property would otherwise read as 0 and match
            // controller or note 0.
            if ((int) entry.getProperty (key, -1) == numberOf (m->message))
            {
                // The tree and its entries are handles to shared data, so this reaches the
                // parameter's own map. The null argument means no undo step.
                entry.setProperty ("fine", fine, nullptr);
                break;
            }
        }
    }
    // Comes after the loop, so that all the rows are changed by then.
    p->publishMappings();
    repaint();
}

// The row is passed on unchecked; mouseDown calls this only with a row that rowAt found. The
// repaint moves the later rows up.
void ParameterEditor::MidiMapUI::deleteMapping (int row)
{
    if (auto* p = owner.getParam())
        p->removeMapping (row);
    repaint();
}

void ParameterEditor::MidiMapUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::displayColourId));
    auto* p = owner.getParam();
    if (p == nullptr)
        return;

    const int w = getWidth();
    int y = 2;
    for (auto* m : p->mappings)
    {
        g.setColour (m->fine ? juce::Colours::green : juce::Colours::white);
        g.drawText (m->message.getDescription(), 4, y, (int) ((float) w - 8.0f), 20,
                    juce::Justification::centredLeft, true);
        // Rows are drawn in the order of the mappings and at the spacing rowAt divides by; if one
        // changes without the other, clicks hit the wrong mapping.
        y += rowHeight;
    }
}
