/*
 * Works through an effect's presets from a background thread: loads, refreshes, saves, uploads or
 * copies them out, according to the mode that run() switches on. What concerns the effect is
 * posted to the message thread, which leaves names, metadata and paths in a shared CallResult; the
 * file copies and market requests then go on from the scanner's own thread. Loads and saves finish
 * some time after they are asked for, so waitForLoad() and saveSync() poll for their outcome
 * before the next step. A request to stop is noticed between steps and during waits, and run()
 * gives queued uploads time to leave before it sets done.
 */
#include "presets/Preset_Scanner.h"

#include "framework/InternalPlugin.h"
#include "platform/Platform.h"
#include "presets/PresetFile.h"
#include "presets/PresetSharing.h"

namespace
{
/** What a call on the message thread hands back; shared, so that a call the scanner stopped
    waiting for still has somewhere to write. */
struct CallResult
{
    // Signalled even when the effect is gone and the call was skipped; value is then void and tree
    // invalid.
    juce::WaitableEvent finished;
    juce::var value;
    juce::ValueTree tree;
};

// A preset's pack is the folder that holds it; a file lying directly in the effect's folder
// belongs to the user pack.
juce::String packOf (const juce::File& presetFile, const juce::String& effectName)
{
    const auto folder = presetFile.getParentDirectory();
    return folder == PresetFile::effectFolder (effectName) ? juce::String (PresetFile::userPack) : folder.getFileName();
}
} // namespace

Preset_Scanner::Preset_Scanner (InternalPlugin& p, int m, juce::File report, juce::File exports)
    : juce::Thread ("KV Content RESCANNER"), mode (m), reportFile (report), exportFolder (exports),
      plugin (&p), effectName (p.getName())
{
    // Deleted first because create() leaves an existing file's contents alone, and report() only
    // appends.
    reportFile.deleteFile();
    reportFile.create();
}

Preset_Scanner::~Preset_Scanner()
{
    // The thread has to end before the adaptor is stopped, since run() uses the adaptor up to its
    // last loop. The wait has no upper limit; it can be made on the message thread because the
    // scanner's own waits for that thread check for the stop every 20 ms.
    signalThreadShouldExit();
    adaptor.signalThreadShouldExit();
    while (! waitForThreadToExit (1000)) {}
    adaptor.stopThread (10000);
}

//==============================================================================
namespace
{
// Posts fn and blocks until the message was handled. True means handled, not that fn ran: an
// effect that is deleted or shutting down is passed over. On false, out is left untouched.
bool callOnMessageThread (juce::Thread& waiter, const juce::WeakReference<InternalPlugin>& weak,
                          std::function<void (InternalPlugin&, CallResult&)> fn, std::shared_ptr<CallResult>& out)
{
    auto result = std::make_shared<CallResult>();
    juce::MessageManager::callAsync ([weak, fn, result] {
        if (auto* p = weak.get(); p != nullptr && ! p->isShuttingDown())
            fn (*p, *result);
        result->finished.signal();
    });
    // Waits in short slices so that a stop is noticed even while the message thread is busy or is
    // itself waiting for this thread.
    while (! result->finished.wait (20))
        if (waiter.threadShouldExit())
            return false;
    out = result;
    return true;
}
} // namespace

bool Preset_Scanner::onMessageThread (std::function<void (InternalPlugin&)> fn)
{
    std::shared_ptr<CallResult> ignored;
    return callOnMessageThread (
        *this, plugin, [fn] (InternalPlugin& p, CallResult&) { fn (p); }, ignored);
}

// False covers a time-out, a stop and a load that never made presetName current. The time is
// checked between polls, so a blocked message thread can hold the call beyond timeoutMs.
bool Preset_Scanner::waitForLoad (const juce::String& presetName, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! threadShouldExit() && juce::Time::getMillisecondCounter() < end)
    {
        std::shared_ptr<CallResult> r;
        if (! callOnMessageThread (
                *this, plugin, [presetName] (InternalPlugin& p, CallResult& out) {
                    // The name alone is not enough: when the preset asked for is already the
                    // current one it matches before the reload has begun or finished. Nothing may
                    // be pending or loading, and the load-save thread must be idle.
                    out.value = p.getCurrentPresetName() == presetName && p.getPendingPresetName().isEmpty()
                             && ! p.isLoading() && ! p.getLoadSaveThread().isThreadRunning();
                },
                r))
            return false;
        if ((bool) r->value)
            return true;
        wait (20);
    }
    return false;
}

void Preset_Scanner::report (const juce::String& line)
{
    reportFile.appendText (line, false, false, nullptr);
}

