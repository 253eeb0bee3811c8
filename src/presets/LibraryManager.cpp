#include "presets/LibraryManager.h"

#include "platform/Platform.h"
#include "presets/PresetFile.h"
#include "services/MySharedData.h"
#include "services/SharedDataHooks.h"
#include "services/StateBlockCheck.h"
#include "services/globals.h"

#include <cstring>
#include <map>

namespace
{
/** Longest section file that is read, in bytes. */
constexpr juce::int64 maxSectionBytes = 64 * 1024 * 1024;

juce::String addressOf (const juce::URL& url)
{
    return url.toString (false);
}

juce::String parameterOf (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

/** Whether a purchase reply says that the item is the user's: bought now, or before. */
bool purchaseWentThrough (const API_Adaptor::Response& reply)
{
    return ! reply.failed
        && (reply.tree.hasProperty ("balance") || reply.tree.getProperty ("error_message").toString() == "Already Owned");
}

/** The id of the item a purchase or record reply is about: the reply's own key, else the
    request's; -1 when neither is a number. */
int itemIdOf (const API_Adaptor::Response& reply, const juce::String& key)
{
    auto text = reply.tree.getProperty (juce::Identifier (key)).toString().trim();
    if (text.isEmpty())
        text = parameterOf (reply.url, key).trim();
    return text.isNotEmpty() && text.containsOnly ("0123456789") ? text.getIntValue() : -1;
}

/** The index node of one preset file: its metadata without the state. */
juce::ValueTree indexNodeFor (const juce::File& file, const juce::File& effectFolder)
{
    PresetFile::Contents contents;
    juce::ValueTree node ("preset");
    if (PresetFile::read (file, contents).wasOk())
        node.copyPropertiesFrom (contents.meta, nullptr);

    // The file names the preset and its folder the pack, whatever the metadata says.
    node.setProperty ("name", file.getFileNameWithoutExtension(), nullptr);
    const auto folder = file.getParentDirectory();
    node.setProperty ("pack", folder == effectFolder ? juce::String (PresetFile::userPack) : folder.getFileName(), nullptr);
    node.setProperty ("local", true, nullptr);
    return node;
}
} // namespace

//==============================================================================
LibraryManager::LibraryManager()
{
    presets = readSection (presetsSectionFile(), "presets");
    packs = readSection (packsSectionFile(), "packs");
    adaptor.addChangeListener (this);
    requestPacks (MySharedData::getCurrentProductName());
}

LibraryManager::~LibraryManager()
{
    adaptor.removeChangeListener (this);
    adaptor.signalThreadShouldExit();
    adaptor.stopThread (10000);

    const juce::ScopedLock sl (lock);
    writeSection (presetsSectionFile(), presets);
    writeSection (packsSectionFile(), packs);
}

void LibraryManager::install()
{
    auto& create = SharedDataHooks::get().createLibrary;
    if (! create)
        create = [] { return std::make_shared<LibraryManager>(); };
}

juce::File LibraryManager::presetsSectionFile() { return libraryDir.getChildFile ("Presets.library"); }
juce::File LibraryManager::packsSectionFile() { return libraryDir.getChildFile ("Packs.library"); }

juce::ValueTree LibraryManager::readSection (const juce::File& file, const juce::Identifier& type)
{
    juce::MemoryBlock bytes;
    if (file.existsAsFile() && file.getSize() <= maxSectionBytes && file.loadFileAsData (bytes)
        && StateBlockCheck::isWellFormedTreeStream (bytes.getData(), bytes.getSize()))
    {
        auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
        if (tree.hasType (type))
            return tree;
    }
    return juce::ValueTree (type);
}

void LibraryManager::writeSection (const juce::File& file, const juce::ValueTree& tree)
{
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temp (file);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return;
        tree.writeToStream (out);
        out.flush();
        if (out.getStatus().failed())
            return;
    }
    temp.overwriteTargetFileWithTemporary();
}

//==============================================================================
void LibraryManager::refreshPresets (const juce::String& effectName, std::function<bool()> shouldStop)
{
    if (! PresetFile::isUsableName (effectName))
        return;

    // Built without the lock (the files are read), then put in place under it.
    juce::ValueTree section ("effect");
    section.setProperty ("name", effectName, nullptr);
    const auto folder = PresetFile::effectFolder (effectName);
    for (const auto& file : PresetFile::allFiles (effectName))
    {
        if (shouldStop && shouldStop())
            return;
        section.appendChild (indexNodeFor (file, folder), nullptr);
    }

    const juce::ScopedLock sl (lock);
    const auto old = presets.getChildWithProperty ("name", effectName);
    if (old.isValid())
        presets.removeChild (old, nullptr);
    presets.appendChild (section, nullptr);
}

