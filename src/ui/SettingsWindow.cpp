/*
 * Frames one content component and manages the panel's life, first inside a parent and then, if
 * popped out, as a desktop window. Size flows both ways: resized lays the content out inside the
 * frame, and childBoundsChanged refits the frame when the content changes its own size. The panel
 * ends by deleting itself, from its close button or when the content hides, so callers must not
 * keep using a pointer to it after either event.
 */
#include "ui/SettingsWindow.h"

#include "platform/Platform.h"
#include "services/MySharedData.h"
#include "ui/Style.h"

juce::Array<SettingsWindow*> activeSettingsWindows;

SettingsWindow::SettingsWindow (juce::String t, juce::Component* c)
    : sharedData (std::make_unique<juce::SharedResourcePointer<MySharedData>>()),
      title (std::move (t)),
      content (c)
{
    jassert (content != nullptr);
    if (content != nullptr)
    {
        // addChildComponent leaves visibility as it is, so the content is shown explicitly first.
        content->setVisible (true);
        addChildComponent (*content);
        content->addComponentListener (this);
    }

    closeButton.setButtonText ("X");
    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (closeButton);
    closeButton.addListener (&buttonActions);

    if (auto* style = StyleSheet::getDefault())
    {
        popOutImage = style->getIcon (StyleSheet::popOutIcon).createCopy();
        popOutButton.setImages (popOutImage.get());
    }
    addAndMakeVisible (popOutButton);
    popOutButton.addListener (&buttonActions);

    if (content != nullptr)
        setSize (content->getWidth() + 20, content->getHeight() + 40);
    setOpaque (false);
}

SettingsWindow::~SettingsWindow()
{
    activeSettingsWindows.removeFirstMatchingValue (this);
    // Must come before content.reset(), so that the content's destruction cannot call back into a
    // half-destroyed panel.
    if (content != nullptr)
        content->removeComponentListener (this);
    closeButton.removeListener (&buttonActions);
    popOutButton.removeListener (&buttonActions);
    // The content goes while sharedData is still held, so this panel's reference keeps the shared
    // data alive until the content is gone.
    content.reset();
    popOutButton.setImages (nullptr);
    popOutImage.reset();
    sharedData.reset();
}

void SettingsWindow::ButtonActions::buttonClicked (juce::Button* b)
{
    // This listener is a member of the panel, so the delete destroys it too; nothing may use a
    // member afterwards.
    if (b == &owner.closeButton)
        delete &owner;
    else if (b == &owner.popOutButton)
        owner.placeOnDesktop();
}

void SettingsWindow::closeAllOnDesktop()
{
    while (! activeSettingsWindows.isEmpty())
        delete activeSettingsWindows.getLast(); // its destructor takes it off the list
}

void SettingsWindow::placeOnDesktop()
{
    auto* parent = getParentComponent();
    if (isOnDesktop() || parent == nullptr)
        return;

    // Read while the parent is still there, because the panel's own bounds are relative to it.
    // After the removal setBounds works in screen coordinates.
    const auto screenBounds = getScreenBounds();
    parent->removeChildComponent (this); // the hosting Screen closes on this
    setBounds (screenBounds);
    addToDesktop (juce::ComponentPeer::windowIsTemporary, nullptr);
    setVisible (true);
    activeSettingsWindows.add (this);
    // setBounds skips resized when the size is unchanged, and the pop-out button can only be
    // hidden once isOnDesktop() is true.
    resized();
}

void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    if (e.eventComponent != this || e.y >= titleHeight)
        return;

    placeOnDesktop();
    // Checked again because placeOnDesktop does nothing without a parent. When it succeeds, the
    // same press goes on as a drag.
    if (isOnDesktop())
    {
        dragger.startDraggingComponent (this, e.getEventRelativeTo (this));
        dragging = true;
    }
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging && isOnDesktop())
        dragger.dragComponent (this, e.getEventRelativeTo (this), nullptr);
}

void SettingsWindow::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto c = findColour (StyleSheet::panelColourId);

    g.setColour (c);
    // The jmax calls here and below keep very small panels from giving negative sizes.
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 4.0f);

    juce::ColourGradient border (c.withMultipliedBrightness (1.35f), 0.2f * w, 0.2f * h,
                                 c.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f), 0.9f * w, 0.9f * h, true);
    g.setGradientFill (border);
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, w - 1.5f), juce::jmax (0.0f, h - 1.5f), 4.0f, 1.5f);

    g.setColour (findColour (StyleSheet::widgetColourId).withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (0.0f, 0.0f, w, (float) titleHeight, 4.0f);

    g.setColour (findColour (StyleSheet::accentColourId));
    g.setFont (20.0f);
    g.drawText (title, 0, 0, getWidth(), titleHeight, juce::Justification::centred, true);
}

void SettingsWindow::resized()
{
    const int w = getWidth(), h = getHeight();
    if (content != nullptr)
        content->setBounds (10, 30, w - 20, h - 40);
    closeButton.setBounds (w - 25, 5, 20, 20);
    // Two pixels left of the close button: at width 420 the buttons start at 373 and 395.
    popOutButton.setBounds (closeButton.getX() - 22, 5, 20, 20);
    popOutButton.setVisible (! isOnDesktop());
}

void SettingsWindow::fitToContent()
{
    // Needs a content; childBoundsChanged, its caller, has already checked for one.
    const int w = content->getWidth() + 20, h = content->getHeight() + 40;
    if (isOnDesktop() || getParentComponent() == nullptr)
        setBounds (platform::get().mainDisplayArea (true).withSizeKeepingCentre (w, h));
    else
        centreWithSize (w, h);
}

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    if (child != nullptr && child == content.get())
    {
        // The content's own layout (10, 30 inside the panel) must not count as a new size.
        if (getWidth() == content->getWidth() + 20 && getHeight() == content->getHeight() + 40)
            return;
        // Content growing from 400 to 500 wide resizes the panel to 520; resized then sets the
        // content to 500 again, and the test above ends the round trip.
        fitToContent();
    }
}

void SettingsWindow::componentVisibilityChanged (juce::Component& c)
{
    // Destroys the content during its own visibility callback, so nothing may follow here, and
    // code that hides the content must not touch it afterwards.
    if (&c == content.get() && ! c.isVisible())
        delete this;
}
