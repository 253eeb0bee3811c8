/*
 * Keeps a list of names in step with the automation state of a plug-in's parameters and tells
 * listeners which automator to show. Rows change through setAutomating(), called for each
 * parameter by followPlugin() and for a single one by the add menu, while the delete key removes
 * its row directly. Clicks, selection changes and menu choices set selectedRow and end in
 * showSelectedRow(), which finds the parameter by name and sends the change message. getParams()
 * comes before any use of the plug-in's parameters, since the plug-in may have gone in the
 * meantime.
 */
#include "ui/AutomationList.h"

#include "ui/Painters.h"
#include "ui/Style.h"

AutomationList::AutomationList() : juce::ListBox ({}, nullptr)
{
    setModel (this);
    setColour (juce::ListBox::outlineColourId, findColour (StyleSheet::foregroundColourId));
    setOutlineThickness (1);
    setWantsKeyboardFocus (true);

    if (auto* sheet = StyleSheet::getDefault())
    {
        auto& icon = sheet->getIcon (StyleSheet::addIcon);
        addButton.setImages (&icon, nullptr, nullptr, &icon, &icon);
    }
    addAndMakeVisible (addButton);
    addButton.addListener (this);
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colours::yellow);
    addButton.setColour (StyleSheet::widgetColourId, juce::Colours::yellow);
    addButton.setWantsKeyboardFocus (false);
    addButton.setToggleState (true, juce::dontSendNotification);
}

AutomationList::~AutomationList()
{
    stopListening();
    addButton.removeListener (this);
    // The list is its own model, so it is detached before automatedNames, which answers
    // getNumRows(), is destroyed.
    setModel (nullptr);
}

// listenedTo is a plain pointer that may outlast its object. It is dereferenced only when the
// living plug-in still names the same broadcaster; otherwise it is just forgotten.
void AutomationList::stopListening()
{
    // The plug-in's broadcaster is touched only while the plug-in is still there.
    if (listenedTo != nullptr && plugin != nullptr && plugin->isAlive() && plugin->getChangeBroadcaster() == listenedTo)
        listenedTo->removeChangeListener (this);
    listenedTo = nullptr;
}

// stopListening() needs the old view, so it runs before the view is replaced. Clearing
// shownAutomator lets setAutomating() show the first automated parameter it meets in the new
// plug-in.
void AutomationList::attach (std::unique_ptr<EditorPlugin> view)
{
    stopListening();
    plugin = std::move (view);
    shownAutomator = nullptr;
    automatedNames.clear();
    selectedRow = -1;

    if (plugin != nullptr && plugin->isAlive())
        if ((listenedTo = plugin->getChangeBroadcaster()) != nullptr)
            listenedTo->addChangeListener (this);

    followPlugin();
    if (getParams() == nullptr)
        setAutomating (-1, false);
}

ObjectWithParamArray* AutomationList::getParams() const
{
    if (plugin == nullptr || ! plugin->isAlive())
        return nullptr;
    return plugin->getParamArray();
}

// Parameters that are off are passed on too, which removes rows whose automation has ended. Rows
// already listed keep their place, and newly automated parameters are appended.
void AutomationList::followPlugin()
{
    auto* params = getParams();
    if (params == nullptr)
        return;
    // The smaller count keeps the index within both the host's parameters and the parameter array.
    const int n = juce::jmin (plugin->getNumHostParameters(), params->getNumParams());
    for (int i = 0; i < n; ++i)
        if (auto* p = params->getControlParameter (i))
            setAutomating (i, p->isAutomating());
}

MidiParam* AutomationList::findParameter (const juce::String& name) const
{
    auto* params = getParams();
    if (params == nullptr)
        return nullptr;
    const int n = juce::jmin (plugin->getNumHostParameters(), params->getNumParams());
    for (int i = 0; i < n; ++i)
        if (auto* p = params->getControlParameter (i); p != nullptr && p->getName (1024) == name)
            return p;
    return nullptr;
}

// The parameter owns its automator, which is why the list keeps only a weak reference. An
// automator that exists is never replaced; if it is of another kind, the cast gives null.
ParameterAutomator* AutomationList::ensureAutomator (MidiParam& param)
{
    if (param.automator == nullptr)
        param.automator = std::make_unique<ParameterAutomator> (&param);
    return dynamic_cast<ParameterAutomator*> (param.automator.get());
}

