/*
 * Turns two streams of audio samples into a fading trace on an off-screen picture and lets the
 * mouse steer two parameters. A timer tick that finds enough samples takes them from the queues,
 * may nudge the drift values, fades the picture and draws the new batch into it; paint() then puts
 * that picture on screen below the ring and frame. The picture and the Graphics drawing into it
 * are a pair, so replacing one means rebuilding the other. Mouse input goes through setParams() to
 * the parameters, whose values paint() reads back.
 */
#include "ui/Goniometer.h"

#include "params/MidiParam.h"
#include "params/LockFreeQueue.h"
#include "ui/Painters.h"
#include "ui/Style.h"

#include <cmath>
#include <cstring>

Goniometer::Goniometer (LockFreeQueue* left, LockFreeQueue* right)
    : trailImage (juce::Image::ARGB, 400, 400, true)
{
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
    leftQueue = left;
    rightQueue = right;
    saturationMultiplier = 1.4f;
    hueOffset = 0.5f;
    // An opaque component gets nothing painted behind it, so paint() has to cover the whole area
    // itself.
    setOpaque (true);
    startTimer (50);
    leftSamples.insertMultiple (0, 0.0f, 200);
    rightSamples.insertMultiple (0, 0.0f, 200);
}

Goniometer::~Goniometer()
{
    stopTimer();
    trailGraphics.reset();
}

//==============================================================================
juce::Point<int> Goniometer::pointFor (float left, float right, int w, int h) noexcept
{
    // Full scale reaches a quarter of the picture from the centre: on 400 x 400, the pair (0.5,
    // -1.0) lands at 200 + 50 = 250 across and 200 - 100 = 100 down.
    return { w / 2 + (int) (left * (float) (w / 4)), h / 2 + (int) (right * (float) (h / 4)) };
}

float Goniometer::levelOf (float left, float right) noexcept
{
    // Averaging the magnitudes keeps opposite signs from cancelling. A mean of 0.1 is -20 dB and
    // gives (100 - 20) / 100 = 0.8; zero has no finite logarithm and is set to -100 dB.
    const float a = std::abs (left) * 0.5f + std::abs (right) * 0.5f;
    const float db = a > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (a)) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 100.0f) / 100.0f);
}

bool Goniometer::driftAllowed (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto signature = position.getTimeSignature();
    if (! signature.hasValue() || signature->numerator == 0)
        return true;
    const auto ppq = position.getPpqPosition();
    const auto beat = ppq.hasValue() ? (juce::int64) *ppq : (juce::int64) 0;
    // In 4/4, position 8.7 is cut to beat 8 and 8 % 4 = 0 allows the drift; 9.2 leaves 1 and does
    // not. An unknown position counts as beat 0.
    return beat % signature->numerator == 0;
}

//==============================================================================
void Goniometer::timerCallback()
{
    // Requested before the early returns, so the ring follows its parameters even without audio.
    repaint();

    if (leftQueue == nullptr || rightQueue == nullptr)
        return;
    const int n = leftQueue->getNumReady();
    if (n < 20)
        return;

    // The arrays grow here but are not cut back, so plotBatch() is given n to leave out older
    // samples behind this batch.
    if (leftSamples.size() < n)
    {
        leftSamples.resize (n);
        rightSamples.resize (n);
    }
    leftQueue->writeToArray (&leftSamples, 0);
    rightQueue->writeToArray (&rightSamples, 0);

    auto* transport = transportSource ? transportSource() : nullptr;
    if (driftAllowed ((transport != nullptr ? *transport : sharedData->playHead).getPublishedPosition()))
        drift();

    // Fading first lets the new trace go in at full strength over the dimmed older ones.
    fadeTrail();
    plotBatch (n);
}

void Goniometer::drift()
{
    // The random number lies in 0..1, so steps are centred on zero: up to 0.01 either way for
    // rotation and zoom, 0.05 for fade.
    rotation = juce::jlimit (-0.05f, 0.05f, rotation + 0.01f - 0.02f * random.nextFloat());
    zoom = juce::jlimit (0.95f, 1.5f, zoom + 0.01f - 0.02f * random.nextFloat());
    fade = juce::jlimit (0.5f, 0.99f, fade + 0.05f - 0.1f * random.nextFloat());
}

void Goniometer::fadeTrail()
{
    trailImage.multiplyAllAlphas (fade);
}

void Goniometer::copyInto (juce::Image& copy) const
{
    if (copy.getBounds() != trailImage.getBounds() || copy.getFormat() != trailImage.getFormat())
        copy = juce::Image (trailImage.getFormat(), trailImage.getWidth(), trailImage.getHeight(), false);

    // Assigning a juce::Image would share its pixels, hence the copy by hand. Going row by row
    // copes with differing padding at the line ends.
    const juce::Image::BitmapData from (trailImage, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (copy, juce::Image::BitmapData::writeOnly);
    const auto bytes = (size_t) (from.width * from.pixelStride);
    for (int y = 0; y < from.height; ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), bytes);
}

