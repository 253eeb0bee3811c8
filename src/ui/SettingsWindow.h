#pragma once

#include "ui/ColorShiftingComponent.h"

#include <JuceHeader.h>
#include <memory>

class MySharedData;

/** The frame of every floating panel: a rounded panel with a title bar, a close button and a
    pop-out button round one content component, which it owns. It is shown inside a dimming
    Screen; popped out (the pop-out button or a press on the title bar) it becomes a window of
    its own on the desktop that the title bar drags, listed in activeSettingsWindows until it
    is deleted. It deletes itself (and the content) on its close button and when the content
    hides itself. Message thread only. */
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener
{
public:
    /** content must not be null; the panel takes ownership of it. */
    SettingsWindow (juce::String title, juce::Component* content);
    ~SettingsWindow() override;

    /** Moves the panel out of its parent (whose Screen then closes) onto the desktop, at the
        same screen position. Nothing when it is already there or has no parent. */
    void placeOnDesktop();

    /** Deletes every panel that was moved onto the desktop (the master processor's teardown). */
    static void closeAllOnDesktop();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void componentVisibilityChanged (juce::Component&) override;

    juce::Component* getContent() const noexcept { return content.get(); }
    const juce::String& getTitle() const noexcept { return title; }

    static constexpr int titleHeight = 30;

    juce::TextButton closeButton;
    juce::DrawableButton popOutButton { "Desktop", juce::DrawableButton::ImageFitted };

private:
    /** The panel's size for the content's, and centred in its parent (or the main display). */
    void fitToContent();

    /** The buttons' clicks: the close button deletes the panel from inside the click, which
        the framework's listener calls allow (unlike a running onClick function). */
    struct ButtonActions : public juce::Button::Listener
    {
        explicit ButtonActions (SettingsWindow& w) : owner (w) {}
        void buttonClicked (juce::Button* b) override;
        SettingsWindow& owner;
    };

    std::unique_ptr<juce::SharedResourcePointer<MySharedData>> sharedData;
    juce::String title;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<juce::Drawable> popOutImage;
    juce::ComponentDragger dragger;
    bool dragging = false;
    ButtonActions buttonActions { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};

/** The panels that were moved onto the desktop, in the order they went there. Message thread
    only; a panel removes itself when it is deleted. */
extern juce::Array<SettingsWindow*> activeSettingsWindows;
