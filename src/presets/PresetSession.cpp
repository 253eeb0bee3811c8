// The preset session of an internal effect: the current preset's name, metadata and
// ownership, loading, stepping and saving ".fx" files, and the preset index.
#include "framework/PresetSession.h"

#include "framework/InternalPlugin.h"
#include "platform/Platform.h"
#include "presets/LibraryManager.h"
#include "presets/PresetFile.h"
#include "presets/PresetPanels.h"
#include "presets/PresetSharing.h"
#include "presets/PresetsComboBox.h"
#include "services/AccountSession.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"

namespace
{
// Every program that has internal effects gets their preset selector, save panel and browser
// in the editor bar, and the local library.
const bool presetSelectorInstalled = [] {
    PresetsComboBox::installInEditorBar();
    PresetPanels::installInEditorBar();
    LibraryManager::install();
    return true;
}();

bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

/** Shows a notice that fades away, from whichever thread tells it (never waiting for the
    message thread). */
void tellUser (const juce::String& title, const juce::String& text)
{
    platform::get().showNotice (title + ": " + text);
}

juce::URL presetDownloadUrl (const juce::String& effectName, const juce::String& presetName)
{
    return API_Adaptor::presetDownloadUrl (presetName, effectName);
}

juce::String addressOf (const juce::URL& url)
{
    return url.toString (false);
}

bool isMetadataKeyToCopy (const juce::Identifier& key, const juce::var& value)
{
    const auto name = key.toString();
    if (name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("dirty"))
        return false;
    if (name == "download_link" && ! value.toString().endsWithIgnoreCase ("fx"))
        return false;
    return true;
}

/** Sets key on tree only when the value differs, so that listeners hear only real changes. */
void setIfDifferent (juce::ValueTree& tree, const juce::Identifier& key, const juce::var& value)
{
    if (! tree.hasProperty (key) || tree.getProperty (key) != value)
        tree.setProperty (key, value, nullptr);
}

void mergeMetadata (juce::ValueTree& target, const juce::ValueTree& source)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto key = source.getPropertyName (i);
        const auto& value = source.getProperty (key);
        if (isMetadataKeyToCopy (key, value))
            setIfDifferent (target, key, value);
    }
}

/** The metadata of another preset replaces the current one: keys the source does not have are
    obsolete (the session's "dirty" flag stays). Children are not touched. */
void replaceMetadata (juce::ValueTree& meta, const juce::ValueTree& source)
{
    for (int i = meta.getNumProperties(); --i >= 0;)
    {
        const auto key = meta.getPropertyName (i);
        if (key.toString() != "dirty" && ! source.hasProperty (key))
            meta.removeProperty (key, nullptr);
    }
    mergeMetadata (meta, source);
}

/** Whether the keys both trees have agree (a missing key agrees with anything). */
bool agreeOn (const juce::ValueTree& a, const juce::ValueTree& b, const juce::Identifier& key)
{
    return ! a.hasProperty (key) || ! b.hasProperty (key) || a.getProperty (key).toString() == b.getProperty (key).toString();
}

/** Why a state cannot be loaded into this effect, or empty. */
juce::String checkStateFor (const juce::ValueTree& tree, const juce::Identifier& type)
{
    if (tree.getType() != type)
        return "It was saved by another effect (\"" + tree.getType().toString() + "\").";
    return {};
}

/** Reads, checks and hands over a preset file; refuses with a message and leaves the state
    untouched when the file is not a preset of this effect. */
bool loadPresetFile (InternalPlugin& plugin, juce::ValueTree& metaTree, const juce::File& file, const juce::String& presetName)
{
    PresetFile::Contents contents;
    const auto read = PresetFile::read (file, contents);

    juce::String error = read.failed() ? read.getErrorMessage() : juce::String();
    juce::ValueTree tree;
    if (error.isEmpty())
        tree = PresetFile::decodeState (contents.state, error);
    if (error.isEmpty())
        error = checkStateFor (tree, plugin.getPlugID());

    if (error.isNotEmpty())
    {
        tellUser ("Preset Not Loaded", "\"" + presetName + "\" cannot be loaded. " + error);
        return false;
    }

    // The file's name is the preset's name in every list: a file that was renamed loads
    // under its new name.
    if (PresetFile::nameOf (tree) != presetName)
        tree.setProperty ("name", presetName, nullptr);

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        tree.writeToStream (out);
    }

    plugin.setStateFromData (block.getData(), (int) block.getSize(), false);

    // The state block carries the effect's scene beside the metadata; the file's own
    // attributes say exactly which keys are the preset's metadata.
    auto fileMeta = contents.meta;
    if (PresetFile::nameOf (fileMeta) != presetName)
        fileMeta.setProperty ("name", presetName, nullptr);
    if (PresetFile::nameOf (metaTree) == presetName)
        replaceMetadata (metaTree, fileMeta);
    return true;
}

