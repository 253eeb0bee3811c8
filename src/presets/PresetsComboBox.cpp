/*
 * Keeps a combo box in step with an effect's presets. attach() and detach() move its listeners
 * from one effect to another, and each change message or processor notification ends in
 * refreshUI(), which reads names, current preset and dirty state afresh. Updates made there send
 * no notification, so only a choice by the user reaches choose() and loads a preset. The effect
 * and the slot are held weakly, as either may be deleted first.
 */
#include "presets/PresetsComboBox.h"

#include "framework/InternalPlugin.h"
#include "ui/AP_Layout.h"

PresetsComboBox::PresetsComboBox (InternalPlugin& p)
    : KV_ComboBox ("presets")
{
    setTooltip ("Presets");
    setTextWhenNothingSelected ("No Preset");
    setTextWhenNoChoicesAvailable ("No Presets");
    onChange = [this] { choose(); };
    attach (&p);
}

// The slot hooks must be set before this runs, since calling an empty std::function throws. The
// slot may hold no effect; the box then starts disabled.
PresetsComboBox::PresetsComboBox (PluginReferencer& s)
    : KV_ComboBox ("presets"), slot (slotHooks().weakReferenceTo (s))
{
    setTooltip ("Presets");
    setTextWhenNothingSelected ("No Preset");
    setTextWhenNoChoicesAvailable ("No Presets");
    onChange = [this] { choose(); };
    slotHooks().broadcasterOf (s).addChangeListener (this);
    attach (slotHooks().effectIn (s));
}

PresetsComboBox::~PresetsComboBox()
{
    detach();
    if (auto* s = slot.get())
        slotHooks().broadcasterOf (*s).removeChangeListener (this);
}

InternalPlugin* PresetsComboBox::getPlugin() const noexcept
{
    return plugin.get();
}

void PresetsComboBox::attach (InternalPlugin* p)
{
    // Returning early keeps the listeners as they are for an unchanged effect. Null goes on, so
    // that an empty slot still clears and disables the box.
    if (p == plugin.get() && p != nullptr)
        return;

    detach();
    plugin = p;

    if (p != nullptr)
    {
        p->addChangeListener (this);
        p->addListener (this);

        // The first user of the index builds it (the quick-launch slots share the flag).
        if (! p->getPresetsRefreshed())
        {
            p->setPresetsRefreshed (true);
            p->refreshPresetsTree (true);
        }
    }

    refreshUI();
}

void PresetsComboBox::detach()
{
    if (auto* p = plugin.get())
    {
        p->removeChangeListener (this);
        p->removeListener (this);
    }
    plugin = nullptr;
}

juce::String PresetsComboBox::displayText (const juce::String& presetName, bool dirty)
{
    if (presetName.isEmpty())
        return {};
    return dirty ? presetName + " *" : presetName;
}

void PresetsComboBox::refreshUI()
{
    auto* p = plugin.get();
    const auto names = p != nullptr ? p->getPresetNames() : juce::StringArray();

    // The pop-up is rebuilt only when the names differ. Ids start at 1 because 0 means no
    // selection: the third name, index 2, gets id 3.
    if (names != shownNames)
    {
        clear (juce::dontSendNotification);
        for (int i = 0; i < names.size(); ++i)
            addItem (names[i], i + 1);
        shownNames = names;
    }

    if (p == nullptr)
    {
        setSelectedId (0, juce::dontSendNotification);
        setEnabled (false);
        return;
    }

    setEnabled (true);
    const auto current = p->getCurrentPresetName();
    // A dirty preset, or one missing from the index, is shown as free text. "Lead *" normally
    // matches no item and leaves nothing selected, so choosing "Lead" again counts as a change and
    // reloads it.
    const int index = names.indexOf (current);
    if (current.isEmpty())
        setSelectedId (0, juce::dontSendNotification);
    else if (index >= 0 && ! p->isDirty())
        setSelectedId (index + 1, juce::dontSendNotification);
    else
        setText (displayText (current, p->isDirty()), juce::dontSendNotification);
}

void PresetsComboBox::choose()
{
    auto* p = plugin.get();
    const int id = getSelectedId();
    if (p == nullptr || id <= 0)
        return;

    // Looked up in shownNames, the list the ids were given from, as the effect's own list may have
    // changed since.
    const auto name = shownNames[id - 1];
    if (name.isNotEmpty())
        p->loadPreset (name);
    // Puts the text back to the preset that is current until the load makes the new one so.
    refreshUI();
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* s = slot.get(); s != nullptr && source == &slotHooks().broadcasterOf (*s))
    {
        // The slot changed: show the presets of the effect it holds now.
        attach (slotHooks().effectIn (*s));
        return;
    }
    refreshUI();
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // Told by the load-save thread after a state was applied; the text changes on the message
    // thread.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PresetsComboBox> (this)] {
        if (safe != nullptr)
            safe->refreshUI();
    });
}

void PresetsComboBox::installInEditorBar()
{
    // A factory that is already set is kept, so repeated calls do nothing.
    auto& create = AP_Layout::hooks().createPresetSelector;
    if (create)
        return;

    create = [] (EditorPlugin& view) -> std::unique_ptr<juce::Component> {
        if (auto* internal = dynamic_cast<InternalPlugin*> (&view.getProcessor()))
            return std::make_unique<PresetsComboBox> (*internal);
        return nullptr;
    };
}

PresetsComboBox::SlotHooks& PresetsComboBox::slotHooks()
{
    // Made on first use, so a static initialiser in another source file can fill it whatever the
    // order of initialisation.
    static SlotHooks hooks;
    return hooks;
}
