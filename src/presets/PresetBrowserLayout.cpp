#include "presets/PresetBrowserLayout.h"

#include "framework/InternalPlugin.h"
#include "services/DownloadFiles.h"
#include "ui/Style.h"

namespace
{
/** The address of a clip row's file: its full clip when owned, else its preview. */
juce::String clipLinkOf (const juce::ValueTree& row)
{
    const auto full = row.getProperty ("download_link").toString();
    const auto preview = row.getProperty ("preview_link").toString();
    return (bool) row.getProperty ("owned", false) && full.isNotEmpty() ? full : (preview.isNotEmpty() ? preview : full);
}
} // namespace

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* p)
    : search (p), plugin (p)
{
    setName ("Preset Browser");
    addAndMakeVisible (search);
    addAndMakeVisible (loadButton);
    loadButton.setEnabled (false);
    loadButton.onClick = [this] { loadSelected(); };
    search.onRowSelected = [this] (juce::ValueTree row) { showDetails (row); };
    search.cols.table.onRowBought = [this] (juce::ValueTree row) {
        search.setOwned (row, (int) row.getProperty ("id", -1));
        showDetails (row);
    };
    setSize (860, 440);
}

PresetBrowserLayout::~PresetBrowserLayout()
{
    stopTimer();
}

juce::File PresetBrowserLayout::clipFileOf (const juce::ValueTree& row)
{
    const auto link = clipLinkOf (row);
    return link.isEmpty() ? juce::File() : getLocalFileForDownload (juce::URL (link));
}

void PresetBrowserLayout::timerCallback()
{
    auto* p = plugin.get();
    if (p == nullptr || ++clipWaits > 300) // 30 s
    {
        stopTimer();
        return;
    }
    auto* adaptor = search.cols.table.adaptor;
    if (pendingClip.existsAsFile() && adaptor != nullptr && ! adaptor->isDownloading (pendingClip))
    {
        stopTimer();
        p->loadAudio (pendingClip);
    }
}

bool PresetBrowserLayout::canLoad (const juce::ValueTree& row)
{
    if (! row.isValid())
        return false;
    if (row.getProperty ("kind").toString() == "clip")
    {
        if (clipFileOf (row) == juce::File())
            return false;
    }
    else if (row.getProperty ("name").toString().isEmpty())
    {
        return false;
    }
    if ((bool) row.getProperty ("local", false) || (bool) row.getProperty ("owned", false))
        return true;
    return row.getProperty ("price", 0.0).toString().getDoubleValue() <= 0.0;
}

juce::StringArray PresetBrowserLayout::detailLines (const juce::ValueTree& row)
{
    juce::StringArray lines;
    if (! row.isValid())
        return lines;

    lines.add (row.getProperty ("name").toString());
    const auto pack = row.getProperty ("pack_name", row.getProperty ("pack")).toString();
    if (pack.isNotEmpty())
        lines.add ("Pack: " + pack);
    for (auto key : { "user_name", "author" })
        if (row.getProperty (key).toString().isNotEmpty())
        {
            lines.add ("By: " + row.getProperty (key).toString());
            break;
        }
    if ((bool) row.getProperty ("local", false))
        lines.add ("On this computer");
    else if ((bool) row.getProperty ("owned", false))
        lines.add ("Owned");
    else
    {
        const auto price = row.getProperty ("price", 0.0).toString().getDoubleValue();
        lines.add (price > 0.0 ? "Price: " + juce::String (price, 2) : juce::String ("Free"));
    }
    for (auto key : { "comments", "description" })
        if (row.getProperty (key).toString().isNotEmpty())
            lines.add (row.getProperty (key).toString());
    return lines;
}

void PresetBrowserLayout::showDetails (juce::ValueTree row)
{
    selected = row;
    loadButton.setEnabled (canLoad (row));
    repaint();
}

bool PresetBrowserLayout::loadSelected()
{
    auto* p = plugin.get();
    if (p == nullptr || ! canLoad (selected))
        return false;

    if (selected.getProperty ("kind").toString() == "clip")
    {
        const auto file = clipFileOf (selected);
        if (file.existsAsFile())
        {
            p->loadAudio (file);
            return true;
        }
        auto* adaptor = search.cols.table.adaptor;
        if (adaptor == nullptr || ! adaptor->download (juce::URL (clipLinkOf (selected))))
            return false;
        pendingClip = file;
        clipWaits = 0;
        startTimer (100);
        return true;
    }

    const auto name = selected.getProperty ("name").toString();
    if (name == p->getCurrentPresetName())
        return true;
    p->loadPreset (name);
    return true;
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().removeFromRight (detailsWidth).reduced (6);
    g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.6f));
    g.fillRoundedRectangle (area.toFloat(), 4.0f);

    auto text = area.reduced (8).withTrimmedBottom (34);
    const auto lines = detailLines (selected);
    g.setColour (findColour (StyleSheet::textColourId));
    for (int i = 0; i < lines.size(); ++i)
    {
        g.setFont (i == 0 ? 16.0f : 13.0f);
        const int h = i == 0 ? 24 : 18;
        if (i == lines.size() - 1 && lines.size() > 2)
            g.drawFittedText (lines[i], text, juce::Justification::topLeft, 6);
        else
            g.drawText (lines[i], text.removeFromTop (h), juce::Justification::centredLeft, true);
    }
    if (lines.isEmpty())
    {
        g.setColour (findColour (StyleSheet::secondaryTextColourId));
        g.setFont (13.0f);
        g.drawText ("Choose a preset", text, juce::Justification::centredTop, true);
    }
}

void PresetBrowserLayout::resized()
{
    auto area = getLocalBounds();
    auto details = area.removeFromRight (detailsWidth).reduced (6);
    loadButton.setBounds (details.removeFromBottom (28).reduced (8, 0));
    search.setBounds (area.reduced (2));
}
