/*
 * Turns the popup menu built for a slider into text lines and compares them with expected lists,
 * so that one comparison covers order, nesting, ids and ticks. The choices are tested without a
 * mouse: an id goes straight to myMenuCallback and its effect is read back from the parameter. Ids
 * come in blocks, a base plus an offset: 30000 for the owner's parameters, 40000 for scales, 50000
 * for beat rules, 60000 for keys and 70000 for mappings. The fixture silences MidiLearner's global
 * message hook and deletes leftover screens, since both would outlive a test.
 */
#include "UiTestSupport.h"
#include "params/ObjectWithParamArray.h"
#include "support/MessageLoop.h"
#include "ui/DisplayWindow.h"
#include "ui/KV_Slider.h"
#include "ui/ParameterContextMenu.h"
#include "ui/ParameterEditor.h"
#include "ui/SettingsWindow.h"

#include <vector>

namespace
{
/** An owner of parameters, like an effect: parameters 1 and 2 form the group "Filter". */
struct Owner : public ObjectWithParamArray
{
    // The id is the name in lower case, while the shown name keeps its capital. Menus are expected
    // to list the shown name at 30000 plus the index in params, so Cutoff at index 1 becomes
    // 30001.
    Owner()
    {
        for (auto* name : { "Gain", "Cutoff", "Resonance" })
        {
            auto* p = params.add (new MidiParam (juce::String (name).toLowerCase(), { 0.0f, 1.0f }));
            p->setName (name);
        }
        paramGroups.add ({ 1, 2, "Filter" });
    }
};

/** Every entry of a menu as "path=id", "*" appended when ticked; section headers as
    "path#text", submenus as "path>" followed by their entries under "path/". */
void flatten (const juce::PopupMenu& menu, const juce::String& prefix, juce::StringArray& out)
{
    // A submenu gets a line of its own before its entries and hands its text down as their prefix:
    // a ticked Cutoff inside Parameter comes out as "Parameter/Cutoff=30001*". Separators leave no
    // line, so adding or moving one does not change the expected lists.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            out.add (prefix + "#" + item.text);
        else if (item.subMenu != nullptr)
        {
            out.add (prefix + item.text + ">");
            flatten (*item.subMenu, prefix + item.text + "/", out);
        }
        else if (! item.isSeparator)
            out.add (prefix + item.text + "=" + juce::String (item.itemID) + (item.isTicked ? "*" : ""));
    }
}

juce::StringArray entriesOf (const juce::PopupMenu& menu)
{
    juce::StringArray out;
    flatten (menu, {}, out);
    return out;
}

/** The lines of the scale menu under prefix with the scale of mask ticked. */
juce::StringArray scaleLines (const juce::String& prefix, int tickedMask)
{
    // The id is 40000 plus the scale's mask. The mask is compared whole, so a scale that merely
    // shares some bits with the ticked one gets no star.
    juce::StringArray out;
    for (const auto& s : MusicalScales::allScales())
        out.add (prefix + s.label + "=" + juce::String (40000 + (int) s.scale) + ((int) s.scale == tickedMask ? "*" : ""));
    return out;
}

// The rule numbers skip 1, so the ids are 50000 and then 50002 to 50006. A tickedRule that is not
// in the table, such as -100, gives the same lines without a star.
juce::StringArray beatLines (const juce::String& prefix, int tickedRule)
{
    juce::StringArray out;
    const std::pair<const char*, int> rules[] = { { "none", 0 }, { "dotted", 2 }, { "straight", 3 },
                                                  { "triplets", 4 }, { "common", 5 }, { "all ints", 6 } };
    for (auto [text, rule] : rules)
        out.add (prefix + text + "=" + juce::String (50000 + rule) + (rule == tickedRule ? "*" : ""));
    return out;
}

// The loop index gives both the name and the id, so key 3 puts the star on the line that ends in
// "=60003*".
juce::StringArray keyLines (int tickedKey)
{
    juce::StringArray out;
    for (int k = 0; k < 12; ++k)
        out.add (juce::String ("Base Key/") + ParameterMenu::keyNames()[(size_t) k] + "=" + juce::String (60000 + k)
                 + (k == tickedKey ? "*" : ""));
    return out;
}

