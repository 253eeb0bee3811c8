#include "EditorTestSupport.h"
#include "PanelTestSupport.h"
#include "framework/InternalPlugin.h"
#include "ui/AP_Layout.h"
#include "ui/AutomationControl.h"
#include "ui/MainMenu.h"
#include "support/MessageLoop.h"

namespace
{
class AutomationWindowTest : public ui_test::StyleTest
{
protected:
    AutomationWindowTest()
    {
        effect.reset (dynamic_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (17)));
    }
    ~AutomationWindowTest() override { panel_test::closeAllScreens(); }

    std::unique_ptr<AutomationControl> openWindow()
    {
        return std::make_unique<AutomationControl> (EditorPlugin::forPlugin (*effect));
    }

    MidiParam& param (int i) { return *effect->getControlParameter (i); }

    static void pump (int ms) { testing_support::pumpMessages (ms); }

    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<InternalPlugin> effect;
};

TEST_F (AutomationWindowTest, OpensOnTheAutomatedParametersInParameterOrder)
{
    ASSERT_NE (effect, nullptr);
    {
        auto window = openWindow();
        EXPECT_EQ (window->list.getNumRows(), 0);
        EXPECT_EQ (window->getShownAutomator(), nullptr);
        EXPECT_EQ (&window->getValueParam(), &window->baseParam);
        EXPECT_EQ (window->valueSlider->getName(), "Value");
        EXPECT_EQ (window->rangeParam.getValueObject(), nullptr) << "the automator sliders have nothing to edit";
        EXPECT_EQ (window->getBounds().getWidth(), 620);
        EXPECT_EQ (window->getHeight(), 320);
        ui_test::writePng (ui_test::render (*window), "automation-window-empty");
    }

    for (int i : { 7, 3 })
    {
        AutomationList::ensureAutomator (param (i))->setAutomating (true);
    }
    auto window = openWindow();
    EXPECT_EQ (window->list.automatedNames, juce::StringArray (param (3).getName (100), param (7).getName (100)));
    ASSERT_NE (window->getShownAutomator(), nullptr);
    EXPECT_EQ (window->getShownAutomator()->param, &param (3));
    EXPECT_EQ (window->valueSlider->getName(), param (3).getName (100));
    EXPECT_EQ (window->rangeParam.getValueObject(), window->getShownAutomator()->depth.get());
    EXPECT_EQ (window->graph.generator, &window->getShownAutomator()->generator);

    window->setSize (620, 500);
    EXPECT_EQ (window->getHeight(), 409) << "the panel keeps to two thirds of its width";
}

TEST_F (AutomationWindowTest, StartsChangesAndStopsAnAutomator)
{
    ASSERT_NE (effect, nullptr);
    auto window = openWindow();
    auto& list = window->list;

    // The add menu lists every parameter, the grouped ones under their group's header.
    const auto menu = list.buildParameterMenu();
    juce::StringArray headers;
    int items = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().isSectionHeader)
            headers.add (it.getItem().text);
        else
            ++items;
    }
    EXPECT_EQ (items, effect->getParameters().size());
    EXPECT_TRUE (headers.contains ("Filter"));

    // Start: the choice of parameter 2 adds its row and shows its automator.
    list.parameterChosen (3);
    auto& p = param (2);
    EXPECT_TRUE (p.isAutomating());
    EXPECT_EQ (list.automatedNames, juce::StringArray (p.getName (100)));
    auto* automator = window->getShownAutomator();
    ASSERT_NE (automator, nullptr);
    EXPECT_EQ (automator->param, &p);

    // Choosing it again adds no second row.
    list.parameterChosen (3);
    EXPECT_EQ (list.getNumRows(), 1);

    // Change: the window's sliders write the automator's controls and the parameter's base.
    window->rangeParam.updateValue (window->rangeParam.convertTo0to1 (80.0f), false, 0.0);
    EXPECT_FLOAT_EQ (automator->depth->getValue(), 80.0f);
    window->skewParam.updateValue (window->skewParam.convertTo0to1 (-40.0f), false, 0.0);
    EXPECT_FLOAT_EQ (automator->skew->getValue(), -40.0f);
    auto& value = window->getValueParam();
    EXPECT_NE (&value, &p) << "the value slider moves a stand-in, not the effect's parameter";
    value.updateValue (0.25f, false, 0.0);
    EXPECT_NEAR (p.getAutomationBaseValue(), p.isOrientationInverted() ? 0.75f : 0.25f, 1e-2f);

    // A change of the base elsewhere reaches the stand-in.
    p.updateValue (0.6f, false, 0.0);
    testing_support::waitFor ([&] { return std::abs (value.getValue() - (p.isOrientationInverted() ? 0.4f : 0.6f)) < 1e-2f; });
    EXPECT_NEAR (value.getValue(), p.isOrientationInverted() ? 0.4f : 0.6f, 1e-2f);

    // The effect's own change message (a preset that stopped it) removes the row.
    AutomationList::ensureAutomator (param (5))->setAutomating (true);
    automator->setAutomating (false);
    effect->sendSynchronousChangeMessage();
    EXPECT_EQ (list.automatedNames, juce::StringArray (param (5).getName (100)));

    // Stop: the delete key turns the row's automator off and removes the row; the panel keeps
    // showing the automator it showed.
    list.selectRow (0);
    auto* shown = window->getShownAutomator();
    list.deleteKeyPressed (0);
    EXPECT_FALSE (param (5).isAutomating());
    EXPECT_EQ (list.getNumRows(), 0);
    EXPECT_EQ (window->getShownAutomator(), shown);
    list.deleteKeyPressed (-1);
    ui_test::writePng (ui_test::render (*window), "automation-window-stopped");
}

TEST_F (AutomationWindowTest, OutlivesItsEffect)
{
    ASSERT_NE (effect, nullptr);
    {
        // The editor closes first; its automation window stays open.
        AP_Layout layout (nullptr, EditorPlugin::forPlugin (*effect));
        MainMenu::handleResult (MainMenu::automationId, layout);
    }
    auto* window = panel_test::findPanel ("Automation");
    ASSERT_NE (window, nullptr);
    auto* control = dynamic_cast<AutomationControl*> (window->getContent());
    ASSERT_NE (control, nullptr);

    control->list.parameterChosen (1);
    ASSERT_NE (control->getShownAutomator(), nullptr);
    ui_test::writePng (ui_test::render (*window), "automation-window");

    effect.reset();

    // Nothing of the effect is reached again: the window lets go of its automator and shows
    // nothing, the list offers nothing, and the window closes cleanly.
    EXPECT_EQ (control->getShownAutomator(), nullptr);
    pump (250);
    EXPECT_EQ (&control->getValueParam(), &control->baseParam);
    EXPECT_EQ (control->graph.generator, nullptr);
    EXPECT_EQ (control->list.buildParameterMenu().getNumItems(), 0);
    control->list.buttonClicked (&control->list.addButton);
    control->list.changeListenerCallback (nullptr);
    control->refreshUI();
    ui_test::render (*window);
    panel_test::closeAllScreens();
    EXPECT_EQ (panel_test::findPanel ("Automation"), nullptr);
}
} // namespace