juce::String assetLink (const juce::ValueTree& asset)
{
    const auto full = asset.getProperty ("download_link").toString();
    const auto preview = asset.getProperty ("preview_link").toString();
    if ((bool) asset.getProperty ("owned", false) && full.isNotEmpty())
        return full;
    return preview.isNotEmpty() ? preview : full;
}

/** Rebuilds the index from the names found in the folder, keeping what is known of presets
    that are still there. */
void rebuildIndex (juce::ValueTree& index, const juce::Array<juce::File>& files, const juce::File& effectFolder)
{
    juce::StringArray seen;
    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        if (seen.contains (name))
            continue;
        seen.add (name);

        auto node = index.getChildWithProperty ("name", name);
        if (! node.isValid())
        {
            node = juce::ValueTree ("preset");
            node.setProperty ("name", name, nullptr);
            index.appendChild (node, nullptr);
        }
        const auto folder = file.getParentDirectory();
        setIfDifferent (node, "pack", folder == effectFolder ? juce::String() : folder.getFileName());
        setIfDifferent (node, "file", file.getFullPathName());
    }

    for (int i = index.getNumChildren(); --i >= 0;)
        if (! seen.contains (index.getChild (i).getProperty ("name").toString()))
            index.removeChild (i, nullptr);
}
} // namespace

//==============================================================================
PresetSession::PresetSession (InternalPlugin& ownerToUse) : owner (ownerToUse)
{
}

PresetSession::~PresetSession() = default;

void PresetSession::createSearcher()
{
    presetSearcher = std::make_unique<InternalPlugin::PresetSearcher> (owner);
}

void PresetSession::startContentScanner (std::unique_ptr<juce::Thread> scanner)
{
    if (contentScanner != nullptr)
    {
        contentScanner->signalThreadShouldExit();
        while (! contentScanner->waitForThreadToExit (1000)) {}
    }
    contentScanner = std::move (scanner);
    if (contentScanner != nullptr && ! owner.isShuttingDown())
        contentScanner->startThread (juce::Thread::Priority::background);
}

//==============================================================================
juce::String PresetSession::getCurrentPresetName()
{
    return PresetFile::nameOf (metaTree);
}

bool PresetSession::loadPreset (juce::String name)
{
    if (name.isEmpty() || name == getCurrentPresetName())
        return false; // the current preset, or the one being loaded (its name is current at once)

    const auto file = PresetFile::find (owner.getName(), name);
    if (file.existsAsFile())
    {
        pendingPresetName.clear();
        return loadPresetFile (owner, metaTree, file, name);
    }

    if (! PresetFile::isUsableName (name))
    {
        tellUser ("Preset Not Loaded", "\"" + name + "\" is not a preset name.");
        return false;
    }

    // Not here: fetch it from the market; it loads when the download has finished.
    const auto url = presetDownloadUrl (owner.getName(), name);
    if (owner.apiAdaptor.isDownloading (getLocalFileForDownload (url)))
        return false;

    pendingPresetName = name;
    pendingPresetAskedAt = statesAsked.load();
    owner.apiAdaptor.downloadPreset (name, &owner);
    return false;
}

void PresetSession::nextPreset()
{
    presetNames = PresetFile::sortedNames (owner.getName());
    const auto name = PresetFile::stepName (presetNames, getCurrentPresetName(), 1);
    if (name.isNotEmpty())
        loadPreset (name);
}

void PresetSession::prevPreset()
{
    presetNames = PresetFile::sortedNames (owner.getName());
    const auto name = PresetFile::stepName (presetNames, getCurrentPresetName(), -1);
    if (name.isNotEmpty())
        loadPreset (name);
}

//==============================================================================
bool PresetSession::isDirty()
{
    return (bool) metaTree.getProperty ("dirty", true);
}

void PresetSession::setDirty (bool dirty)
{
    if (! metaTree.isValid())
        return;

    setIfDifferent (metaTree, "dirty", dirty);
    if (stateTree.isValid())
        setIfDifferent (stateTree, "dirty", dirty);

    owner.sendChangeMessage();
}

