#pragma once

#include <JuceHeader.h>

#include "services/StateBlockCheck.h"

/** The ".fx" preset file and the preset folders.

    A preset file is XML: one element "preset" whose attributes are the preset's metadata
    (name, pack, product, version, ownership and whatever the market adds) and whose attribute
    "state" is the effect's state block as hexadecimal text (each byte as two lower-case digits,
    bytes separated by one blank). Children of the metadata (the "asset" that the preset uses)
    are child elements.

    Presets are filed per effect and pack: presetDir / <effect name> / <pack> / <name>.fx. A
    preset is found by its name anywhere below its effect's folder.

    Reading never trusts the file: its size, its XML, its hexadecimal text and the state block
    it carries are checked before anything is built from them, so that a truncated or hostile
    file is refused with a reason instead of crashing the reader or exhausting the memory. */
namespace PresetFile
{
/** The extension of a preset file, with its dot. */
inline constexpr const char* extension = ".fx";
/** The tag of the file's element. */
inline constexpr const char* elementTag = "preset";
/** The pack a preset without one is filed in. */
inline constexpr const char* userPack = "User";
/** Longest preset file that is read, in bytes. */
inline constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024;
/** Deepest tree a state block may hold. */
inline constexpr int maxTreeDepth = StateBlockCheck::maxDepth;

/** What a preset file holds. */
struct Contents
{
    /** The metadata: a tree of type "meta" with the file's attributes (but "state") and its
        children. */
    juce::ValueTree meta { "meta" };
    /** The state block the "state" attribute encodes. */
    juce::MemoryBlock state;
};

//==============================================================================
// Hexadecimal text
/** The block as text: each byte two lower-case hexadecimal digits, one blank between bytes. */
juce::String toHex (const juce::MemoryBlock& block);
/** Decodes text written by toHex. Only hexadecimal digits and white space are accepted, and
    the digits must pair up; anything else gives false and leaves out empty. */
bool fromHex (const juce::String& text, juce::MemoryBlock& out);

//==============================================================================
// State blocks
/** Whether the bytes are a well-formed binary ValueTree stream: every count and length fits
    in the bytes that remain, every value has a known kind and the tree is at most
    maxTreeDepth deep (StateBlockCheck::isWellFormedTreeStream, the check every state block
    passes). */
bool isWellFormedTreeStream (const void* data, size_t size);
/** The tree a state block holds (the binary tree stream, or the older binary XML form), or an
    invalid tree with the reason in error when the block is not a state block; read through
    StateBlockCheck::readStateBlock. */
juce::ValueTree decodeState (const juce::MemoryBlock& state, juce::String& error);

//==============================================================================
// The file
/** The XML of a preset: the metadata's properties (but "state" and "dirty"), "state", and
    copies of the metadata's children. */
std::unique_ptr<juce::XmlElement> createXml (const juce::ValueTree& meta, const juce::MemoryBlock& state);
/** Reads a preset's XML text into contents; fails with a reason the user can read. */
juce::Result parse (const juce::String& xmlText, Contents& contents);
/** Reads a preset file; fails with a reason when it is missing, too large or not a preset. */
juce::Result read (const juce::File& file, Contents& contents);
/** Writes a preset file, creating its folder. The file is replaced only once the new one has
    been written completely, so that a failed save never destroys the old preset. */
juce::Result write (const juce::File& file, const juce::ValueTree& meta, const juce::MemoryBlock& state);

/** The preset's name in a metadata tree: "name", else "preset_name", else "presetName";
    empty when there is none. */
juce::String nameOf (const juce::ValueTree& meta);
/** The name used for an effect's market product: the effect name without a leading "KV ". */
juce::String productNameOf (const juce::String& effectName);

//==============================================================================
// Folders
/** Whether a preset, pack or effect name can name a file inside its folder: not empty, not
    "." or "..", and free of folder separators and characters that file names cannot hold. */
bool isUsableName (const juce::String& name);
/** presetDir / effect name. */
juce::File effectFolder (const juce::String& effectName);
/** The file a preset is saved to when no file of that name exists yet:
    effectFolder / pack (userPack when empty) / name.fx. Invalid when a name is not usable. */
juce::File newFileFor (const juce::String& effectName, const juce::String& pack, const juce::String& presetName);
/** Every preset file below the effect's folder, in the order of their paths. */
juce::Array<juce::File> allFiles (const juce::String& effectName);
/** The first preset file of that name below the effect's folder; a non-existent File when
    there is none. */
juce::File find (const juce::String& effectName, const juce::String& presetName);
/** The names of the effect's presets, each once, sorted (natural order, ignoring case). */
juce::StringArray sortedNames (const juce::String& effectName);
/** The name step places (+1 next, -1 previous) away from current in names, going on from
    the last to the first and back; the first (or, stepping back, the last) when current is
    not among them; empty when names is empty. */
juce::String stepName (const juce::StringArray& names, const juce::String& current, int step);
} // namespace PresetFile