void Goniometer::plotBatch (int n)
{
    const int w = trailImage.getWidth(), h = trailImage.getHeight();
    const auto text = findColour (StyleSheet::textColourId);

    juce::Path path;
    for (int i = 0; i < n; ++i)
    {
        const float l = i < leftSamples.size() ? leftSamples.getUnchecked (i) : 0.0f;
        const float r = i < rightSamples.size() ? rightSamples.getUnchecked (i) : 0.0f;
        const auto p = pointFor (l, r, w, h);
        if (i == 0)
            path.startNewSubPath (p.toFloat());
        else
            path.lineTo (p.toFloat());

        const float t = levelOf (l, r);
        trailImage.setPixelAt (p.x, p.y, text.withRotatedHue (0.5f * t).withSaturation (0.6f * std::sqrt (t) + 0.4f).withAlpha (1.0f));
        // A slow average that carries over between batches: 250 pairs at t = 1 bring it about 63 %
        // of the way to 1.
        level = (float) (0.996 * (double) level + 0.004 * (double) t);
    }

    const auto c0 = text.withRotatedHue (0.6f * level + 0.05f)
                        .withBrightness (0.75f * level + 0.25f)
                        .withSaturation (level);
    const auto c1 = c0.withRotatedHue (0.1f);
    // Radial, from the centre to the top-left corner, with alpha falling from about 50 % over 30 %
    // to 10 %. A higher level moves the middle stop outwards, from 0.4 to 0.6 of the radius.
    juce::ColourGradient fill (c0.withAlpha ((juce::uint8) 0x80), (float) (w / 2), (float) (h / 2),
                               c1.withAlpha ((juce::uint8) 0x1a), 0.0f, 0.0f, true);
    fill.addColour (0.2 * (double) level + 0.4, c1.withAlpha ((juce::uint8) 0x4c));
    trailGraphics->setGradientFill (fill);
    trailGraphics->strokePath (path, juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered,
                                                           juce::PathStrokeType::butt));

    // Feedback: the faded picture again, slightly turned and zoomed about its centre.
    const float cx = (float) w * 0.5f, cy = (float) h * 0.5f;
    // The picture is both source and target of the next call, so it is read from a separate copy.
    copyInto (feedbackImage);
    trailGraphics->drawImageTransformed (feedbackImage, juce::AffineTransform::rotation (rotation * juce::MathConstants<float>::halfPi, cx, cy)
                                                            .scaled (zoom, zoom, cx, cy));
}

//==============================================================================
void Goniometer::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::displayColourId));
    g.drawImageAt (trailImage, 0, 0);

    if (xParam != nullptr)
    {
        auto normalised = [] (const MidiParam* p) {
            return p != nullptr && p->getValueObject() != nullptr ? p->convertTo0to1 (p->getCurrentValue()) : 0.0f;
        };
        // Inset so the whole ring shows inside the frame drawn over the edges.
        const float inset = 5.6f + ui::litFrameThickness ((float) w, (float) h);
        const float hx = ui::handlePosition (normalised (xParam), (float) w, inset);
        const float hy = (float) h - ui::handlePosition (normalised (yParam), (float) h, inset);
        juce::Path ring;
        ring.addEllipse (hx - 5.6f, hy - 5.6f, 11.2f, 11.2f);
        ring.addEllipse (hx - 4.4f, hy - 4.4f, 8.8f, 8.8f);
        // Even-odd filling leaves the inner circle empty: a ring 5.6 - 4.4 = 1.2 pixels thick.
        ring.setUsingNonZeroWinding (false);
        g.setColour (findColour (StyleSheet::accentColourId));
        g.fillPath (ring);
    }

    g.setColour (findColour (StyleSheet::widgetColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("stereo", juce::Rectangle<int> (7, 7, w, 12), juce::Justification::centredLeft, true);

    paintShine (g, this);
    paintLitFrame (g, *this, findColour (StyleSheet::widgetColourId));
}

void Goniometer::resized()
{
    if (getWidth() < 100 || getHeight() < 100)
        return;
    // The old Graphics is tied to the old image, so it is dropped before the image is replaced.
    trailGraphics.reset();
    trailImage = trailImage.rescaled (getWidth(), getHeight());
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
}

//==============================================================================
void Goniometer::setParams (const juce::MouseEvent& e, bool clamp, bool beginGestures)
{
    const auto w = (float) juce::jmax (1, getWidth());
    const auto h = (float) juce::jmax (1, getHeight());
    // In a 200 x 100 box, a press at (50, 25) gives x = 0.25 and y = 1 - 0.25 = 0.75, so up means
    // more.
    float x = (float) e.x / w;
    float y = 1.0f - (float) e.y / h;
    if (clamp)
    {
        x = juce::jlimit (0.0f, 1.0f, x);
        y = juce::jlimit (0.0f, 1.0f, y);
    }
    // The gesture opens before its first value is sent; mouseUp() closes it.
    if (beginGestures)
        xParam->startGesture();
    xParam->updateValue (x, true, 0.0);
    if (yParam == nullptr) // an owner that attached only one parameter
        return;
    if (beginGestures)
        yParam->startGesture();
    yParam->updateValue (y, true, 0.0);
}

void Goniometer::mouseDown (const juce::MouseEvent& e)
{
    if (xParam == nullptr)
        return;
    setParams (e, false, true);
}

void Goniometer::mouseDrag (const juce::MouseEvent& e)
{
    if (xParam == nullptr)
        return;
    // A drag can leave the component, so its position is clamped to 0..1.
    setParams (e, true, false);
}

void Goniometer::mouseUp (const juce::MouseEvent&)
{
    if (xParam != nullptr)
        xParam->endGesture();
    if (yParam != nullptr)
        yParam->endGesture();
}
