#pragma once

#include "services/API_Adaptor.h"
#include "services/ArchiveUnpacker.h"

#include <JuceHeader.h>
#include <atomic>
#include <functional>

/** The process-wide local library (MySharedData::getLibrary): the index of the presets on this
    machine, the preset packs the market knows for each product, and the handling of content
    downloaded from the market.

    The index and the packs are its two sections, each kept in a binary ValueTree file in the
    library folder ("Presets.library", "Packs.library"), read at construction and written at
    destruction. The index is rebuilt from the preset files by whichever thread asks
    (refreshPresets); readers always get a copy taken under the library's lock, so that no
    search reads a section while another thread rewrites it.

    Its own adaptor carries the browser's market searches; the library reads the pack-list and
    pack replies of it and installs the ".zip" archives downloaded through it: only preset and
    audio files are unpacked, into the presets folder, and the archive is deleted. It also reads
    the purchases made through it: a bought pack is marked owned (and stays so when the market
    lists the packs again), and a bought clip is downloaded whole once its record comes. Message
    thread, but for the calls marked as safe from any thread. */
class LibraryManager : public juce::ChangeListener,
                       public juce::ChangeBroadcaster
{
public:
    LibraryManager();
    ~LibraryManager() override;

    /** Makes MySharedData create the library through this class (the hook is set once). */
    static void install();

    //==========================================================================
    // The preset index (any thread)
    /** Re-reads the metadata of every preset file of the effect into the index. Stops early,
        leaving the index as it was, when shouldStop answers true. */
    void refreshPresets (const juce::String& effectName, std::function<bool()> shouldStop = {});
    /** A copy of the effect's index: one "preset" child per file ("name", "pack" and the file's
        metadata, without its state). */
    juce::ValueTree getPresets (const juce::String& effectName) const;

    //==========================================================================
    // Packs (message thread)
    /** Asks the market for the preset packs of a product. */
    void requestPacks (const juce::String& productName);
    /** A copy of the product's packs: "pack" children as the market lists them. */
    juce::ValueTree getPacks (const juce::String& productName) const;
    /** Asks for a pack's record by its product and name: "/pack/get_pack_info/" for the clip
        market's product "Tessilo", else "/presets/get_pack/". */
    void getPackMeta (const juce::String& productName, const juce::String& packName);
    /** Asks for a pack's record by id. */
    void getPackMeta (const juce::String& productName, int packId);

    //==========================================================================
    /** How much an archive may unpack. */
    using ArchiveLimits = ArchiveUnpacker::Limits;
    /** What installing an archive did: its files written into the presets folder, or why
        nothing was installed. */
    using Installation = ArchiveUnpacker::Outcome;

    /** Unpacks the preset and audio files of an archive into the presets folder, each under
        its own path inside the archive, through the one archive unpacker (ArchiveUnpacker:
        within the limits, all or nothing). Entries with an absolute path, a ".." step, a link
        or any other kind of file are skipped. */
    static Installation installArchive (const juce::File& archive, const ArchiveLimits& limits);
    static Installation installArchive (const juce::File& archive) { return installArchive (archive, ArchiveLimits()); }
    /** Whether an archive entry's path names a file the library installs. */
    static bool isInstallableEntry (const juce::String& path);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The library's client of the server (the browser's searches go through it). */
    API_Adaptor adaptor;

    static juce::File presetsSectionFile();
    static juce::File packsSectionFile();

private:
    static juce::ValueTree readSection (const juce::File& file, const juce::Identifier& type);
    static void writeSection (const juce::File& file, const juce::ValueTree& tree);

    mutable juce::CriticalSection lock;
    juce::ValueTree presets { "presets" }, packs { "packs" };
    /** Clips bought through the adaptor whose records have not come yet (message thread). */
    juce::Array<int> boughtClips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
