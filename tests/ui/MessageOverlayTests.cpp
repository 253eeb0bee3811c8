/*
 * Checks the fading notice windows, the message boxes inside a parent and the Screen that covers
 * the display. Notices may be requested on other threads, but windows are made and animated on the
 * message thread, which is the test's own thread; nothing appears until the test runs the loop
 * through runLoop or runUntil. A DisplayWindow reaches the desktop on its first timer tick, so a
 * new one is looked for in its parent or by pointer, and later on the desktop. Windows remove
 * themselves when they finish, and the fixtures delete those still on the desktop after a test.
 */
#include "EditorTestSupport.h"
#include "ui/DisplayWindow.h"
#include "support/MessageLoop.h"

#include <set>

#include <thread>

namespace
{
void runLoop (int milliseconds)
{
    testing_support::pumpMessages (milliseconds);
}

// Collects the windows into an array of its own, so callers can delete them while looping: each
// deletion changes the desktop's list. Windows still inside a parent, or not yet ticked, are not
// found.
juce::Array<DisplayWindow*> windowsOnDesktop()
{
    juce::Array<DisplayWindow*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
            found.add (w);
    return found;
}

/** Runs the message loop until cond holds or the time is up. */
template <typename Cond>
bool runUntil (Cond cond, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    // The condition is tested before the first pump, so one that already holds returns at once.
    while (! cond() && juce::Time::getMillisecondCounter() < end)
        runLoop (10);
    // Asked once more, because the last pump may have made it true just as the time ran out.
    return cond();
}

class MessageOverlayTest : public ui_test::StyleTest
{
protected:
    ~MessageOverlayTest() override
    {
        for (auto* w : windowsOnDesktop())
            delete w;
    }
};

TEST_F (MessageOverlayTest, TheBoxIsSizedByItsTextAndCentredOnTheMainDisplay)
{
    // Ten characters give 230 and none gives 80, which is 80 plus 15 for each character; the
    // height of 60 does not depend on the text in the single line tried here.
    EXPECT_EQ (DisplayWindow::sizeFor ("0123456789").getWidth(), 230);
    EXPECT_EQ (DisplayWindow::sizeFor ("").getWidth(), 80);
    EXPECT_EQ (DisplayWindow::sizeFor ("x").getHeight(), 60);

    // The display starts away from the origin, so a window centred without regard to the display's
    // position would fail the check.
    platform.monitors = { juce::Rectangle<int> (100, 50, 1000, 800) };
    auto* w = new DisplayWindow ("0123456789");
    EXPECT_EQ (w->getBounds(), platform.mainDisplayArea (true).withSizeKeepingCentre (230, 60));
    EXPECT_FALSE (w->isOnDesktop()) << "it goes onto the desktop on its first tick";
    // Both start as true, so the false values checked below must have come from the window. Clicks
    // pass through to whatever lies beneath it.
    bool self = true, children = true;
    w->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    // It never reached the desktop, so the fixture's destructor would not find it.
    delete w;
}

TEST_F (MessageOverlayTest, ANoticeFromAnotherThreadShowsAndFadesOnTheMessageThread)
{
    // The worker is joined while the message thread waits for it: a worker that waited for the
    // message thread (its lock) would never finish.
    std::thread ([] { displayMessageWindow ("From a worker"); }).join();
    EXPECT_TRUE (windowsOnDesktop().isEmpty()) << "nothing is made off the message thread";

    ASSERT_TRUE (runUntil ([] { return ! windowsOnDesktop().isEmpty(); }, 20000));
    auto* w = windowsOnDesktop().getFirst();
    EXPECT_EQ (w->text, "From a worker");
    const auto start = w->getBounds();
    const auto startCentre = start.getCentre();

    runLoop (1000);
    // This also guards w: the window deletes itself at the end of its life, so the pointer is used
    // only while one window is still there.
    ASSERT_EQ (windowsOnDesktop().size(), 1);
    EXPECT_LT (w->getAlpha(), 1.0f);
    EXPECT_LT (w->getWidth(), start.getWidth());
    // The window shrinks around its centre; whole-pixel sizes may shift that centre slightly.
    EXPECT_NEAR (w->getBounds().getCentreX(), startCentre.x, 2);
    EXPECT_GT (w->ticks, 10.0f);

    EXPECT_TRUE (runUntil ([] { return windowsOnDesktop().isEmpty(); }, 2000)) << "gone soon after 2 s";
}

TEST_F (MessageOverlayTest, TheNoticeSinkOfThePlatformReachesTheOverlay)
{
    auto& overlay = platform::noticeOverlay();
    // Tested before the call, because calling an empty std::function throws.
    ASSERT_TRUE ((bool) overlay) << "the user interface installs the overlay";
    std::thread ([&overlay] { overlay ("Preset Not Loaded: x"); }).join();
    ASSERT_TRUE (runUntil ([] { return ! windowsOnDesktop().isEmpty(); }, 20000));
    EXPECT_EQ (windowsOnDesktop().getFirst()->text, "Preset Not Loaded: x");
}

TEST_F (MessageOverlayTest, APostedNoticeGoesThroughTheMailboxAndNotAfterItsOwnerIsGone)
{
    {
        PostedNotice notice ("Mapped CC 7");
        // The join ends the worker before the loop runs, so the notice must wait in the queue
        // without its sender.
        std::thread ([&notice] { EXPECT_TRUE (notice.post()); }).join();
        ASSERT_TRUE (runUntil ([] { return ! windowsOnDesktop().isEmpty(); }, 20000));
        EXPECT_EQ (windowsOnDesktop().getFirst()->text, "Mapped CC 7");
        // Removed at once, so the final check for an empty desktop sees only what the second
        // notice leaves.
        for (auto* w : windowsOnDesktop())
            delete w;
    }
    {
        auto notice = std::make_unique<PostedNotice> ("late");
        std::thread ([&notice] { notice->post(); }).join();
        // Posted but not yet delivered, since the loop has not run in between. Destroying the
        // owner now must cancel the delivery.
        notice.reset();
    }
    // Gives a message still in the queue the chance to arrive; without this the check below would
    // pass for any behaviour.
    runLoop (100);
    EXPECT_TRUE (windowsOnDesktop().isEmpty());
}

TEST_F (MessageOverlayTest, TheColoursDriftAndDarkenToBlackAfterFifteenTicks)
{
    DisplayWindow w ("Saved");
    // With the timer stopped, ticks changes only where the test sets it, so each render shows one
    // known age.
    w.stopTimer();
    const auto fresh = ui_test::render (w);
    w.ticks = 15.0f;
    const auto dark = ui_test::render (w);
    w.ticks = 30.0f;
    const auto darker = ui_test::render (w);

    const auto background = style->findColour (StyleSheet::widgetColourId);
    EXPECT_GT (fresh.getPixelAt (5, 5).getBrightness(), 0.0f);
    EXPECT_TRUE (ui_test::coloursClose (fresh.getPixelAt (w.getWidth() / 3, w.getHeight() / 3),
                                         background.withRotatedHue (0.2f).withBrightness (background.getBrightness() * 0.8f), 3));
    // At 15 ticks the brightness has fallen to 0. At 30 the same fall would go below 0, and has to
    // stop at black.
    EXPECT_TRUE (ui_test::coloursClose (dark.getPixelAt (5, 5), juce::Colours::black));
    EXPECT_TRUE (ui_test::coloursClose (darker.getPixelAt (5, 5), juce::Colours::black)) << "negative factors clamp";

    EXPECT_TRUE (ui_test::writePng (fresh, "display-window").existsAsFile());
}

TEST_F (MessageOverlayTest, AMessageBoxStartsInsideItsParentThenMovesOntoTheDesktop)
{
    juce::Component parent;
    parent.setBounds (0, 0, 400, 300);
    displayMessageBox (&parent, "Invalid Email");
    DisplayWindow* w = nullptr;
    for (auto* c : parent.getChildren())
        if (auto* d = dynamic_cast<DisplayWindow*> (c))
            w = d;
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getBounds().getCentre(), juce::Point<int> (200, 150));
    EXPECT_TRUE (parent.getLocalBounds().contains (w->getBounds()));

