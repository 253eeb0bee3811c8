#pragma once

#include <JuceHeader.h>

#include "services/MySharedData.h"
#include "shell/PluginEffects.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/PaintedText.h"

/** The clickable name field at the top of a slot panel: shows what the slot holds and, on a
    click, offers every effect of the known plug-in list (internal effects and scanned
    plug-ins), grouped by the process-wide sort method, with "Manage Plugins" and "Sort By". */
class EffectSelector : public ColorShiftingComponent,
                       public juce::ChangeListener,
                       public PaintsText
{
public:
    explicit EffectSelector (PluginReferencer* slot);
    ~EffectSelector() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The menu a click shows, built from the effects list and the current sort method. */
    juce::PopupMenu buildMenu();

    /** The text the field shows (" - ", "<load>", the plug-in's name or "Effect"). */
    juce::String displayText() const;
    /** That text, in the font and the area paint() draws it in. */
    std::vector<PaintedText> getPaintedTexts() const override;

    /** JUCE's id base of plug-in items: item i of the effects list has this id plus i. */
    static constexpr int firstEffectId = 843383796;
    static constexpr int sortByAbc = 1001, sortByCategory = 1002, sortByManufacturer = 1003, sortByFolder = 1005;

    juce::ReferenceCountedObjectPtr<PluginReferencer> referencer;
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectSelector)
};

/** The sort method of every chooser's menu (a juce::KnownPluginList::SortMethod); starts at
    "by manufacturer" and lives for the process. */
extern int plugSortMethod;

/** The chooser menu's result handler: a sort method (1000..1100), an effect to load into slot
    (reset), or nothing (dismissed, "Manage Plugins", an index no longer in the list). */
void myMenuCallback (int result, PluginReferencer* slot);
