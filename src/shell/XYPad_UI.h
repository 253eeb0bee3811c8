#pragma once

#include <JuceHeader.h>

#include "presets/PresetsComboBox.h"
#include "services/MySharedData.h"
#include "shell/XYPad.h"
#include "shell/pluginManager.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KV_Slider.h"
#include "ui/KV_buttons.h"
#include "ui/LevelIndicators.h"

#include <memory>

class ColorChanger;

/** The control point being edited on the pad (its start and end handles), or null. Only the
    rows' Edit buttons write it. */
extern BrimvaleProcessor::ControlPoint* currentEditPoint;
/** The one colour picker of the process; null until a row's colour button is first clicked,
    and again once the picker has been deleted at shutdown. */
extern ColorChanger* myColorChanger;

//==============================================================================
/** The square XY pad: dragging sets "X" and "Y" and holds "Engage" (with host gestures) and
    pushes the control values of the enabled points; in edit mode it drags the edited point's
    start and end handles. Behind the marker it shows a living image in which every enabled
    point paints its influence, fed back into itself through a wandering rotation and zoom. */
class XYGraph : public ColorShiftingComponent,
                public juce::Timer,
                public juce::ChangeListener
{
public:
    explicit XYGraph (BrimvaleProcessor* processor);
    ~XYGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** One frame of the influence image. */
    void renderImage();
    /** Pushes the control value of every enabled point to its control parameter. */
    void updateValues();

    /** The margin between the image's and the pad's top-left corners. */
    int imageMargin() const;
    /** The colour a point of colour c0 paints with, for its share s of the ring and the music's
        level P (0..1); lit points are bright and saturated, the others dim. */
    static juce::Colour influenceColour (juce::Colour c0, float s, float P, bool lit);
    /** The music's level 0..1 for an RMS level: -80 dB (or silence) is 0, 0 dB is 1. */
    static float levelShare (float rms);
    /** The brightness 0..1 of one edge of the lit frame, from its screen corners A to B
        (relative to the monitor's centre). */
    static float edgeBrightness (juce::Point<float> a, juce::Point<float> b);

    BrimvaleProcessor* processor;
    juce::Image influenceImage;
    std::unique_ptr<juce::Graphics> imageGraphics;
    bool draggingStart = false;
    bool draggingEnd = false;
    float zoom = 0.97f;
    float tilt = 0.01f;
    float centreX = 0.5f;
    float centreY = 0.5f;
    float fade = 0.7f;
    juce::Colour driftColour;
    juce::SharedResourcePointer<MySharedData> sharedData;
    int lastBeat = 0;
    juce::int64 lastFrameTime = 0;
    float frameRate = 0.0f;
    juce::Array<float> padSamples;
    int padSampleIndex = 0;
    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;
    MidiParam* engageParam = nullptr;
    /** The source of the image's random walks; tests seed it to repeat a run. */
    juce::Random random;
    /** The step multiplier of the last rendered frame (1, 2 or 4). */
    int lastStepMultiplier = 1;

private:
    void paintLitEdges (juce::Graphics& g, float w, float h);
    bool mouseHeldOnPad = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XYGraph)
};

//==============================================================================
/** The small pop-up window in which the colour of a control point is picked. The picked colour
    goes straight into the value object of the edited control parameter; the rows listening to
    the picker are then told to refresh. It hides itself when the focus and the mouse leave. */
class ColorChanger : public juce::Component,
                     public juce::ChangeListener,
                     public juce::DeletedAtShutdown,
                     public juce::FocusChangeListener,
                     public juce::ChangeBroadcaster
{
public:
    /** Builds the picker; addToDesktop false keeps it off the desktop (offscreen tests). */
    explicit ColorChanger (bool addToDesktop = true);
    ~ColorChanger() override;

    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void globalFocusChanged (juce::Component*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Aims the picker at param and shows its colour. */
    void aimAt (MidiParam* param);
    /** Shows the picker as a temporary window (unless built off the desktop). */
    void showPicker();
    /** The mouse or the keyboard focus is on the picker or inside it. */
    bool isInUse() const;

    MidiParam* editedParam = nullptr;
    juce::ColourSelector selector;

    /** Whether pickers go on the desktop (tests turn it off). */
    static bool& usesDesktop();

private:
    bool onDesktop;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorChanger)
};

//==============================================================================
/** One row of the control-point panel: the slot and parameter the point drives, the control
    parameter's knob and range, radial or linear influence, inversion, editing on the pad and
    the point's colour. */
class XY_ControlPoint : public ColorShiftingComponent,
                        public juce::ChangeListener,
                        public juce::ComboBox::Listener
{
public:
    XY_ControlPoint (BrimvaleProcessor* processor, int index);
    ~XY_ControlPoint() override;

    void lookAndFeelChanged() override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void refreshUI();
    void setLinkages();

    /** The row's control point record, or null. */
    BrimvaleProcessor::ControlPoint* point() const;
    /** The row's control parameter (processor parameter index + 5). */
    MidiParam* controlParam() const;

    /** The range label's text for the parameter values lo and hi (units appended). */
    static juce::String rangeText (float lo, float hi, const juce::String& units);
    /** The range handler's limits: normalised thumb positions to the stored range's ends. */
    static juce::Range<float> limitedRange (float pmin, float pmax);

    /** Button handlers (also what a click runs). */
    void modeClicked();
    void invertClicked();
    void editClicked();
    void colorClicked();
    /** The range slider's change handler; force skips the "mouse down on the row" test. */
    void rangeChanged (bool force = false);

    BrimvaleProcessor* processor;
    KV_Slider valueSlider;
    juce::ComboBox plugBox { "plug" };
    juce::ComboBox paramBox { "parameter" };
    juce::DrawableButton modeButton { "mode", juce::DrawableButton::ImageFitted };
    juce::DrawableButton editButton { "Edit", juce::DrawableButton::ImageFitted };
    juce::DrawableButton invertButton { "Invert", juce::DrawableButton::ImageFitted };
    juce::DrawableButton colorButton { "color", juce::DrawableButton::ImageFitted };
    int index;
    juce::Slider rangeSlider;
    juce::Colour swatchColour { 0x00000000 };

private:
    bool listeningToPicker = false;
    std::unique_ptr<juce::DrawablePath> swatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_ControlPoint)
};

