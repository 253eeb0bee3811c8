/*
 * Turns queued samples into a moving spectrum picture, kept in an image that lasts from one paint
 * to the next. A 50 ms timer raises or lowers level by how recently the analyser saw a block, then
 * asks for a repaint. Each paint runs a frame through the FFT into displayLevels, shapes a path
 * from it, fades the image, draws the curve on top, shifts the result and copies it to the screen.
 * Samples and spectrum live in the analyser, the image and level in the view.
 */
#include "dsp/FFTGraphView.h"

#include "dsp/FFTKiss.h"

#include <cmath>

namespace
{
/** The mel mapping of 0..1 onto 20 Hz .. 20 kHz. */
float melFrequency (float p)
{
    // The low end gets more room: p = 0.5 gives about 3.16 kHz, not 10 kHz.
    return 700.0f * (std::pow (10.0f, (p * 3785.165f + 31.748415f) / 2595.0f) - 1.0f);
}
} // namespace

FFTGraphView::FFTGraphView (FFTProcessor* p)
    : processor (p)
{
    if (processor != nullptr)
        ++processor->openViews;
    trailImage = juce::Image (juce::Image::ARGB, 500, 300, true);
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
    startTimer (50);
    setInterceptsMouseClicks (false, false);
    // Calls resized() at once, which rescales trailImage, so the image has to exist by now.
    setSize (300, 300);
}

FFTGraphView::~FFTGraphView()
{
    if (processor != nullptr)
        --processor->openViews;
    stopTimer();
}

int FFTGraphView::pointCountForWidth (int width)
{
    if (width >= 641)
        return 512;
    if (width >= 301)
        return 256;
    return 128;
}

void FFTGraphView::timerCallback()
{
    if (! isShowing() || processor == nullptr)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    // The unsigned difference survives the counter's wrap, and the cast makes a block stamped just
    // after now was read a small negative, which still counts as recent.
    if ((juce::int32) (now - processor->lastBlockTime.load()) <= 100)
    {
        active = true;
        // From 0 to 100 takes ten ticks, about half a second; the way back takes twenty.
        if (level < maxLevel)
            level += 10.0f;
    }
    else
    {
        active = false;
        if (level > 0.0f)
            level -= 5.0f;
    }
    level = juce::jlimit (0.0f, maxLevel, level);
    repaint();
}

void FFTGraphView::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w > 20 && h > 20)
    {
        trailImage = trailImage.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
        // A Graphics stays tied to the image it was built on, so the rescaled image needs a new
        // one.
        trailGraphics = std::make_unique<juce::Graphics> (trailImage);
    }

    const auto background = findColour (10034);
    const int m = juce::jmax ((int) background.getRed(), (int) background.getGreen(), (int) background.getBlue());
    // Adds 0.6, wraps at 1 and maps into 0.2 to 1: m = 51 gives 0.8, so 0.84; m = 204 gives 1.4,
    // wrapped to 0.4, so 0.52.
    const float brightness = m != 0 ? (float) std::fmod (m / 255.0 + 0.6, 1.0) * 0.8f + 0.2f
                                    : (float) std::fmod (0.6, 1.0) * 0.8f + 0.2f;
    const auto c = juce::Colours::purple.withSaturation (0.7f).withBrightness (brightness);

    fillGradient = juce::ColourGradient (c.withAlpha (0.0f), 0.0f, 0.0f, c.withRotatedHue (0.95f), (float) trailImage.getWidth(), 0.0f, false);
    fillGradient.addColour (0.2, c.withRotatedHue (0.2f));
    fillGradient.addColour (0.4, c.withRotatedHue (0.4f));
    fillGradient.addColour (0.6, c.withRotatedHue (0.6f));
    fillGradient.addColour (0.8, c.withRotatedHue (0.8f));
    if (trailGraphics != nullptr)
        trailGraphics->setGradientFill (fillGradient);
}

