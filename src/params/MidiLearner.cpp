/*
 * Learns MIDI messages for one control and turns matching input into values for it. On the audio
 * thread processMidi stores the control's value, then matchIncoming either captures one message
 * while learning is armed or looks for it in the published snapshot and calls onMidiMatched. A
 * captured message waits in the learnt fields, guarded by learntReady, until a mailbox entry makes
 * finishLearn add it as a mapping. The mappings array is the master copy; after a change
 * publishMappings builds a new snapshot from it, swaps it in and retires the old one.
 */
#include "params/MidiLearner.h"

#include "params/AudioThreadHandover.h"

#include "platform/Platform.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace
{
const char* const idCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

bool isNoteOrController (const juce::MidiMessageMetadata& m) noexcept
{
    if (m.numBytes < 1 || m.data == nullptr)
        return false;
    const int status = m.data[0];
    return (status >= 0x80 && status <= 0x9f) || (status >= 0xb0 && status <= 0xbf);
}
} // namespace

MidiLearner::MidiLearner()
{
    audioMappings.store (new AudioMappings());
}

MidiLearner::~MidiLearner()
{
    // Cleared first, so that a mailbox entry still waiting finds no learner. The snapshot is then
    // deleted directly, not retired, so no audio callback may still be using it.
    masterReference.clear();
    delete audioMappings.exchange (nullptr);
}

void MidiLearner::onMidiMatched (float, double) {}

int MidiLearner::getMidiValue() { return 0; }

//==============================================================================
void MidiLearner::setName (const juce::String& s)
{
    name = s;
    // The first usable name sets the id: "Low Cut 2" gives "LowCut2", and a later rename leaves
    // the id alone.
    const auto reduced = s.retainCharacters (idCharacters);
    if (reduced.isNotEmpty() && id.toString() == "none")
        id = juce::Identifier (reduced);
}

void MidiLearner::setId (const juce::String& s)
{
    const auto reduced = s.retainCharacters (idCharacters);
    if (reduced.isEmpty())
        return;
    id = juce::Identifier (reduced);
    // The id is already set here, so setName fills in just the display name.
    if (name.isEmpty() || name == "none")
        setName (s);
}

//==============================================================================
std::function<void (const juce::String&)>& MidiLearner::userMessageHook()
{
    static std::function<void (const juce::String&)> hook;
    return hook;
}

void MidiLearner::showUserMessage (const juce::String& text)
{
    if (auto& hook = userMessageHook())
        hook (text);
    else
        platform::get().showNotice (text);
}

void MidiLearner::mapNextMidi()
{
    learnArmed = true;
    showUserMessage (" Waiting for Midi ");
    sendChangeMessageFromAnyThread();
}

juce::PopupMenu MidiLearner::getLearnMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (221, "Add Midi Trigger");
    menu.addItem (222, "Clear Shortcuts");
    if (! mappings.isEmpty())
    {
        menu.addSectionHeader ("Mapped:");
        for (int i = mappings.size(); --i >= 0;)
            menu.addColouredItem (i + 3, mappings.getUnchecked (i)->message.getDescription(), juce::Colours::green);
    }
    return menu;
}

void MidiLearner::handleLearnMenuResult (int result)
{
    if (result == 222)
        clearMap();
    else if (result == 221)
        mapNextMidi();
}

bool MidiLearner::displayMenuIfAppropriate (juce::Component* target)
{
    // While learning is armed a click is used up by repeating the notice, and no menu opens.
    if (learnArmed)
    {
        showUserMessage (" Waiting for Midi ");
        sendChangeMessageFromAnyThread();
        return true;
    }

    if (! juce::ModifierKeys::getCurrentModifiersRealtime().isPopupMenu())
        return false;

    // The menu is answered later, when the learner may be gone; the weak reference then yields
    // null and the result is ignored.
    juce::WeakReference<MailboxClient> weak (selfReference());
    getLearnMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                                  [weak] (int result) {
                                      if (auto* self = dynamic_cast<MidiLearner*> (weak.get()))
                                          self->handleLearnMenuResult (result);
                                  });
    return true;
}

//==============================================================================
juce::ValueTree MidiLearner::getMidiMapNode()
{
    // Looked up by the current id on each call, so a changed id leads to a different node.
    return settings.getOrCreateChildWithName (id, nullptr).getOrCreateChildWithName ("midiMap", nullptr);
}

