#pragma once

#include <JuceHeader.h>

/** The one gate between outside bytes and JUCE's readers.

    State blocks (the host's state of the rack and of every effect, the state of a chain slot,
    the state inside a preset file, the settings file) and structured text (the ".fx" preset
    XML, the XML inside an older binary state, the JSON of a server reply) come from hosts,
    disks and the network. JUCE's readers trust what they read: a count in a tree stream is
    allocated or looped over as it stands, and text that is not UTF-8 makes the string and XML
    code step past its end. So every such input passes this check first, and one that fails
    is refused as a whole before any reader sees it.

    Nothing here allocates more than the input it is given, and every check runs in time
    linear in the input's size. */
namespace StateBlockCheck
{
/** Largest state block that is read at all, in bytes. */
inline constexpr size_t maxBlockBytes = 64 * 1024 * 1024;
/** Longest text (XML or JSON) that is parsed, in UTF-8 bytes. */
inline constexpr size_t maxTextBytes = 32 * 1024 * 1024;
/** Deepest tree (or nested value, or XML element) that is read. */
inline constexpr int maxDepth = 64;

//==============================================================================
// Text
/** Whether the bytes are well-formed UTF-8 (no stray continuation bytes, no cut sequences, no
    overlong forms, nothing above U+10FFFF) without a zero byte. */
bool isValidUtf8 (const void* data, size_t size) noexcept;

/** Text that is no longer than maxBytes and valid UTF-8; fails with a reason otherwise. */
juce::Result checkText (const void* data, size_t size, size_t maxBytes = maxTextBytes);
/** The same check of a string's own bytes (a juce::String keeps whatever bytes it was made
    from, valid or not). */
juce::Result checkText (const juce::String& text, size_t maxBytes = maxTextBytes);

/** checkText, then no document type declaration (they only serve to make the parser expand
    entities), no processing instruction but the declaration at the start, and elements nested
    no deeper than maxDepth. */
juce::Result checkXmlText (const juce::String& text, size_t maxBytes = maxTextBytes);

/** Parses checked XML text; null with the reason in error when the text fails the check or
    does not parse. */
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String& error);

//==============================================================================
// State blocks
/** Whether the bytes are a well-formed binary ValueTree stream, walked the way JUCE's reader
    walks it: every count and length fits in the bytes that remain, every name, type and string
    value is valid UTF-8, every value has a known kind, the tree is at most maxDepth deep and
    the stream ends where the tree ends. */
bool isWellFormedTreeStream (const void* data, size_t size) noexcept;

/** JUCE's older binary XML block: "VC2!", a 32-bit little-endian text length of at least 1,
    then the XML text; at least 9 bytes. */
bool isBinaryXml (const void* data, size_t size) noexcept;

/** The tree a state block holds, read only once the whole block has passed the checks: the
    older binary XML form when its text is checked and parses, else the binary tree stream.
    An invalid tree, with the reason in error, when the block is refused. */
juce::ValueTree readStateBlock (const void* data, size_t size, juce::String& error);

/** Notes a refused input (what it was and why) in the process's log. */
void logRefusal (const juce::String& what, const juce::String& why);
} // namespace StateBlockCheck
