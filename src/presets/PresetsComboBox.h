#pragma once

#include "ui/KV_ComboBox.h"

#include <JuceHeader.h>
#include <functional>

class InternalPlugin;
class PluginReferencer;

/** The preset selector: shows the current preset of an internal effect (with " *" while it
    has unsaved changes) and, in its pop-up, the effect's presets sorted by name; choosing one
    loads it.

    Built for one plug-in (the editor bar's selector) or attached to a chain slot, where it
    follows the slot and shows the presets of whichever internal effect the slot holds
    (nothing for an external plug-in or an empty slot). It follows the plug-in's change
    messages (a preset loaded or saved, the dirty flag, the preset index refreshed) and its
    processor notifications. Message thread. */
class PresetsComboBox : public KV_ComboBox,
                        public juce::ChangeListener,
                        public juce::AudioProcessorListener
{
public:
    explicit PresetsComboBox (InternalPlugin& plugin);
    explicit PresetsComboBox (PluginReferencer& slot);
    ~PresetsComboBox() override;

    /** Rebuilds the text and the pop-up from the plug-in's current preset and index. */
    void refreshUI();

    /** The plug-in shown now (null without one). */
    InternalPlugin* getPlugin() const noexcept;

    /** Makes the editor bar build one of these for every internal effect it edits. */
    static void installInEditorBar();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

    /** The text shown for a preset. */
    static juce::String displayText (const juce::String& presetName, bool dirty);

    /** What a selector that follows a chain slot uses of the slot. The chain's source sets
        these once, from a static initialiser, before any slot exists. Message thread. */
    struct SlotHooks
    {
        /** The slot's change messages (it changed what it holds). */
        std::function<juce::ChangeBroadcaster&(PluginReferencer&)> broadcasterOf;
        /** The internal effect the slot holds now; null for another plug-in or none. */
        std::function<InternalPlugin*(PluginReferencer&)> effectIn;
        /** A reference to the slot that turns null when the slot is deleted. */
        std::function<juce::WeakReference<PluginReferencer> (PluginReferencer&)> weakReferenceTo;
    };
    static SlotHooks& slotHooks();

private:
    void attach (InternalPlugin* plugin);
    void detach();
    void choose();

    juce::WeakReference<InternalPlugin> plugin;
    juce::WeakReference<PluginReferencer> slot;
    juce::StringArray shownNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
