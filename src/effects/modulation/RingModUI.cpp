/*
 * Draws the ring modulator's editor: a round scope that doubles as an XY pad for rate and mix, a
 * carrier graph, and sliders and switches for three effect stages. A scope repaint drains the
 * processor's queue, bends the values into a circular trace, and adds it to an image in which
 * earlier traces fade, turn and zoom. Slowly wandering random values, kept from frame to frame,
 * steer that motion and the colour. The editor creates its sliders in parameter order so they can
 * be found by index, and it listens to the carrier, the wave chooser and the processor to stay in
 * step with them.
 */
#include "effects/modulation/RingModUI.h"

#include "effects/PadHandle.h"
#include "effects/modulation/RingMod.h"
#include "services/MySharedData.h"
#include "ui/KV_Slider.h"
#include "ui/Painters.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
// Coordinates in the trail image, not the component: paint() stretches the image to fit, so the
// figure keeps these numbers at any editor size. A value of 1 lies 150 from the centre.
constexpr float centre = 300.0f;
constexpr float radius = 150.0f;
} // namespace

CircleScope::CircleScope (RingModProcessor* p, MidiParam* rate, MidiParam* mix)
    : rateParam (rate), mixParam (mix), processor (p)
{
    // readFrom() writes straight into this array, so it needs its full size beforehand; 512 is
    // also the total size the processor gives the queue.
    samples.insertMultiple (0, 0.0f, 512);
    setOpaque (true);
    // Every 40 ms, about 25 times a second.
    startTimer (40);
}

CircleScope::~CircleScope() = default;

juce::Point<float> CircleScope::padValuesAt (float x, float y, int w, int h) noexcept
{
    return pad_handle::valuesAt ({ x, y }, { (float) w, (float) h }, markerRadius);
}

// The marker's place comes from the parameters, so it also follows changes made elsewhere than on
// the pad. It uses the same markerRadius as padValuesAt(), which keeps the marker and the mouse in
// agreement.
juce::Point<float> CircleScope::markerCentre() const
{
    return pad_handle::centreFor (rateParam != nullptr ? rateParam->getValue() : 0.0f, mixParam != nullptr ? mixParam->getValue() : 0.0f,
                                  getLocalBounds().toFloat(), markerRadius);
}

// Opens a gesture on each parameter before its first value, so that the press and the drag after
// it form one edit; mouseUp() closes both. Without a rate parameter the pad is inert, even if
// there is a mix parameter.
void CircleScope::mouseDown (const juce::MouseEvent& e)
{
    if (rateParam == nullptr)
        return;
    const auto v = padValuesAt (e.position.x, e.position.y, getWidth(), getHeight());
    rateParam->startGesture();
    rateParam->updateValue (v.x, true, 0.0);
    if (mixParam != nullptr)
    {
        mixParam->startGesture();
        mixParam->updateValue (v.y, true, 0.0);
    }
}

void CircleScope::mouseDrag (const juce::MouseEvent& e)
{
    if (rateParam == nullptr)
        return;
    const auto v = padValuesAt (e.position.x, e.position.y, getWidth(), getHeight());
    rateParam->updateValue (v.x, true, 0.0);
    if (mixParam != nullptr)
        mixParam->updateValue (v.y, true, 0.0);
}

void CircleScope::mouseUp (const juce::MouseEvent&)
{
    if (rateParam == nullptr)
        return;
    rateParam->endGesture();
    if (mixParam != nullptr)
        mixParam->endGesture();
}

float CircleScope::nextRandom()
{
    return juce::jmin (0.9999999f, juce::Random::getSystemRandom().nextFloat());
}