juce::ValueTree LibraryManager::getPresets (const juce::String& effectName) const
{
    const juce::ScopedLock sl (lock);
    auto section = presets.getChildWithProperty ("name", effectName);
    return section.isValid() ? section.createCopy() : juce::ValueTree ("effect");
}

//==============================================================================
void LibraryManager::requestPacks (const juce::String& productName)
{
    adaptor.listPresetPacks (productName, API_Adaptor::Timing::queued);
}

juce::ValueTree LibraryManager::getPacks (const juce::String& productName) const
{
    const juce::ScopedLock sl (lock);
    auto product = packs.getChildWithProperty ("product", productName);
    return product.isValid() ? product.createCopy() : juce::ValueTree ("product");
}

void LibraryManager::getPackMeta (const juce::String& productName, const juce::String& packName)
{
    if (productName == "Tessilo")
        adaptor.getPackInfo (packName);
    else
        adaptor.getPresetPackInfo (productName, packName);
}

void LibraryManager::getPackMeta (const juce::String& productName, int packId)
{
    if (productName == "Tessilo")
        adaptor.getPackInfo (packId);
    else
        adaptor.getPresetPackInfo (packId);
}

//==============================================================================
bool LibraryManager::isInstallableEntry (const juce::String& path)
{
    if (path.isEmpty() || path.endsWithChar ('/') || path.containsChar ('\\') || path.containsChar (':')
        || juce::File::isAbsolutePath (path) || path.startsWithChar ('/') || path.startsWithChar ('~'))
        return false;

    for (const auto& step : juce::StringArray::fromTokens (path, "/", {}))
        if (step.isEmpty() || step == "." || step == ".." || ! PresetFile::isUsableName (step))
            return false;

    const auto extension = juce::File::createFileWithoutCheckingPath (path).getFileExtension().toLowerCase();
    return extension == PresetFile::extension || audio_exts.contains (extension);
}

