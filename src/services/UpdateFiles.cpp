#include "services/UpdateFiles.h"

#include "services/API_Adaptor.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"

namespace updates
{
juce::String productKey (const juce::String& product)
{
    return product.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

bool hasProductNode (const juce::ValueTree& userData, const juce::String& product)
{
    const auto key = productKey (product);
    return key.isNotEmpty() && userData.getChildWithName (key).isValid();
}

float installedVersion (const juce::ValueTree& userData, const juce::String& product)
{
    if (! hasProductNode (userData, product))
        return 0.0f;
    return (float) (double) userData.getChildWithName (productKey (product)).getProperty ("version", 0.0);
}

juce::StringArray installerExtensions()
{
#if JUCE_MAC
    return { ".pkg" };
#elif JUCE_WINDOWS
    return { ".exe", ".msi" };
#else
    // The server lists the macOS packages too; the system's default program opens them.
    return { ".deb", ".rpm", ".pkg" };
#endif
}

bool isPermittedInstallerUrl (const juce::URL& url)
{
    return API_Adaptor::isPermittedDownloadUrl (url);
}

juce::File installerFileFor (const juce::URL& download)
{
    if (! isPermittedInstallerUrl (download))
        return {};

    auto path = juce::URL::removeEscapeChars (download.getSubPath (false));
    auto name = path.fromLastOccurrenceOf ("/", false, false);

    if (! downloads::isPlainName (name) || name.startsWithChar ('.') || name.containsAnyOf ("\\:"))
        return {};

    bool hasInstallerExtension = false;
    for (auto& extension : installerExtensions())
        hasInstallerExtension = hasInstallerExtension || name.endsWithIgnoreCase (extension);

    if (! hasInstallerExtension)
        return {};

    const juce::File folder (updateDir);
    auto file = folder.getChildFile (name);
    return file.getParentDirectory() == folder ? file : juce::File();
}

bool isInstallerReady (const juce::File& installer, const juce::ValueTree& product)
{
    if (installer == juce::File() || ! installer.existsAsFile() || installer.getSize() <= 0)
        return false;

    if (product.hasProperty ("size"))
    {
        const auto size = product["size"].toString().getLargeIntValue();
        if (size > 0 && installer.getSize() != size)
            return false;
    }

    const auto hash = product["sha256"].toString().trim();
    if (hash.isNotEmpty())
    {
        juce::FileInputStream in (installer);
        if (! in.openedOk() || ! juce::SHA256 (in).toHexString().equalsIgnoreCase (hash))
            return false;
    }

    return true;
}

int deleteOldInstallers (juce::int64 nowMillis)
{
    constexpr double maxAgeDays = 3.0;
    int deleted = 0;

    for (auto& file : juce::File (updateDir).findChildFiles (juce::File::findFiles, true, "*"))
    {
        bool isInstaller = false;
        for (auto& extension : installerExtensions())
            isInstaller = isInstaller || file.getFileExtension().equalsIgnoreCase (extension);
        if (! isInstaller)
            continue;

        const auto created = file.getCreationTime().toMilliseconds();
        const auto ageDays = created <= 0 ? maxAgeDays + 1.0 : (double) (nowMillis - created) * 0.001 / 86400.0;

        if (ageDays > maxAgeDays && file.deleteFile())
            ++deleted;
    }

    return deleted;
}

RowState rowState (bool installed, float installedVersionNumber, float currentVersion, bool installerReady)
{
    if (! installed)
        return installerReady ? RowState::install : RowState::download;

    if (currentVersion > installedVersionNumber)
        return installerReady ? RowState::install : RowState::getUpdate;

    if (currentVersion == installedVersionNumber)
        return RowState::upToDate;

    return RowState::unchanged;
}
} // namespace updates
