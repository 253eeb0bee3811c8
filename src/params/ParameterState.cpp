// The scene node and the per-parameter settings node of a MidiParam: how one parameter is
// written into and restored from a ValueTree (states, presets and the per-effect settings).
//
// Scenes and settings arrive in presets and files of other users, so every number read here
// that is not finite, or lies outside the range it belongs to, is limited into that range or
// replaced by its default before it reaches the parameter.

#include "params/MidiParam.h"
#include "params/ParameterAutomator.h"

namespace
{
const juce::Identifier automatorNodeId ("Automator");

// Characters an id must consist of for its MIDI map to be read.
const char* const mapIdCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%";

double finiteOr (const juce::var& v, double fallback)
{
    if (v.isVoid())
        return fallback;
    const double d = (double) v;
    return std::isfinite (d) ? d : fallback;
}

// Reads a stored current range into a block: each end finite or the full range's end.
// limitToFull keeps both ends inside the full range; a reversed result becomes the full range.
void readCurrentRange (const juce::ValueTree& node, const char* minKey, const char* maxKey,
                       ParameterValueObject::QProps& props, bool emptyIsReversed)
{
    const auto& full = props.fullRange;
    const float lo = juce::jmin (full.start, full.end), hi = juce::jmax (full.start, full.end);

    auto start = (float) finiteOr (node[minKey], full.start);
    auto end = (float) finiteOr (node[maxKey], full.end);
    start = juce::jlimit (lo, hi, start);
    end = juce::jlimit (lo, hi, end);

    if (start > end || (emptyIsReversed && start >= end))
    {
        start = full.start;
        end = full.end;
    }

    props.currentRange.start = start;
    props.currentRange.end = end;
}

// The units the system's parameters and their readers know, besides a parameter's own.
bool isKnownUnits (const juce::String& units, const ParameterValueObject& vo)
{
    static const char* const known[] = { "", "%", "Hz", "dB", "ms", "sec", "meas", "semis", "Samp" };
    if (units == vo.unQProps.units || units == juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")))
        return true;
    for (auto* k : known)
        if (units == k)
            return true;
    return false;
}

bool isKnownBeat (int q)
{
    return q >= BeatQuantizations::none && q <= BeatQuantizations::fivePlusOne;
}

bool isKnownScale (int p)
{
    if (p == MusicalScales::none)
        return true;
    for (const auto& s : MusicalScales::allScales())
        if ((int) s.scale == p)
            return true;
    return false;
}

// A map entry's numbers: missing ones count as 0, channels are 1 to 16, data is seven bits.
juce::MidiMessage rebuildMessage (const juce::ValueTree& entry, float valueNormalized)
{
    const auto type = entry["type"].toString();
    const int channel = juce::jlimit (1, 16, (int) finiteOr (entry["channel"], 0.0));
    const int number = ((int) finiteOr (entry["number"], 0.0)) & 0x7f;
    const int velocity = juce::jlimit (0, 127, (int) std::nearbyint (valueNormalized * 127.0f));

    if (type == "NoteOn")
        return juce::MidiMessage (0x90 + channel - 1, number, velocity);
    if (type == "Control")
        return juce::MidiMessage (0xb0 + channel - 1, number, ((int) finiteOr (entry["controllerValue"], 0.0)) & 0x7f);
    if (type == "Program")
        return juce::MidiMessage (0xc0 + channel - 1, number);
    if (type == "PitchWheel")
        return juce::MidiMessage (0xe0 + channel - 1, number, velocity);

    return MidiMessageParsed().message; // inert: matches nothing
}
void switchAutomatorOff (MidiParam& p)
{
    if (auto* own = dynamic_cast<ParameterAutomator*> (p.automator.get()))
        own->setAutomating (false);
    else if (p.automator != nullptr)
        p.automator->enabled = false;
}
} // namespace

//==============================================================================
void MidiParam::saveScene (juce::ValueTree tree)
{
    endMod (true);

    auto node = tree.getOrCreateChildWithName (id, nullptr);
    const bool automating = isAutomating();

    if (valueObject != nullptr)
    {
        auto& vo = *valueObject;
        node.setProperty ("UnQ_Prop_CurrentRange_min", (double) vo.unQProps.currentRange.start, nullptr);
        node.setProperty ("UnQ_Prop_CurrentRange_max", (double) vo.unQProps.currentRange.end, nullptr);
        node.setProperty ("Beat_Prop_CurrentRange_min", (double) vo.beatProps.currentRange.start, nullptr);
        node.setProperty ("Beat_Prop_CurrentRange_max", (double) vo.beatProps.currentRange.end, nullptr);
        node.setProperty ("Pitch_Prop_CurrentRange_min", (double) vo.pitchProps.currentRange.start, nullptr);
        node.setProperty ("Pitch_Prop_CurrentRange_max", (double) vo.pitchProps.currentRange.end, nullptr);
        node.setProperty ("units", vo.units, nullptr);
        node.setProperty ("QIndex", (int) vo.beatQuant, nullptr);
        node.setProperty ("pitch_QIndex", (int) vo.scale, nullptr);
    }

    // A value that a linked parameter modulates is saved at its base.
    const auto storedValue = [this] {
        const float base = valueObject->modulationBase.load();
        return (double) (std::isnan (base) ? valueObject->getValue() : base);
    };
    const double value = automating ? (double) automator->baseValue.load()
                                    : (valueObject != nullptr ? storedValue() : 0.0);
    node.setProperty ("value", value, nullptr);

    auto* own = dynamic_cast<ParameterAutomator*> (automator.get());
    if (automating && own != nullptr)
        own->saveScene (node.getOrCreateChildWithName (automatorNodeId, nullptr));
    else if (auto old = node.getChildWithName (automatorNodeId); old.isValid())
        node.removeChild (old, nullptr);
}

void MidiParam::loadScene (juce::ValueTree tree)
{
    endMod (false);
    modDepth = 0.0f;
    sendChangeMessageFromAnyThread();

    if (meta || juce::Thread::currentThreadShouldExit())
        return;

    auto node = tree.getOrCreateChildWithName (id, nullptr);
    adoptStateNode (node.createCopy());

    if (! node.hasProperty ("value"))
    {
        // The default is already the normalised position of the neutral value on the skewed
        // range (0 dB for a level), so it goes in as it is.
        float d = juce::jlimit (0.0f, 1.0f, getDefaultValue());
        if (! std::isfinite (d))
            d = 0.0f;
        // The automator goes off first: while it runs, updateValue would move only its base.
        switchAutomatorOff (*this);
        updateValue (d, true, 0.0);
        return;
    }

    if (valueObject == nullptr)
        return;

    auto& vo = *valueObject;
    // The switch is a juce::Value that the message thread also sets: a load on another thread
    // hands it over there (in order with the notifications the load posts after it).
    setEnabled (true);

    if (juce::Thread::currentThreadShouldExit())
        return;

    if (saveScope != 2)
    {
        {
            // Host automation may arrive meanwhile: it waits until the ranges are whole again.
            const ParameterValueObject::RangeWrite write (vo);
            readCurrentRange (node, "UnQ_Prop_CurrentRange_min", "UnQ_Prop_CurrentRange_max", vo.unQProps, true);
            readCurrentRange (node, "Beat_Prop_CurrentRange_min", "Beat_Prop_CurrentRange_max", vo.beatProps, false);
            readCurrentRange (node, "Pitch_Prop_CurrentRange_min", "Pitch_Prop_CurrentRange_max", vo.pitchProps, false);
        }

        int q = (int) finiteOr (node["QIndex"], 0.0);
        int p = (int) finiteOr (node["pitch_QIndex"], 1.0);
        if (! isKnownBeat (q) || vo.units == "%" || getName (1024).containsIgnoreCase ("mix"))
            q = BeatQuantizations::none;
        if (! isKnownScale (p))
            p = MusicalScales::none;

        if (vo.beatProps.isSet && q != (int) vo.beatQuant)
            vo.setBeatQuant ((BeatQuantizations::Beat) q);
        if (vo.pitchProps.isSet && p != (int) vo.scale)
            vo.setPitchQuant ((MusicalScales::Scale) p);

        // Units from a file are taken only when the system knows them (or they are the
        // parameter's own); anything else leaves the parameter's units in force, so that the
        // code reading the units never meets one it cannot interpret.
        if (node.hasProperty ("units"))
        {
            const auto units = node["units"].toString();
            if (units != vo.units && isKnownUnits (units, vo))
                setUnits (units);
        }
    }

    if (auto automatorNode = node.getChildWithName (automatorNodeId); automatorNode.isValid())
    {
        auto* own = dynamic_cast<ParameterAutomator*> (automator.get());
        if (own == nullptr)
        {
            auto fresh = std::make_unique<ParameterAutomator> (this);
            own = fresh.get();
            automator = std::move (fresh);
        }
        own->loadScene (automatorNode);
    }
    else if (automator != nullptr)
    {
        switchAutomatorOff (*this);
    }

    const auto& full = vo.getFullRange();
    if (isAutomating())
    {
        automator->baseValue = (float) juce::jlimit (0.0, 1.0, finiteOr (node["value"], (double) getDefaultValue()));
    }
    else
    {
        const float lo = juce::jmin (full.start, full.end), hi = juce::jmax (full.start, full.end);
        const double fallback = full.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, getDefaultValue()));
        const auto v = (float) juce::jlimit ((double) lo, (double) hi, finiteOr (node["value"], fallback));
        if (ParameterValueObject::flushTiny (v) != vo.getValue())
            vo.setValue (v);
    }

    notifyHost();
    sendChangeMessageFromAnyThread();
}

