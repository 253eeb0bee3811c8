/*
 * Works out what a product's row in the update panel offers, from the user data, the server's
 * version list and the Updates folder. A download address becomes a local file in
 * installerFileFor, isInstallerReady judges that file against the list's entry, and rowState
 * combines the answer with a comparison of the installed and current versions. No state is kept
 * between calls. Versions are compared as digit strings, so long parts cannot overflow.
 */
#include "services/UpdateFiles.h"

#include "services/API_Adaptor.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"

namespace updates
{
// Other characters are dropped, not replaced: "KV Brimvale" becomes "KVBrimvale", so names that
// differ only in spaces or punctuation share one node.
juce::String productKey (const juce::String& product)
{
    return product.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

bool hasProductNode (const juce::ValueTree& userData, const juce::String& product)
{
    const auto key = productKey (product);
    // A name without a permitted character leaves an empty key, caught first because a
    // juce::Identifier may not be empty.
    return key.isNotEmpty() && userData.getChildWithName (key).isValid();
}

juce::String installedVersion (const juce::ValueTree& userData, const juce::String& product)
{
    if (! hasProductNode (userData, product))
        return {};
    const auto stored = userData.getChildWithName (productKey (product))["version"];
    if (stored.isVoid() || stored.isString())
        return stored.toString().trim();
    // A number written from a float: three decimals tell it from its neighbours.
    auto text = juce::String ((double) (float) (double) stored, 3);
    // Zeros go first, then the dot: "10.000" becomes "10." and then "10". Trimming both characters
    // in one call would leave "1".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

namespace
{
juce::String leadingDigits (const juce::String& part)
{
    return part.initialSectionContainingOnly ("0123456789");
}

/** Two digit strings compared as whole numbers, of any length. */
int compareWhole (juce::String a, juce::String b)
{
    // Without leading zeros the longer string is the larger number, so "10" beats "9"; at equal
    // length, text order is numeric order. An empty part equals "0".
    a = a.trimCharactersAtStart ("0");
    b = b.trimCharactersAtStart ("0");
    if (a.length() != b.length())
        return a.length() < b.length() ? -1 : 1;
    return a.compare (b);
}

/** Two digit strings compared as the digits of decimal fractions. */
int compareFraction (juce::String a, juce::String b)
{
    a = a.trimCharactersAtEnd ("0");
    b = b.trimCharactersAtEnd ("0");
    // Padding lines the decimal places up: "28" against "3" becomes "28" against "30", so 8.28 is
    // older than 8.3.
    const int n = juce::jmax (a.length(), b.length());
    return a.paddedRight ('0', n).compare (b.paddedRight ('0', n));
}
} // namespace

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto pa = juce::StringArray::fromTokens (a.trim(), ".", {});
    const auto pb = juce::StringArray::fromTokens (b.trim(), ".", {});
    for (int i = 0; i < juce::jmax (pa.size(), pb.size()); ++i)
    {
        const auto x = leadingDigits (pa[i]), y = leadingDigits (pb[i]);
        const int c = i == 1 ? compareFraction (x, y) : compareWhole (x, y);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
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

    // Decoding comes before the cut, so an encoded slash separates too: "a%2Fb.pkg" gives "b.pkg".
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
    // getChildFile resolves relative parts such as "..", so comparing the parent refuses a name
    // that leads out of the folder.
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
    // Hashing reads the whole file, so it comes after the cheap size checks.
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
        // An unknown creation time counts as four days, so such a file is deleted. The test below
        // is strict: exactly three days is still kept.
        const auto ageDays = created <= 0 ? maxAgeDays + 1.0 : (double) (nowMillis - created) * 0.001 / 86400.0;

        if (ageDays > maxAgeDays && file.deleteFile())
            ++deleted;
    }

    return deleted;
}

RowState rowState (bool installed, const juce::String& installedVersionText, const juce::String& currentVersion, bool installerReady)
{
    if (! installed)
        return installerReady ? RowState::install : RowState::download;

    // With "8.3" current and "8.28" installed the order is 1. An empty installed version reads as
    // 0, so any current version above 0 is newer.
    const int order = compareVersions (currentVersion, installedVersionText);
    if (order > 0)
        return installerReady ? RowState::install : RowState::getUpdate;

    if (order == 0)
        return RowState::upToDate;

    return RowState::unchanged;
}
} // namespace updates
