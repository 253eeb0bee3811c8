/*
 * Runs the editor of a dynamic filter: two design menus, a slider per parameter, and a response
 * curve with a handle to drag. A choice in the menus is installed in the processor, and refreshUI
 * then reads the design, parameter names and handle parameters back, so the processor decides what
 * is shown. Drags write straight to the parameters, while the curve is recomputed from the
 * processor on a timer. The display must exist before the editor's first setSize or refreshUI,
 * because both lead to a layout that dereferences it.
 */
#include "effects/filters/DynFilterUI.h"

#include "effects/PadHandle.h"
#include "effects/filters/DynFilter.h"

#include "ui/Style.h"

#include <cmath>

//==============================================================================
FilterDesignChooser::FilterDesignChooser()
{
    for (int f = 1; f <= Dsp::Designs::numFamilies; ++f)
        familyBox.addItem (Dsp::Designs::getFamilyName (f), f);
    familyBox.addListener (this);
    typeBox.addListener (this);
    addAndMakeVisible (familyBox);
    addAndMakeVisible (typeBox);
}

FilterDesignChooser::~FilterDesignChooser()
{
    familyBox.removeListener (this);
    typeBox.removeListener (this);
}

// Item ids are the type numbers, so getSelectedId can go straight to Dsp::Designs. Clearing also
// drops the selection, so each caller selects a type afterwards.
void FilterDesignChooser::buildTypeMenu (int family)
{
    typeBox.clear (juce::dontSendNotification);
    int types[9];
    const int n = Dsp::Designs::getTypes (family, types);
    for (int i = 0; i < n; ++i)
        typeBox.addItem (Dsp::Designs::getTypeName (family, types[i]), types[i]);
}

void FilterDesignChooser::show (int family, int type)
{
    if (familyBox.getSelectedId() != family)
    {
        familyBox.setSelectedId (family, juce::dontSendNotification);
        buildTypeMenu (family);
    }
    // Set without notification, so comboBoxChanged does not run and a refresh from the processor
    // cannot come back as a user's choice.
    typeBox.setSelectedId (type, juce::dontSendNotification);
    lastTypeId = type;
}

void FilterDesignChooser::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &familyBox)
    {
        const int family = familyBox.getSelectedId();
        buildTypeMenu (family);
        // lastTypeId still holds the type from before the rebuild, which emptied typeBox. If the
        // new family lacks that number the first item is taken, or 0 (no selection) from an empty
        // menu.
        const int type = Dsp::Designs::isValid (family, lastTypeId) ? lastTypeId : (typeBox.getNumItems() > 0 ? typeBox.getItemId (0) : 0);
        typeBox.setSelectedId (type, juce::dontSendNotification);
    }
    lastTypeId = typeBox.getSelectedId();
    if (onChange != nullptr && Dsp::Designs::isValid (getFamily(), getType()))
        onChange (getFamily(), getType());
}

void FilterDesignChooser::resized()
{
    familyBox.setBounds (0, 0, getWidth(), 20);
    typeBox.setBounds (0, 25, getWidth(), 20);
}

//==============================================================================
DynFilterDisplay::DynFilterDisplay (DynFilterProcessor* p)
    : processor (p)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    spectrumView = std::make_unique<FFTGraphView> (&processor->analyser);
    // The spectrum covers the whole display, so it must let clicks through to the handle's mouse
    // methods.
    spectrumView->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*spectrumView);
    xParam = processor->getControlParameter (DynFilterProcessor::freqIndex);
    yParam = processor->getControlParameter (DynFilterProcessor::resIndex);
    startTimer (50);
}

DynFilterDisplay::~DynFilterDisplay()
{
    stopTimer();
}

// Maps 10 Hz to 0 and highestFrequency to 1; lower frequencies also give 0. With the top at 20000
// Hz, 1000 Hz lands at log 100 / log 2000, about 0.606.
double DynFilterDisplay::xForFrequency (double hz) const
{
    return std::log (juce::jmax (hz, 10.0) / 10.0) / std::log (highestFrequency / 10.0);
}

double DynFilterDisplay::frequencyForX (double x) const
{
    return 10.0 * std::pow (highestFrequency / 10.0, x);
}

