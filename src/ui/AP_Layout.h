#pragma once

#include "services/MySharedData.h"
#include "ui/CPU_Monitor.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/EditorPlugin.h"
#include "ui/KV_buttons.h"
#include "ui/MetronomeWidget.h"
#include "ui/PresetQuickLaunch.h"

#include <JuceHeader.h>
#include <functional>
#include <memory>

/** The content of every editor frame: the 26-pixel editor bar, the optional row of preset
    quick-launch slots under it and the plug-in's own editor component below, with a 4-pixel
    margin. The layout sizes itself to the plug-in's component, paints the editor's
    background with a glow and a vignette centred on the screen, dims a switched-off effect
    and owns the overlay that reports loading and transfers.

    The preset selector, the save panel and the preset browser come from other parts of the
    system through hooks(); without them the bar keeps an empty 100 x 18 slot for the selector
    and the save and browse buttons do nothing. The menu button opens the main menu (MainMenu)
    unless hooks().openMainMenu replaces it. */
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener,
                  public juce::AudioProcessorListener
{
public:
    /** What other parts of the system put into the bar. */
    struct Hooks
    {
        /** Builds the preset selector for a plug-in (placed at 100 x 18). */
        std::function<std::unique_ptr<juce::Component> (EditorPlugin&)> createPresetSelector;
        std::function<void (AP_Layout&)> openSavePanel;
        std::function<void (AP_Layout&)> openPresetBrowser;
        std::function<void (AP_Layout&)> openMainMenu;
    };
    static Hooks& hooks();

    AP_Layout (juce::Component* nativeComponent, std::unique_ptr<EditorPlugin> plugin);
    ~AP_Layout() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    EditorPlugin& getPlugin() noexcept { return *plugin; }
    juce::Component* getNativeComponent() noexcept { return nativeComponent.get(); }

    static constexpr int barHeight = 26;
    /** The preset selector is never narrower; an editor too narrow for the bar with it widens
        the layout. */
    static constexpr int minimumSelectorWidth = 70;
    /** The narrowest layout whose bar holds all its buttons (with or without the switches). */
    static int minimumWidthFor (bool switches);

    /** Where the frame draws the product version: a place no control takes, in the
        layout's coordinates. */
    juce::Rectangle<int> getVersionStampArea() const noexcept { return versionStampArea; }
    /** Where the frame puts its resize grip: the corner of the margin under the editor's
        component, which no control takes, in the layout's coordinates. */
    juce::Rectangle<int> getResizeGripArea() const noexcept
    {
        return { getWidth() - bottomMargin, getHeight() - bottomMargin, bottomMargin, bottomMargin };
    }

    /** The star path of the favourites button. */
    static juce::Path starPath();

    // The members, in the order they are built (the plug-in view comes first: the others use it).
    std::unique_ptr<EditorPlugin> plugin;
    std::unique_ptr<juce::Component> nativeComponent;
    std::unique_ptr<NotificationScreen> notificationScreen;
    MetronomeWidget metronome;
    std::unique_ptr<CPU_Monitor> loadMonitor;
    std::unique_ptr<KV_Button> enabledSwitch, liveSwitch;
    std::unique_ptr<PresetQuickLaunch> quickLaunch;
    juce::DrawableButton favouritesButton { "favorites", juce::DrawableButton::ImageOnButtonBackground };
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<juce::Component> presetSelector;
    juce::TextButton nextButton, prevButton;
    juce::DrawableButton menuButton { "menu", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextButton debugButton { "DEBUG" };
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

private:
    /** Vector from the centre of the layout on the screen to the centre of its display. */
    juce::Point<float> screenOffset() const;
    void setIconImage (juce::DrawableButton& button, int iconIndex);

    bool inLayout = false;
    static constexpr int stampWidth = 28;
    /** The margin under the editor's component; the resize grip is a square as high. */
    static constexpr int bottomMargin = 8;
    juce::Rectangle<int> versionStampArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