void MidiLearner::clearMap()
{
    learnArmed = false;
    mappings.clear();
    devices.clear();
    getMidiMapNode().removeAllChildren (nullptr);
    publishMappings();
}

void MidiLearner::mapMidiCommand (MidiMessageParsed& m)
{
    mappings.add (new MidiMessageParsed (m));
    learnArmed = false;
    devices.addIfNotAlreadyThere (m.device);
    // Goes in at the front while mappings grows at the end, so positions in the two do not
    // correspond; removeMapping therefore searches by content.
    getMidiMapNode().addChild (m.toMapEntry(), 0, nullptr);
    publishMappings();
    sendChangeMessageFromAnyThread();
}

void MidiLearner::removeMapping (int index)
{
    if (! juce::isPositiveAndBelow (index, mappings.size()))
        return;

    const auto recorded = mappings.getUnchecked (index)->toMapEntry();
    auto map = getMidiMapNode();
    for (int i = 0; i < map.getNumChildren(); ++i)
    {
        const auto entry = map.getChild (i);
        bool same = true;
        // Compared as text, so a channel stored as the string "1" equals the number 1.
        for (const auto* key : { "device", "type", "channel", "number" })
            same = same && entry.getProperty (key).toString() == recorded.getProperty (key).toString();
        if (same)
        {
            map.removeChild (i, nullptr);
            break;
        }
    }

    mappings.remove (index);
    // Rebuilt from what is left, as another mapping may use the removed one's device.
    devices.clear();
    for (auto* m : mappings)
        devices.addIfNotAlreadyThere (m->device);
    publishMappings();
    sendChangeMessageFromAnyThread();
}

void MidiLearner::addStoredMapping (const MidiMessageParsed& m)
{
    mappings.add (new MidiMessageParsed (m));
    devices.addIfNotAlreadyThere (m.device);
    publishMappings();
}

void MidiLearner::publishMappings()
{
    auto* fresh = new AudioMappings();
    fresh->items.reserve ((size_t) mappings.size());

    auto* old = audioMappings.load();
    for (int i = 0; i < mappings.size(); ++i)
    {
        auto* m = mappings.getUnchecked (i);
        AudioMapping a;
        // AudioMapping holds three bytes, so a longer message is cut to its first three.
        a.size = juce::jmin (3, m->message.getRawDataSize());
        std::memcpy (a.bytes, m->message.getRawData(), (size_t) a.size);
        a.device = m->device;
        a.fine = m->fine;

        // Keep what the audio thread last received for mappings that stay.
        if (old != nullptr && i < (int) old->items.size())
        {
            // Compared position by position: after an append the earlier ones line up and keep the
            // audio thread's value. The new last mapping has no counterpart and uses the value
            // held in mappings.
            const auto& before = old->items[(size_t) i];
            if (before.size > 0 && MidiMessageParsed::matches (before.bytes, before.size, a.bytes, a.size))
                m->lastValue = before.lastValue;
        }
        a.lastValue = m->lastValue;
        fresh->items.push_back (a);
    }

    // From this swap on, new readers get the fresh snapshot, so only a callback already under way
    // can hold the old one.
    old = audioMappings.exchange (fresh);

    // The audio thread may still read the old snapshot: it is released on the message thread
    // once no callback can hold it.
    if (old != nullptr)
        handover::retire ([old] { delete old; });
}

//==============================================================================
bool MidiLearner::anyMappingAtOne() const noexcept
{
    const handover::ReadScope scope;
    auto* list = audioMappings.load();
    if (list == nullptr)
        return false;
    // Controller value 127 gives 127 / 127 = 1 and counts; 126 does not, nor does the starting -1.
    for (auto& m : list->items)
        if (m.lastValue == 1.0f)
            return true;
    return false;
}