void FFTGraphView::analyseFrame (int points)
{
    auto& a = *processor;
    const int size = a.fftSize;

    if (a.readBuffer.getNumChannels() < 2 || a.readBuffer.getNumSamples() < size)
        a.readBuffer.setSize (2, juce::jmax (size, a.readBuffer.getNumSamples()), true, true, false);
    while (a.displayLevels.size() < points)
        a.displayLevels.add (0.0f);

    const int ready = a.sampleQueue.getNumReady();
    if (ready == 0)
        return;
    // With less than a full frame waiting, readBuffer keeps the previous one, which is transformed
    // again.
    if (ready >= size)
        a.sampleQueue.readFrom (a.readBuffer.getWritePointer (0), size);

    // The transform reads 2 x size floats: channel 0 then zeros. Channels of an AudioBuffer
    // are not guaranteed contiguous, so build the input in the analyser's work copy.
    if (transformInputSize != 2 * size)
    {
        transformInputSize = 2 * size;
        transformInput.allocate ((size_t) transformInputSize, true);
    }
    juce::FloatVectorOperations::copy (transformInput.get(), a.readBuffer.getReadPointer (0), size);
    juce::FloatVectorOperations::clear (transformInput.get() + size, size);
    if (a.spectrum.size() != size)
        a.spectrum.resize (size);
    a.calculateFFT (transformInput.get(), a.spectrum, true);

    const double nyq = a.getSampleRate() > 0 ? a.getSampleRate() / 2.0 : 22050.0;
    const int K = a.spectrum.size() / 2;
    for (int i = 0; i < points; ++i)
    {
        const double c = melFrequency ((float) i / (float) points);
        // The gap to the next point is the half-width of a triangle around c: with c = 1000 and d
        // = 10, a bin at 1004 Hz weighs 0.6.
        const double d = melFrequency ((float) (i + 1) / (float) points) - c;
        const int from = (int) std::ceil ((c - d) / nyq * K);
        const int to = (int) std::floor ((c + d) / nyq * K);
        if (to < from)
            continue;
        double sum = 0.0;
        // A point whose triangle lies wholly above nyq has from > K, so the loop is empty and its
        // level becomes 0.
        for (int j = juce::jmax (0, from); j <= juce::jmin (K, to); ++j)
        {
            const double fj = (double) j / K * nyq;
            const double dist = std::abs (c - fj);
            if (dist < d && j < a.spectrum.size())
                sum += std::abs (a.spectrum.getReference (j)) * (1.0 - dist / d);
        }
        // Silence gives 0 and a sum of 9999 gives 4, the value paint() places at the top of the
        // image.
        a.displayLevels.set (i, (float) std::log10 (1.0 + sum));
    }
}

void FFTGraphView::fadeTrail()
{
    // At 0.85 a paint, about a fifth of the alpha is left after ten paints.
    trailImage.multiplyAllAlphas (trailFade);
}

void FFTGraphView::desaturateTrail()
{
    trailImage.desaturate();
}

void FFTGraphView::driftTrail (int dx, int dy)
{
    // Moves the picture right by dx and up by dy; both must stay below the image's size to leave a
    // section to move.
    trailImage.moveImageSection (dx, 0, 0, dy, trailImage.getWidth() - dx, trailImage.getHeight() - dy);
}

void FFTGraphView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 50 || h < 50 || processor == nullptr)
        return;

    const int W = trailImage.getWidth(), H = trailImage.getHeight();
    const int points = pointCountForWidth (w);
    if (W >= 20 && H >= 20)
        analyseFrame (points);

    spectrumPath.clear();
    // This lone point counts in getBounds(), so a quiet curve is not stretched to full height.
    // Only levels above 4 shrink the path: a peak of 5 scales it by 0.8.
    spectrumPath.startNewSubPath (0.0f, 0.0f);
    spectrumPath.startNewSubPath (0.0f, (float) H);
    float largest = 0.0f;
    if (processor->hasSignal.load())
    {
        const int n = juce::jmin (points, processor->displayLevels.size());
        for (int x = 0; x < n; ++x)
        {
            const float v = processor->displayLevels[x];
            largest = juce::jmax (largest, v);
            spectrumPath.lineTo ((float) x, (float) H * (1.0f - v / 4.0f));
        }
        spectrumPath.lineTo ((float) points, (float) H);
        const auto b = spectrumPath.getBounds();
        if (largest > 0.0f && b.getWidth() > 0 && b.getHeight() > 0)
            spectrumPath.applyTransform (juce::AffineTransform::translation (-b.getX(), -b.getY())
                                             .scaled ((float) W / b.getWidth(), (float) H / b.getHeight()));
    }

    fadeTrail();

    const float a = level / maxLevel;
    if (a > 0.0f && trailGraphics != nullptr)
    {
        trailGraphics->setGradientFill (fillGradient);
        // Must follow setGradientFill, which replaces the whole fill, opacity included.
        trailGraphics->setOpacity (a * 0.125f);
        trailGraphics->fillPath (spectrumPath);
        trailGraphics->setOpacity (a);
        trailGraphics->strokePath (spectrumPath, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    if (! active)
        desaturateTrail();

    const int dx = w / 200 >= 3 ? w / 200 : 2;
    const int hy = h / 100 >= 3 ? h / 100 : 2;
    driftTrail (juce::jmin (dx, W - 1), juce::jmin (hy + 1, H - 1));

    g.drawImage (trailImage, juce::Rectangle<float> (2.0f, 2.0f, (float) (w - 4), (float) (h - 4)));
}