// Works in two rounds, preset first and asset second. The effect is asked again in between,
// because the record applied in the first round may change the asset id.
void Preset_Scanner::refreshMetadata()
{
    std::shared_ptr<CallResult> current;
    if (! callOnMessageThread (
            *this, plugin, [] (InternalPlugin& p, CallResult& out) {
                out.tree = juce::ValueTree ("current");
                out.tree.setProperty ("name", p.getCurrentPresetName(), nullptr);
                out.tree.setProperty ("product", PresetFile::productNameOf (p.getName()), nullptr);
                out.tree.setProperty ("asset", p.getAssetId(), nullptr);
                out.tree.setProperty ("owned", p.isAssetOwned(), nullptr);
            },
            current))
        return;

    const auto name = current->tree.getProperty ("name").toString();
    if (name.isNotEmpty())
    {
        // The reply is looked up on the next line, so the request has to be complete when this
        // returns.
        adaptor.getPresetInfo (name, current->tree.getProperty ("product").toString(), true);
        const auto reply = adaptor.getMostRecentResponseOfType (API_Adaptor::serverUrl ("presets/get_preset/"));
        // Taken out so that the lookup for the next preset, which uses the same address, does not
        // find this reply again.
        adaptor.removeResponse (reply);
        // The copy gives the message thread a tree of its own; a ValueTree otherwise shares its
        // data with the reply. A failed or empty reply gives an invalid record, and the effect
        // keeps its metadata.
        const auto record = reply.failed ? juce::ValueTree() : reply.tree.getChild (0).createCopy();
        if (record.isValid())
            onMessageThread ([record] (InternalPlugin& p) { p.updateMetadata (record); });
    }

    // The asset named by the metadata just refreshed.
    std::shared_ptr<CallResult> asset;
    if (threadShouldExit() || ! callOnMessageThread (
            *this, plugin, [] (InternalPlugin& p, CallResult& out) {
                out.tree = juce::ValueTree ("asset");
                out.tree.setProperty ("id", p.getAssetId(), nullptr);
                out.tree.setProperty ("owned", p.isAssetOwned(), nullptr);
            },
            asset))
        return;

    const int id = (int) asset->tree.getProperty ("id");
    // A negative id means that the preset has no asset.
    if (id < 0)
        return;
    adaptor.getClipInfo (id, true, (bool) asset->tree.getProperty ("owned"));
    const auto reply = adaptor.getMostRecentResponseOfType (API_Adaptor::serverUrl ("audioclip/get_audio_info/"));
    adaptor.removeResponse (reply);
    if (! reply.failed && reply.tree.hasProperty ("id"))
    {
        const auto record = reply.tree.createCopy();
        onMessageThread ([record] (InternalPlugin& p) { p.addAssetMetaData (record); });
    }
}

// True means that the file was written and handed to the adaptor for upload, not that the upload
// has finished.
bool Preset_Scanner::saveSync()
{
    // The two seconds allow for file times that are rounded down: a save asked for at 10.4 s gives
    // a limit of 8.4 s, so a file stamped 10 s still counts as new.
    const auto started = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (2.0);
    std::shared_ptr<CallResult> r;
    if (! callOnMessageThread (
            *this, plugin, [] (InternalPlugin& p, CallResult& out) {
                // The name is taken in the same call that starts the save, so the loop below looks
                // for the file of the preset being saved.
                out.value = p.getCurrentPresetName();
                p.saveCurrentPreset();
            },
            r))
        return false;

    const auto name = r->value.toString();
    // 250 waits of 20 ms give the save about 5 s.
    for (int i = 0; i < 250 && ! threadShouldExit(); ++i)
    {
        const auto file = PresetSharing::fileToShare (effectName, name);
        if (file != juce::File() && file.getLastModificationTime() >= started)
        {
            std::shared_ptr<CallResult> meta;
            if (! callOnMessageThread (
                    *this, plugin, [] (InternalPlugin& p, CallResult& out) {
                        out.tree = PresetSharing::shareableMetadata (p.getPresetMetaData());
                    },
                    meta))
                return false;
            adaptor.uploadPreset (meta->tree, file);
            return true;
        }
        wait (20);
    }
    return false;
}

// The pack name becomes a folder name, hence the check. A file already exported under the same
// name is replaced, and a folder that could not be made shows up as a failed copy.
bool Preset_Scanner::exportFile (const juce::File& presetFile, const juce::String& pack)
{
    if (! presetFile.existsAsFile() || ! PresetFile::isUsableName (pack))
        return false;
    const auto folder = exportFolder.getChildFile (pack);
    folder.createDirectory();
    return presetFile.copyFileTo (folder.getChildFile (presetFile.getFileName()));
}

