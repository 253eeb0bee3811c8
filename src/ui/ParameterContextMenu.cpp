/*
 * Builds a control's context menu from its parameter's current state and later applies the chosen
 * item. A choice that carries data travels as one number: the menu code adds an index, rule, scale
 * mask or key to a base id, and the callback finds the range and subtracts the base again. Because
 * the menu is asynchronous, the callback fetches the parameter and its owner anew instead of
 * relying on what was there at build time. The quantisation menus and the code that applies them
 * are shared with the parameter editor, so their ids must keep the same meaning in both places.
 */
#include "ui/ParameterContextMenu.h"

#include "params/ObjectWithParamArray.h"
#include "params/Quantization.h"
#include "ui/DisplayWindow.h"
#include "ui/KV_IconComboBox.h"
#include "ui/KV_Slider.h"
#include "ui/ParameterEditor.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"

namespace
{
// The rule serves twice: as the offset from beatBase in the item id, and as the number cast to
// BeatQuantizations::Beat when the item is chosen.
struct BeatEntry
{
    const char* text;
    int rule;
};

// The rules jump from 0 to 2, so a current rule of 1 ticks no entry.
constexpr std::array<BeatEntry, 6> beatEntries { { { "none", 0 },
                                                   { "dotted", 2 },
                                                   { "straight", 3 },
                                                   { "triplets", 4 },
                                                   { "common", 5 },
                                                   { "all ints", 6 } } };

// The menu takes ownership of the drawable it is given while the style sheet keeps its own, hence
// the copy. Without a default style sheet the result is null and the submenu simply has no icon.
std::unique_ptr<juce::Drawable> iconCopy (int index)
{
    if (auto* style = StyleSheet::getDefault())
        return style->getIcon (index).createCopy();
    return nullptr;
}

juce::PopupMenu linkMenu (KV_Slider& slider, ObjectWithParamArray& owner)
{
    juce::PopupMenu menu;
    auto* param = slider.getParam();
    auto* ownValue = param->getValueObject();
    const auto text = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::textColourId);

    juce::String previousGroup;
    int headers = 0;
    for (int i = 0; i < owner.getNumParams(); ++i)
    {
        // A null entry is skipped, but ids are still made from i and not from a count of rows, so
        // 30000 + i leads the callback back to the same parameter.
        auto* other = owner.getMidiParam (i);
        if (other == nullptr)
            continue;
        // Two parameters count as linked when they share one value object. The control's own
        // parameter is therefore ticked too if the owner lists it.
        const bool linked = ownValue != nullptr && other->getValueObject() == ownValue;

        // The search does not stop at the first hit: where groups overlap, the last one containing
        // i gives the name.
        juce::String group;
        for (const auto& g : owner.paramGroups)
            if (i >= g.firstIndex && i <= g.lastIndex)
                group = g.name;

        if (group.isNotEmpty())
        {
            // An ungrouped parameter leaves previousGroup as it was, so a group that resumes after
            // one gets no second header.
            if (group != previousGroup)
            {
                menu.addSectionHeader (group);
                previousGroup = group;
                ++headers;
            }
            // The header count is already at least 1 here: the first group's hue is turned by 0.1,
            // the second's by 0.2, and from the eleventh on the colours repeat.
            menu.addColouredItem (ParameterMenu::linkBase + i, other->getName (10),
                                  text.withSaturation (0.5f).withRotatedHue ((float) headers / 10.0f), true, linked);
        }
        else
        {
            menu.addItem (ParameterMenu::linkBase + i, other->getName (10), true, linked);
        }
    }
    return menu;
}

juce::PopupMenu learnMenu (MidiParam& param)
{
    juce::PopupMenu menu;
    menu.addItem (ParameterMenu::addMidiTriggerId, "Add Midi Trigger");
    menu.addItem (ParameterMenu::clearShortcutsId, "Clear Shortcuts");
    if (! param.mappings.isEmpty())
    {
        menu.addSectionHeader ("Mapped:");
        int k = 0;
        // Runs from the end of the list: with three mappings, index 2 gets id 70000 and index 0
        // gets 70002. These ids do not equal the mapping's index, so they cannot be used to look
        // it up.
        for (int i = param.mappings.size(); --i >= 0;)
            menu.addItem (ParameterMenu::mappingBase + k++, param.mappings.getUnchecked (i)->message.getDescription());
    }
    return menu;
}
} // namespace

//==============================================================================
juce::PopupMenu Q_Functions::getMenu (int current, bool pitch)
{
    juce::PopupMenu menu;
    if (pitch)
    {
        for (const auto& s : MusicalScales::allScales())
            menu.addItem (ParameterMenu::pitchBase + (int) s.scale, s.label, true, current == (int) s.scale);
        return menu;
    }

    for (const auto& b : beatEntries)
    {
        const bool ticked = b.rule == 0 ? current <= 0 : current == b.rule;
        menu.addItem (ParameterMenu::beatBase + b.rule, b.text, true, ticked);
    }
    return menu;
}

//==============================================================================
const std::array<const char*, 12>& ParameterMenu::keyNames()
{
    static const std::array<const char*, 12> names { "C ", "C#", "D ", "Eb", "E ", "F ",
                                                     "F#", "G ", "Ab", "A ", "Bb", "B " };
    return names;
}

