#pragma once

#include "params/MessageThreadMailbox.h"
#include "ui/ColorShiftingComponent.h"

#include <JuceHeader.h>
#include <atomic>
#include <functional>
#include <memory>

/** A short notice in a small coloured box: it pops up, moves onto the desktop on its first
    timer tick, shrinks to half its size about its centre while it fades out over 2000 ms,
    and deletes itself once the animation has ended. Clicks pass through it. It owns itself. */
class DisplayWindow : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    /** The bool is not used. */
    DisplayWindow (juce::String text, bool unused = false);
    ~DisplayWindow() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** The size of the box for a text: 15 pixels per character + 80 by 60. */
    static juce::Rectangle<int> sizeFor (const juce::String& text);

    /** Sizes the box to fit a space (a notice shown inside a panel): the largest font, from
        the desktop box's down to 12 pixels, in which the text fits that width wrapped on as
        many lines as that height holds; at 12 pixels it takes the lines it needs. */
    void fitWithin (int maxWidth, int maxHeight);
    /** The font and the area the text is drawn in, wrapped at the area's width. */
    juce::Font getFont() const;
    juce::Rectangle<float> getTextArea() const;
    /** The text laid out in getTextArea: words wrapped at its width, each line centred. */
    juce::GlyphArrangement layOutText() const;

    /** Timer ticks counted since the window went onto the desktop; drive the colours. */
    float ticks = 0.0f;
    juce::String text;
    std::unique_ptr<juce::ComponentAnimator> animator;

    static constexpr int tickMilliseconds = 50;
    static constexpr int desktopFadeMilliseconds = 2000;
    static constexpr int boxFadeMilliseconds = 2500;

private:
    /** 0: the desktop box's font, half the box's height, on one line. */
    float fittedFontHeight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};

/** Shows a notice on the desktop. Callable from the message thread and from worker threads:
    a caller off the message thread hands the text to the message thread and returns at once
    (it never waits for the message thread). Not for the audio thread, which uses a
    PostedNotice. */
void displayMessageWindow (const juce::String& text);

/** Shows a notice centred over parent, fading over 2500 ms before it moves onto the desktop.
    Message thread only. */
void displayMessageBox (juce::Component* parent, const juce::String& text);

/** s without every character that is not a-z, A-Z, 0-9 or "_". */
juce::String asIdentifier (const juce::String& s);

/** A notice whose text is fixed in advance, for the audio thread: post() hands it to the
    message thread through the lock-free mailbox (no allocation, no lock, no wait), where it
    is shown with displayMessageWindow. Posts made while one is still waiting join it (one
    notice shows). Posts that arrive after the notice is destroyed find nothing. Construct and
    destroy it on the message thread. */
class PostedNotice : public MailboxClient
{
public:
    explicit PostedNotice (juce::String text);
    ~PostedNotice() override;

    /** Any thread; false when the mailbox was full and the notice is dropped. */
    bool post() noexcept;

    const juce::String text;

private:
    void handleMailboxEntry (int kind) override;

    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    std::atomic<bool> waiting { false };

    JUCE_DECLARE_NON_COPYABLE (PostedNotice)
};

/** A darkened, always-on-top backdrop over the main display's user area that hosts one
    component in its centre. It owns the content and deletes itself (and the content) on a
    click beside the content, when the content is shown or hidden, and when the content is
    removed from it or deleted. Whoever builds one hands it over and keeps no pointer.
    Message thread only. */
class Screen : public juce::Component,
               public juce::ComponentListener,
               public juce::DeletedAtShutdown
{
public:
    /** Takes ownership of content (nothing is shown when it is null). onClose, when set, is
        called with the content as the screen closes. */
    Screen (juce::Component* content, std::function<void (juce::Component*)> onClose);
    ~Screen() override;

    void mouseDown (const juce::MouseEvent&) override;
    void childrenChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    juce::Component* getContent() const noexcept { return content; }

    /** The size a content of width 0 is given. */
    static constexpr int defaultContentWidth = 300;
    static constexpr int defaultContentHeight = 450;

private:
    /** Stops listening to the content, forgets it without deleting it and deletes the screen. */
    void closeWithoutContent();

    juce::Component* content = nullptr;
    std::function<void (juce::Component*)> onClose;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