// Moves the look of the scope by one small random step, with y (the mix) biasing the saturation.
// Each quantity is a random walk held within limits, so the picture changes gradually and stays
// bounded.
void CircleScope::drift (float y)
{
    const auto& position = sharedData->playHead.position;
    if (position.getIsPlaying())
        if (const auto sig = position.getTimeSignature(); sig.hasValue() && sig->numerator != 0)
        {
            const double ppq = position.getPpqPosition().hasValue() ? *position.getPpqPosition() : 0.0;
            // While the transport plays, the look moves only during the first quarter note of each
            // group of `numerator`. In 4/4, position 8.7 gives 8 % 4 = 0 and drifts, while 5.3
            // gives 1 and returns. When stopped, or without a time signature, it drifts on each
            // call.
            if (((juce::int64) ppq) % sig->numerator != 0)
                return;
        }

    // One step is at most 0.005 either way.
    trailFade = juce::jlimit (0.6f, 0.9f, trailFade + (0.5f - nextRandom()) * 0.01f);
    hueDrift = juce::jlimit (-0.025f, 0.025f, hueDrift + (0.5f - nextRandom()) * 0.015f);
    // The mix tilts this walk: at y = 1 a step lies between -0.0375 and +0.0625, so colours tend
    // to grow stronger, and at y = 0 the tendency is reversed.
    saturation = juce::jlimit (0.0f, 1.0f, saturation + ((y - 0.5f) * 0.25f + 0.5f - nextRandom()) * 0.1f);
    // The limits are uneven, allowing up to 10 % growth per frame but only 2 % shrinkage, so the
    // trails can rush outwards more than inwards.
    zoomStep = juce::jlimit (-0.02f, 0.1f, zoomStep + 0.005f - 0.01f * nextRandom());
    rotationStep = juce::jlimit (-0.04f, 0.04f, rotationStep + 0.005f - 0.01f * nextRandom());
}

void CircleScope::fadeAndMoveTrails()
{
    // The fade compounds from frame to frame: at 0.9, a trace keeps about 35 % of its alpha after
    // ten frames.
    trailImage.multiplyAllAlphas (trailFade);
    // The image is redrawn into itself through the transform, so the pixels must be copied before
    // it is cleared.
    const auto copy = trailImage.createCopy();
    // A rotationStep of 0.04, its limit, is about 3.6 degrees per frame. The transform is a member
    // because the next paint() bends its trace with it.
    imageTransform = juce::AffineTransform::rotation (rotationStep * juce::MathConstants<float>::halfPi, centre, centre)
                         .scaled (1.0f + zoomStep, 1.0f + zoomStep, centre, centre);
    trailImage.clear (trailImage.getBounds());
    juce::Graphics g (trailImage);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (copy, imageTransform);
}

