// The settings file of an internal effect kind.
#include "framework/EffectSettingsFile.h"

#include "framework/InternalPlugin.h"
#include "framework/LoadSaveWorker.h"
#include "framework/ParameterScenes.h"
#include "services/StateBlockCheck.h"

//==============================================================================
juce::File EffectSettingsFile::getFile() const
{
    // The file name is the effect's name as it stands, with no extension added.
    return mapsDir.getChildFile (owner.getName());
}

void EffectSettingsFile::load()
{
    // A stop request ends the read before anything changes, so settingsReadPending keeps its
    // value. A caller that is not a juce::Thread, such as the message thread, gets null here and
    // goes on.
    if (auto* thread = juce::Thread::getCurrentThread())
        if (thread->threadShouldExit())
            return;

    const auto file = getFile();
    // Stays invalid when the file is absent, empty, unreadable or larger than maxBlockBytes. Only
    // bytes that were read and then refused are logged.
    juce::ValueTree read;
    juce::MemoryBlock bytes;
    if (file.existsAsFile() && file.getSize() <= (juce::int64) StateBlockCheck::maxBlockBytes
        && file.loadFileAsData (bytes) && ! bytes.isEmpty())
    {
        juce::String why;
        read = StateBlockCheck::readStateBlock (bytes.getData(), bytes.getSize(), why);
        if (! read.isValid())
            StateBlockCheck::logRefusal ("the settings file " + file.getFullPathName().quoted(), why);
    }

    // Without a usable file the steps below still run, on an empty tree.
    settingsTree = read.isValid() ? read : juce::ValueTree ("settings");
    // save() takes its file name from this property and writes nothing without it. It also leaves
    // the tree with at least one property, which markReadRequested() takes as already read.
    settingsTree.setProperty ("pluginName", owner.getName(), nullptr);

    ParameterScenes::load (owner.liveParam, settingsTree);
    owner.setLiveMode (InternalPlugin::valueOf (owner.liveParam) != 0.0f);

    // The current flag is the fallback, so a file without this entry leaves it unchanged.
    armToRecord = (bool) settingsTree.getProperty ("armToRec", armToRecord);

    juce::StringArray read10;
    for (int i = 0; i < 10; ++i)
        read10.insert (i, settingsTree.getProperty ("favorite" + juce::String (i), juce::String()).toString());

    // An open editor reads and edits the favourites on the message thread: a read on the
    // load-save thread hands them over there.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        favourites = read10;
    }
    else
    {
        {
            // The lock covers just the copy and is released before the message is posted, so the
            // new list is in place when takeFavouritesRead() runs.
            const juce::ScopedLock fl (favouritesLock);
            favouritesRead = read10;
        }
        owner.postToMessageThread (InternalPlugin::mailFavouritesRead);
    }

    for (int i = 0; i < owner.getNumParams(); ++i)
        if (auto* p = owner.getControlParameter (i))
            ParameterScenes::loadSettings (*p, settingsTree);

    // Cleared before settingsLoaded(), so isReadPending() is already false inside that call.
    settingsReadPending = false;
    owner.settingsLoaded (settingsTree);
}

void EffectSettingsFile::save()
{
    // Indexing a StringArray past its end gives an empty string, so a shorter list still writes
    // ten entries.
    for (int i = 0; i < 10; ++i)
        settingsTree.setProperty ("favorite" + juce::String (i), favourites[i], nullptr);

    ParameterScenes::save (owner.liveParam, settingsTree);
    settingsTree.setProperty ("armToRec", armToRecord, nullptr);

    for (int i = 0; i < owner.getNumParams(); ++i)
    {
        if (auto* p = owner.getControlParameter (i))
        {
            auto node = settingsTree.getOrCreateChildWithName (ParameterScenes::nodeName (*p), nullptr);
            node.setProperty ("inverted", p->MidiLearner::inverted, nullptr);
            if (p->saveScope == 1 || p->saveScope == 2)
                ParameterScenes::save (*p, node);
        }
    }

    // A tree that load() never filled has no name, so an existing file is not overwritten with
    // defaults.
    if (! settingsTree.hasProperty ("pluginName"))
        return;

    // The old file goes first because FileOutputStream opens an existing file at its end and would
    // append.
    const auto file = mapsDir.getChildFile (settingsTree.getProperty ("pluginName").toString());
    if (file.isDirectory())
        file.deleteRecursively();
    else if (file.existsAsFile())
        file.deleteFile();

    if (! file.create())
        return;

    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk())
        return;

    settingsTree.writeToStream (out);
    out.flush();
}

bool EffectSettingsFile::markReadRequested()
{
    if (! owner.isMasterProcessor() || owner.isShuttingDown())
        return false;

    if (settingsTree.isValid() && settingsTree.getNumProperties() > 0)
        return false;

    // This first property makes a second call fail the check above, so one read is requested.
    if (settingsTree.isValid())
        settingsTree.setProperty ("loaded", true, nullptr);

    settingsReadPending = true;
    return true;
}

void EffectSettingsFile::loadIfNeeded()
{
    // Behind the work the thread may be doing now (a load under way reads them itself).
    if (markReadRequested())
        owner.loadSaveThread->runJob (LoadSaveWorker::readSettingsMode, {});
}

void EffectSettingsFile::readOnLoadSaveThread()
{
    for (int i = 0; i < owner.getNumParams(); ++i)
        if (auto* p = owner.getControlParameter (i))
            if (p->saveScope == 2)
                ParameterScenes::loadSettings (*p, owner.loadSaveThread->tree);

    owner.loadSettings();
    owner.sendChangeMessage();
}

void EffectSettingsFile::takeFavouritesRead()
{
    const juce::ScopedLock sl (favouritesLock);
    favourites = favouritesRead;
}
