#pragma once

#include "services/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <JuceHeader.h>
#include <functional>
#include <memory>

class InternalPlugin;

/** The save-preset panel of one effect: the preset's name, its pack (one of the effect's packs
    or a new one), the choice to share it to the market, and the box of the logged-in user.

    Saving writes the current preset under that name and pack. Sharing then uploads the effect's
    assets and the very file just saved with a copy of its metadata that names no place on this
    machine; a logged-out user cannot share. The panel hides itself once it is done, which
    closes the window that holds it. Message thread. */
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::Button::Listener
{
public:
    explicit PresetSavePanel (InternalPlugin* plugin);
    ~PresetSavePanel() override;

    /** Builds the user box over the process's user-data tree (shared, not copied). Unset, the
        panel shows a small box with the user's name. */
    static std::function<std::unique_ptr<juce::Component> (juce::ValueTree userData)>& userBoxMaker();

    /** Saves (and shares when chosen). False when nothing was saved: no effect, a name or pack
        that cannot be a file name. */
    bool save();

    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextEditor nameEditor;
    juce::ComboBox packBox;
    juce::ToggleButton shareButton { "Share to the market" };
    juce::TextButton saveButton { "Save" }, cancelButton { "Cancel" };
    std::unique_ptr<juce::Component> userBox;

private:
    void finish();

    juce::WeakReference<InternalPlugin> plugin;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
