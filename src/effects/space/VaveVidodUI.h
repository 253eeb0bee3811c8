#pragma once

#include <JuceHeader.h>

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"
#include "ui/LevelIndicators.h"

#include <functional>
#include <memory>

class VaveVidodProcessor;
class InternalPlugin;
class KV_Slider;

/** The impulse-response reverb's editor: the picture of the space fills it; "Show Controls"
    opens the column of knobs with the output meter, "Show Browser" the preset search page with
    a button that loads an impulse file of one's own. An overlay reports an impulse file that
    is missing, and a full-size alert the effect's feedback mute. Made by
    VaveVidodProcessor::createNativeUI; the processor must outlive it. Message thread only. */
class VaveVidodUI : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener
{
public:
    explicit VaveVidodUI (VaveVidodProcessor* processor);
    ~VaveVidodUI() override;

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Finds and shows the picture of the loaded impulse. */
    void refreshUI();

    /** What the load dialog does with its result: an audio file becomes the impulse and the
        preset becomes a new, unsaved one named after it. For an administrator that preset is
        then saved and shared to the market as the save panel shares; for anyone else nothing
        is saved or sent. */
    void impulseChosen (const juce::File& file);
    /** What the picture dialog does with its result: the picture shows at once and, for a
        preset with a market clip, becomes that clip's picture. */
    void pictureChosen (const juce::File& file);

    /** Makes the preset search page for a processor. The presets library sets it; while it is
        unset the page is an empty panel. */
    static std::function<std::unique_ptr<juce::Component> (InternalPlugin&)>& searchPageFactory();

    /** The knobs, one per parameter registered with the host. */
    class ParamPanel : public ColorShiftingComponent
    {
    public:
        explicit ParamPanel (VaveVidodProcessor* processor);
        ~ParamPanel() override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        VaveVidodProcessor* processor;
        juce::OwnedArray<KV_Slider> sliders;
    };

    /** Tells what to do while no impulse is loaded: a box of text over the picture that
        takes no clicks. */
    class ImpulseHint : public juce::Label
    {
    public:
        ImpulseHint();
        void paint (juce::Graphics& g) override;
    };

    /** True while no impulse is loaded or on its way and the browser is closed. */
    bool needsImpulseHint() const;

    /** Shown while the feedback mute is on, over the whole editor; a click clears the mute.
        Hidden otherwise, so that it never takes a click meant for what lies under it. */
    class FeedbackAlert : public juce::Component,
                          private juce::Timer
    {
    public:
        explicit FeedbackAlert (VaveVidodProcessor* processor);
        ~FeedbackAlert() override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;

    private:
        void timerCallback() override;
        VaveVidodProcessor* processor;
    };

    VaveVidodProcessor* processor;
    /** The meter's two levels, copied from the processor's by the editor's timer. */
    float meterLevels[2] {};

    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    juce::DrawableButton imageButton { "art", juce::DrawableButton::ImageFitted };
    AudioLevelIndicator outputMeter { &meterLevels[0], &meterLevels[1] };
    juce::DrawableButton controlsToggle { "controls", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browserToggle { "controls", juce::DrawableButton::ImageFitted };
    ImageBox pictureBox;
    API_Adaptor clipInfoClient;
    std::unique_ptr<juce::Component> searchPage;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<juce::Component> compressorGraph;
    std::unique_ptr<juce::Component> eqEditor;
    ImpulseHint impulseHint;
    FeedbackAlert feedbackAlert;
    ParamPanel paramPanel;
    juce::GlowEffect glow;
    std::unique_ptr<juce::FileChooser> fileChooser;

private:
    class LevelCopier : public juce::Timer
    {
    public:
        explicit LevelCopier (VaveVidodUI& o) : owner (o) { startTimerHz (30); }
        void timerCallback() override;
        VaveVidodUI& owner;
    };

    bool isAdminView() const;
    void clearPicture();
    LevelCopier levelCopier { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaveVidodUI)
};
