// A downloaded preset archive: any bytes are installed as the library installs a ".zip" from
// the market, within small limits, and either install or leave the presets folder as it was.
#include "FuzzSupport.h"

#include "presets/LibraryManager.h"
#include "services/globals.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz_support::initialise();

    const auto archive = fuzz_support::writeInputFile ("brimvale-fuzz-archive", ".zip", data, size);
    if (archive == juce::File())
        return 0;

    const juce::File presets = presetDir;
    presets.deleteRecursively();

    LibraryManager::ArchiveLimits limits;
    limits.maxUnpackedBytes = 8 * 1024 * 1024;
    const auto installation = LibraryManager::installArchive (archive, limits);

    const auto written = presets.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    if (installation.installed() ? written.size() > installation.unpacked : ! written.isEmpty())
        __builtin_trap(); // a refused archive leaves nothing behind
    for (const auto& file : written)
        if (! file.isAChildOf (presets) || file.getRelativePathFrom (presets).startsWith (".unpacking"))
            __builtin_trap(); // nothing outside the folder, nothing left half unpacked
    return 0;
}