void MidiParam::loadSettings (juce::ValueTree settingsTree)
{
    auto node = settingsTree.getOrCreateChildWithName (id, nullptr);
    const auto idText = id.toString();

    if (idText.isNotEmpty() && idText.containsOnly (mapIdCharacters))
    {
        settings = node;

        auto map = node.getOrCreateChildWithName (id, nullptr).getOrCreateChildWithName ("midiMap", nullptr);
        for (const auto& entry : map)
        {
            MidiMessageParsed m;
            m.device = entry["device"].toString();
            m.midiValueNormalized = (float) juce::jlimit (0.0, 1.0, finiteOr (entry["midiValueNormalized"], 0.0));
            m.deviceMode = (int) finiteOr (entry["deviceMode"], 0.0);
            m.fine = (bool) entry.getProperty ("fine", false);
            m.lastValue = -1.0f;
            m.message = rebuildMessage (entry, m.midiValueNormalized);

            // A mapping already held (from the same or any device) is not added twice; the
            // rest of the map is still read.
            bool duplicate = false;
            for (auto* existing : mappings)
                if (existing->isEqualTo (m.message) && (existing->device.isEmpty() || existing->device == m.device))
                    duplicate = true;

            if (! duplicate)
                addStoredMapping (m);
        }
    }

    MidiLearner::inverted = (bool) node.getProperty ("inverted", false);

    if (saveScope == 1 || saveScope == 2)
        loadScene (node);
}