void CircleScope::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Too small for the figure: the border alone is drawn and the queue is left unread.
    if (w < 20 || h < 20)
    {
        paintBorder (g, this);
        return;
    }

    const float x = rateParam != nullptr ? rateParam->getValue() : 0.0f;
    const float y = mixParam != nullptr ? mixParam->getValue() : 0.0f;

    drift (y);
    // The hue shift grows with the rate, so at a normalised rate of 0 the hue stays put.
    traceColour = traceColour.withRotatedHue (x * hueDrift).withSaturation (saturation).withAlpha (1.0f);
    angleStep = juce::jlimit (-0.005f, 0.005f, angleStep + 0.0005f - 0.001f * nextRandom());
    // Keeps the figure from lingering near a standstill: a step of 0.00005 becomes -0.0005, so it
    // picks up speed in the other direction.
    if (std::abs (angleStep) <= 0.0001f)
        angleStep *= -10.0f;

    // Reading takes at most 512 values, the size of the array; m is how many arrived.
    const int m = processor != nullptr ? processor->scopeQueue.readFrom (samples.getRawDataPointer(), samples.size()) : 0;
    lastCount = m;

    juce::Path path;
    const auto previousLast = lastPoint;
    // Fewer than 10 values draw no new trace, and the trails just go on fading and moving.
    if (m >= 10)
    {
        // Limits the trace to about 150 points. With m = 300 the step is 2, giving 150 points 2.4
        // degrees apart; with m = 100 each value is used, 3.6 degrees apart.
        const float step = juce::jmax ((float) m / 150.0f, 1.0f);
        // One frame's values go once around the circle, so the trace draws the whole of what
        // was heard since the last frame; the drifting step turns the figure slowly.
        const float turn = juce::MathConstants<float>::twoPi / std::ceil ((float) m / step);
        bool first = true;
        for (float i = 0.0f; i < (float) m; i += step)
        {
            const int k = (int) i;
            const float v = k < samples.size() ? samples[k] : 0.0f;
            // The angle carries over between frames, so a trace begins where the last one stopped.
            polarAngle += turn + angleStep;
            const juce::Point<float> P { centre + v * radius * std::cos (polarAngle), centre + v * radius * std::sin (polarAngle) };
            const auto Q = P.transformedBy (imageTransform);
            // Blends from the moved position Q at the start of the trace to the plain position P
            // at its end. The old trails are about to be moved in a similar way, so the start
            // bends towards the end of the previous trace. imageTransform still holds the previous
            // frame's move here.
            const auto point = P + (Q - P) * (1.0f - i / (float) m);
            if (first)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
            first = false;
            lastPoint = point;
        }
    }

    g.fillAll (findColour (StyleSheet::displayColourId));

    // Must come after the trace is computed, which needs the old transform, and before it is
    // drawn, so that the new trace enters the image at full strength.
    fadeAndMoveTrails();

    const auto bounds = path.getBounds();
    // Skips a path without extent, such as the empty one left when too few values arrived.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        juce::Graphics ig (trailImage);
        // A radial gradient centred on the previous trace's end, where it is slightly transparent
        // (alpha 204 for a fade of 0.8), and solid by the newest point.
        ig.setGradientFill (juce::ColourGradient (traceColour.withAlpha ((juce::uint8) juce::roundToInt (255.0f * trailFade)), previousLast,
                                                  traceColour, lastPoint, true));
        ig.strokePath (path, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // A thinner second stroke with a shifted hue. Its gradient runs from transparent at the
        // figure's centre to full colour at (150, 150), about 212 away, so loud passages are
        // tinted and quiet ones hardly.
        ig.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, centre, centre,
                                                  traceColour.withRotatedHue (0.2f), radius, radius, true));
        ig.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Inset by one pixel on each side to leave room for the border.
    g.drawImage (trailImage, juce::Rectangle<float> (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f));

    if (rateParam != nullptr && w >= 10 && h >= 10)
    {
        const auto marker = juce::Rectangle<float> (10.0f, 10.0f).withCentre (markerCentre());
        g.setColour (findColour (StyleSheet::accentColourId).withAlpha ((juce::uint8) 0x99));
        g.fillEllipse (marker);
        g.setColour (findColour (StyleSheet::accentColourId));
        g.drawEllipse (marker, 1.3f);
    }

    {
        // A highlight along the left and top edges, filled twice at about 10 % opacity: the first
        // gradient fades mainly downwards and the second mainly to the right, so the glow is
        // strongest in the corner.
        juce::Path shine;
        const float fw = (float) w, fh = (float) h;
        shine.startNewSubPath (6.0f, fh - 6.0f);
        shine.lineTo (6.0f, 12.0f);
        shine.quadraticTo (4.0f, 4.0f, 12.0f, 6.0f);
        shine.lineTo (fw - 6.0f, 6.0f);
        shine.lineTo (fw - 6.0f, 18.0f);
        shine.lineTo (fw / 3.0f, 18.0f);
        shine.quadraticTo (12.0f, 12.0f, 18.0f, fh / 3.0f);
        shine.lineTo (18.0f, fh - 6.0f);
        shine.closeSubPath();
        const auto tint = findColour (StyleSheet::textColourId).interpolatedWith (juce::Colours::white, 0.5f);
        g.setGradientFill (juce::ColourGradient (tint.withAlpha ((juce::uint8) 0x1a), 0.0f, 0.0f, tint.withAlpha (0.0f), 6.0f, 24.0f, false));
        g.fillPath (shine);
        g.setGradientFill (juce::ColourGradient (tint.withAlpha ((juce::uint8) 0x1a), 0.0f, 0.0f, tint.withAlpha (0.0f), 24.0f, 6.0f, false));
        g.fillPath (shine);
    }

    paintBorder (g, this);
}

