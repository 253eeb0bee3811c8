#pragma once

#include "params/MidiParam.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ParamGlowEffect.h"
#include "ui/ParamLinkableComponent.h"

#include <JuceHeader.h>
#include <memory>

/** The on/off control bound to one MidiParam: a toggle, or a momentary switch when the
    parameter's midiMode is 2. It shows the parameter's icon (the on icon while on, when that
    one has any drawn segment) or its name, takes its colours from the parameter's shared value
    so linked controls look alike, opens the learn menu on a pop-up click and shows learning
    and automation as a glow.

    Component properties: "alwaysOn" (present: drawn lit) and "square" (true: square face). */
class KV_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    explicit KV_Button (MidiParam* param);
    ~KV_Button() override;

    /** Re-reads learning, automation, colour and name from the parameter. */
    void refreshUI();
    /** Stores the edge flags (repainting when they changed) and makes the face square. */
    void setConnectedEdges (int edges);
    int getConnectedEdges() const noexcept { return connectedEdges; }
    /** The bound parameter; a button made without one gets its own "button" parameter here. */
    MidiParam* getMidiParam();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyStateChanged (bool, juce::Component*) override { return false; }
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }

    ParamGlowEffect glow { 2.0f, juce::Colours::white };

private:
    void attachTo (MidiParam* p);
    bool isOn() const;

    std::unique_ptr<juce::ParameterAttachment> attachment;
    int connectedEdges = 12;
    MidiParam* param = nullptr;
    std::unique_ptr<MidiParam> ownParam;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV_Button)
};
