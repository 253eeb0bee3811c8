// A downloaded archive: any bytes are installed as the library installs a ".zip" from the
// market (presets and audio only, into the presets folder) and as a package of the application
// folder is unpacked (every entry, folders too, beside a protected file), within small limits;
// either installs or leaves its folder as it was.
#include "FuzzSupport.h"

#include "presets/LibraryManager.h"
#include "services/PackageInstaller.h"
#include "services/globals.h"

namespace
{
juce::Array<juce::File> filesBelow (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
}

/** Nothing outside the folder and nothing left half unpacked. */
void checkInside (const juce::File& folder)
{
    for (const auto& file : filesBelow (folder))
        if (! file.isAChildOf (folder) || file.getRelativePathFrom (folder).startsWith (".unpacking"))
            __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz_support::initialise();

    const auto archive = fuzz_support::writeInputFile ("brimvale-fuzz-archive", ".zip", data, size);
    if (archive == juce::File())
        return 0;

    ArchiveUnpacker::Limits limits;
    limits.maxUnpackedBytes = 8 * 1024 * 1024;

    const juce::File presets = presetDir;
    presets.deleteRecursively();
    const auto installation = LibraryManager::installArchive (archive, limits);
    const auto written = filesBelow (presets);
    if (installation.installed() ? written.size() > installation.unpacked : ! written.isEmpty())
        __builtin_trap(); // a refused archive leaves nothing behind
    checkInside (presets);

    // The package's folder holds one protected file, which nothing replaces.
    const auto packages = juce::File (appDir).getChildFile ("fuzz-packages");
    packages.deleteRecursively();
    const auto kept = packages.getChildFile ("Settings/user");
    if (! kept.getParentDirectory().createDirectory() || ! kept.replaceWithText ("kept"))
        return 0;
    const auto outcome = PackageInstaller::unpack (archive, packages, { kept }, {}, limits);
    if (kept.loadFileAsString() != "kept")
        __builtin_trap();
    if (! outcome.installed() && filesBelow (packages).size() != 1)
        __builtin_trap(); // a refused archive leaves nothing behind
    checkInside (packages);
    packages.deleteRecursively();
    return 0;
}
