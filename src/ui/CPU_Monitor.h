#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/EditorPlugin.h"

#include <JuceHeader.h>

/** The bar's processing-load readout: a bar and a percentage that rise at once with the
    plug-in's load and fall slowly, turning from green to red above half load. */
class CPU_Monitor : public juce::Component,
                    public juce::Timer
{
public:
    explicit CPU_Monitor (EditorPlugin& plugin);
    ~CPU_Monitor() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }

    /** The load shown, 0 to 1, after the last paint. */
    float getShownLoad() const noexcept { return shownLoad; }
    /** One paint's step of the shown load for a new load a (not a number: unchanged). */
    static float nextShownLoad (float shown, float load);
    /** The bar's colour for a shown load and the raw load. */
    static juce::Colour barColour (float shown, float load);

private:
    EditorPlugin& plugin;
    float shownLoad = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPU_Monitor)
};

/** The translucent overlay over a whole editor while its plug-in loads or downloads, with an
    animated " Downloading ", " Uploading " or " Loading " message in a small panel and, for
    downloads, a progress bar. It never takes mouse clicks. */
class NotificationScreen : public ColorShiftingComponent,
                           public juce::Timer
{
public:
    explicit NotificationScreen (EditorPlugin& plugin);
    ~NotificationScreen() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    int getStep() const noexcept { return step; }

    /** The message panel for a screen of w by h, centred. */
    static juce::Rectangle<int> panelBounds (int w, int h);
    /** Width of the download bar's fill at a percentage (18 at 0 %, 116 at 100 %). */
    static float progressFillWidth (int percent);

private:
    void followParent();

    EditorPlugin& plugin;
    int step = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
