#pragma once

#include "params/MidiParam.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/NameAndValueLabel.h"
#include "ui/ParamGlowEffect.h"
#include "ui/ParamLinkableComponent.h"

#include <JuceHeader.h>
#include <functional>
#include <memory>

/** The continuous control bound to one MidiParam: a rotary knob, a horizontal or vertical bar
    (chosen by its proportions) or a thin meter fader. It edits the parameter by dragging (a
    knob by relative movement, a bar by absolute position; any modifier key gives a fine drag),
    by a double click (back to the default) and by typed entry on a command-click, shows the
    parameter's name and value in a child label and hands a right click to the parameter's
    context menu. It keeps no value of its own: everything is read from the parameter. */
class KV_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public juce::Timer,
                  public juce::Label::Listener
{
public:
    /** Binds the slider to param; null gives a private placeholder parameter "none" (0 to 1). */
    explicit KV_Slider (MidiParam* param);
    ~KV_Slider() override;

    void refreshUI();
    void showLabels();
    /** Sets the parameter to a value in its own units, without telling the host. */
    void setValue (juce::var value, juce::NotificationType = juce::dontSendNotification);
    void toggleInverted();
    void updateValue (const juce::MouseEvent&);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void setVisible (bool shouldBeVisible) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override { repaint(); }
    void paint (juce::Graphics&) override;
    void paint_bar_horizontal (juce::Graphics&);
    void paint_bar_vertical (juce::Graphics&);
    void focusLost (FocusChangeType) override;
    void resized() override;

    void editorHidden (juce::Label*, juce::TextEditor&) override;
    void labelTextChanged (juce::Label*) override {}
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }

    MidiParam* getParam() const noexcept { return param; }
    NameAndValueLabel* getLabel() const noexcept { return label.get(); }

    enum class Shape
    {
        horizontalBar,
        verticalBar,
        knob,
        meterFader
    };
    /** The shape drawn for a size, style and knobOnly flag. */
    static Shape shapeFor (int w, int h, int style, bool knobOnly);

    /** Replaces the parameter's context menu (ParameterMenu) that a right click opens. */
    static std::function<void (KV_Slider&)>& contextMenuHook();

    /** Draws the slider as if the mouse were over it (for offscreen renders of the controls). */
    bool renderHovered = false;

    ParamGlowEffect glow { 0.0f, juce::Colours::lightblue };
    int style = 7;
    bool knobOnly = false;
    /** Other parts of the system call knobOnly so. */
    bool& forceRotary = knobOnly;
    float dragStartValue = 0.0f;
    juce::Colour backColour { juce::Colours::transparentBlack };
    juce::Colour darkColour { juce::Colours::transparentBlack };
    juce::Colour valueColour { juce::Colours::transparentBlack };

private:
    void computeColours();
    void paintKnob (juce::Graphics&);
    void paintMeterFader (juce::Graphics&);
    /** Sets the parameter from a value in its own units (notify: tell the host). */
    void setFromUnits (double x, bool notify);
    /** The light offset of the knob caps, from where the slider sits on its display. */
    juce::Point<float> lightOffset (float kx, float ky) const;

    std::unique_ptr<MidiParam> placeholder;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    MidiParam* param = nullptr;
    std::unique_ptr<NameAndValueLabel> label;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV_Slider)
};
