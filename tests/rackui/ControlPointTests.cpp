/*
 * Checks the rows that edit a rack's control points, and the colour picker they share. Apart from
 * the range arithmetic, the tests build rows over the fixture's rack, call their handlers directly
 * instead of clicking, and read the outcome from the rack, the widgets or the picker. A point's
 * plugIndex and paramIndex name a slot of the chain and a parameter of its effect; row 0 works on
 * rack parameter 5 and row 1 on parameter 6. The rows also meet in two globals, currentEditPoint
 * and myColorChanger, so an action on one row can show in another.
 */
#include "RackUiFixtures.h"

#include <thread>

using namespace rackui_test;

namespace
{
class ControlPointTest : public RackUiTest
{
protected:
    void SetUp() override
    {
        // This override replaces the base set-up, so it has to call it. Slot 2 gets no stub, which
        // is why the lists show it as "Effect" until a test loads one.
        RackUiTest::SetUp();
        loadStub (0, "First");
        loadStub (1, "Second");
    }
    // The row gets a plain pointer to the rack. Rows are locals of a test body, so they are gone
    // before the fixture is torn down.
    std::unique_ptr<XY_ControlPoint> row (int i)
    {
        auto r = std::make_unique<XY_ControlPoint> (rack.get(), i);
        r->setBounds (0, 0, 240, 110);
        return r;
    }
};
} // namespace

TEST_F (ControlPointTest, RangeLabelAndRangeLimits)
{
    struct Case
    {
        float lo, hi;
        const char* units;
        const char* text;
    };
    // The limits keep their order even when lo is above hi. 1000 itself is still written out and
    // 1000.5 becomes "1.0 k"; 12.7 loses its decimals without rounding up, giving "12". The
    // spacing is part of the expected text.
    const Case cases[] = {
        { 1000.0f, 1000.5f, "", "1000  -  1.0 k" },
        { 1.0f, 0.95f, " Hz", "1  -  0.9  Hz" },
        { -0.5f, 2500.0f, "", "-0.5  -  2.5 k" },
        { -2000.0f, 12.7f, "%", "-2.0 k   -  12 %" },
    };
    for (auto& c : cases)
        EXPECT_EQ (XY_ControlPoint::rangeText (c.lo, c.hi, c.units), juce::String (c.text));

    struct Limits
    {
        float pmin, pmax, lo, hi;
    };
    // A range that is empty or reversed is opened up: 0.995 to 0.995 moves its start down to 0.99,
    // 0.5 to 0.05 moves its end up to 0.51, and 0 to 0 ends at 0.1. A proper range such as 0.2 to
    // 0.7 comes back unchanged.
    for (auto l : { Limits { 0.995f, 0.995f, 0.99f, 0.995f }, Limits { 1.0f, 1.0f, 0.99f, 1.0f }, Limits { 0.5f, 0.05f, 0.5f, 0.51f },
                    Limits { 0.0f, 0.0f, 0.0f, 0.1f }, Limits { 0.2f, 0.7f, 0.2f, 0.7f } })
    {
        const auto r = XY_ControlPoint::limitedRange (l.pmin, l.pmax);
        EXPECT_FLOAT_EQ (r.getStart(), l.lo);
        EXPECT_FLOAT_EQ (r.getEnd(), l.hi);
    }
}

TEST_F (ControlPointTest, SlotAndParameterListsFollowTheChain)
{
    rack->controlPoints[0]->plugIndex = 1;
    rack->controlPoints[0]->paramIndex = 2;
    auto r = row (0);
    r->refreshUI();
    ASSERT_GE (r->plugBox.getNumItems(), 4);
    EXPECT_EQ (r->plugBox.getItemText (0), "First");
    EXPECT_EQ (r->plugBox.getItemText (2), "Effect");
    // Item ids are the slot index plus one, since a ComboBox uses id 0 for "nothing selected".
    EXPECT_EQ (r->plugBox.getItemId (1), 2);
    EXPECT_EQ (r->plugBox.getSelectedItemIndex(), 1);
    auto* node = rack->chain().getSlot (1)->effect.get();
    EXPECT_EQ (r->paramBox.getNumItems(), node->getNumParams());
    EXPECT_EQ (r->paramBox.getItemText (0), node->getControlParameter (0)->getName (100));
    EXPECT_EQ (r->paramBox.getSelectedItemIndex(), 2);

    loadStub (2, "Third");
    r->refreshUI();
    EXPECT_EQ (r->plugBox.getItemText (2), "Third");
    EXPECT_EQ (r->plugBox.getItemId (2), 3) << "renamed in place";

    // Picking slot 0 keeps the parameter position and links the control to it.
    r->plugBox.setSelectedItemIndex (0, juce::dontSendNotification);
    // The selection was changed without a notification, so this call is what carries the boxes'
    // state over to the point.
    r->setLinkages();
    EXPECT_EQ (rack->controlPoints[0]->plugIndex, 0);
    EXPECT_EQ (rack->controlPoints[0]->paramIndex, 2);
    auto* target = rack->chain().getSlot (0)->effect->getControlParameter (2);
    // Both sides must be the same object, not equal values: the link makes the rack's parameter
    // share the effect's.
    EXPECT_EQ (rack->parameter (5)->getValueObject(), target->getValueObject());

    r->paramBox.clear (juce::dontSendNotification);
    r->plugBox.setSelectedItemIndex (1, juce::dontSendNotification);
    r->setLinkages();
    EXPECT_EQ (rack->controlPoints[0]->plugIndex, 0) << "nothing changes without a parameter selected";
}

