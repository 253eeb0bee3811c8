/*
 * Keeps an index of presets per effect and of packs per product, and turns server replies into
 * changes to them. Both indexes are trees read from section files at construction and written back
 * at destruction. Requests go out through the adaptor, whose change message leads to
 * changeListenerCallback(), where replies are consumed, archives installed and listeners told. The
 * lock guards the two trees, and readers get copies. File reading and unpacking happen outside it.
 */
#include "presets/LibraryManager.h"

#include "platform/Platform.h"
#include "presets/PresetFile.h"
#include "services/MySharedData.h"
#include "services/SharedDataHooks.h"
#include "services/StateBlockCheck.h"
#include "services/globals.h"


namespace
{
/** Longest section file that is read, in bytes. */
constexpr juce::int64 maxSectionBytes = 64 * 1024 * 1024;

juce::String addressOf (const juce::URL& url)
{
    // Leaves out the parameters, so the endsWith() tests on addresses still match when a request
    // carries a query.
    return url.toString (false);
}

juce::String parameterOf (const juce::URL& url, const juce::String& name)
{
    // Names and values are parallel arrays. The first parameter of that name counts, and a missing
    // one gives an empty string.
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

/** Whether a purchase reply says that the item is the user's: bought now, or before. */
bool purchaseWentThrough (const API_Adaptor::Response& reply)
{
    // "Already Owned" arrives as an error message, yet the user has the item, so it counts as
    // success.
    return ! reply.failed
        && (reply.tree.hasProperty ("balance") || reply.tree.getProperty ("error_message").toString() == "Already Owned");
}

/** The id of the item a purchase or record reply is about: the reply's own key, else the
    request's; -1 when neither is a number. */
int itemIdOf (const API_Adaptor::Response& reply, const juce::String& key)
{
    // The request is consulted only when the reply's value is blank. Only digits pass, so "42"
    // gives 42 while "-5" or "42a" gives -1.
    auto text = reply.tree.getProperty (juce::Identifier (key)).toString().trim();
    if (text.isEmpty())
        text = parameterOf (reply.url, key).trim();
    return text.isNotEmpty() && text.containsOnly ("0123456789") ? text.getIntValue() : -1;
}

/** The index node of one preset file: its metadata without the state. */
juce::ValueTree indexNodeFor (const juce::File& file, const juce::File& effectFolder)
{
    // A file that cannot be read still gets a node with name, pack and local mark, so it stays in
    // the index.
    PresetFile::Contents contents;
    juce::ValueTree node ("preset");
    if (PresetFile::read (file, contents).wasOk())
        node.copyPropertiesFrom (contents.meta, nullptr);

    // The file names the preset and its folder the pack, whatever the metadata says.
    node.setProperty ("name", file.getFileNameWithoutExtension(), nullptr);
    // For an effect folder E, the file E/Bass/Lead is indexed as "Lead" in pack "Bass", while a
    // file directly in E belongs to the user pack.
    const auto folder = file.getParentDirectory();
    node.setProperty ("pack", folder == effectFolder ? juce::String (PresetFile::userPack) : folder.getFileName(), nullptr);
    node.setProperty ("local", true, nullptr);
    return node;
}
} // namespace

//==============================================================================
LibraryManager::LibraryManager()
{
    // The stored sections are in place before the listener and the request, so the fresh pack list
    // finds the owned marks of the last run to carry over.
    presets = readSection (presetsSectionFile(), "presets");
    packs = readSection (packsSectionFile(), "packs");
    adaptor.addChangeListener (this);
    requestPacks (MySharedData::getCurrentProductName());
}

LibraryManager::~LibraryManager()
{
    // The listener goes first so that no reply is handled during destruction. The adaptor's thread
    // then gets up to ten seconds to end before the trees are written.
    adaptor.removeChangeListener (this);
    adaptor.signalThreadShouldExit();
    adaptor.stopThread (10000);

    const juce::ScopedLock sl (lock);
    writeSection (presetsSectionFile(), presets);
    writeSection (packsSectionFile(), packs);
}

void LibraryManager::install()
{
    // A factory that is already set is kept, so another one can be put in place before this call.
    auto& create = SharedDataHooks::get().createLibrary;
    if (! create)
        create = [] { return std::make_shared<LibraryManager>(); };
}

juce::File LibraryManager::presetsSectionFile() { return libraryDir.getChildFile ("Presets.library"); }
juce::File LibraryManager::packsSectionFile() { return libraryDir.getChildFile ("Packs.library"); }

juce::ValueTree LibraryManager::readSection (const juce::File& file, const juce::Identifier& type)
{
    juce::MemoryBlock bytes;
    // The order matters: the size is checked before the file is loaded, and the bytes are checked
    // before JUCE parses them. Any failure, or a tree of another type, gives an empty section, so
    // the caller always holds a valid tree.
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
    // The old file stays untouched until the new one is complete. An early return leaves it as it
    // was, and the temporary file is deleted with this object.
    juce::TemporaryFile temp (file);
    {
        // The inner scope closes the stream before the file is moved over the target.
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
        // Stopping drops the half-built section, and the previous index of this effect stays.
        if (shouldStop && shouldStop())
            return;
        section.appendChild (indexNodeFor (file, folder), nullptr);
    }

    // Removal and insertion share one lock, so getPresets() cannot find the effect missing in
    // between.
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
    // Tree handles share their node, so a copy is returned that the caller can read or change
    // without the lock. An unknown effect gives an empty node.
    return section.isValid() ? section.createCopy() : juce::ValueTree ("effect");
}

//==============================================================================
void LibraryManager::requestPacks (const juce::String& productName)
{
    // Returns without a result. The list arrives later in changeListenerCallback(), which stores
    // it under the product name taken from the request.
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
    // One product has pack calls of its own. The callback accepts both record addresses and treats
    // them alike.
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
    // Rejects whatever is not a plain relative path with forward slashes, on every platform, so
    // that an entry stays below the preset folder. A trailing slash marks a folder, which is not
    // an installable entry itself.
    if (path.isEmpty() || path.endsWithChar ('/') || path.containsChar ('\\') || path.containsChar (':')
        || juce::File::isAbsolutePath (path) || path.startsWithChar ('/') || path.startsWithChar ('~'))
        return false;

    // Each step must be a usable name: "Pack/../Lead" fails on its second step, and "Pack//Lead"
    // on the empty one.
    for (const auto& step : juce::StringArray::fromTokens (path, "/", {}))
        if (step.isEmpty() || step == "." || step == ".." || ! PresetFile::isUsableName (step))
            return false;

    // The File object serves only to split off the extension. Lower case lets an ending in
    // capitals match too.
    const auto extension = juce::File::createFileWithoutCheckingPath (path).getFileExtension().toLowerCase();
    return extension == PresetFile::extension || audio_exts.contains (extension);
}

LibraryManager::Installation LibraryManager::installArchive (const juce::File& archive, const ArchiveLimits& limits)
{
    ArchiveUnpacker::Rules rules;
    rules.targetFolder = presetDir;
    // The unpacker asks this about archive entries; the target folder and the limits are passed
    // along with it.
    rules.accepts = isInstallableEntry;
    rules.limits = limits;
    return ArchiveUnpacker::unpack (archive, rules);
}

void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &adaptor)
        return;

    // Works on a copy of the list, so removing replies from the adaptor does not disturb the loops
    // below.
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

        // Taken out before the outcome is judged, so a failed purchase is not met again at the
        // next change.
        adaptor.removeResponse (reply);
        if (! purchaseWentThrough (reply))
            continue;

        if (clip)
        {
            // The id waits here until the clip's record arrives, in the second loop below or in a
            // later callback.
            if (const int id = itemIdOf (reply, "clip_id"); id >= 0)
                boughtClips.addIfNotAlreadyThere (id);
            continue;
        }

        const int packId = itemIdOf (reply, "pack_id");
        if (packId < 0)
            continue;
        // Ids are compared as text, so a stored number 42 and a stored string "42" both match.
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
            // Other downloads stay in the adaptor, because the reply is removed only after this
            // test.
            if (! file.hasFileExtension (".zip"))
                continue;
            adaptor.removeResponse (reply);
            if (reply.failed || ! file.existsAsFile())
                continue;

            // Runs without the lock, so the index stays readable while the archive is unpacked.
            const auto installation = installArchive (file);
            if (! installation.installed())
                StateBlockCheck::logRefusal ("archive " + file.getFullPathName().quoted(), installation.refusal);
            platform::get().showNotice (installation.installed() ? "New Presets Installed" : "Install Failed: " + installation.refusal);
            // The archive goes whether it was installed or refused, so a refused one has to be
            // downloaded again.
            file.deleteFile();
            changed = true;
        }
        else if (address.endsWith ("/presets/list_packs/"))
        {
            adaptor.removeResponse (reply);
            if (reply.failed)
                continue;

            juce::ValueTree product ("product");
            // The name comes from the request, and it is the key that getPacks() searches for.
            product.setProperty ("product", parameterOf (reply.url, "product"), nullptr);
            for (const auto& pack : reply.tree.getChildWithName ("packs"))
            {
                // A node has one parent, so appending the original would pull it out of the reply
                // in the middle of this loop.
                auto copy = pack.createCopy();
                product.appendChild (copy, nullptr);
            }

            const juce::ScopedLock sl (lock);
            // If the old list has pack 7 owned and the new one brings 7 and 8, only 7 gets the
            // mark. For a product seen for the first time old is invalid, and its lookups give
            // false.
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
            // A failed or empty reply gives an invalid tree, which the next test skips together
            // with records that have no id.
            auto record = reply.failed ? juce::ValueTree() : reply.tree.getChild (0);
            if (! record.isValid() || ! record.hasProperty ("id"))
                continue;

            // The pack's record replaces what the lists said of it, wherever it is listed.
            const juce::ScopedLock sl (lock);
            // Copying replaces the whole property set, so a property the record lacks disappears
            // from the pack. Its child nodes stay.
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
            // Replies that failed or concern other clips stay in the adaptor. After a failure the
            // id is kept too, so a later record can still start the download.
            if (reply.failed || ! boughtClips.contains (id))
                continue;
            adaptor.removeResponse (reply);
            // Forgetting the id makes one purchase start at most one download, however many
            // records of the clip follow.
            boughtClips.removeFirstMatchingValue (id);

            const auto link = reply.tree.getProperty ("download_link").toString();
            if (link.isNotEmpty())
                adaptor.download (juce::URL (link));
        }
    }

    // One message covers the whole batch, sent after the locks taken in the loops are released.
    if (changed)
        sendChangeMessage();
}