// The slider must have a parameter. A parameter without a value object is fine and only loses the
// quantisation menus.
juce::PopupMenu ParameterMenu::build (KV_Slider& slider)
{
    juce::PopupMenu menu;
    auto* param = slider.getParam();
    auto* vo = param->getValueObject();

    if (auto* owner = slider.paramOwner; owner != nullptr && owner->getNumParams() > 0)
        menu.addSubMenu ("Parameter", linkMenu (slider, *owner), true, iconCopy (StyleSheet::settingsIcon));

    menu.addSubMenu ("Midi Learn", learnMenu (*param), true, iconCopy (StyleSheet::midiIcon));

    if (vo != nullptr)
        addQuantisationMenus (menu, *vo);

    const bool inverted = param->isOrientationInverted();
    // The control's name, compared without regard to case, picks the wording. Both forms use
    // invertId, so the callback treats them alike.
    if (slider.getName().equalsIgnoreCase ("Crossfade"))
    {
        menu.addItem (invertId, "Hamster Style (inverted)", true, inverted);
    }
    else
    {
        juce::PopupMenu::Item item ("Invert");
        item.itemID = invertId;
        item.isTicked = inverted;
        static juce::DrawablePath noIcon;
        juce::DrawablePath* icon = &noIcon;
        if (auto* style = StyleSheet::getDefault())
            icon = &style->getIcon (StyleSheet::invertIcon);
        item.customComponent = new CustomMenuItem (icon, "Invert", inverted ? 1 : 0);
        menu.addItem (std::move (item));
    }

    menu.addItem (editParameterId, "Edit Parameter...");
    return menu;
}

void ParameterMenu::addQuantisationMenus (juce::PopupMenu& menu, const ParameterValueObject& vo)
{
    // A submenu is named plain "Quantization" when it is the only one, and gets "Beat" or "Pitch"
    // in front only when both exist.
    const bool beat = vo.beatProps.isSet, pitch = vo.pitchProps.isSet;
    if (beat)
        menu.addSubMenu (pitch ? "Beat Quantization" : "Quantization", Q_Functions::getMenu ((int) vo.beatQuant, false),
                         true, iconCopy (StyleSheet::quantizeIcon));
    if (pitch)
    {
        menu.addSubMenu (beat ? "Pitch Quantization" : "Quantization", Q_Functions::getMenu ((int) vo.scale, true),
                         true, iconCopy (StyleSheet::quantizeIcon));
        if (vo.pitchProps.keySelectable)
        {
            juce::PopupMenu keys;
            for (int k = 0; k < 12; ++k)
                keys.addColouredItem (keyBase + k, keyNames()[(size_t) k],
                                      juce::Colours::lightblue.withRotatedHue (0.02f * (float) k), true,
                                      vo.pitchProps.key == k);
            menu.addSubMenu ("Base Key", keys);
        }
    }
}

// True means that the result belonged to one of the three ranges, not that anything changed:
// without a value object a beat or pitch choice is still consumed. For example, 50003 lies in the
// beat range and becomes rule 3, "straight".
bool ParameterMenu::applyQuantisation (int result, MidiParam& param)
{
    auto* vo = param.getValueObject();
    if (result >= beatBase && result < beatBase + 10000)
    {
        if (vo != nullptr)
            vo->setBeatQuant ((BeatQuantizations::Beat) (result - beatBase));
        return true;
    }
    if (result >= pitchBase && result < pitchBase + 10000)
    {
        if (vo != nullptr)
            vo->setPitchQuant ((MusicalScales::Scale) (result - pitchBase));
        return true;
    }
    if (result >= keyBase && result < keyBase + 10000)
    {
        param.setQKey (result - keyBase);
        return true;
    }
    return false;
}

void ParameterMenu::show (KV_Slider& slider)
{
    build (slider).showMenuAsync (juce::PopupMenu::Options(),
                                  juce::ModalCallbackFunction::forComponent (myMenuCallback, &slider));
}

// The editor is given the parameter and not the slider, so it does not depend on the slider
// staying alive.
void ParameterMenu::openParameterEditor (KV_Slider& slider)
{
    new Screen (new SettingsWindow ("Parameter", new ParameterEditor (slider.getParam())), nullptr);
}

//==============================================================================
void myMenuCallback (int result, KV_Slider* slider)
{
    using namespace ParameterMenu;
    // A menu dismissed without a choice reports 0, which ends here as well.
    if (slider == nullptr || result <= 0)
        return;
    auto* param = slider->getParam();
    auto* vo = param->getValueObject();

    if (result == clearShortcutsId)
    {
        param->clearMap();
    }
    else if (result == addMidiTriggerId)
    {
        param->mapNextMidi();
    }
    else if (result >= linkBase && result < linkBase + 10000)
    {
        if (auto* owner = slider->paramOwner)
        {
            // 30004 becomes index 4. The owner, the count and the entry are checked again because
            // they may have changed while the menu was open.
            const int i = result - linkBase;
            if (i < owner->getNumParams())
                if (auto* other = owner->getMidiParam (i))
                {
                    // The second argument is false only for a parameter whose own name starts with
                    // "Mod", in exactly that case.
                    param->linkToParam (other, ! param->getName (1024).startsWith ("Mod"));
                    slider->refreshUI();
                }
        }
    }
    else if (applyQuantisation (result, *param))
    {
        // Beat and pitch choices change the range in force; a base key does not show.
        if (vo != nullptr && (result < keyBase || result >= keyBase + 10000))
            slider->refreshUI();
    }
    else if (result == editParameterId)
    {
        openParameterEditor (*slider);
    }
    else if (result == invertId)
    {
        slider->toggleInverted();
    }
}
