/*
 * Draws a live list of recent MIDI messages and lets a click pick one to highlight. Painting and
 * clicking both turn a row into a slot of the history's ring through the same mapping, so a click
 * picks from the same order that is drawn. Nothing is cached except the clicked message: each
 * timer tick repaints, and the paint reads the history afresh.
 */
#include "params/MidiMonitor.h"

#include "services/MySharedData.h"

namespace
{
// Palette colours of the system's look-and-feel.
constexpr int textColourId = 10006;
constexpr int accentColourId = 10005;
constexpr int widgetColourId = 10020;
constexpr int displayColourId = 10034;

const RecentMidiHistory& historyOf (juce::SharedResourcePointer<MySharedData>& shared)
{
    return shared->recentMidi;
}
} // namespace

MidiMonitor::MidiMonitor()
    : sharedData (std::make_unique<juce::SharedResourcePointer<MySharedData>>()),
      history (historyOf (*sharedData))
{
    startTimer (100);
}

MidiMonitor::MidiMonitor (const RecentMidiHistory& h)
    : history (h)
{
    startTimer (100);
}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
}

int MidiMonitor::entryForRow (int row) const noexcept
{
    const int n = RecentMidiHistory::size;
    // Steps back from the next write slot. The second modulo handles the wrap: with nextIndex() at
    // 0, row 0 gives -1, which becomes n - 1, the last slot.
    return (((history.nextIndex() - 1 - row) % n) + n) % n;
}

juce::MidiMessage MidiMonitor::messageForRow (int row) const
{
    return history.getMessage (entryForRow (row));
}

int MidiMonitor::getNumShownRows() const noexcept
{
    return juce::jmin (rowCount, history.getNumReceived());
}

bool MidiMonitor::isSameKind (const juce::MidiMessage& a, const juce::MidiMessage& b) noexcept
{
    // Both data[0] and data[1] are read below, so shorter messages match nothing.
    if (a.getRawDataSize() < 2 || b.getRawDataSize() < 2)
        return false;

    const int sa = a.getRawData()[0], sb = b.getRawData()[0];
    const bool sameChannel = (sa & 0x0f) == (sb & 0x0f);
    const bool sameNumber = a.getRawData()[1] == b.getRawData()[1];

    const auto isController = [] (int s) { return s >= 0xb0 && s <= 0xbf; };
    // Spans note-off (0x80 to 0x8f) and note-on (0x90 to 0x9f), so a key's release matches its
    // press.
    const auto isNote = [] (int s) { return s >= 0x80 && s <= 0x9f; };

    if (isController (sa) && isController (sb))
        return sameChannel && sameNumber;
    if (isNote (sa) && isNote (sb))
        return sameChannel && sameNumber;
    return false;
}

void MidiMonitor::selectRowAt (float y)
{
    // Integer division: y = 45 gives row 2.
    const int row = (int) (juce::roundToInt (y) / rowStep);
    if (! juce::isPositiveAndBelow (row, getNumShownRows()))
        return;
    const int entry = entryForRow (row);
    // Keeps a copy, so the highlight survives the slot being overwritten; it appears at the next
    // timer repaint.
    if (juce::isPositiveAndBelow (entry, RecentMidiHistory::size))
        selectedMessage = history.getMessage (entry);
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    selectRowAt (e.position.y);
}

void MidiMonitor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (displayColourId));

    const int rows = getNumShownRows();
    if (rows == 0)
    {
        g.setColour (findColour (textColourId).withAlpha ((juce::uint8) 0x80));
        g.setFont (juce::Font (juce::jmin (15.0f, (float) h * 0.6f), juce::Font::italic));
        g.drawFittedText (waitingHint, 4, 0, w - 8, h, juce::Justification::centred, 1);
    }
    else if (h >= 26)
    {
        for (int k = 0; k < rows; ++k)
        {
            const auto m = messageForRow (k);
            g.setColour (findColour (isSameKind (m, selectedMessage) ? accentColourId : textColourId));
            g.drawFittedText (m.getDescription(), 4, rowStep * k, w - 8, rowHeight,
                              juce::Justification::centredLeft, 1);
        }
    }
    else
    {
        g.setColour (findColour (textColourId));
        g.drawFittedText (messageForRow (0).getDescription(), 0, 0, w, h, juce::Justification::centred, 1);
    }

    g.setColour (findColour (widgetColourId));
    g.drawRect (getLocalBounds(), 2);
}