void DynFilterDisplay::update()
{
    responsePath.clear();
    const int w = getWidth(), h = getHeight();
    if (w <= 8 || h <= 8)
        return;

    Dsp::Cascade cascade;
    const double rate = processor->getDisplayCascade (cascade);
    // Moves the top of the axis for both frequency mappings, so it must come before the loop. At a
    // rate of 32000 Hz the axis ends at 16000 Hz.
    highestFrequency = juce::jmin (20000.0, rate * 0.5);
    const int n = w - 8;
    const float h8 = (float) (h - 8);
    for (int i = 0; i <= n; ++i)
    {
        const double hz = frequencyForX ((double) i / n);
        const double m = std::abs (cascade.response (hz / rate));
        float level = m > 0.0 && std::isfinite (m) ? (float) (20.0 * std::log10 (m)) : bottomDb;
        // The 6 dB beyond each end let the curve run out of view instead of flattening along the
        // edge, while its coordinates stay bounded.
        level = juce::jlimit (bottomDb - 6.0f, topDb + 6.0f, level);
        const float x = 4.0f + (float) i;
        // In a display 200 pixels high h8 is 192: 0 dB falls at 4 + 192 * 24 / 72 = 68, and the 30
        // dB limit at -12, above the top edge.
        const float y = 4.0f + h8 * (topDb - level) / (topDb - bottomDb);
        if (i == 0)
            responsePath.startNewSubPath (x, y);
        else
            responsePath.lineTo (x, y);
    }
}

// Polling shows changes of parameters and sample rate without a message from the processor.
void DynFilterDisplay::timerCallback()
{
    update();
    repaint();
}

void DynFilterDisplay::resized()
{
    spectrumView->setBounds (getLocalBounds());
    update();
}

void DynFilterDisplay::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::displayColourId));
}

// Grid, curve and handle are drawn here because the spectrum child fills the display and would
// otherwise be painted over them.
void DynFilterDisplay::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 8 || h <= 8)
        return;
    const float h8 = (float) (h - 8);

    // Grid: decades, and the 0 dB line.
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.25f));
    for (double hz : { 100.0, 1000.0, 10000.0 })
        if (hz < highestFrequency)
        {
            const float x = 4.0f + (float) (w - 8) * (float) xForFrequency (hz);
            g.drawVerticalLine ((int) x, 1.0f, (float) h - 1.0f);
            g.setFont (10.0f);
            g.drawText (hz >= 1000.0 ? juce::String ((int) (hz / 1000.0)) + "k" : juce::String ((int) hz), (int) x + 2, h - 12, 24, 10,
                        juce::Justification::left);
        }
    const float unity = 4.0f + h8 * topDb / (topDb - bottomDb);
    g.setColour (juce::Colours::darkgreen);
    g.fillRect (1, (int) unity, w - 2, 1);

    g.setColour (juce::Colours::goldenrod);
    g.strokePath (responsePath, juce::PathStrokeType (1.5f));

    g.setColour (findColour (StyleSheet::textColourId));
    g.drawRect (0, 0, w, h, 1);

    if (xParam != nullptr && yParam != nullptr)
    {
        const auto centre = handleCentre();
        const float hx = centre.x, hy = centre.y;
        juce::Path ring;
        ring.addEllipse (hx - 5.5f, hy - 5.5f, 11.0f, 11.0f);
        ring.addEllipse (hx - 4.5f, hy - 4.5f, 9.0f, 9.0f);
        // Even-odd filling leaves only the area between the circles, a ring whose outer radius
        // must match handleRadius.
        ring.setUsingNonZeroWinding (false);
        g.setColour (juce::Colours::orangered);
        g.fillPath (ring);
    }
}

juce::Point<float> DynFilterDisplay::handleCentre() const
{
    const auto pad = getLocalBounds().toFloat();
    if (xParam == nullptr || yParam == nullptr)
        return pad.getCentre();
    // A frequency handle sits at its frequency on the display's axis.
    if (xParam == processor->getControlParameter (DynFilterProcessor::freqIndex))
    {
        // Uses the curve's 4 pixel margins, so the handle stands at its frequency on the curve's
        // axis. Its y is a normalised parameter position, not a level in dB, so it need not touch
        // the curve.
        const float x = 4.0f + (float) (getWidth() - 8) * (float) xForFrequency (xParam->getCurrentValue());
        const float y = pad_handle::centreFor (0.0f, yParam->getValue(), pad, handleRadius).y;
        return pad_handle::keptInside ({ x, y }, pad, handleRadius);
    }
    return pad_handle::centreFor (xParam->getValue(), yParam->getValue(), pad, handleRadius);
}