namespace
{
juce::String bytesText (juce::int64 bytes)
{
    constexpr juce::int64 megabyte = 1024 * 1024;
    return bytes % megabyte == 0 ? juce::String (bytes / megabyte) + " MB" : juce::File::descriptionOfSizeInBytes (bytes);
}

/** The free space of the disk that holds the folder, or of the nearest folder above it that
    exists. */
juce::int64 freeSpaceFor (juce::File folder)
{
    while (! folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder.getBytesFreeOnVolume();
}

/** Largest directory of an archive that is read, in bytes. */
constexpr juce::int64 maxDirectoryBytes = 64 * 1024 * 1024;

/** Why JUCE's zip reader must not read the archive (empty when it may). That reader takes its
    directory into memory whole and makes every entry's name a string without checking that the
    name is UTF-8 (JUCE's strings step past the end of text that is not), so the directory is
    found and walked here first, as that reader finds and walks it. */
juce::String directoryProblem (const juce::File& archive, int maxEntries)
{
    juce::FileInputStream source (archive);
    if (! source.openedOk())
        return {};
    juce::BufferedInputStream in (source, 8192);
    const auto total = in.getTotalLength();

    // The end record: searched for backwards over the last megabyte, 22 bytes at a time.
    int numEntries = 0;
    juce::int64 directory = 0;
    {
        in.setPosition (total);
        auto pos = in.getPosition();
        const auto lowest = juce::jmax ((juce::int64) 0, pos - 1048576);
        char buffer[32] = {};
        bool found = false;
        while (pos > lowest && ! found)
        {
            in.setPosition (pos - 22);
            pos = in.getPosition();
            std::memcpy (buffer + 22, buffer, 4);
            if (in.read (buffer, 22) != 22)
                break;
            for (int i = 0; i < 22 && ! found; ++i)
            {
                if (juce::ByteOrder::littleEndianInt (buffer + i) != 0x06054b50)
                    continue;
                found = true;
                in.setPosition (pos + i);
                in.read (buffer, 22);
                numEntries = juce::ByteOrder::littleEndianShort (buffer + 10);
                directory = (juce::int64) juce::ByteOrder::littleEndianInt (buffer + 16);
                if (directory >= 4)
                {
                    in.setPosition (directory);
                    if (in.readInt() != 0x02014b50)
                    {
                        in.setPosition (directory - 4);
                        if (in.readInt() == 0x02014b50)
                            directory -= 4;
                    }
                }
            }
        }
    }

    if (numEntries > maxEntries)
        return "it holds " + juce::String (numEntries) + " entries, more than " + juce::String (maxEntries);
    if (directory < 0 || directory >= total)
        return {};
    if (total - directory > maxDirectoryBytes)
        return "its directory is larger than " + bytesText (maxDirectoryBytes);

    juce::MemoryBlock bytes;
    in.setPosition (directory);
    const auto size = (size_t) (total - directory);
    if (in.readIntoMemoryBlock (bytes, (ssize_t) size) != size)
        return {};
    const auto* b = static_cast<const char*> (bytes.getData());
    for (size_t at = 0, i = 0; i < (size_t) numEntries && at + 46 <= size; ++i)
    {
        const auto nameLength = (size_t) juce::ByteOrder::littleEndianShort (b + at + 28);
        if (at + 46 + nameLength > size)
            break;
        if (! StateBlockCheck::isValidUtf8 (b + at + 46, nameLength))
            return "the name of its entry " + juce::String ((int) i + 1) + " is not valid text";
        at += 46 + nameLength + juce::ByteOrder::littleEndianShort (b + at + 30) + juce::ByteOrder::littleEndianShort (b + at + 32);
    }
    return {};
}

/** Copies one entry into the file, counting its bytes against the budget that remains.
    Returns the reason on a failure. */
juce::String unpackEntry (juce::ZipFile& zip, int index, const juce::File& file, juce::int64& budget,
                          const juce::String& overBudget)
{
    const auto* entry = zip.getEntry (index);
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (file.getParentDirectory().createDirectory().failed() || in == nullptr)
        return "\"" + entry->filename + "\" could not be unpacked";

    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return "\"" + entry->filename + "\" could not be written";

    juce::HeapBlock<char> chunk (65536);
    juce::int64 written = 0;
    for (;;)
    {
        const auto n = in->read (chunk, 65536);
        if (n <= 0)
            break;
        written += n;
        if (written > budget)
            return overBudget;
        if (! out.write (chunk, (size_t) n))
            return "\"" + entry->filename + "\" could not be written";
    }
    out.flush();
    if (out.getStatus().failed())
        return "\"" + entry->filename + "\" could not be written";
    if (written != entry->uncompressedSize)
        return "\"" + entry->filename + "\" is damaged";

    budget -= written;
    return {};
}
} // namespace

LibraryManager::Installation LibraryManager::installArchive (const juce::File& archive, const ArchiveLimits& limits)
{
    Installation result;
    if (result.refusal = directoryProblem (archive, limits.maxEntries); ! result.installed())
        return result;

    juce::ZipFile zip (archive);
    if (zip.getNumEntries() == 0)
    {
        result.refusal = "it is not an archive, or it is empty";
        return result;
    }

    const juce::File target = presetDir;
    std::map<juce::String, int> lastOfPath; // of entries with the same path, the last one is installed
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr || entry->isSymbolicLink || ! isInstallableEntry (entry->filename))
            continue;
        if (target.getChildFile (entry->filename).isAChildOf (target))
            lastOfPath[entry->filename] = i;
    }

    juce::Array<int> chosen;
    juce::int64 declared = 0;
    for (const auto& [path, i] : lastOfPath)
    {
        chosen.add (i);
        declared += juce::jmax ((juce::int64) 0, zip.getEntry (i)->uncompressedSize);
    }

    // The directory's sizes only serve to refuse early; the bytes are counted again as they
    // are written, since the directory may lie.
    const auto overSize = "it unpacks to more than " + bytesText (limits.maxUnpackedBytes);
    const juce::String overDisk = "there is not enough free disk space for it";
    const auto room = freeSpaceFor (target) - limits.keepFreeBytes;
    if (declared > limits.maxUnpackedBytes)
    {
        result.refusal = overSize;
        return result;
    }
    if (declared > room)
    {
        result.refusal = overDisk;
        return result;
    }

    const auto staging = target.getNonexistentChildFile (".unpacking", {}, false);
    auto budget = juce::jmin (limits.maxUnpackedBytes, room);
    const auto overBudget = room < limits.maxUnpackedBytes ? overDisk : overSize;
    for (const int i : chosen)
    {
        result.refusal = unpackEntry (zip, i, staging.getChildFile (zip.getEntry (i)->filename), budget, overBudget);
        if (! result.installed())
            break;
    }

    if (result.installed())
    {
        for (const int i : chosen)
        {
            const auto& name = zip.getEntry (i)->filename;
            const auto destination = target.getChildFile (name);
            if (destination.getParentDirectory().createDirectory().failed() || ! staging.getChildFile (name).moveFileTo (destination))
            {
                result.refusal = "\"" + name + "\" could not be written";
                break;
            }
            ++result.files;
        }
    }

    staging.deleteRecursively();
    return result;
}