// Keeps the order of the parts, because the joined text is compared as a whole and a shifted entry
// counts as a difference.
juce::StringArray concat (std::initializer_list<juce::StringArray> parts)
{
    juce::StringArray out;
    for (const auto& p : parts)
        out.addArray (p);
    return out;
}

/** What a menu choice may change on the parameter. */
struct Snapshot
{
    bool learnArmed;
    int mappings;
    // Compared by address, so a link to another parameter shows up even when both value objects
    // hold equal settings.
    ParameterValueObject* value;
    int scale, beat, key;
    bool inverted;
    juce::String name;

    bool operator== (const Snapshot& o) const
    {
        return learnArmed == o.learnArmed && mappings == o.mappings && value == o.value && scale == o.scale
            && beat == o.beat && key == o.key && inverted == o.inverted && name == o.name;
    }
};

// Scale, beat rule and key are read through the value object the parameter holds at this moment,
// so after linking they are those of the shared object. The numbers are copied, and a later change
// to the parameter leaves an earlier snapshot as it was.
Snapshot snapshotOf (MidiParam& p)
{
    auto* vo = p.getValueObject();
    return { p.learnArmed.load(), p.mappings.size(), vo, (int) vo->scale, (int) vo->beatQuant, vo->pitchProps.key,
             p.isOrientationInverted(), p.getName (100) };
}

void mapOnto (MidiParam& p, const juce::MidiMessage& m)
{
    MidiMessageParsed parsed;
    parsed.message = m;
    p.mapMidiCommand (parsed);
}

// Searches backwards, from the front of the desktop's stack of components. The fixture's clean-up
// loop relies on the null result to stop.
Screen* openScreen()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* s = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
            return s;
    return nullptr;
}

class ParameterMenuTest : public ui_test::StyleTest
{
protected:
    ParameterMenuTest()
    {
        // An empty function swallows the messages meant for the user while mappings and learning
        // are exercised.
        MidiLearner::userMessageHook() = [] (const juce::String&) {};
        param.setName ("Amount");
    }
    ~ParameterMenuTest() override
    {
        // Deleting a Screen also takes it off the desktop, which is what lets the loop end. This
        // body runs before param and owner are destroyed, so an editor still open on param goes
        // while param is alive.
        MidiLearner::userMessageHook() = nullptr;
        while (auto* s = openScreen())
            delete s;
    }

    void addMapping (const juce::MidiMessage& m) { mapOnto (param, m); }

    MidiParam param { "amount", { 0.0f, 1.0f } };
    Owner owner;
};

