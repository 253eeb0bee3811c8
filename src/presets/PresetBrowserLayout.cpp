#include "presets/PresetBrowserLayout.h"

#include "framework/InternalPlugin.h"
#include "ui/Style.h"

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

PresetBrowserLayout::~PresetBrowserLayout() = default;

bool PresetBrowserLayout::canLoad (const juce::ValueTree& row)
{
    if (! row.isValid() || row.getProperty ("name").toString().isEmpty() || row.getProperty ("kind").toString() == "clip")
        return false;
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
