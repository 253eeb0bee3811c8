/*
 * Puts short notices and a content-hosting backdrop on the desktop, both as objects that delete
 * themselves. A notice is built off the desktop with its timer running; the first tick moves it
 * there and starts the fade, and later ticks advance its colours until the animation ends. Other
 * threads reach it through an async call or, for a fixed text, through the mailbox. The backdrop
 * has several ways to close, and a shared closing flag keeps one from setting off another.
 */
#include "ui/DisplayWindow.h"

#include "platform/Platform.h"
#include "ui/Style.h"

namespace
{
// Notices of every subsystem below the user interface reach the desktop through the
// platform's notice sink, which hands them to the overlay once this is linked in.
const bool overlayInstalled = [] {
    platform::noticeOverlay() = [] (const juce::String& text) { displayMessageWindow (text); };
    return true;
}();

juce::Colour paletteColour (const juce::Component& c, int id)
{
    return c.findColour (id);
}
} // namespace

//==============================================================================
juce::Rectangle<int> DisplayWindow::sizeFor (const juce::String& text)
{
    return { 0, 0, 15 * text.length() + 80, 60 };
}

DisplayWindow::DisplayWindow (juce::String t, bool)
    : text (std::move (t)),
      animator (std::make_unique<juce::ComponentAnimator>())
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    toFront (false);
    setAlwaysOnTop (true);

    const auto size = sizeFor (text);
    setBounds (platform::get().mainDisplayArea (true).withSizeKeepingCentre (size.getWidth(), size.getHeight()));

    setVisible (true);
    startTimer (tickMilliseconds);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    if (animator != nullptr)
        animator->cancelAllAnimations (false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    animator.reset();
}

void DisplayWindow::timerCallback()
{
    if (! isOnDesktop())
    {
        // A box over a component fades there through a proxy image that hid the window itself.
        animator->cancelAllAnimations (false);
        // Taken before leaving the parent, while the position can still be worked out; as a
        // desktop window the box needs screen coordinates.
        const auto screenBounds = getScreenBounds();
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
        setBounds (screenBounds);
        setAlpha (1.0f);
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        setVisible (true);

        const auto b = getBounds();
        // A 160 by 60 box at 100, 100 ends as 80 by 30 at 140, 115, around the same centre.
        const juce::Rectangle<int> target (b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4,
                                           b.getWidth() / 2, b.getHeight() / 2);
        animator->animateComponent (this, target, 0.0f, desktopFadeMilliseconds, false, 0.1, 1.0);
        return;
    }

    ticks += 1.0f;
    if (animator->isAnimating (this))
        return;

    // The animation, not the tick count, decides the end; nothing may touch the object after this.
    delete this;
}

void DisplayWindow::paint (juce::Graphics& g)
{
    // Falls from 1 to 0 over 15 ticks (about 750 ms) and then goes negative: the hue turns on past
    // the palette's own, and the limit below holds the background at black.
    const float k = 1.0f - ticks / 15.0f;
    const int w = getWidth(), h = getHeight();
    const float hue = 0.2f * k;

    const auto widget = paletteColour (*this, StyleSheet::widgetColourId).withRotatedHue (hue);
    auto brightnessTimes = [] (juce::Colour c, float f) {
        return c.withBrightness (juce::jlimit (0.0f, 1.0f, c.getBrightness() * f));
    };

    juce::ColourGradient back (brightnessTimes (widget, 0.8f * k), (float) (w / 3), (float) (h / 3),
                               brightnessTimes (widget, 0.5f * k), (float) w, (float) h, true);
    g.setGradientFill (back);
    g.fillAll();

    const auto fore = paletteColour (*this, StyleSheet::foregroundColourId).withRotatedHue (hue);
    auto frame = back;
    frame.clearColours();
    frame.addColour (0.0, fore);
    frame.addColour (1.0, brightnessTimes (fore, 1.6f));
    g.setGradientFill (frame);
    g.drawRect (0, 0, w, h, 1);

    g.setColour (paletteColour (*this, StyleSheet::textColourId).withRotatedHue (hue));
    if (fittedFontHeight > 0.0f)
    {
        layOutText().draw (g);
        return;
    }
    g.setFont (getFont());
    g.drawFittedText (text, 0, 0, w, h, juce::Justification::centred, 1, 0.1f);
}

