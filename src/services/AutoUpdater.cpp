/*
 * Making the object does all the work, on the calling thread: the constructor gathers the bundle
 * and two base folders and passes them to tidyUp, which deletes what tidyUpTargets names. Choosing
 * the targets touches nothing on disk.
 */
#include "services/AutoUpdater.h"

#include "platform/Platform.h"
#include "services/DownloadFiles.h"

AutoUpdater::AutoUpdater() : juce::Thread ("AutoUpdater Thread")
{
    if (! platform::get().updaterTidyUpEnabled())
        return;

    const auto bundle = juce::File::getSpecialLocation (juce::File::currentApplicationFile);
    const auto common = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
    const auto user = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Audio")
                          .getChildFile ("Plug-Ins");
    tidyUp (bundle, common, user);
}

AutoUpdater::~AutoUpdater()
{
    stopThread (3000);
}

juce::Array<juce::File> AutoUpdater::tidyUpTargets (const juce::File& bundle, const juce::File& commonFolder,
                                                    const juce::File& userFolder)
{
    const auto name = bundle.getFileNameWithoutExtension();
    // The name becomes part of a path to delete, so one that is not plain yields no targets, nor
    // does a bundle outside the common folder. A bundle "Rack.vst" below it gives "VST/Rack.VST"
    // and "Components/Rack.component".
    if (commonFolder == juce::File() || ! bundle.isAChildOf (commonFolder) || ! downloads::isPlainName (name))
        return {};

    juce::Array<juce::File> targets;
    for (auto target : { userFolder.getChildFile ("VST").getChildFile (name + ".VST"),
                         userFolder.getChildFile ("Components").getChildFile (name + ".component") })
        if (target != bundle && ! bundle.isAChildOf (target))
            targets.add (target);
    return targets;
}

int AutoUpdater::tidyUp (const juce::File& bundle, const juce::File& commonFolder, const juce::File& userFolder)
{
    int deleted = 0;
    // isDirectory() also accepts a link to a folder, hence the separate link test. Only complete
    // deletions count.
    for (auto& target : tidyUpTargets (bundle, commonFolder, userFolder))
        if (target.isDirectory() && ! target.isSymbolicLink() && target.deleteRecursively (false))
            ++deleted;
    return deleted;
}

std::shared_ptr<void> AutoUpdater::create()
{
    // The shared_ptr<void> still runs the right destructor, because make_shared remembers the
    // type.
    return std::make_shared<AutoUpdater>();
}