TEST_F (ParameterMenuTest, ItemsAndIdsForAPlainAnInvertedAQuantisedAndALinkedParameter)
{
    struct Case
    {
        const char* what;
        // Runs on objects made fresh for the case, before the menu is built, so the order of the
        // cases does not matter.
        std::function<void (MidiParam&, KV_Slider&, Owner&)> setUp;
        juce::StringArray expected;
    };

    // The learn entries stand behind the Parameter submenu and in front of the quantisation
    // submenus, and tail closes the menu. The inverted case spells out its own ending because the
    // star falls on the first of the two entries.
    const juce::StringArray learnOnly { "Midi Learn>", "Midi Learn/Add Midi Trigger=221", "Midi Learn/Clear Shortcuts=222" };
    const juce::StringArray tail { "Invert=11", "Edit Parameter...=12" };

    const Case cases[] = {
        { "plain", [] (MidiParam&, KV_Slider&, Owner&) {}, concat ({ learnOnly, tail }) },
        { "inverted", [] (MidiParam& p, KV_Slider&, Owner&) { p.inverted = true; },
          concat ({ learnOnly, { "Invert=11*", "Edit Parameter...=12" } }) },
        { "quantised by beat and pitch with a selectable key, two mappings",
          [] (MidiParam& p, KV_Slider&, Owner&) {
              // With two blocks each submenu is named after its kind, whereas the lone block of
              // the next case is titled just Quantization. The final 1 on the pitch block is what
              // brings up Base Key.
              p.setQProps (QuantizeType::Beat, { 0.0f, 4.0f }, 0);
              p.setQProps (QuantizeType::Pitch, { -24.0f, 24.0f }, 1);
              p.getValueObject()->setPitchQuant (MusicalScales::minBlue); // a scale clears the beat rule
              p.setQKey (3);
              // The controller is mapped first and the note second, yet the note is expected at
              // 70000 and the controller at 70001: the ids follow the order in the menu, not the
              // order of mapping.
              mapOnto (p, juce::MidiMessage::controllerEvent (1, 7, 64));
              mapOnto (p, juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90));
          },
          concat ({ learnOnly,
                    { "Midi Learn/#Mapped:",
                      "Midi Learn/" + juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90).getDescription() + "=70000",
                      "Midi Learn/" + juce::MidiMessage::controllerEvent (1, 7, 64).getDescription() + "=70001",
                      "Beat Quantization>" },
                    beatLines ("Beat Quantization/", 0),
                    { "Pitch Quantization>" },
                    scaleLines ("Pitch Quantization/", MusicalScales::minBlue),
                    { "Base Key>" },
                    keyLines (3),
                    tail }) },
        { "only a pitch block: titled Quantization, no key without the key flag",
          [] (MidiParam& p, KV_Slider&, Owner&) { p.setQProps (QuantizeType::Pitch, { 0.0f, 12.0f }, 0); },
          concat ({ learnOnly, { "Quantization>" }, scaleLines ("Quantization/", MusicalScales::none), tail }) },
        { "linked to the owner's Cutoff",
          [] (MidiParam& p, KV_Slider& s, Owner& o) {
              // The cases above leave paramOwner unset and so get no Parameter submenu. Linking to
              // index 1 puts the star on 30001, and the Filter header comes just before the first
              // member of its group.
              s.paramOwner = &o;
              p.linkToParam (o.getMidiParam (1), true);
          },
          concat ({ { "Parameter>", "Parameter/Gain=30000", "Parameter/#Filter", "Parameter/Cutoff=30001*",
                      "Parameter/Resonance=30002" },
                    learnOnly,
                    tail }) },
    };

    for (const auto& c : cases)
    {
        // Declared in this order, the slider is destroyed before the owner and the parameter it
        // points to.
        MidiParam p ("amount", { 0.0f, 1.0f });
        p.setName ("Amount");
        Owner o;
        KV_Slider slider (&p);
        c.setUp (p, slider, o);
        slider.setName (p.getName (100));
        // Joined into one string, so that a failure prints both menus in full.
        EXPECT_EQ (entriesOf (ParameterMenu::build (slider)).joinIntoString ("\n"), c.expected.joinIntoString ("\n"))
            << c.what;
    }
}

TEST_F (ParameterMenuTest, TheGroupColoursTurnWithEachHeaderAndCrossfadeOffersHamsterStyle)
{
    // Resonance, index 2, lies in two groups: Filter spans 1 to 2 and Res spans 2 to 2. It is
    // therefore expected under a header of its own.
    Owner o;
    o.paramGroups.add ({ 2, 2, "Res" }); // the last group that holds an index wins
    KV_Slider slider (&param);
    slider.paramOwner = &o;
    // The wording of the invert entry hangs on the slider's name; the parameter itself is still
    // called Amount.
    slider.setName ("CROSSFADE");

    const auto menu = ParameterMenu::build (slider);
    const auto text = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::textColourId);
    juce::StringArray headers;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text == "Parameter")
        {
            // Each header turns the hue by a further 0.1, so Cutoff, after the first header, gets
            // 0.1 and Resonance, after the second, gets 0.2.
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
            {
                const auto& e = sub.getItem();
                if (e.isSectionHeader)
                    headers.add (e.text);
                else if (e.itemID == 30001)
                    EXPECT_EQ (e.colour, text.withSaturation (0.5f).withRotatedHue (0.1f));
                else if (e.itemID == 30002)
                    EXPECT_EQ (e.colour, text.withSaturation (0.5f).withRotatedHue (0.2f));
            }
        }
        if (item.itemID == ParameterMenu::invertId)
        {
            EXPECT_EQ (item.text, "Hamster Style (inverted)");
            EXPECT_EQ (item.customComponent, nullptr);
        }
    }
    EXPECT_EQ (headers.joinIntoString (","), "Filter,Res");

    // The groups stay in place, so it is the empty parameter list alone that removes the submenu.
    o.params.clear();
    EXPECT_FALSE (entriesOf (ParameterMenu::build (slider)).contains ("Parameter>"))
        << "an owner without parameters gives no link menu";
}

