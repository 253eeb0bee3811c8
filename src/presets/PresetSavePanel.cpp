/*
 * Shows the name, pack and share choice for the effect's current preset and saves it. save checks
 * the input and the login first, then puts name and pack into the effect's metadata, and then asks
 * the effect to save or to save and share. finish closes the panel, at once after a plain save or
 * a cancel, and from the effect's callback after sharing. The account box comes from a replaceable
 * maker, with a simple built-in one as fallback.
 */
#include "presets/PresetSavePanel.h"

#include "framework/InternalPlugin.h"
#include "platform/Platform.h"
#include "presets/PresetFile.h"
#include "ui/Style.h"

namespace
{
/** Stands in for the account's user box: the user's name, or that nobody is logged in. */
class UserNameBox : public juce::Component,
                    private juce::ValueTree::Listener
{
public:
    // The tree is a handle to shared data, so a login or a changed name repaints the box; the
    // listener must be removed before the box goes.
    explicit UserNameBox (juce::ValueTree data) : user (data) { user.addListener (this); }
    ~UserNameBox() override { user.removeListener (this); }

    void paint (juce::Graphics& g) override
    {
        auto name = user.getProperty ("name", user.getProperty ("user_name")).toString();
        g.setColour (findColour (StyleSheet::secondaryTextColourId));
        g.setFont (13.0f);
        g.drawText (name.isNotEmpty() ? "Shared as " + name : juce::String ("Not logged in"), getLocalBounds(),
                    juce::Justification::centredLeft, true);
    }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { repaint(); }
    juce::ValueTree user;
};

// Lists the default pack first, then the folder name of each preset file once. A file directly in
// the effect's folder has no pack and adds nothing.
juce::StringArray packsOf (const juce::String& effectName)
{
    juce::StringArray packs { PresetFile::userPack };
    const auto folder = PresetFile::effectFolder (effectName);
    for (const auto& file : PresetFile::allFiles (effectName))
        if (file.getParentDirectory() != folder)
            packs.addIfNotAlreadyThere (file.getParentDirectory().getFileName());
    return packs;
}
} // namespace

// The maker is empty until someone assigns one through this reference, and it is asked each time a
// panel is built.
std::function<std::unique_ptr<juce::Component> (juce::ValueTree)>& PresetSavePanel::userBoxMaker()
{
    static std::function<std::unique_ptr<juce::Component> (juce::ValueTree)> maker;
    return maker;
}

PresetSavePanel::PresetSavePanel (InternalPlugin* p) : plugin (p)
{
    setName ("Save Preset");

    addAndMakeVisible (nameEditor);
    nameEditor.setTextToShowWhenEmpty ("Preset name", juce::Colours::grey);
    addAndMakeVisible (packBox);
    packBox.setEditableText (true);
    packBox.setTooltip ("Pack");
    addAndMakeVisible (shareButton);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
    saveButton.addListener (this);
    cancelButton.addListener (this);

    if (p != nullptr)
    {
        nameEditor.setText (p->getCurrentPresetName(), false);
        const auto packs = packsOf (p->getName());
        // Item ids start at 1, because a ComboBox uses 0 for "nothing selected".
        for (int i = 0; i < packs.size(); ++i)
            packBox.addItem (packs[i], i + 1);
        const auto meta = p->getPresetMetaData();
        // "pack_name" goes before "pack", and the default pack stands in when neither is there.
        const auto pack = meta.getProperty ("pack_name", meta.getProperty ("pack", PresetFile::userPack)).toString();
        packBox.setText (pack, juce::dontSendNotification);
    }

    auto& make = userBoxMaker();
    userBox = make ? make (sharedData->userData) : nullptr;
    // Covers both an unset maker and one that returns nothing; resized uses userBox without a
    // check.
    if (userBox == nullptr)
        userBox = std::make_unique<UserNameBox> (sharedData->userData);
    addAndMakeVisible (*userBox);

    setSize (320, 200);
}

PresetSavePanel::~PresetSavePanel()
{
    saveButton.removeListener (this);
    cancelButton.removeListener (this);
}

// True means the save was handed to the effect, not that an upload is done. The early returns come
// before the metadata is touched, so a refused save leaves it unchanged.
bool PresetSavePanel::save()
{
    auto* p = plugin.get();
    if (p == nullptr)
        return false;

    const auto name = nameEditor.getText().trim();
    auto pack = packBox.getText().trim();
    if (pack.isEmpty())
        pack = PresetFile::userPack;

    if (! PresetFile::isUsableName (name) || ! PresetFile::isUsableName (pack))
    {
        // The name is reported first when both are unusable.
        platform::get().showNotice ("Preset Not Saved: \"" + (PresetFile::isUsableName (name) ? pack : name)
                                    + "\" cannot be a file name.");
        return false;
    }

    const bool wantsShare = shareButton.getToggleState();
    if (wantsShare && sharedData->getUserId() == -1)
    {
        platform::get().showNotice ("Not Logged In!");
        return false;
    }

    auto meta = p->getPresetMetaData();
    if (name != p->getCurrentPresetName())
    {
        // A new preset: the market record and ownership of the one it came from are not its own.
        for (auto key : { "id", "owned", "download_link", "preset_name", "presetName" })
            meta.removeProperty (key, nullptr);
    }
    // Neither save call below takes a name or pack, so both must be in the metadata beforehand.
    meta.setProperty ("name", name, nullptr);
    meta.setProperty ("pack_name", pack, nullptr);

    if (! wantsShare)
    {
        p->saveCurrentPreset();
        finish();
        return true;
    }

    // The save waits while a load holds the effect; the upload follows the save.
    p->saveAndShareCurrentPreset ([safe = juce::Component::SafePointer<PresetSavePanel> (this)] {
        // The user may close the panel before the callback comes, so it is reached through a
        // SafePointer.
        if (safe != nullptr)
            safe->finish();
    });
    return true;
}

// Hiding is put off to a later message because finish can run inside a button's click; deleting
// the panel there would destroy the button while its callback is still running.
void PresetSavePanel::finish()
{
    // Hiding the content closes the window that holds it (which may delete this panel).
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PresetSavePanel> (this)] {
        if (safe != nullptr)
            safe->setVisible (false);
    });
}

void PresetSavePanel::buttonClicked (juce::Button* b)
{
    if (b == &saveButton)
        save();
    else if (b == &cancelButton)
        finish();
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (13.0f);
    g.drawText ("Name", 10, 10, 60, 24, juce::Justification::centredLeft);
    g.drawText ("Pack", 10, 42, 60, 24, juce::Justification::centredLeft);
}

void PresetSavePanel::resized()
{
    nameEditor.setBounds (70, 10, getWidth() - 80, 24);
    packBox.setBounds (70, 42, getWidth() - 80, 24);
    shareButton.setBounds (10, 76, getWidth() - 20, 24);
    userBox->setBounds (30, 104, getWidth() - 40, 36);
    // At the width of 320 the buttons span 150 to 225 and 235 to 310, leaving 10 pixels between
    // them and at the right edge.
    saveButton.setBounds (getWidth() - 170, getHeight() - 40, 75, 28);
    cancelButton.setBounds (getWidth() - 85, getHeight() - 40, 75, 28);
}