void AutomationList::show (MidiParam& param)
{
    if (auto* automator = ensureAutomator (param))
    {
        // Set before the message goes out, because the panel reads shownAutomator while handling
        // it. If ensureAutomator() gives null, the previous automator stays shown and no message
        // is sent.
        shownAutomator = automator;
        sendSynchronousChangeMessage();
    }
}

void AutomationList::showSelectedRow()
{
    // StringArray gives an empty string for an index out of range, -1 included, so without a valid
    // row nothing is shown unless a parameter's display name is empty.
    if (auto* p = findParameter (automatedNames[selectedRow]))
        show (*p);
}

void AutomationList::setAutomating (int parameterIndex, bool on)
{
    auto* params = getParams();
    auto* p = (params != nullptr && parameterIndex >= 0) ? params->getControlParameter (parameterIndex) : nullptr;
    if (p == nullptr)
    {
        shownAutomator = nullptr;
        automatedNames.clearQuick();
        automatedNames.minimiseStorageOverheads();
        selectedRow = -1;
        updateContent();
        repaint();
        return;
    }

    const auto name = p->getName (1024);
    if (on)
    {
        if (auto* automator = ensureAutomator (*p))
            automator->setAutomating (true);
        automatedNames.addIfNotAlreadyThere (name);
        // Only the first parameter switched on while nothing is shown takes the selection; later
        // ones just add their rows.
        if (shownAutomator == nullptr)
        {
            selectedRow = automatedNames.size() - 1;
            showSelectedRow();
        }
        sendSynchronousChangeMessage();
    }
    else
    {
        automatedNames.removeString (name);
        // Keeps the selection inside the shortened list: with row 2 of three selected, removing
        // one row gives min (2, 1) = 1, and removing the last remaining row gives -1.
        selectedRow = juce::jmin (selectedRow, automatedNames.size() - 1);
        // A parameter that never had an automator keeps having none.
        if (auto* automator = dynamic_cast<ParameterAutomator*> (p->automator.get()))
            automator->setAutomating (false);
    }

    // updateContent() comes first because selectRow() accepts only rows the ListBox already
    // counts. resized() then moves the add button to its place below the new last row.
    updateContent();
    selectRow (selectedRow, true, true);
    resized();
    repaint();
}

// Clicking the row that is already selected causes no selectedRowsChanged(), so the click shows
// the automator itself. Keyboard focus is what lets the delete key reach the list, and it can be
// taken only while the list is on screen.
void AutomationList::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    selectedRow = row;
    showSelectedRow();
    if (isShowing())
        grabKeyboardFocus();
}

void AutomationList::selectedRowsChanged (int)
{
    selectedRow = getNumSelectedRows() > 0 ? getSelectedRow (0) : -1;
    showSelectedRow();
}

void AutomationList::deleteKeyPressed (int row)
{
    if (row < 0)
        return;

    selectedRow = -1;
    // The name is the row's only link to its parameter, so the lookup comes before the row is
    // removed. A row whose name matches no parameter is still removed.
    if (auto* p = findParameter (automatedNames[row]))
    {
        if (auto* automator = ensureAutomator (*p))
            automator->setAutomating (false);
        p->sendChangeMessage();
    }

    if (row < automatedNames.size())
        automatedNames.remove (row);
    updateContent();
    repaint();
}

void AutomationList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (getParams() == nullptr)
        return;
    followPlugin();
}

juce::PopupMenu AutomationList::buildParameterMenu()
{
    juce::PopupMenu menu;
    auto* params = getParams();
    if (params == nullptr)
        return menu;

    const auto text = findColour (StyleSheet::textColourId);
    const int n = juce::jmin (plugin->getNumHostParameters(), params->getNumParams());
    juce::String lastHeader;
    int headers = 0;
    for (int i = 0; i < n; ++i)
    {
        auto* p = params->getControlParameter (i);
        if (p == nullptr)
            continue;

        juce::String group;
        // There is no early exit, so where group ranges overlap the last matching group wins.
        for (auto& g : params->paramGroups)
            if (i >= g.firstIndex && i <= g.lastIndex)
                group = g.name;

        if (group.isNotEmpty())
        {
            if (group != lastHeader)
            {
                menu.addSectionHeader (group);
                lastHeader = group;
                ++headers;
            }
            // Item ids are the parameter index plus one, because a menu result of 0 means
            // dismissed; parameterChosen() subtracts it again. Each header turns the hue by a
            // further tenth, so the third group's items are turned by 0.3.
            menu.addColouredItem (i + 1, p->getName (1024),
                                  text.withSaturation (0.5f).withRotatedHue ((float) headers / 10.0f), true, false);
        }
        else
        {
            menu.addItem (i + 1, p->getName (1024), true, false);
        }
    }
    return menu;
}