TEST_F (ParameterMenuTest, EachChoiceActsOnTheParameter)
{
    // Both blocks are set so that the scale, beat and key ids have something to act on.
    param.setQProps (QuantizeType::Beat, { 0.0f, 4.0f }, 0);
    param.setQProps (QuantizeType::Pitch, { -24.0f, 24.0f }, 1);
    KV_Slider slider (&param);
    slider.paramOwner = &owner;
    // Fetched before any link. The checks through vo belong to cases that run ahead of 30001,
    // which gives param another value object; the later checks fetch it anew.
    auto* vo = param.getValueObject();

    struct Case
    {
        int result;
        std::function<void()> check;
    };
    // The cases share one parameter and build on each other, so their order counts. The first 11
    // inverts and the second turns that back, while the second 30001 meets an existing link and
    // has to keep it rather than undo it.
    const Case cases[] = {
        { 221, [&] { EXPECT_TRUE (param.learnArmed); } },
        { 222, [&] {
             EXPECT_TRUE (param.mappings.isEmpty());
             EXPECT_FALSE (param.learnArmed);
         } },
        { 40000 + MusicalScales::dorian, [&] { EXPECT_EQ (vo->scale, MusicalScales::dorian); } },
        { 50003, [&] { EXPECT_EQ (vo->beatQuant, BeatQuantizations::straight); } },
        { 60007, [&] { EXPECT_EQ (vo->pitchProps.key, 7); } },
        { 11, [&] { EXPECT_TRUE (param.isOrientationInverted()); } },
        { 11, [&] { EXPECT_FALSE (param.isOrientationInverted()); } },
        { 30001, [&] {
             EXPECT_EQ (param.getValueObject(), owner.getMidiParam (1)->getValueObject());
             EXPECT_EQ (param.getName (100), "Cutoff");
             EXPECT_EQ (slider.getName(), "Cutoff") << "the slider is renamed";
         } },
        { 30001, [&] { EXPECT_EQ (param.getValueObject(), owner.getMidiParam (1)->getValueObject()) << "stays linked"; } },
    };

    for (const auto& c : cases)
    {
        // Gives id 222 something to clear, as its check for an empty list would otherwise hold
        // with nothing done.
        addMapping (juce::MidiMessage::controllerEvent (1, 10, 20));
        myMenuCallback (c.result, &slider);
        c.check();
    }

    // A "Mod" parameter keeps its own name when it is linked.
    param.setName ("Mod Depth");
    // Id 30000 is index 0, so the link moves from Cutoff to Gain.
    myMenuCallback (30000, &slider);
    EXPECT_EQ (param.getValueObject(), owner.getMidiParam (0)->getValueObject());
    EXPECT_EQ (param.getName (100), "Mod Depth");

    // Mapping entries, a dismissed menu, unknown ids and a deleted slider change nothing.
    addMapping (juce::MidiMessage::controllerEvent (1, 11, 20));
    addMapping (juce::MidiMessage::controllerEvent (1, 12, 20));
    // Taken after the two mappings are added, so that a difference can come only from the
    // callbacks below.
    const auto before = snapshotOf (param);
    // 70000 and 70001 fall in the block of the mapping entries, 0 is what the framework reports
    // for a menu closed without a choice, and 13 lies one past Edit Parameter.
    for (int result : { 70000, 70001, 0, -1, 13, 99999 })
    {
        myMenuCallback (result, &slider);
        EXPECT_TRUE (snapshotOf (param) == before) << result;
    }
    // With a slider, 11 would flip the inversion, so an unchanged snapshot shows that the null
    // slider stops the choice.
    myMenuCallback (11, nullptr);
    EXPECT_TRUE (snapshotOf (param) == before);
    EXPECT_EQ (openScreen(), nullptr);
}

TEST_F (ParameterMenuTest, TwelveOpensTheParameterEditorInAFloatingPanelOverTheDimmedDisplay)
{
    KV_Slider slider (&param);
    myMenuCallback (ParameterMenu::editParameterId, &slider);

    auto* screen = openScreen();
    // Each step down from screen to panel to editor is asserted, because the lines after it
    // dereference the pointer. The screen stays open at the end and is deleted by the fixture.
    ASSERT_NE (screen, nullptr);
    EXPECT_EQ (screen->getBounds(), platform.mainDisplayArea (true));
    auto* panel = dynamic_cast<SettingsWindow*> (screen->getContent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getTitle(), "Parameter");
    auto* editor = dynamic_cast<ParameterEditor*> (panel->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getParam(), &param);
    // The panel's bounds are relative to the screen that holds it, hence the comparison with the
    // screen's local bounds.
    EXPECT_EQ (panel->getBounds().getCentre(), screen->getLocalBounds().getCentre());
}