bool PresetSession::isPresetOwned()
{
    return (bool) metaTree.getProperty ("owned", false);
}

void PresetSession::setPresetOwned (bool owned)
{
    setIfDifferent (metaTree, "owned", owned);
}

bool PresetSession::isAssetOwned()
{
    return (bool) metaTree.getChildWithName ("asset").getProperty ("owned", false);
}

void PresetSession::setAssetOwned (bool owned)
{
    auto asset = metaTree.getChildWithName ("asset");
    if (asset.isValid())
        setIfDifferent (asset, "owned", owned);
}

int PresetSession::getAssetId()
{
    return (int) metaTree.getChildWithName ("asset").getProperty ("id", -1);
}

juce::File PresetSession::getAssetFile()
{
    const auto link = assetLink (metaTree.getChildWithName ("asset"));
    if (link.isEmpty())
        return {};
    return getLocalFileForDownload (juce::URL (link));
}

//==============================================================================
void PresetSession::updateMetadata (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    // Only tried: a load or save on another thread owns the metadata while it runs.
    const juce::ScopedTryLock tryLock (owner.getLoadSaveLock());
    if (! tryLock.isLocked())
        return;

    const auto name = PresetFile::nameOf (tree);

    if (tree.getType() == owner.getPlugID())
    {
        // A state (a preset, a host state, a child effect's state): its metadata replaces the
        // current preset's; keys it does not have are obsolete. The asset comes separately.
        for (int i = metaTree.getNumChildren(); --i >= 0;)
            metaTree.removeChild (i, nullptr);
        replaceMetadata (metaTree, tree);
    }
    else if (name.isNotEmpty() && name == getCurrentPresetName()
             && agreeOn (metaTree, tree, "id") && agreeOn (metaTree, tree, "product_name"))
    {
        // A record of the current preset (the server's): merged in.
        mergeMetadata (metaTree, tree);
    }

    if (name.isNotEmpty())
    {
        auto node = presetsTree.getChildWithProperty ("name", name);
        if (! node.isValid())
        {
            node = juce::ValueTree ("preset");
            node.setProperty ("name", name, nullptr);
            presetsTree.appendChild (node, nullptr);
        }
        if (agreeOn (node, tree, "id") && agreeOn (node, tree, "product_name"))
            mergeMetadata (node, tree);
    }
}

void PresetSession::addAssetMetaData (juce::ValueTree asset)
{
    if (! asset.isValid() || ! asset.hasProperty ("id"))
        return;

    const int id = (int) asset.getProperty ("id");
    const int current = getAssetId();
    if (current != -1 && current != id)
        return;

    auto target = metaTree.getOrCreateChildWithName ("asset", nullptr);
    const bool wasOwned = (bool) target.getProperty ("owned", false);
    if (target != asset)
    {
        for (int i = 0; i < asset.getNumProperties(); ++i)
        {
            const auto key = asset.getPropertyName (i);
            if (key.toString() != "owned")
                setIfDifferent (target, key, asset.getProperty (key));
        }
        // Ownership, once known, is never taken back by a later record.
        if (asset.hasProperty ("owned") || wasOwned)
            setIfDifferent (target, "owned", wasOwned || (bool) asset.getProperty ("owned"));
    }

    const auto link = assetLink (target);
    if (link.isNotEmpty())
    {
        const auto file = getLocalFileForDownload (juce::URL (link));
        if (file != juce::File() && ! file.exists() && ! owner.apiAdaptor.isDownloading (file))
            owner.apiAdaptor.download (juce::URL (link));
    }

    owner.sendChangeMessage();
}

void PresetSession::refreshPresetMeta (bool synchronous)
{
    const auto name = getCurrentPresetName();
    if (name.isEmpty())
        return;

    owner.apiAdaptor.getPresetInfo (name, PresetFile::productNameOf (owner.getName()), synchronous);
}

void PresetSession::refreshAssetMeta (bool synchronous)
{
    const int id = getAssetId();
    if (id < 0)
        return;

    owner.apiAdaptor.getClipInfo (id, synchronous, isAssetOwned());
    if (synchronous)
        APIAdaptorFinished(); // the synchronous reply is stored without a change message
}

