/*
 * Joins the search page, the details pane and the load button. A chosen or just bought row goes
 * through showDetails, which keeps it as selected and lets canLoad decide the button; loadSelected
 * later acts on that same row. A preset goes to the effect by name, while a clip whose file is not
 * there yet is downloaded and polled for by the timer.
 */
#include "presets/PresetBrowserLayout.h"

#include "framework/InternalPlugin.h"
#include "ui/Style.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* p)
    : search (p), plugin (p)
{
    setName ("Preset Browser");
    addAndMakeVisible (search);
    addAndMakeVisible (details);
    addAndMakeVisible (loadButton);
    loadButton.setEnabled (false);
    loadButton.onClick = [this] { loadSelected(); };
    search.onRowSelected = [this] (juce::ValueTree row) { showDetails (row); };
    search.cols.table.onRowBought = [this] (juce::ValueTree row) {
        // Ownership is set first, because showDetails asks canLoad, which looks at the row's
        // "owned" property.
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
    return ValueTreeTable::itemFileOf (row);
}

void PresetBrowserLayout::timerCallback()
{
    auto* p = plugin.get();
    // Ticks come every 100 ms, so the 301st gives up. The effect is held weakly and may be gone by
    // then.
    if (p == nullptr || ++clipWaits > 300) // 30 s
    {
        stopTimer();
        return;
    }
    auto* adaptor = search.cols.table.adaptor;
    // The file alone is not enough: it must also no longer be downloading, or a partial clip could
    // be loaded.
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
    // A missing price counts as 0 and the row loads; "4.99" reads as 4.99 and is refused.
    return row.getProperty ("price", 0.0).toString().getDoubleValue() <= 0.0;
}

void PresetBrowserLayout::showDetails (juce::ValueTree row)
{
    selected = row;
    details.setItem (row);
    loadButton.setEnabled (canLoad (row));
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
        if (adaptor == nullptr || ! adaptor->download (juce::URL (ValueTreeTable::itemLinkOf (selected))))
            return false;
        // One clip is awaited at a time: a later request replaces this one and restarts the count.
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

void PresetBrowserLayout::resized()
{
    auto area = getLocalBounds();
    auto pane = area.removeFromRight (detailsWidth).reduced (6);
    details.setBounds (pane);
    // The button is cut from the pane after the details took all of it, so it covers their lowest
    // 28 pixels.
    loadButton.setBounds (pane.removeFromBottom (28).reduced (8, 0));
    search.setBounds (area.reduced (2));
}