juce::Font DisplayWindow::getFont() const
{
    // Unfitted text follows the current height, so it shrinks with the box: 30 at a height of 60,
    // 15 at 30.
    const float height = fittedFontHeight > 0.0f ? fittedFontHeight : (float) getHeight() * 0.5f;
    return juce::Font (juce::jlimit (0.1f, 10000.0f, height), juce::Font::bold);
}

juce::Rectangle<float> DisplayWindow::getTextArea() const
{
    const auto bounds = getLocalBounds().toFloat();
    // The insets match the 20 and 12 that fitWithin adds around the text; change them together.
    return fittedFontHeight > 0.0f ? bounds.reduced (10.0f, 6.0f) : bounds;
}

namespace
{
juce::GlyphArrangement wrapped (const juce::String& text, const juce::Font& font, float width)
{
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, 0.0f, font.getAscent(), width, juce::Justification::horizontallyCentred);
    return glyphs;
}

/** True when no word of the wrapped text runs past the width. */
bool wordsFit (juce::GlyphArrangement glyphs, float width)
{
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace() && glyphs.getGlyph (i).getRight() > width + 0.5f)
            return false;
    return true;
}
} // namespace

juce::GlyphArrangement DisplayWindow::layOutText() const
{
    const auto area = getTextArea();
    auto glyphs = wrapped (text, getFont(), area.getWidth());
    const auto used = glyphs.getBoundingBox (0, -1, true);
    glyphs.moveRangeOfGlyphs (0, -1, area.getX(), area.getY() + juce::jmax (0.0f, (area.getHeight() - used.getBottom()) / 2.0f));
    return glyphs;
}

void DisplayWindow::fitWithin (int maxWidth, int maxHeight)
{
    const auto desktop = sizeFor (text);
    const float desktopFont = (float) desktop.getHeight() * 0.5f;
    const float textWidth = (float) juce::jmax (1, juce::jmin (desktop.getWidth(), maxWidth) - 20);

    // Tries 30, 28 and so on down to 12, where the test below accepts any result, so the loop
    // always ends.
    for (float height = desktopFont;; height = juce::jmax (12.0f, height - 2.0f))
    {
        const juce::Font font (height, juce::Font::bold);
        const auto glyphs = wrapped (text, font, textWidth);
        const auto used = glyphs.getBoundingBox (0, -1, true);
        const int boxHeight = (int) std::ceil (used.getBottom()) + 12 + 2;
        if ((wordsFit (glyphs, textWidth) && boxHeight <= maxHeight) || height <= 12.0f)
        {
            fittedFontHeight = height;
            const float lineWidth = juce::jmin (textWidth, font.getStringWidthFloat (text));
            // The 2 spare pixels keep the text area wider than the measured line, so a text that
            // fits on one line stays on one line when it is laid out again.
            setSize ((int) std::ceil (lineWidth) + 20 + 2, juce::jmax (boxHeight, (int) height + 14));
            return;
        }
    }
}

//==============================================================================
void displayMessageWindow (const juce::String& text)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        new DisplayWindow (text, true);
        return;
    }

    // Off the message thread the window is made there later: waiting for the message-manager
    // lock could stall this thread for a whole turn of the message loop, or for ever when the
    // message thread waits for something this thread holds.
    juce::MessageManager::callAsync ([text] { new DisplayWindow (text, true); });
}