    // The first tick does the move, so the loop has to run before the window can be found on the
    // desktop.
    ASSERT_TRUE (runUntil ([] { return ! windowsOnDesktop().isEmpty(); }, 20000));
    for (auto* c : parent.getChildren())
        EXPECT_EQ (dynamic_cast<DisplayWindow*> (c), nullptr) << "the window left its parent";
    EXPECT_TRUE (windowsOnDesktop().getFirst()->isVisible());
    EXPECT_EQ (windowsOnDesktop().getFirst()->getScreenBounds().getCentre(), parent.getScreenBounds().getCentre())
        << "where it was";
}

TEST_F (MessageOverlayTest, AMessageBoxFitsItsParentWrappingItsTextInsteadOfSqueezingIt)
{
    struct Case
    {
        int w, h;
        const char* text;
        int lines; // at least
    };
    // At 15 pixels a character plus 80, the password message with its 52 characters would want 860
    // pixels, far more than its parent's 200. It has to wrap, which is why at least two lines are
    // asked for.
    const Case cases[] = {
        { 400, 300, "Saved", 1 },
        { 200, 262, "User Name Invalid", 1 },
        { 200, 262, "Passwords do not match, type the same password twice", 2 },
        { 340, 200, "Name your preset first", 1 },
        { 120, 80, "Please check your internet connection", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::Component parent;
        parent.setBounds (0, 0, c.w, c.h);
        displayMessageBox (&parent, c.text);
        DisplayWindow* w = nullptr;
        for (auto* child : parent.getChildren())
            if (auto* d = dynamic_cast<DisplayWindow*> (child))
                w = d;
        ASSERT_NE (w, nullptr);
        EXPECT_TRUE (parent.getLocalBounds().contains (w->getBounds())) << w->getBounds().toString();

        // The laid-out glyphs stay inside the text area, at their font's full width.
        auto glyphs = w->layOutText();
        // Half a pixel of room on each side absorbs rounding in the glyph positions.
        const auto area = w->getTextArea().expanded (0.5f);
        std::set<int> baselines;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            auto& glyph = glyphs.getGlyph (i);
            // Blanks draw nothing, and one at the end of a wrapped line may stick out of the area.
            if (glyph.isWhitespace())
                continue;
            EXPECT_TRUE (area.contains (glyph.getBounds())) << i << " " << glyph.getBounds().toString();
            // Rounded, so tiny float differences within one line do not count as separate lines.
            // The size of the set is then the number of lines.
            baselines.insert (juce::roundToInt (glyph.getBaselineY()));
        }
        EXPECT_GE ((int) baselines.size(), c.lines);
        // Rules out fitting the text by shrinking the font below 12.
        EXPECT_GE (w->getFont().getHeight(), 12.0f);
        // A component does not delete its children, so the window would outlive the parent that
        // goes at the end of this row.
        delete w;
    }
}