void MidiLearner::matchIncoming (juce::MidiBuffer& in, const juce::String& device)
{
    const handover::ReadScope scope;
    auto* list = audioMappings.load();

    const bool armed = learnArmed.load();
    const bool haveMappings = list != nullptr && ! list->items.empty();

    if (armed || haveMappings)
    {
        for (const auto metadata : in)
        {
            // Only notes and controllers are looked at, on their raw bytes.
            if (! isNoteOrController (metadata))
                continue;

            const double position = metadata.samplePosition;

            // Read again for each event: learning one disarms, so later events in the same block
            // go on to matching.
            if (learnArmed.load())
            {
                bool expected = true;
                // The exchange lets a single event take the armed state. While learntReady is set
                // the message thread has yet to read the learnt fields, so they are not
                // overwritten.
                if (learnArmed.compare_exchange_strong (expected, false) && ! learntReady.load())
                {
                    // Notes and controllers are short, so the copy stays inside the message.
                    const auto message = metadata.getMessage();
                    learntMessage = message;
                    learntDevice = device;
                    const int status = message.getRawData()[0];
                    if (message.isNoteOn())
                        learntValue = message.getVelocity() * (1.0f / 127.0f);
                    else if (status >= 0xb0 && status <= 0xbf)
                        learntValue = (float) message.getControllerValue();
                    else
                        learntValue = 0.0f;
                    // Set after the fields are complete, since finishLearn reads them once it sees
                    // the flag.
                    learntReady.store (true);
                    postToMessageThread (mailLearnt);
                }
                continue;
            }

            if (! haveMappings)
                continue;

            bool matched = false;

            // Coarse mappings come first, and the first match ends the search. An empty incoming
            // device name accepts mappings for every device; otherwise the names must be equal.
            for (auto& m : list->items)
            {
                if (m.fine || ! (device.isEmpty() || m.device == device))
                    continue;
                if (MidiMessageParsed::matches (m.bytes, m.size, metadata.data, metadata.numBytes))
                {
                    const float v = MidiMessageParsed::getNormalizedValue (metadata.data, metadata.numBytes);
                    m.lastValue = v;
                    currentValue = v;
                    onMidiMatched (v, position);
                    matched = true;
                    break;
                }
            }

            if (matched)
                continue;

            // Fine mappings get the message just when no coarse one took it.
            for (auto& m : list->items)
            {
                if (! (device.isEmpty() || m.device == device))
                    continue;
                if (MidiMessageParsed::matches (m.bytes, m.size, metadata.data, metadata.numBytes))
                {
                    const float v = MidiMessageParsed::getNormalizedValue (metadata.data, metadata.numBytes);
                    m.lastValue = v;
                    // A fine message moves within the current 1/127 step. With currentValue 0.5
                    // the step starts at 63/127 = 0.4961; controller value 64 adds (64/127)/127 =
                    // 0.0040, giving about 0.5000.
                    const float step = 1.0f / 127.0f;
                    onMidiMatched (v / 127.0f + (currentValue - std::fmod (currentValue, step)), position);
                    break;
                }
            }
        }
    }
}

void MidiLearner::processMidi (juce::MidiBuffer& in, juce::MidiBuffer& out, const juce::String& device, float value)
{
    // Set before matching, since fine mappings work from it.
    currentValue = value;

    // The mappings are read only when there are events to match them against.
    if (! in.isEmpty())
        matchIncoming (in, device);

    if (! outputQueue.isEmpty())
    {
        for (const auto metadata : outputQueue)
        {
            // Events at positions 0 to 999 are copied out; the clear below discards the others, so
            // one at 1200 is not kept for a later block.
            if (metadata.samplePosition < 0)
                continue;
            if (metadata.samplePosition >= 1000)
                break;
            out.addEvent (metadata.getMessage(), metadata.samplePosition);
        }
        outputQueue.clear();
    }
}

//==============================================================================
void MidiLearner::finishLearn()
{
    if (! learntReady.load())
        return;

    MidiMessageParsed m;
    m.device = learntDevice;
    m.message = learntMessage;
    m.deviceMode = 0;
    m.lastValue = -1.0f;
    m.fine = false;
    m.midiValueNormalized = learntValue;
    // Cleared before the flag: once learntReady is false the audio thread may write these fields
    // again.
    learntDevice = {};
    learntReady.store (false);

    mapMidiCommand (m);
    showUserMessage ("Mapped " + m.device + m.message.getDescription());
}

void MidiLearner::sendChangeMessageFromAnyThread()
{
    if (onMessageThread())
    {
        sendChangeMessage();
        return;
    }

    // One entry stands for all requests until it runs. If the queue is full the flag is taken
    // back, so the next request tries again.
    if (! changePending.exchange (true))
        if (! postToMessageThread (mailChangeMessage))
            changePending = false;
}

void MidiLearner::handleMailboxEntry (int kind)
{
    switch (kind)
    {
        case mailLearnt:
            finishLearn();
            break;
        case mailChangeMessage:
            // Reset before sending, so a request made from here on posts a new entry.
            changePending = false;
            sendChangeMessage();
            break;
        default:
            break;
    }
}