TEST_F (ParameterMenuTest, TheQuantisationMenusTickOnlyTheCurrentEntry)
{
    // The second argument picks the kind of menu: true for scales, false for beat rules.
    EXPECT_EQ (entriesOf (Q_Functions::getMenu (MusicalScales::minBlue, true)), scaleLines ({}, MusicalScales::minBlue))
        << "min blue, not maj blue";
    // Zero and a negative rule both tick "none", unlike the numbers above the last rule, 6, which
    // leave every entry without a tick.
    for (int rule : { 0, -3 })
        EXPECT_EQ (entriesOf (Q_Functions::getMenu (rule, false)), beatLines ({}, 0)) << rule;
    for (int rule = 7; rule <= 11; ++rule)
        EXPECT_EQ (entriesOf (Q_Functions::getMenu (rule, false)), beatLines ({}, -100)) << "rule " << rule << " ticks nothing";
}

/** The newest menu window on the desktop, or null. */
juce::Component* shownMenuWindow()
{
    // The framework's menu window class is not public, so it is recognised by its runtime type
    // name. That name may be mangled, which is why it is searched for a part and not compared
    // whole.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
    {
        auto* c = juce::Desktop::getInstance().getComponent (i);
        if (juce::String (typeid (*c).name()).contains ("MenuWindow"))
            return c;
    }
    return nullptr;
}

/** The menu's window as the framework shows it, painted offscreen (null when none opened).
    The window is laid out as it opens and painted at once: given time, the framework closes a
    menu that no window of the process has focus for, as on a display without a focused one. */
juce::Image pictureOfShownMenu (juce::PopupMenu menu)
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 100, 100, 1, 1 }));

    juce::Image image;
    if (auto* c = shownMenuWindow())
        image = ui_test::render (*c, 2.0f);
    // The window may outlast this call until messages are handled, hence the wait. Without it, the
    // search for the next picture could find the window of this menu.
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (testing_support::waitFor ([] { return shownMenuWindow() == nullptr; }));
    return image;
}

TEST_F (ParameterMenuTest, PictureOfTheMenu)
{
    KV_Slider slider (&param);
    slider.paramOwner = &owner;
    // Linked first, because linking replaces the value object and the scale below is set on the
    // one in use.
    myMenuCallback (30001, &slider);
    param.setQProps (QuantizeType::Pitch, { -24.0f, 24.0f }, 1);
    param.getValueObject()->setPitchQuant (MusicalScales::dorian);
    param.setQKey (2);
    param.inverted = true;
    addMapping (juce::MidiMessage::controllerEvent (1, 7, 64));
    addMapping (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));

    // The top level and its submenus side by side.
    const auto menu = ParameterMenu::build (slider);
    // The whole menu comes first, then one picture for each direct submenu in menu order. Each
    // menu is closed before the next one opens.
    juce::Array<juce::Image> pictures { pictureOfShownMenu (menu) };
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto* sub = it.getItem().subMenu.get())
            pictures.add (pictureOfShownMenu (*sub));

    // The sheet is as tall as the tallest picture, and each picture adds its width plus a gap of
    // 10: widths of 200 and 150 give 370.
    int w = 0, h = 0;
    for (auto& p : pictures)
    {
        // An invalid image means that no menu window was found on the desktop.
        ASSERT_TRUE (p.isValid());
        w += p.getWidth() + 10;
        h = juce::jmax (h, p.getHeight());
    }
    juce::Image sheet (juce::Image::ARGB, w, h, true);
    {
        // The inner scope ends the Graphics object, and with it the drawing, before the sheet is
        // written to disk.
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::darkgrey);
        int x = 0;
        for (auto& p : pictures)
        {
            g.drawImageAt (p, x, 0);
            x += p.getWidth() + 10;
        }
    }
    // Checks that the file was written; the picture itself is for viewing and is not compared with
    // anything.
    EXPECT_TRUE (ui_test::writePng (sheet, "parameter-context-menu").existsAsFile());
}
} // namespace