//==============================================================================
RingModUI::RingModUI (RingModProcessor* p)
    : processor (p)
{
    carrierGraph = std::make_unique<WaveGeneratorGraph> (&processor->carrier.waveGenerator);
    carrierGraph->rateParam = processor->param (RingModProcessor::freqIndex);
    carrierGraph->depthParam = processor->param (RingModProcessor::mixIndex);
    addAndMakeVisible (*carrierGraph);

    circleScope = std::make_unique<CircleScope> (processor, processor->param (RingModProcessor::freqIndex),
                                                 processor->param (RingModProcessor::mixIndex));
    addAndMakeVisible (*circleScope);

    const juce::Colour colours[] = { juce::Colours::darkred, juce::Colours::darkgreen, juce::Colours::darkblue };
    juce::TextButton* buttons[] = { &flangerButton, &chorusButton, &filterButton };
    for (int i = 0; i < 3; ++i)
    {
        auto* b = buttons[i];
        b->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        b->setClickingTogglesState (true);
        b->addListener (this);
        b->setColour (juce::TextButton::buttonColourId, colours[i]);
        b->setColour (StyleSheet::widgetColourId, colours[i]);
        addAndMakeVisible (*b);
    }

    // One slider is made for each parameter so that slider and parameter indices match. Those for
    // the effect's own enable switch and the three stage switches (0, 7, 11 and 15) get no bounds
    // in resized() and so stay invisible; the buttons take over for the stages.
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new KV_Slider (processor->param (i)));
        slider->style = 7;
        if (i >= 8)
            slider->knobOnly = true;
        addAndMakeVisible (slider);
    }

    const struct
    {
        int index;
        const char* name;
    } labels[] = { { 8, "Mix" }, { 9, "Freq" }, { 10, "Feedback" }, { 12, "Mix" }, { 13, "Freq" }, { 14, "Depth" }, { 16, "Mix" }, { 17, "Freq" }, { 18, "Res" } };
    for (const auto& l : labels)
        if (l.index < sliders.size())
        {
            sliders[l.index]->setName (l.name);
            sliders[l.index]->showLabels();
        }

    processor->carrier.addChangeListener (this);
    carrierGraph->waveChooser.addChangeListener (this);
    processor->addChangeListener (this);

    refreshUI();
    // Comes last because setSize() calls resized(), which places all the children made above.
    setSize (620, 400);
}

// Removes the editor from the broadcasters it joined. The processor and its carrier are not owned
// here, and would otherwise keep a pointer to a deleted listener.
RingModUI::~RingModUI()
{
    processor->carrier.removeChangeListener (this);
    carrierGraph->waveChooser.removeChangeListener (this);
    processor->removeChangeListener (this);
    for (auto* b : { &flangerButton, &chorusButton, &filterButton })
        b->removeListener (this);
    sliders.clear();
}

// Ties each stage's button to its enable parameter and to the first of its three consecutive
// sliders. resized() repeats the slider numbers 8, 12 and 16, so both places must change together.
std::array<RingModUI::Stage, 3> RingModUI::stages() noexcept
{
    return { { { &flangerButton, RingModProcessor::flangerEnableIndex, 8 },
               { &chorusButton, RingModProcessor::chorusEnableIndex, 12 },
               { &filterButton, RingModProcessor::filterEnableIndex, 16 } } };
}