namespace
{
/** Copies every file below from into the same place below to where the copy is missing or
    older than its source. Links are not followed. */
void copyNewerFiles (const juce::File& from, const juce::File& to)
{
    if (! from.isDirectory())
        return;

    for (const auto& entry : juce::RangedDirectoryIterator (from, true, "*", juce::File::findFiles))
    {
        const auto& source = entry.getFile();
        if (source.isSymbolicLink())
            continue;
        const auto target = to.getChildFile (source.getRelativePathFrom (from));
        if (! target.isAChildOf (to))
            continue;
        if (target.existsAsFile() && target.getLastModificationTime() >= source.getLastModificationTime())
            continue;
        target.getParentDirectory().createDirectory();
        if (source.copyFileTo (target))
            target.setLastModificationTime (source.getLastModificationTime());
    }
}
} // namespace

void PresetSession::copyAssets()
{
    if (PresetFile::isUsableName (owner.getName()))
        copyNewerFiles (factoryPresetDir.getChildFile (owner.getName()), PresetFile::effectFolder (owner.getName()));
    copyNewerFiles (sysAppDir.getChildFile ("Downloads"), downloadDirectory);
}

void PresetSession::APIAdaptorFinished()
{
    owner.apiAdaptor.removeOldResponses();

    const auto replies = owner.apiAdaptor.copyOfResponses();

    for (const auto& reply : replies)
    {
        const auto address = addressOf (reply.url);

        if (address.startsWith ("file"))
        {
            // A finished download: the preset waited for loads now.
            const juce::File file (reply.text);
            if (pendingPresetName.isEmpty() || ! file.hasFileExtension (PresetFile::extension)
                || file != getLocalFileForDownload (presetDownloadUrl (owner.getName(), pendingPresetName)))
                continue;

            owner.apiAdaptor.removeResponse (reply);
            const auto name = pendingPresetName;
            pendingPresetName.clear();

            if (reply.failed || ! file.existsAsFile())
            {
                // Without a connection the default preset is simply not there; only a preset
                // the user asked for is worth a message.
                if (name != defaultPresetName)
                    tellUser ("Preset Not Loaded", "\"" + name + "\" could not be downloaded.");
                continue;
            }

            refreshPresetsTree (true);
            // A state that came while the preset was fetched (a host restore, another preset)
            // is newer: the preset is kept for later, not loaded over it.
            if (pendingPresetAskedAt != statesAsked.load())
                continue;
            if (! loadPresetFile (owner, metaTree, file, name))
                file.deleteFile(); // what the server sent is not a preset; fetch it anew next time
        }
        else if (address.endsWith ("/registration/get_user_info/"))
        {
            // The logged-in user's record, asked for when the first effect started.
            owner.apiAdaptor.removeResponse (reply);
            if (! reply.failed)
                account::mergeOwnRecord (*owner.sharedData, reply.tree);
        }
        else if (address.endsWith ("/presets/get_preset/"))
        {
            owner.apiAdaptor.removeResponse (reply);
            if (reply.failed)
                continue;

            const auto record = reply.tree.getChild (0);
            if (record.isValid())
                updateMetadata (record);
            else if (reply.tree.isValid() && reply.tree.getNumProperties() > 0)
                metaTree.removeProperty ("id", nullptr); // the server does not know this preset
        }
        else if (address.endsWith ("/audioclip/get_audio_info/") && reply.url.getParameterNames().contains ("id"))
        {
            // The asset's own record (asked for by its id); a query by pack and file name
            // belongs to the effect that sent it.
            owner.apiAdaptor.removeResponse (reply);
            if (! reply.failed && reply.tree.hasProperty ("id"))
                addAssetMetaData (reply.tree.createCopy());
        }
        else if (address.endsWith ("/presets/upload_preset/") || address.endsWith ("/presets/update/"))
        {
            owner.apiAdaptor.removeResponse (reply);
            const auto record = reply.failed ? juce::ValueTree() : reply.tree.getChild (0);
            if (record.isValid() && PresetFile::nameOf (record).isNotEmpty())
            {
                updateMetadata (record);
                tellUser ("Preset Saved", "\"" + PresetFile::nameOf (record) + "\" is shared.");
            }
            else
            {
                tellUser ("Preset Not Shared", "The market did not take the preset.");
            }
        }
    }
}

