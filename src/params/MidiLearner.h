#pragma once

#include "params/MessageThreadMailbox.h"
#include "params/MidiGlowEffect.h"
#include "params/MidiMessageParsed.h"

#include <JuceHeader.h>
#include <atomic>
#include <functional>
#include <vector>

/** The MIDI-learn half of a parameter: the MIDI messages learnt for one control, learning a new
    one when armed, turning each matching incoming message into a value for the control, and the
    MIDI map (a small ValueTree in the per-effect settings) that records every learnt mapping.

    processMidi runs on the audio thread and never allocates, locks or waits: it reads a snapshot
    of the mappings published through the audio-thread hand-over (see AudioThreadHandover.h), and a mapping learnt there is handed to the
    message thread, which adds it, writes the MIDI map and confirms it to the user. */
class MidiLearner : public juce::ChangeBroadcaster,
                    public MailboxClient
{
public:
    MidiLearner();
    ~MidiLearner() override;

    //==============================================================================
    /** Called for every matching message with its value and its sample position. */
    virtual void onMidiMatched (float value, double time);
    /** The control's value as 0 to 127. */
    virtual int getMidiValue();
    virtual void incrementEncoder() {}
    virtual void decrementEncoder() {}

    //==============================================================================
    /** The display name; while the id is still "none" it also becomes the id (reduced). */
    void setName (const juce::String& s);
    /** The id, reduced to a-z, A-Z, 0-9 and "_"; an empty result changes nothing. When the
        display name is empty or "none" it becomes s. */
    void setId (const juce::String& s);

    /** Arms learning (message thread): the next note or controller becomes a mapping. */
    void mapNextMidi();
    /** For the controls' mouse handlers: true when the click was taken for learning. */
    bool displayMenuIfAppropriate (juce::Component* target);
    /** The learn menu: 221 "Add Midi Trigger", 222 "Clear Shortcuts" and the mappings. */
    juce::PopupMenu getLearnMenu() const;
    void handleLearnMenuResult (int result);

    /** Forgets every mapping, empties the MIDI map node and disarms learning. */
    void clearMap();
    /** Adds a mapping (message thread or load-save thread) and records it in the MIDI map. */
    void mapMidiCommand (MidiMessageParsed& m);
    /** Deletes mapping index and the first entry of the MIDI map that records it (message
        thread). An index out of range changes nothing. */
    void removeMapping (int index);
    /** Adds a mapping read back from a stored MIDI map, without writing the map again. */
    void addStoredMapping (const MidiMessageParsed& m);

    /** Audio thread: matches the block's MIDI against the mappings (see the class comment). */
    void processMidi (juce::MidiBuffer& in, juce::MidiBuffer& out, const juce::String& device, float currentValue);

    static float getNormalizedValue (const juce::MidiMessage& m) noexcept { return MidiMessageParsed::getNormalizedValue (m); }

    /** Hands the current mappings to the audio thread. Call it after changing entries of
        mappings in place (the parameter editor flipping a fine flag); the learner's own
        operations call it themselves. Message thread or load-save thread. */
    void publishMappings();

    /** Whether any mapping's last received value is exactly 1 (the audio thread's view). */
    bool anyMappingAtOne() const noexcept;

    /** The message thread's "midiMap" node of this control in settings (created when missing). */
    juce::ValueTree getMidiMapNode();

    //==============================================================================
    /** Shows a short notice to the user, on the message thread only: through the hook when one
        is installed, else through the platform's notice sink (the message overlay). */
    static void showUserMessage (const juce::String& text);
    /** Replaces the platform's notice sink for the learner's notices (tests). */
    static std::function<void (const juce::String&)>& userMessageHook();

    //==============================================================================
    std::atomic<bool> learnArmed { false };
    MidiGlowEffect glow { 2.0f, juce::Colours::transparentBlack };
    juce::MidiBuffer outputQueue;
    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    juce::OwnedArray<MidiMessageParsed> mappings;
    juce::StringArray devices;
    float currentValue = -1.0f;
    juce::Identifier id { "none" };
    juce::ValueTree settings { "settings" };
    juce::String name { "none" };
    bool inverted = false;

protected:
    /** Mailbox kinds below 100 belong to the learner; subclasses use their own above. */
    enum LearnerMail
    {
        mailLearnt = 1,
        mailChangeMessage = 2
    };

    void handleMailboxEntry (int kind) override;

    /** A change message from any thread: sent at once on the message thread, otherwise handed
        to it (repeated requests before it runs give one message). */
    void sendChangeMessageFromAnyThread();

    /** Posts an entry for this learner to the message thread (never allocates). */
    bool postToMessageThread (int kind) noexcept { return mailbox->post (selfReference(), kind); }

    static bool onMessageThread() noexcept { return MessageThreadMailbox::isMessageThread(); }

private:
    /** Learns from or matches the incoming notes and controllers (audio thread). */
    void matchIncoming (juce::MidiBuffer& in, const juce::String& device);

    struct AudioMapping
    {
        juce::uint8 bytes[3] {};
        int size = 0;
        juce::String device;
        bool fine = false;
        float lastValue = -1.0f;
    };

    struct AudioMappings
    {
        std::vector<AudioMapping> items;
    };

    void finishLearn();

    std::atomic<AudioMappings*> audioMappings { nullptr };

    // The message the audio thread learnt, waiting for the message thread.
    std::atomic<bool> learntReady { false };
    juce::MidiMessage learntMessage;
    juce::String learntDevice;
    float learntValue = 0.0f;

    std::atomic<bool> changePending { false };

    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};