void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &adaptor)
        return;

    adaptor.removeOldResponses();
    const auto replies = adaptor.copyOfResponses();

    bool changed = false;

    // Purchases first: a clip's record that arrives with its purchase finds the clip bought.
    for (const auto& reply : replies)
    {
        const auto address = addressOf (reply.url);
        const bool pack = address.endsWith ("/presets/purchase_pack/");
        const bool clip = address.endsWith ("/clips/purchase");
        if (! pack && ! clip)
            continue;

        adaptor.removeResponse (reply);
        if (! purchaseWentThrough (reply))
            continue;

        if (clip)
        {
            if (const int id = itemIdOf (reply, "clip_id"); id >= 0)
                boughtClips.addIfNotAlreadyThere (id);
            continue;
        }

        const int packId = itemIdOf (reply, "pack_id");
        if (packId < 0)
            continue;
        const auto id = juce::String (packId);
        const juce::ScopedLock sl (lock);
        for (auto product : packs)
            for (auto node : product)
                if (node.getProperty ("id").toString() == id)
                    node.setProperty ("owned", true, nullptr);
        changed = true;
    }

    for (const auto& reply : replies)
    {
        const auto address = addressOf (reply.url);

        if (address.startsWith ("file"))
        {
            const juce::File file (reply.text);
            if (! file.hasFileExtension (".zip"))
                continue;
            adaptor.removeResponse (reply);
            if (reply.failed || ! file.existsAsFile())
                continue;

            const auto installation = installArchive (file);
            if (! installation.installed())
                StateBlockCheck::logRefusal ("archive " + file.getFullPathName().quoted(), installation.refusal);
            platform::get().showNotice (installation.installed() ? "New Presets Installed" : "Install Failed: " + installation.refusal);
            file.deleteFile();
            changed = true;
        }
        else if (address.endsWith ("/presets/list_packs/"))
        {
            adaptor.removeResponse (reply);
            if (reply.failed)
                continue;

            juce::ValueTree product ("product");
            product.setProperty ("product", parameterOf (reply.url, "product"), nullptr);
            for (const auto& pack : reply.tree.getChildWithName ("packs"))
            {
                auto copy = pack.createCopy();
                product.appendChild (copy, nullptr);
            }

            const juce::ScopedLock sl (lock);
            const auto old = packs.getChildWithProperty ("product", product.getProperty ("product"));
            // A list does not know the user: a pack the user owns stays owned.
            for (auto pack : product)
                if ((bool) old.getChildWithProperty ("id", pack.getProperty ("id")).getProperty ("owned", false))
                    pack.setProperty ("owned", true, nullptr);
            if (old.isValid())
                packs.removeChild (old, nullptr);
            packs.appendChild (product, nullptr);
            changed = true;
        }
        else if (address.endsWith ("/presets/get_pack/") || address.endsWith ("/pack/get_pack_info/"))
        {
            adaptor.removeResponse (reply);
            auto record = reply.failed ? juce::ValueTree() : reply.tree.getChild (0);
            if (! record.isValid() || ! record.hasProperty ("id"))
                continue;

            // The pack's record replaces what the lists said of it, wherever it is listed.
            const juce::ScopedLock sl (lock);
            for (auto product : packs)
                for (auto pack : product)
                    if (pack.getProperty ("id").toString() == record.getProperty ("id").toString())
                        pack.copyPropertiesFrom (record, nullptr);
            changed = true;
        }
        else if (address.endsWith ("/audioclip/get_audio_info/"))
        {
            // The record of a clip bought here brings the whole clip in place of its preview.
            const int id = itemIdOf (reply, "id");
            if (reply.failed || ! boughtClips.contains (id))
                continue;
            adaptor.removeResponse (reply);
            boughtClips.removeFirstMatchingValue (id);

            const auto link = reply.tree.getProperty ("download_link").toString();
            if (link.isNotEmpty())
                adaptor.download (juce::URL (link));
        }
    }

    if (changed)
        sendChangeMessage();
}
