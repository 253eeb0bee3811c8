#pragma once

#include "params/MidiParam.h"
#include "params/ParameterAutomator.h"
#include "ui/AutomationList.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/EditorPlugin.h"
#include "ui/KV_Slider.h"
#include "ui/WaveGeneratorUI.h"

#include <JuceHeader.h>
#include <memory>

/** The automation window of one plug-in: the list of its automated parameters on the right
    and, on the left, the editor of the automator of the chosen row: its waveform graph (drag
    for rate and depth, the chooser for the wave type) and sliders for the automated
    parameter's base value, the depth, the rate, the skew and the phase.

    The window may outlive the plug-in. It holds the plug-in through a view that lets go once
    the plug-in is gone and the shown automator by weak reference; every control it shows is
    bound to a parameter of its own: the four automator sliders share the automator's value
    objects (which the window keeps alive), and the value slider moves a stand-in whose changes
    the window hands to the automated parameter only while its automator is still there.
    Message thread only. */
class AutomationControl : public ColorShiftingComponent,
                          public juce::ChangeListener,
                          public juce::TooltipClient,
                          public juce::DeletedAtShutdown,
                          private juce::Timer,
                          private ParameterValueObject::Listener
{
public:
    explicit AutomationControl (std::unique_ptr<EditorPlugin> plugin);
    ~AutomationControl() override;

    /** Binds the editor to the list's shown automator (or to nothing). */
    void refreshUI();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::String getTooltip() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The automator the editor is bound to (null when none, or once it is gone). */
    ParameterAutomator* getShownAutomator() const { return bound.get(); }
    /** The parameter the value slider moves: "Base" while no automator is shown, else the
        stand-in of the automated parameter. */
    MidiParam& getValueParam() { return valueParam != nullptr ? *valueParam : baseParam; }

    WaveGeneratorGraph graph { nullptr };
    MidiParam baseParam { "Base", { 0.0f, 1.0f } };
    MidiParam freqParam { "Freq", { 0.0f, 1.0f } };
    MidiParam skewParam { "Skew", { 0.0f, 1.0f } };
    MidiParam phaseParam { "Phase", { 0.0f, 1.0f } };
    MidiParam rangeParam { "Range", { 0.0f, 1.0f } };
    std::unique_ptr<MidiParam> valueParam;
    std::unique_ptr<KV_Slider> valueSlider;
    KV_Slider rangeSlider { &rangeParam };
    KV_Slider freqSlider { &freqParam };
    KV_Slider skewSlider { &skewParam };
    KV_Slider phaseSlider { &phaseParam };
    AutomationList list;

private:
    /** Follows the automated parameter's base value and lets go of an automator that is gone. */
    void timerCallback() override;
    /** The stand-in moved: the automated parameter follows. */
    void PVO_Changed (ParameterValueObject&) override;

    void bindValueSlider (MidiParam& param, const juce::String& label);
    void releaseStandIn();
    /** Copies the automated parameter's base value onto the stand-in. */
    void pullBaseValue();

    juce::WeakReference<ParameterAutomator> bound;
    /** The automated parameter the stand-in stands for; valid only while bound is. */
    MidiParam* standsFor = nullptr;
    bool pulling = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationControl)
};
