#pragma once

#include "params/ParameterAutomator.h"
#include "ui/EditorPlugin.h"

#include <JuceHeader.h>
#include <memory>

/** The list of one plug-in's automated parameters: a row per parameter under LFO automation
    (its display name), an add button that pops up a menu of all the plug-in's parameters, and
    the hint "Add Automation" while the list is empty. Choosing a row shows its automator (a
    change message to the panel that holds the list); the delete key stops the row's
    automation and removes the row. The panel hears of a shown automator at once (a
    synchronous change message). The plug-in's own change messages (a preset loaded) bring
    the rows up to date.

    The list reaches the plug-in only through a view of its own that lets go once the plug-in
    is gone, and the shown automator only by weak reference, so it may outlive both.
    A row holds only a name: its parameter is the first of the plug-in's whose display name
    equals it. Message thread only. */
class AutomationList : public juce::ListBoxModel,
                       public juce::ListBox,
                       public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::Button::Listener
{
public:
    AutomationList();
    ~AutomationList() override;

    /** Lists the plug-in of the view (leaving the one listed before): one row per automated
        parameter, in parameter order, the first of them shown. */
    void attach (std::unique_ptr<EditorPlugin> view);
    /** The plug-in's parameters, or null when there is no plug-in or it is gone. */
    ObjectWithParamArray* getParams() const;

    /** Starts or stops the automation of parameter index and updates the rows; -1, or no
        plug-in, empties the list. */
    void setAutomating (int parameterIndex, bool on);

    /** The first parameter whose display name is name (null when none). */
    MidiParam* findParameter (const juce::String& name) const;
    /** The parameter's automator, made (switched off) when it has none. Null when the
        parameter is driven by another kind of automation. */
    static ParameterAutomator* ensureAutomator (MidiParam& param);

    // ListBoxModel
    int getNumRows() override { return automatedNames.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int row) override;

    // ListBox
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button*) override;
    /** The plug-in's change message. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The parameter menu of the add button: every parameter, under its group's header. */
    juce::PopupMenu buildParameterMenu();
    /** A choice of that menu (0 or less: dismissed). */
    void parameterChosen (int result);

    juce::StringArray automatedNames;
    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageFitted };
    juce::WeakReference<ParameterAutomator> shownAutomator;
    int selectedRow = -1;

private:
    /** Shows the automator of row selectedRow, when that row names a parameter. */
    void showSelectedRow();
    void show (MidiParam& param);
    /** Rebuilds the rows from the parameters' automation. */
    void followPlugin();
    void stopListening();

    std::unique_ptr<EditorPlugin> plugin;
    juce::ChangeBroadcaster* listenedTo = nullptr;
    bool contentUpdated = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationList)
};