//==============================================================================
/** The "Mix" panel: input gain, chain mix, output meter, tempo (knob, tap and host sync), the
    automation record loop (switch, clear, loop length and progress) and "X", "Y", "Engage". */
class MixControls : public ColorShiftingComponent,
                    public juce::Timer,
                    public juce::ChangeListener
{
public:
    explicit MixControls (BrimvaleProcessor* processor);
    ~MixControls() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** The tempo the whole process uses: the shared position's, else 120. */
    double sharedTempo() const;

    void syncClicked();
    void tapClicked();
    void loopClicked (int bars);
    void clearClicked();

    /** The loop's progress bar. */
    class RecLoopIndicator : public juce::Component,
                             public juce::Timer
    {
    public:
        explicit RecLoopIndicator (BrimvaleProcessor* processor);
        ~RecLoopIndicator() override;
        void paint (juce::Graphics&) override;
        void timerCallback() override;

        /** The filled share of the bar for a position; NaN without a time signature. */
        static float fractionFor (int numerator, int denominator, double ppq, int loopBars);
        /** The share for the shared play head's position and the processor's loop length. */
        float currentFraction() const;

        BrimvaleProcessor* processor;
        juce::SharedResourcePointer<MySharedData> sharedData;
    };

    BrimvaleProcessor* processor;
    MidiParam bpmParam { "BPM", juce::NormalisableRange<float> (0.0f, 1.0f) };
    KV_Slider bpmSlider { &bpmParam };
    KV_Slider gainSlider;
    juce::TextButton tapButton { "Tap" };
    juce::TextButton syncButton { "Sync" };
    juce::SharedResourcePointer<MySharedData> sharedData;
    KV_Slider mixSlider;
    KV_Button engageButton;
    KV_Slider xSlider;
    KV_Slider ySlider;
    KV_Button recAutoButton;
    juce::TextButton clearButton { "X" };
    juce::TextButton oneBarButton { "1" }, twoBarsButton { "2" }, fourBarsButton { "4" };
    double lastTap = 0.0;
    AudioLevelIndicator outputMeter;
    RecLoopIndicator recLoopIndicator;

private:
    void setTempoControlsEnabled (bool on);
    /** bpmParam's stored value right after the panel last pushed the shared tempo into it:
        the change message that push causes is the panel's own and is not a user's turn. */
    float echoedTempo = -1.0f;
    /** The shared tempo of that push. */
    double echoedFrom = -1.0;
    void pushTempo (double t);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixControls)
};

//==============================================================================
/** The panel of one effect slot: the chooser, the enable and live switches, the preset
    selector, buttons for the plug-in's own editor and its presets, and six knobs. */
class EffectControl : public ColorShiftingComponent
{
public:
    explicit EffectControl (juce::ReferenceCountedObjectPtr<PluginReferencer> slot);
    ~EffectControl() override;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void viewClicked();
    void browseClicked();

    juce::ReferenceCountedObjectPtr<PluginReferencer> referencer;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<EffectSelector> selector;
    juce::OwnedArray<KV_Slider> sliders;
    KV_Button enableButton;
    std::unique_ptr<KV_Button> liveButton;
    juce::DrawableButton viewButton { "view", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    PresetsComboBox presets;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectControl)
};

//==============================================================================
/** The rack's own editor: the XY pad on the left and three tabs on the right choosing the
    control-point rows, the slot panels or the mix controls. */
class BrimvaleUI : public ColorShiftingComponent,
                   public juce::ChangeListener,
                   public juce::Button::Listener
{
public:
    explicit BrimvaleUI (BrimvaleProcessor* processor);
    ~BrimvaleUI() override;

    void lookAndFeelChanged() override {}
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void showPoints();
    void showEffects();
    void showMix();
    void addPoint();
    void removePoint();
    void addSlot();
    void removeSlot();

    /** A tab that paints itself (selected: lit, otherwise a faint underline). */
    class TabButton : public juce::TextButton
    {
    public:
        explicit TabButton (const juce::String& name);
        ~TabButton() override;
        void paint (juce::Graphics&) override;
    };

    BrimvaleProcessor* processor;
    XYGraph xyGraph;
    juce::OwnedArray<XY_ControlPoint> pointRows;
    juce::TextButton addPointButton { "+" };
    juce::TextButton removePointButton { "-" };
    int visiblePoints = 4;
    juce::OwnedArray<EffectControl> slotPanels;
    juce::TextButton addSlotButton { "+" };
    juce::TextButton removeSlotButton { "-" };
    int visibleSlots = 2;
    juce::Component pointsContent;
    juce::Viewport pointsViewport { juce::String() };
    juce::Component slotsContent;
    juce::Viewport slotsViewport { juce::String() };
    MixControls mixControls;
    TabButton pointsTab { "Points" };
    TabButton effectsTab { "Effects" };
    TabButton mixTab { "Mix" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimvaleUI)
};
