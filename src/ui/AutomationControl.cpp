#include "ui/AutomationControl.h"

#include "ui/Style.h"

AutomationControl::AutomationControl (std::unique_ptr<EditorPlugin> plugin)
{
    baseParam.setName ("Base");
    freqParam.setName ("Freq");
    skewParam.setName ("Skew");
    phaseParam.setName ("Phase");
    rangeParam.setName ("Spectrum");

    bindValueSlider (baseParam, "Value");
    rangeSlider.setName ("%");
    rangeSlider.showLabels();
    freqSlider.setName ("Freq");
    freqSlider.showLabels();
    for (auto* s : { &rangeSlider, &freqSlider, &skewSlider, &phaseSlider })
        addAndMakeVisible (*s);

    setName ("Automation");
    copyAllExplicitColoursTo (graph);
    graph.refreshUI();
    graph.chooserEnabled = true;
    addAndMakeVisible (graph);
    addAndMakeVisible (list);

    // Listening starts before attach() because attach() announces the first automated parameter
    // synchronously, which already runs refreshUI().
    list.addChangeListener (this);
    saturationMultiplier = 1.05f;
    hueOffset = -0.1f;
    setSize (620, 320);

    {
        const juce::MessageManagerLock lock;
        list.attach (std::move (plugin));
    }
    // With no automated parameter attach() sends no message, so this call puts the editor into its
    // unbound state.
    refreshUI();
    startTimer (100);
}

// The graph is declared before the parameters and so is destroyed after them; clearing its
// pointers here keeps it from holding addresses of destroyed parameters.
AutomationControl::~AutomationControl()
{
    stopTimer();
    list.removeChangeListener (this);
    releaseStandIn();
    graph.setGenerator (nullptr);
    graph.rateParam = nullptr;
    graph.depthParam = nullptr;
}

juce::String AutomationControl::getTooltip()
{
    return "Automation Control\nAutomate this parameter";
}

// Each call builds a new slider, and the assignment destroys the old one. The new slider has no
// bounds until resized() runs, and param must outlive it.
void AutomationControl::bindValueSlider (MidiParam& param, const juce::String& label)
{
    valueSlider = std::make_unique<KV_Slider> (&param);
    valueSlider->setName (label);
    addAndMakeVisible (*valueSlider);
    valueSlider->showLabels();
}

void AutomationControl::releaseStandIn()
{
    if (valueParam != nullptr)
    {
        bindValueSlider (baseParam, "Value");
        if (auto* vo = valueParam->getValueObject())
            vo->remove_PVO_Listener (this);
        valueParam.reset();
    }
    standsFor = nullptr;
}

void AutomationControl::refreshUI()
{
    auto* automator = list.shownAutomator.get();
    auto* target = automator != nullptr ? automator->param : nullptr;
    bound = target != nullptr ? automator : nullptr;

    if (bound == nullptr)
    {
        releaseStandIn();
        for (auto* p : { &rangeParam, &freqParam, &skewParam, &phaseParam })
            p->setParam (nullptr);
        graph.setGenerator (nullptr);
        graph.rateParam = nullptr;
        graph.depthParam = nullptr;
        resized();
        return;
    }

    // The value slider moves a stand-in of the automated parameter, never the parameter itself.
    if (standsFor != target)
    {
        releaseStandIn();
        valueParam = std::make_unique<MidiParam> ("Value", target->getValueRange());
        valueParam->setUnits (target->getLabel());
        valueParam->setName (target->getName (1024));
        // pullBaseValue() returns early unless standsFor is set. It runs before the listener is
        // added, so the first copy is not taken for a slider move.
        standsFor = target;
        pullBaseValue();
        if (auto* vo = valueParam->getValueObject())
            vo->add_PVO_Listener (this);
        bindValueSlider (*valueParam, target->getName (1024));
    }
    valueSlider->setName (target->getName (1024));
    valueSlider->showLabels();

    rangeParam.setParam (automator->depth.get());
    freqParam.setParam (automator->rate.get());
    skewParam.setParam (automator->skew.get());
    phaseParam.setParam (automator->phase.get());

    // The graph gets a plain pointer into the automator, so it also gets a test, by weak
    // reference, of whether the automator is still there.
    const juce::WeakReference<ParameterAutomator> alive (automator);
    graph.setGenerator (&automator->generator, [alive] { return alive.get() != nullptr; });
    graph.refreshUI();
    graph.rateParam = &freqParam;
    graph.depthParam = &rangeParam;

    // Rebinding is no change of value: the sliders name what they now move.
    for (auto* s : { valueSlider.get(), &rangeSlider, &freqSlider, &skewSlider, &phaseSlider })
        if (auto* label = s->getLabel())
        {
            label->setText (label->name, juce::sendNotification);
            label->stopTimer();
        }
    resized();
}

void AutomationControl::pullBaseValue()
{
    if (bound == nullptr || standsFor == nullptr || valueParam == nullptr)
        return;

    float n = standsFor->getAutomationBaseValue();
    if (standsFor->isOrientationInverted())
        n = 1.0f - n;
    const float units = standsFor->convertFrom0to1 (n);
    if (valueParam->getCurrentValue() == units)
        return;

    const juce::ScopedValueSetter<bool> guard (pulling, true);
    valueParam->updateValue (valueParam->convertTo0to1 (units), false, 0.0);
}

void AutomationControl::PVO_Changed (ParameterValueObject& changed)
{
    if (pulling || valueParam == nullptr || &changed != valueParam->getValueObject())
        return;
    if (bound == nullptr || standsFor == nullptr)
        return;

    float n = standsFor->convertTo0to1 (changed.getValue());
    if (standsFor->isOrientationInverted())
        n = 1.0f - n;
    standsFor->updateValue (n, true, 0.0);
}

void AutomationControl::timerCallback()
{
    if (standsFor != nullptr && bound == nullptr)
    {
        // The automator went with its parameter (the plug-in was deleted): let go of both.
        refreshUI();
        return;
    }
    if (valueSlider != nullptr && ! valueSlider->isMouseButtonDown())
        pullBaseValue();
}

void AutomationControl::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &list)
        refreshUI();
}

void AutomationControl::paint (juce::Graphics&)
{
    refreshColors();
    copyAllExplicitColoursTo (list);
}

void AutomationControl::resized()
{
    const int w = getWidth(), h = getHeight();
    // Height is capped at 0.66 of the width: 620 by 500 becomes 620 by 409. setSize() calls
    // resized() again, and that second pass does the layout.
    if ((float) h > 0.66f * (float) w)
    {
        setSize (w, (int) (0.66f * (float) w));
        return;
    }

    const int m = juce::jmin (w - 8, h - 8);
    const int half = w / 2 - 4;
    if (m < 30 || half < 30)
        return;

    graph.setBounds (17, 4, half - 18, (2 * h) / 3 - 21);
    freqSlider.setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), 13);
    rangeSlider.setBounds (graph.getX() - 13, graph.getY(), 13, graph.getHeight());
    if (valueSlider != nullptr)
        valueSlider->setBounds (4, freqSlider.getBottom() + 4, half - 4, m / 6);
    const int y = (valueSlider != nullptr ? valueSlider->getBottom() : freqSlider.getBottom() + 4 + m / 6);
    skewSlider.setBounds (4, y, (half - 4) / 2, m / 6);
    phaseSlider.setBounds (skewSlider.getRight(), y, (half - 4) / 2, m / 6);
    list.setBounds (graph.getRight() + 4, 4, w - 8 - (graph.getRight() + 4), h - 8);
}