// The result speaks for the preset file alone: once that is copied, a missing asset still gives
// true.
bool Preset_Scanner::exportPreset()
{
    std::shared_ptr<CallResult> current;
    if (! callOnMessageThread (
            *this, plugin, [] (InternalPlugin& p, CallResult& out) {
                out.tree = juce::ValueTree ("current");
                out.tree.setProperty ("name", p.getCurrentPresetName(), nullptr);
                out.tree.setProperty ("asset", p.getAssetId(), nullptr);
                out.tree.setProperty ("assetFile", p.getAssetFile().getFullPathName(), nullptr);
            },
            current))
        return false;

    const auto file = PresetFile::find (effectName, current->tree.getProperty ("name").toString());
    if (! file.existsAsFile())
        return false;

    const auto pack = packOf (file, effectName);
    if (! exportFile (file, pack))
        return false;

    const int assetId = (int) current->tree.getProperty ("asset");
    const auto assetPath = current->tree.getProperty ("assetFile").toString();
    if (assetId < 0 || assetPath.isEmpty())
        return true;

    const juce::File assetFile (assetPath);
    if (! assetFile.existsAsFile())
    {
        // Waits up to about 60 s (3000 times 20 ms). The asset's path was read before the
        // download, so the file is picked up only if it arrives at that same path.
        adaptor.downloadAudio (assetId, pack);
        for (int i = 0; i < 3000 && ! threadShouldExit() && adaptor.isDownloading ({}); ++i)
            wait (20);
    }
    if (assetFile.existsAsFile())
        assetFile.copyFileTo (exportFolder.getChildFile (pack).getChildFile (assetFile.getFileName()));
    return true;
}

// Returns how many files were copied; a stop leaves the count of those done so far.
int Preset_Scanner::exportAllPacksNow()
{
    int exported = 0;
    for (const auto& file : PresetFile::allFiles (effectName))
    {
        if (threadShouldExit())
            break;
        exported += exportFile (file, packOf (file, effectName)) ? 1 : 0;
    }
    return exported;
}

//==============================================================================
void Preset_Scanner::run()
{

    switch (mode)
    {
        case refreshCurrent:
            refreshMetadata();
            break;

        case refreshAll:
        {
            // The list is taken once, so the saves made in the loop do not alter what is visited.
            const auto files = PresetFile::allFiles (effectName);
            for (int i = 0; i < files.size() && ! threadShouldExit(); ++i)
            {
                // The file is read without loading it into the effect, so unreadable and
                // up-to-date presets are passed over cheaply. Versions compare as numbers: "7.15"
                // is processed, "8.0.1" reads as 8.0 and is skipped.
                PresetFile::Contents contents;
                if (PresetFile::read (files[i], contents).failed())
                    continue;
                // A preset without a version was saved before versions were written.
                if (contents.meta.getProperty ("product_version", 0).toString().getDoubleValue() >= 8.0)
                    continue;

                const auto name = files[i].getFileNameWithoutExtension();
                // Progress counts skipped files too: the third of 8 files shows 37.5%.
                platform::get().showNotice ("REFRESH - " + name + " "
                                            + juce::String (100.0 * (double) (i + 1) / (double) files.size(), 1) + "%");
                report (":preset: " + name + "\r\n");

                // This only starts the load. If it does not complete, the preset is skipped, since
                // saveSync() would otherwise save and upload whichever preset is current.
                onMessageThread ([name] (InternalPlugin& p) { p.loadPreset (name); });
                if (! waitForLoad (name, 10000))
                    continue;
                // Refreshed before saving, so that the new metadata goes into the file and the
                // upload.
                refreshMetadata();
                saveSync();
            }
            break;
        }

        case downloadAllPacks:
        {
            const auto reply = adaptor.listPresetPacks (effectName, API_Adaptor::Timing::synchronous);
            for (const auto& pack : reply.getChildWithName ("packs"))
            {
                if (pack.getProperty ("name").toString().equalsIgnoreCase (PresetFile::userPack))
                    continue;
                for (const auto& preset : pack.getChildWithName ("presets"))
                {
                    // Leaves only the inner loop; the remaining packs are still visited, but each
                    // stops here at its first preset.
                    if (threadShouldExit())
                        break;
                    const auto name = PresetFile::nameOf (preset);
                    if (! PresetFile::isUsableName (name))
                        continue;
                    onMessageThread ([name] (InternalPlugin& p) { p.loadPreset (name); });
                    // The result is not used: a preset that does not load within 30 s is passed
                    // over.
                    waitForLoad (name, 30000);
                }
            }
            break;
        }

        case exportCurrent:
            exportPreset();
            break;

        case exportAllPacks:
            exportAllPacksNow();
            break;

        default:
            break;
    }

    // Uploads queued by the mode are sent before the scanner ends.
    for (int i = 0; i < 1500 && ! threadShouldExit(); ++i)
    {
        bool idle;
        {
            const juce::ScopedLock sl (adaptor.requestLock);
            idle = adaptor.requests.isEmpty();
        }
        // An empty queue is not enough, as the adaptor's thread may still be working on a request
        // it has taken. The whole wait is limited to about 30 s.
        if (idle && ! adaptor.isThreadRunning())
            break;
        wait (20);
    }

    flag = true;
    // Also set after a stop or a time-out, so it tells that the thread's work is over, not that
    // every preset was handled.
    done = true;
}