void AutomationList::buttonClicked (juce::Button* b)
{
    if (b != &addButton || getParams() == nullptr)
        return;

    // The menu returns at once and answers later, when the list may have been deleted; the
    // callback then finds a null pointer and does nothing.
    const juce::Component::SafePointer<AutomationList> safe (this);
    buildParameterMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton),
                                        [safe] (int result) {
                                            if (auto* list = safe.getComponent())
                                                list->parameterChosen (result);
                                        });
}

void AutomationList::parameterChosen (int result)
{
    if (result <= 0)
        return;
    setAutomating (result - 1, true);
    // The chosen parameter's row (the last one when it was added now).
    const auto* p = getParams() != nullptr ? getParams()->getControlParameter (result - 1) : nullptr;
    // A parameter that was already automated keeps its old row, so the row is looked up by name.
    // showSelectedRow() is called as well because selecting an already selected row sends no
    // notification.
    const int row = p != nullptr ? automatedNames.indexOf (p->getName (1024)) : -1;
    selectedRow = row >= 0 ? row : automatedNames.size() - 1;
    selectRow (selectedRow, true, true);
    showSelectedRow();
}

void AutomationList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask for rows beyond the last one to fill its height; these stay blank.
    if (row < 0 || row >= getNumRows())
        return;

    const auto c = findColour (StyleSheet::textColourId).interpolatedWith (findColour (StyleSheet::accentColourId), 0.5f);
    auto textColour = findColour (StyleSheet::textColourId);
    if (selected)
    {
        const auto fill = c.withBrightness (0.2f);
        g.fillAll (fill);
        textColour = fill.withBrightness (0.8f);
    }
    if (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::tintColourId).getBrightness() >= 0.5f)
        textColour = textColour.withBrightness (0.66f);

    g.setColour (textColour);
    g.drawText (automatedNames[row], juce::Rectangle<int> (10, 0, width - 20, height), juce::Justification::centredLeft,
                false);
}

void AutomationList::paint (juce::Graphics& g)
{
    setColour (juce::ListBox::outlineColourId, findColour (StyleSheet::foregroundColourId));
    // Below 50 pixels nothing is filled, and the one-time content update waits for the first paint
    // that is wide enough.
    if (getWidth() >= 50)
    {
        if (! contentUpdated)
        {
            contentUpdated = true;
            updateContent();
        }
        g.fillAll (findColour (juce::ListBox::backgroundColourId));
    }
}

void AutomationList::paintOverChildren (juce::Graphics& g)
{
    juce::ListBox::paintOverChildren (g);
    paintShine (g, this);
    paintLitFrame (g, *this, findColour (StyleSheet::widgetColourId, false));

    if (getNumRows() == 0)
    {
        const bool light = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::tintColourId).getBrightness()
                        >= 0.5f;
        g.setColour (light ? findColour (StyleSheet::widgetColourId)
                           : findColour (StyleSheet::textColourId).withAlpha ((juce::uint8) 0xb2));
        g.setFont (juce::Font (14.0f, juce::Font::italic));
        g.drawText ("Add Automation", juce::Rectangle<int> (5, 5, getWidth() - 10, getHeight() - 4),
                    juce::Justification::centred, true);
    }
}

void AutomationList::resized()
{
    juce::ListBox::resized();
    const int rows = getNumRows();
    // With three rows of 22 pixels the button's top is at 3 * 22 + 4 = 70, four pixels in from the
    // right edge. In an empty list it sits centred above the hint.
    if (rows > 0)
        addButton.setBounds (getWidth() - 19, getRowHeight() * rows + 4, 15, 15);
    else
        addButton.setBounds (getWidth() / 2 - 7, getHeight() / 2 - 23, 15, 15);
}