//==============================================================================
void PresetSession::saveCurrentPreset()
{
    // A load on the load-save thread holds the lock for its whole run and may need the message
    // thread meanwhile (to change the chain, or to build a child's state). The message thread
    // therefore never waits for the lock: it saves once the load has ended.
    if (onMessageThread())
    {
        if (! owner.getLoadSaveLock().tryEnter())
        {
            const auto name = getCurrentPresetName();
            juce::WeakReference<InternalPlugin> weak (&owner);
            juce::Timer::callAfterDelay (20, [weak, name] {
                // A save asked for before a load of another preset has nothing left to save.
                if (auto* p = weak.get())
                    if (p->getCurrentPresetName() == name)
                        p->saveCurrentPreset();
            });
            return;
        }
    }
    else
    {
        owner.getLoadSaveLock().enter();
    }

    const juce::ScopedLock held (owner.getLoadSaveLock()); // re-entrant: balances the enter above on exit
    owner.getLoadSaveLock().exit();
    // Numbered once it holds the lock: a save numbered past the count a share took began after
    // the share was asked for, so it writes what the share is for.
    const int saveNumber = ++savesBegun;

    const auto name = getCurrentPresetName();
    if (! PresetFile::isUsableName (name))
    {
        tellUser ("Preset Not Saved", name.isEmpty() ? juce::String ("The preset has no name.")
                                                     : "\"" + name + "\" cannot be a file name.");
        return;
    }

    auto file = PresetFile::find (owner.getName(), name);
    if (! file.existsAsFile())
    {
        const auto pack = metaTree.getProperty ("pack_name", metaTree.getProperty ("pack", juce::String())).toString();
        file = PresetFile::newFileFor (owner.getName(), pack, name);
        if (file == juce::File())
            file = PresetFile::newFileFor (owner.getName(), {}, name);
    }

    setIfDifferent (metaTree, "product_version", productVersionText());

    juce::MemoryBlock state;
    owner.getStateInformation (state);

    const auto written = PresetFile::write (file, metaTree, state);
    if (written.failed())
    {
        tellUser ("Preset Not Saved", "\"" + name + "\" could not be saved. " + written.getErrorMessage());
        return;
    }

    lastSaveWritten = saveNumber;
    setDirty (false);

    // The index and the name list belong to the message thread (the selector reads them).
    if (onMessageThread())
    {
        refreshPresetsTree (true);
    }
    else
    {
        juce::WeakReference<InternalPlugin> weak (&owner);
        juce::MessageManager::callAsync ([weak] {
            if (auto* p = weak.get())
                p->refreshPresetsTree (true);
        });
    }
    owner.sendChangeMessage();
}

void PresetSession::saveAndShareCurrentPreset (std::function<void()> finished)
{
    if (pendingShare != nullptr)
        pendingShare->giveUp();
    const int savesBefore = savesBegun.load();
    const auto name = getCurrentPresetName();
    owner.saveCurrentPreset();
    pendingShare = std::make_unique<PresetSharing::ShareAfterSave> (owner, *this, name, savesBefore, std::move (finished));
    pendingShare->start();
}

void PresetSession::refreshPresetsTree (bool rescanFolder)
{
    if (rescanFolder)
    {
        const auto files = PresetFile::allFiles (owner.getName());
        presetNames = PresetFile::sortedNames (owner.getName());
        rebuildIndex (presetsTree, files, PresetFile::effectFolder (owner.getName()));
    }
    owner.sendChangeMessage();
}

//==============================================================================
InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin& p)
    : juce::Thread ("Preset Searching"), plugin (&p)
{
}

InternalPlugin::PresetSearcher::~PresetSearcher()
{
    stopThread (3000);
}

void InternalPlugin::PresetSearcher::run()
{
    // Re-indexes off the message thread; the index itself is changed on the message thread.
    juce::String effectName;
    {
        const juce::MessageManagerLock mml (this);
        if (! mml.lockWasGained())
            return;
        if (auto* p = plugin.get())
            effectName = p->getName();
    }
    if (effectName.isEmpty() || threadShouldExit())
        return;

    const auto files = PresetFile::allFiles (effectName);
    const auto names = PresetFile::sortedNames (effectName);
    if (threadShouldExit())
        return;

    auto weak = plugin;
    juce::MessageManager::callAsync ([weak, files, names] {
        if (auto* p = weak.get())
        {
            p->presetSession.getPresetNames() = names;
            rebuildIndex (p->presetSession.getPresetsTree(), files, PresetFile::effectFolder (p->getName()));
            p->sendChangeMessage();
        }
    });
}
