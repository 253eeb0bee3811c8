#pragma once

#include "services/MySharedData.h"
#include "ui/AP_Layout.h"
#include "ui/EditorPlugin.h"

#include <JuceHeader.h>
#include <memory>

/** The editor window of every plug-in of the system. It holds the layout (the bar above the
    plug-in's own editor component), scales it to the window with one transform while keeping
    its aspect ratio, restores and stores the window's width and the colour theme in the user
    data, runs OpenGL for the top-level processor's window, switches a live-mode effect on while
    the mouse is held anywhere in it, and shows the product version in the corner. Its resize
    grip sits in the layout's margin, scaled with it, clear of the editor's controls. */
class AP_Editor : public juce::AudioProcessorEditor,
                  public juce::Timer
{
public:
    /** Clears the window to black; the components are rendered by the context itself. */
    class CustomOpenGlRenderer : public juce::OpenGLRenderer
    {
    public:
        void newOpenGLContextCreated() override {}
        void renderOpenGL() override;
        void openGLContextClosing() override {}
    };

    /** The frame of the plug-in's native editor component (whose ownership passes to the
        layout), for an internal effect or the top-level processor. */
    AP_Editor (juce::Component* nativeComponent, juce::AudioPluginInstance* plugin);
    /** The same with an explicit view of the plug-in. */
    AP_Editor (juce::Component* nativeComponent, std::unique_ptr<EditorPlugin> plugin);
    ~AP_Editor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void timerCallback() override;

    AP_Layout& getLayout() noexcept { return *layout; }
    /** Where paintOverChildren draws the product version, in the frame's coordinates. */
    juce::Rectangle<int> getVersionStampBounds() const;
    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }
    juce::TextButton& getOpenGLToggle() noexcept { return openGLToggle; }
    juce::ResizableCornerComponent& getResizeGrip() noexcept { return *resizeGrip; }
    /** True while the OpenGL context is attached to this frame (its native context is made
        once the window is on the screen). */
    bool isOpenGLAttached() const noexcept { return openGLContext.getTargetComponent() == this; }

    /** The user-data node holding this plug-in's window size. */
    juce::ValueTree getSizeNode();
    /** The name of that node: the plug-in's name reduced to A-Z, a-z, 0-9 and _. */
    static juce::String sizeNodeName (const juce::String& pluginName);
    /** The process-wide display scale for a set of display user areas: the smallest width
        (at most 1280, empty areas skipped) divided by 1280. */
    static float displayScaleFor (const juce::Array<juce::Rectangle<int>>& userAreas);

private:
    void restoreTheme();
    void restoreSize (int lw, int lh);
    void storeSettings();

    std::unique_ptr<AP_Layout> layout;
    juce::OpenGLContext openGLContext;
    juce::AudioPluginInstance* plugin;
    CustomOpenGlRenderer renderer;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::TextButton openGLToggle { "openGL" };
    std::unique_ptr<juce::ResizableCornerComponent> resizeGrip;
    int lastScreenX = 0, lastScreenY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