TEST_F (MessageOverlayTest, AsIdentifierKeepsOnlyIdentifierCharacters)
{
    // The last input ends in two UTF-8 bytes that decode to one accented letter. It is dropped
    // like a punctuation mark, so only unaccented letters, digits and underscores come through
    // these cases.
    const std::pair<const char*, const char*> cases[] = {
        { "user name", "username" },   { "a-b.c", "abc" },   { "snake_case_9", "snake_case_9" },
        { "", "" },                    { "!@#", "" },        { "Zo\xc3\xab", "Zo" },
    };
    for (auto [in, out] : cases)
        EXPECT_EQ (asIdentifier (juce::String::fromUTF8 (in)), out) << in;
}

//==============================================================================
class ScreenTest : public ui_test::StyleTest
{
protected:
    Screen* screenOnDesktop() const
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)))
                return s;
        return nullptr;
    }

    ~ScreenTest() override
    {
        // Searches afresh after each deletion, because deleting a screen takes it off the desktop
        // and changes the list.
        while (auto* s = screenOnDesktop())
            delete s;
    }

    static juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> p) { return editor_test::click (c, p); }
};

TEST_F (ScreenTest, HostsTheContentCentredOverTheWholeDisplayAndClosesOnAClickBesideIt)
{
    // The pointer turns null when the component is deleted, which lets the test see who deleted
    // the content.
    juce::Component::SafePointer<juce::Component> content (new juce::Component());
    juce::StringArray closed;
    // The result is not kept: an open screen sits on the desktop and deletes itself when it
    // closes.
    new Screen (content, [&closed] (juce::Component* c) { closed.add (c != nullptr ? "content" : "none"); });

    auto* screen = screenOnDesktop();
    ASSERT_NE (screen, nullptr);
    EXPECT_EQ (screen->getBounds(), platform.mainDisplayArea (true));
    // A content without a width is given 300 by 450; one with a width keeps its own size, as the
    // next test checks.
    EXPECT_EQ (content->getBounds(), screen->getLocalBounds().withSizeKeepingCentre (300, 450)) << "a content without width";
    EXPECT_TRUE (content->isVisible());

    const auto picture = ui_test::render (*screen, 0.25f);
    // 0xb2 is 178 of 255, so the backdrop is black at about 70 percent.
    EXPECT_TRUE (ui_test::coloursClose (picture.getPixelAt (2, 2), juce::Colours::black.withAlpha ((juce::uint8) 0xb2)));

    content->mouseDown (pressAt (*content, { 5.0f, 5.0f }));
    EXPECT_EQ (screenOnDesktop(), screen) << "a click on the content leaves the screen open";

    screen->mouseDown (pressAt (*screen, { 5.0f, 5.0f }));
    // Checked without running the loop, so the press has to close the screen before mouseDown
    // returns.
    EXPECT_EQ (screenOnDesktop(), nullptr);
    EXPECT_EQ (content.getComponent(), nullptr) << "the content goes with it";
    // The single entry shows that the callback ran once and that the content still existed at that
    // moment.
    EXPECT_EQ (closed.joinIntoString (","), "content");
}

