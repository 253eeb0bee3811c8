#pragma once

#include <JuceHeader.h>
#include <array>

class KV_Slider;
class MidiParam;
class ParameterValueObject;

/** The two quantisation menus of a parameter. */
namespace Q_Functions
{
/** The scale menu (pitch: ids 40000 + mask, the scale whose mask is current ticked) or the
    beat menu (ids 50000 + rule; "none" ticked for any rule of 0 or less). */
juce::PopupMenu getMenu (int current, bool pitch);
} // namespace Q_Functions

/** The context menu of a parameter control: linking to another parameter of the control's
    owner, MIDI learn, beat and pitch quantisation with the scale's base key, inversion and
    the parameter editor. It is built afresh at each click from the parameter's state, shown
    asynchronously, and its result applied by myMenuCallback. */
namespace ParameterMenu
{
enum ItemIds
{
    invertId = 11,
    editParameterId = 12,
    addMidiTriggerId = 221,
    clearShortcutsId = 222,
    linkBase = 30000,
    pitchBase = 40000,
    beatBase = 50000,
    keyBase = 60000,
    /** The entries that list learnt mappings: outside every range the callback takes. */
    mappingBase = 70000
};

/** The names of the base keys 0 to 11 (the natural ones with a trailing blank). */
const std::array<const char*, 12>& keyNames();

/** The menu for the slider's parameter as it is now. */
juce::PopupMenu build (KV_Slider& slider);

/** Adds the beat and pitch quantisation menus (and the base keys) for the blocks the value
    object has set up; nothing when it has neither. */
void addQuantisationMenus (juce::PopupMenu& menu, const ParameterValueObject& value);

/** Applies a result of the quantisation menus (beat, pitch, base key) to the parameter; false,
    changing nothing, for any other result. */
bool applyQuantisation (int result, MidiParam& param);

/** Builds the menu and shows it asynchronously; the choice reaches myMenuCallback unless the
    slider is gone by then. */
void show (KV_Slider& slider);

/** Opens the parameter editor of the slider's parameter in a floating panel over the display. */
void openParameterEditor (KV_Slider& slider);
} // namespace ParameterMenu

/** Applies a choice of the menu to the slider's parameter (nothing for a null slider). */
void myMenuCallback (int result, KV_Slider* slider);
