/*
 * Draws two views of a plug-in's state: a load meter and an overlay that reports loading and
 * transfers. The meter's smoothing advances in paint(), one step per repaint with a valid reading.
 * The overlay polls the plug-in every 100 ms, and its timer sets the size, the visibility and the
 * animation step that the next paint() uses.
 */
#include "ui/CPU_Monitor.h"

#include "ui/Painters.h"
#include "ui/Style.h"

CPU_Monitor::CPU_Monitor (EditorPlugin& p) : plugin (p)
{
    startTimer (100);
}

CPU_Monitor::~CPU_Monitor() = default;

// Rises at once and falls by a twentieth of the gap per call: shown 0.8 with load 0.4 gives 0.76 +
// 0.02 = 0.78. A NaN load leaves the shown value alone, and a load of 1.3 is held at 1.
float CPU_Monitor::nextShownLoad (float shown, float load)
{
    if (std::isnan (load))
        return shown;
    double s = load > shown ? (double) load : 0.95 * (double) shown + 0.05 * (double) load;
    return (float) juce::jlimit (0.0, 1.0, s);
}

// The smoothed value decides whether red is mixed in, the current load how much: above a shown
// 0.5, a load of 0.75 gives an even mix, and a load of 0.5 or less stays green.
juce::Colour CPU_Monitor::barColour (float shown, float load)
{
    auto c = juce::Colours::green;
    if (shown > 0.5f)
        c = c.interpolatedWith (juce::Colours::red, juce::jlimit (0.0f, 1.0f, (load - 0.5f) * 2.0f));
    return c;
}

void CPU_Monitor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::displayColourId));

    const float a = plugin.getProcessingLoad();
    if (std::isnan (a))
        return;

    shownLoad = nextShownLoad (shownLoad, a);
    const float s = shownLoad;
    const auto c = barColour (s, a);

    // s lies between 0 and 1, so the alpha fits a byte. The bar grows wider and more opaque
    // together.
    g.setColour (c.withAlpha ((juce::uint8) juce::roundToInt (255.0f * s)));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w * s, (float) h));

    auto text = c.withBrightness (1.0f - s);
    const auto tint = getLookAndFeel().findColour (StyleSheet::tintColourId);
    // The largest channel is the tint's brightness; on a light tint the text is darkened to 0.3 of
    // its own.
    const auto largest = juce::jmax (tint.getRed(), tint.getGreen(), tint.getBlue());
    if ((float) largest / 255.0f >= 0.5f)
        text = text.withMultipliedBrightness (0.3f);
    g.setColour (text);
    g.drawText (juce::String ((int) (s * 100.0f)) + "%", getLocalBounds(), juce::Justification::centred, true);

    g.setColour (findColour (StyleSheet::widgetColourId));
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
NotificationScreen::NotificationScreen (EditorPlugin& p) : plugin (p)
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setSize (10, 10);
    startTimer (100);
}

NotificationScreen::~NotificationScreen() = default;

juce::Rectangle<int> NotificationScreen::panelBounds (int w, int h)
{
    const int pw = juce::jmin (210, w / 2), ph = juce::jmin (90, h / 2);
    return { w / 2 - pw / 2, h / 2 - ph / 2, pw, ph };
}

// The fill runs inside a 120 pixel frame with a 2 pixel inset, so 116 is full. It starts at 18 for
// 0 percent, reaches 67 at 50 and 116 at 100; the jmin keeps a low percentage from giving a
// negative width.
float NotificationScreen::progressFillWidth (int percent)
{
    const double v = (double) percent / 100.0;
    return (float) (116.0 - juce::jmin (116.0, (1.0 - v) * 98.0));
}

// setSize() calls resized(), which calls this again; the recursion ends because setting an
// unchanged size triggers no further resized().
void NotificationScreen::followParent()
{
    if (auto* parent = getParentComponent())
        setSize (parent->getWidth(), parent->getHeight());
    else
        setSize (ui::parentMonitorArea (*this).getWidth(), ui::parentMonitorArea (*this).getHeight());
}

void NotificationScreen::resized()
{
    followParent();
}

void NotificationScreen::timerCallback()
{
    if (! plugin.isAlive())
        return;

    if (plugin.isLoading() || plugin.isDownloading())
    {
        followParent();
        setVisible (true);
        repaint();
        // Steps run from 0 to 3, so paint() puts one to four dots on each side of the text.
        step = (step + 1) % 4;
    }
    else
    {
        setVisible (false);
    }
}

void NotificationScreen::paint (juce::Graphics& g)
{
    if (! plugin.isAlive())
        return;

    refreshColors();
    const int w = getWidth(), h = getHeight();

    g.fillAll (findColour (StyleSheet::backgroundColourId).withAlpha ((juce::uint8) 0x80));

    const auto panel = panelBounds (w, h);
    paintAsPanel (g, panel.toFloat(), findColour (StyleSheet::panelColourId));

    const juce::String dots = juce::String::repeatedString (".", step + 1);
    const auto textColour = findColour (StyleSheet::textColourId);
    auto drawLine = [&] (const juce::String& text, int top) {
        g.setColour (textColour);
        g.drawText (dots + text + dots, juce::Rectangle<int> (panel.getX(), top, panel.getWidth(), 15),
                    juce::Justification::centred, true);
    };

    // The order settles which line appears when several states hold: downloading comes before
    // uploading, and uploading before loading.
    if (plugin.isDownloading())
    {
        drawLine (" Downloading ", h / 2 - 15);
        const int p = plugin.getDownloadPercent();
        const float v = (float) p / 100.0f;
        g.setColour (textColour.interpolatedWith (findColour (StyleSheet::accentColourId), v));
        g.drawRect (juce::Rectangle<int> (w / 2 - 60, h / 2 + 4, 120, 12), 1);
        g.fillRect (juce::Rectangle<float> ((float) (w / 2 - 58), (float) (h / 2 + 6), progressFillWidth (p), 8.0f));
    }
    else if (plugin.isUploading())
    {
        drawLine (" Uploading ", h / 2 - 15);
    }
    else if (plugin.isLoading())
    {
        drawLine (" Loading ", (int) ((double) (h / 2) - 7.5));
    }
}