TEST_F (ScreenTest, HidingDeletingOrRemovingTheContentClosesTheScreen)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::Component*)> act;
        bool contentSurvives;
    };
    const Case cases[] = {
        { "hidden", [] (juce::Component* c) { c->setVisible (false); }, false },
        { "deleted", [] (juce::Component* c) { delete c; }, false },
        { "removed", [] (juce::Component* c) { c->getParentComponent()->removeChildComponent (c); }, true },
    };
    for (const auto& c : cases)
    {
        auto* content = new juce::Component();
        content->setSize (200, 100);
        juce::Component::SafePointer<juce::Component> safe (content);
        new Screen (content, nullptr);
        ASSERT_NE (screenOnDesktop(), nullptr) << c.what;
        EXPECT_EQ (content->getWidth(), 200) << "a content with a width keeps its size";

        // Each action happens behind the screen's back, on the content itself, and the screen has
        // to notice and close at once.
        c.act (content);
        EXPECT_EQ (screenOnDesktop(), nullptr) << c.what;
        EXPECT_EQ (safe.getComponent() != nullptr, c.contentSurvives) << c.what;
        // After a removal the content belongs to the test again and is deleted here. In the other
        // two cases the pointer is null, and deleting null does nothing.
        delete safe.getComponent();
    }

    new Screen (nullptr, nullptr);
    EXPECT_EQ (screenOnDesktop(), nullptr) << "a screen without content stays off the desktop";
}
} // namespace