TEST_F (ControlPointTest, ButtonsWriteThePointAndEditMovesBetweenRows)
{
    auto a = row (0), b = row (1);
    // Read before the click, so the check is that the mode flips, whichever mode the point starts
    // in.
    const bool radial = rack->controlPoints[0]->radial;
    a->modeClicked();
    EXPECT_EQ (rack->controlPoints[0]->radial, ! radial);
    a->invertClicked();
    EXPECT_TRUE (rack->controlPoints[0]->invert);
    EXPECT_TRUE (a->invertButton.getToggleState());

    a->editClicked();
    EXPECT_EQ (currentEditPoint, rack->controlPoints[0]);
    b->editClicked();
    EXPECT_EQ (currentEditPoint, rack->controlPoints[1]);
    // Row a learns that it lost the edit only when it paints, so it has to be rendered before its
    // button and box are checked.
    render (*a);
    EXPECT_FALSE (a->editButton.getToggleState()) << "the other row turns its Edit off when it paints";
    EXPECT_FALSE (a->plugBox.isEnabled());
    // A second click on the row being edited ends editing, which also leaves the global null.
    b->editClicked();
    EXPECT_EQ (currentEditPoint, nullptr);
}

TEST_F (ControlPointTest, RangeSliderNarrowsTheControlRange)
{
    auto r = row (0);
    r->rangeSlider.setMinAndMaxValues (0.995, 0.995, juce::dontSendNotification);
    r->rangeChanged (false);
    // A reference, so the later checks see what rangeChanged (true) writes. Both slider ends are
    // at 0.995, and the start comes out as 0.99, as limitedRange gives for that pair.
    auto& current = rack->parameter (5)->getValueObject()->getActiveProps().currentRange;
    EXPECT_FLOAT_EQ (current.start, 0.0f) << "no mouse on the row: the asynchronous echoes change nothing";
    r->rangeChanged (true);
    EXPECT_NEAR (current.start, 0.99f, 1e-5f);
    EXPECT_NEAR (current.end, 0.995f, 1e-5f);
}

TEST_F (ControlPointTest, ColourPickerAimsAtTheLastRowAndWritesOnlyItsColour)
{
    rack->parameter (5)->getValueObject()->colour = juce::Colours::orange;
    rack->parameter (6)->getValueObject()->colour = juce::Colours::teal;
    auto a = row (0), b = row (1);
    a->colorClicked();
    ASSERT_NE (myColorChanger, nullptr);
    auto* picker = myColorChanger;
    EXPECT_EQ (picker->editedParam, rack->parameter (5));
    b->colorClicked();
    EXPECT_EQ (myColorChanger, picker) << "one picker for the process";
    EXPECT_EQ (picker->editedParam, rack->parameter (6));
    EXPECT_EQ (picker->selector.getCurrentColour(), juce::Colours::teal);
    EXPECT_EQ (picker->getWidth(), 200);

    const auto chosen = juce::Colour (0x80ff2040);
    picker->selector.setCurrentColour (chosen, juce::dontSendNotification);
    // The colour was set without a notification, so the callback is called by hand.
    picker->changeListenerCallback (&picker->selector);
    EXPECT_EQ (rack->parameter (6)->getValueObject()->colour, chosen) << "alpha kept";
    EXPECT_EQ (rack->parameter (5)->getValueObject()->colour, juce::Colours::orange);
    // The swatch follows through a posted message, so the queue has to run before it is checked.
    pump();
    EXPECT_EQ (b->swatchColour, chosen) << "the row refreshed from the picker's message";

    picker->editedParam = nullptr;
    picker->selector.setCurrentColour (juce::Colours::blue, juce::dontSendNotification);
    picker->changeListenerCallback (&picker->selector);
    EXPECT_EQ (rack->parameter (6)->getValueObject()->colour, chosen) << "no target: ignored";
}

TEST_F (ControlPointTest, RefreshSkipsWhileTheStateIsBusy)
{
    auto r = row (0);
    r->refreshUI();
    EXPECT_EQ (r->plugBox.getSelectedItemIndex(), 0);
    rack->controlPoints[0]->plugIndex = 1;
    {
        // The lock is taken on another thread because a JUCE critical section lets its own thread
        // in again. The first event says that the lock is held; the second keeps it held until
        // refreshUI has returned.
        juce::WaitableEvent locked, release;
        std::thread loader ([&] {
            const juce::ScopedLock held (rack->getLoadSaveLock());
            locked.signal();
            // The time limit keeps a refresh that waits for the lock from hanging the test: after
            // 20 seconds the lock is freed, the refresh selects slot 1, and the check below fails.
            release.wait (20000);
        });
        locked.wait (20000);
        r->refreshUI();
        release.signal();
        loader.join();
    }
    EXPECT_EQ (r->plugBox.getSelectedItemIndex(), 0) << "the lock was held: the refresh left at once";
    r->refreshUI();
    EXPECT_EQ (r->plugBox.getSelectedItemIndex(), 1);
}

TEST_F (ControlPointTest, PickerHidesWhenNotInUseAndReopensUnderTheSwatch)
{
    auto r = row (0);
    r->colorClicked();
    auto* picker = myColorChanger;
    ASSERT_NE (picker, nullptr);
    EXPECT_TRUE (picker->isVisible());
    // A null component means that nothing has the focus.
    picker->globalFocusChanged (nullptr);
    EXPECT_FALSE (picker->isVisible()) << "neither the mouse nor the focus is on it";
    EXPECT_EQ (picker->editedParam, rack->parameter (5)) << "hiding keeps the target";
    r->colorClicked();
    EXPECT_TRUE (picker->isVisible());
    // The picker opens at the swatch's left edge, 2 pixels below it, in screen coordinates.
    EXPECT_EQ (picker->getPosition(), r->colorButton.getScreenPosition() + juce::Point<int> (0, r->colorButton.getHeight() + 2));
}