void displayMessageBox (juce::Component* parent, const juce::String& text)
{
    auto* window = new DisplayWindow (text, true);
    window->setVisible (true);
    if (parent == nullptr)
        return;

    parent->addChildComponent (window);
    window->fitWithin (parent->getWidth() - 8, parent->getHeight() - 8);
    window->centreWithSize (window->getWidth(), window->getHeight());

    const auto b = window->getBounds();
    const juce::Rectangle<int> target (b.getCentreX() - b.getWidth() / 4, b.getCentreY() - b.getHeight() / 4,
                                       b.getWidth() / 2, b.getHeight() / 2);
    // The fade runs on an image of the window; the tick that moves the window to the desktop
    // cancels it and starts the second fade.
    window->animator->animateComponent (window, target, 0.0f, DisplayWindow::boxFadeMilliseconds, true, 0.0, 1.0);
}

juce::String asIdentifier (const juce::String& s)
{
    // "Delay 1/4" becomes "Delay14"; different texts can end up equal, and a text without allowed
    // characters comes out empty.
    return s.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

//==============================================================================
PostedNotice::PostedNotice (juce::String t) : text (std::move (t)) {}

PostedNotice::~PostedNotice()
{
    // The lock waits out a delivery in progress; clearing the reference under it makes later
    // deliveries find no client, before the text and the handler are gone.
    const juce::ScopedLock sl (MessageThreadMailbox::deliveryLock());
    masterReference.clear();
}

bool PostedNotice::post() noexcept
{
    // Only the call that turns the flag from false to true posts an entry; the others rely on that
    // one.
    if (waiting.exchange (true))
        return true;
    if (mailbox->post (selfReference(), 0))
        return true;
    // Without this reset every later post would report success while nothing was queued.
    waiting = false;
    return false;
}

void PostedNotice::handleMailboxEntry (int)
{
    // Cleared before showing, so a post made from now on queues a notice of its own.
    waiting = false;
    displayMessageWindow (text);
}

//==============================================================================
Screen::Screen (juce::Component* c, std::function<void (juce::Component*)> closeCallback)
    : content (c),
      onClose (std::move (closeCallback))
{
    if (content == nullptr)
        return;

    addAndMakeVisible (content);
    // Registered only after the content was made visible: that change would otherwise reach
    // componentVisibilityChanged and delete the screen while it is being built.
    content->addComponentListener (this);
    content->toFront (false);
    content->setAlwaysOnTop (true);
    content->setRepaintsOnMouseActivity (true);

    if (content->getWidth() == 0)
        content->setSize (defaultContentWidth, defaultContentHeight);
    content->centreWithSize (content->getWidth(), content->getHeight());

    setVisible (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    toFront (false);
    setInterceptsMouseClicks (true, true);

    setBounds (platform::get().mainDisplayArea (true));
    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    resized();
}

Screen::~Screen()
{
    // Set first, so that hiding or removing the content in onClose cannot start a second close.
    closing = true;
    // Gets null when the content was removed or deleted before the close.
    if (onClose)
        onClose (content);

    // content is null before the delete, so the childrenChanged call it causes finds nothing to
    // do.
    if (auto* c = std::exchange (content, nullptr))
    {
        c->removeComponentListener (this);
        delete c;
    }
}

void Screen::closeWithoutContent()
{
    if (closing)
        return;
    closing = true;
    if (content != nullptr)
        content->removeComponentListener (this);
    // Forgotten before the delete, or the destructor would delete a component that now belongs to
    // whoever removed it or is already being destroyed.
    content = nullptr;
    delete this;
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the content reach the content; this one landed on the darkened area.
    if (e.eventComponent != this || closing)
        return;
    closing = true;
    delete this;
}

void Screen::childrenChanged()
{
    if (content != nullptr && ! closing && getIndexOfChildComponent (content) < 0)
        closeWithoutContent();
}

void Screen::paint (juce::Graphics& g)
{
    // 0xb2 is 178 of 255, about 70 % black.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
}

void Screen::resized()
{
    if (content != nullptr)
        content->centreWithSize (content->getWidth(), content->getHeight());
    repaint();
}

void Screen::componentVisibilityChanged (juce::Component& c)
{
    if (&c != content || closing)
        return;
    closing = true;
    // Deletes the content too, so code that hides it must not use it afterwards.
    delete this;
}

void Screen::componentBeingDeleted (juce::Component& c)
{
    if (&c == content)
        closeWithoutContent();
}