// Copies the processor's state into the controls: the wave choice, the stage buttons and whether
// their sliders respond.
void RingModUI::refreshUI()
{
    auto& chooser = carrierGraph->waveChooser;
    if (processor->carrier.waveGenerator.waveType != chooser.selectedIndex)
        chooser.select (processor->carrier.waveGenerator.waveType);

    for (const auto& s : stages())
    {
        const bool on = processor->param (s.enableIndex)->getCurrentValue() != 0.0f;
        // Sent without notification, so that showing a state does not come back through
        // buttonClicked() as a user's edit.
        s.button->setToggleState (on, juce::dontSendNotification);
        for (int k = s.firstSlider; k < s.firstSlider + 3 && k < sliders.size(); ++k)
            sliders[k]->setEnabled (on);
    }
}

void RingModUI::buttonClicked (juce::Button* button)
{
    for (const auto& s : stages())
        if (button == s.button)
        {
            const bool on = button->getToggleState();
            auto* p = processor->param (s.enableIndex);
            // Writes the parameter only when the click really changes it, which avoids a redundant
            // update to the host.
            if ((p->getCurrentValue() != 0.0f) != on)
                p->updateValue (on ? 1.0f : 0.0f, true, 0.0);
            for (int k = s.firstSlider; k < s.firstSlider + 3 && k < sliders.size(); ++k)
                sliders[k]->setEnabled (on);
        }
}

// Serves three sources. A choice in the wave chooser is first passed to the carrier, whose
// band-limiting state is cleared for the new shape; a change from the carrier or the processor,
// such as a loaded scene, goes straight to the refresh.
void RingModUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& chooser = carrierGraph->waveChooser;
    if (source == &chooser && chooser.selectedIndex >= 0)
    {
        processor->carrier.waveGenerator.setWaveType (chooser.selectedIndex);
        processor->carrier.waveGenerator.minBlep.clear();
    }
    // Follows the wave change, so refreshUI() compares the chooser with the new type and not the
    // old one.
    refreshUI();
}

void RingModUI::resized()
{
    const int W = getWidth(), H = getHeight();
    // Whole-number arithmetic: at a width of 620, S is 1240 / 3 = 413 and R is 426, leaving 194
    // for the right-hand column.
    const int S = 2 * W / 3, R = 13 + S;
    auto place = [this] (int index, juce::Rectangle<int> r) {
        if (index < sliders.size())
            sliders[index]->setBounds (r);
    };

    // The bar under the scope is 14 high, the least a slider bar keeps.
    place (RingModProcessor::mixIndex, { 0, 0, 13, H - 14 });
    circleScope->setBounds (13, 0, S, H - 14);
    place (RingModProcessor::freqIndex, { 13, H - 14, S, 14 });
    carrierGraph->setBounds (R, 0, W - R, H / 4);

    const int gB = carrierGraph->getBottom(), h = (W - R) / 2;
    place (RingModProcessor::warpIndex, { R, gB, h, 20 });
    place (RingModProcessor::phaseIndex, { R + h, gB, h, 20 });
    place (RingModProcessor::toneIndex, { R, gB + 24, h, 20 });
    place (RingModProcessor::toneDepthIndex, { R + h, gB + 24, h, 20 });

    // The stage columns are computed in floats and truncated on placement, so rounding does not
    // add up across them. At 620 x 400, C is 430 and G about 63.3, putting the columns at x 430,
    // 493 and 556.
    const float C = (float) R + 4.0f, G = ((float) W - C) / 3.0f;
    const float E = (float) (gB + 24 + 20) + 8.0f;
    juce::TextButton* buttons[] = { &flangerButton, &chorusButton, &filterButton };
    const int firsts[] = { 8, 12, 16 };
    // The three knob rows share the height left under the buttons: at a height of 400, E2 is 172
    // and each row gets 76.
    const float E2 = E + 20.0f, N = ((float) H - E2) / 3.0f;
    for (int col = 0; col < 3; ++col)
    {
        const int x = (int) (C + (float) col * G);
        buttons[col]->setBounds (x, (int) E, (int) G, 20);
        for (int row = 0; row < 3; ++row)
            place (firsts[col] + row, { x, (int) (E2 + (float) row * N), (int) G, (int) N });
    }
}