void DynFilterDisplay::setHandle (const juce::MouseEvent& e)
{
    const auto pad = getLocalBounds().toFloat();
    const auto v = pad_handle::valuesAt (e.position, pad, handleRadius);
    if (xParam == processor->getControlParameter (DynFilterProcessor::freqIndex))
    {
        // Inverse of the x in handleCentre. In a display 273 pixels wide, a pointer at 136.5 gives
        // 132.5 / 265 = 0.5, about 447 Hz with the top at 20000 Hz. The divisor is at least 1,
        // which covers widths of 8 pixels or less.
        const double x = juce::jlimit (0.0, 1.0, ((double) e.position.x - 4.0) / juce::jmax (1.0, (double) getWidth() - 8.0));
        xParam->updateValue (juce::jlimit (0.0f, 1.0f, xParam->convertTo0to1 ((float) frequencyForX (x))), true, 0);
    }
    else if (xParam != nullptr)
        xParam->updateValue (v.x, true, 0);
    if (yParam != nullptr)
        yParam->updateValue (v.y, true, 0);
    repaint();
}

void DynFilterDisplay::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    if (xParam != nullptr)
        xParam->startGesture();
    if (yParam != nullptr)
        yParam->startGesture();
    // Comes after the gestures have started, so the handle's jump to the pointer already belongs
    // to the drag.
    setHandle (e);
}

void DynFilterDisplay::mouseDrag (const juce::MouseEvent& e)
{
    setHandle (e);
}

void DynFilterDisplay::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    if (xParam != nullptr)
        xParam->endGesture();
    if (yParam != nullptr)
        yParam->endGesture();
}

//==============================================================================
DynAutoFilterUI::DynAutoFilterUI (DynFilterProcessor* p)
    : processor (p)
{
    setName ("tt filter control");
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setRepaintsOnMouseActivity (true);

    addAndMakeVisible (chooser);
    chooser.show (processor->getDesignFamily(), processor->getDesignType());
    chooser.onChange = [this] (int family, int type) {
        // Choosing the running design again does not install it anew.
        if (family != processor->getDesignFamily() || type != processor->getDesignType())
            processor->setDesign (family, type);
        refreshUI();
    };

    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        auto* s = sliders.add (new KV_Slider (processor->getControlParameter (i)));
        s->style = 7;
        addAndMakeVisible (s);
    }

    display = std::make_unique<DynFilterDisplay> (processor);
    addAndMakeVisible (*display);

    processor->addChangeListener (this);
    setSize (400, 200);
    refreshUI();
}

DynAutoFilterUI::~DynAutoFilterUI()
{
    processor->removeChangeListener (this);
}

void DynAutoFilterUI::refreshUI()
{
    chooser.show (processor->getDesignFamily(), processor->getDesignType());
    for (auto* s : sliders)
    {
        if (auto* param = s->getParam())
            s->setName (param->getName (100));
        s->showLabels();
        s->refreshUI();
        // A slot the running design has no use for is named "none": it is not shown.
        s->setVisible (! isUnused (*s));
    }

    // The handle: x on the frequency, y on the last of bandwidth, gain or Q the design has.
    MidiParam* x = nullptr;
    MidiParam* y = nullptr;
    for (int i = 0; i < processor->getNumParams(); ++i)
        if (auto* param = processor->getControlParameter (i))
        {
            const auto name = param->getName (100);
            if (name == "Fc")
                x = param;
            else if (name == "BW" || name == "Gain" || name == "Q")
                y = param;
        }
    // Both or neither: a design that lacks one of the two leaves the handle on the pair it already
    // had.
    if (x != nullptr && y != nullptr)
    {
        display->xParam = x;
        display->yParam = y;
    }
    resized();
    repaint();
}

void DynAutoFilterUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}

void DynAutoFilterUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

bool DynAutoFilterUI::isUnused (const KV_Slider& slider)
{
    return slider.getParam() == nullptr || slider.getParam()->getName (100) == "none";
}

void DynAutoFilterUI::resized()
{
    // The chooser is as wide as its longest names ("Chebyshev II", "Band Pass 2"); the
    // sliders in use stand side by side under it.
    const int w = getWidth(), h = getHeight();
    chooser.setBounds (5, 5, 112, 45);
    // Counts only the sliders in use, so they close up without gaps: the third stands at 5 + 25 *
    // 2 = 55. Four columns end at 105, short of the display at 122.
    int column = 0;
    for (auto* s : sliders)
        if (! isUnused (*s))
            s->setBounds (5 + 25 * column++, 60, 25, juce::jmax (0, h - 60));
    display->setBounds (122, 0, juce::jmax (0, w - 127), h);
}
