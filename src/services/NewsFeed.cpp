/*
 * Judges a news link by its text alone and unpacks a fetched package through PackageInstaller,
 * filtered by file extension.
 */
#include "services/NewsFeed.h"

#include "services/API_Adaptor.h"
#include "services/ApplicationFiles.h"
#include "services/globals.h"

namespace news
{
juce::URL requestUrl()
{
    return API_Adaptor::serverUrl ("marketing/get_news/").withParameter ("OS", "OSX");
}

bool isOpenableLink (const juce::String& link)
{
    const juce::URL url (link.trim());
    // Blanks are looked for in the untrimmed link, so a leading or trailing space refuses it.
    return url.getScheme().equalsIgnoreCase ("https") && url.getDomain().isNotEmpty()
        && ! link.containsAnyOf ("\r\n\t ");
}

bool isPackageLink (const juce::String& link)
{
    return link.endsWith (".zip");
}

juce::StringArray packageContentExtensions()
{
    auto extensions = audio_exts;
    extensions.insert (0, ".fx");
    return extensions;
}

PackageInstaller::Outcome installPackage (const juce::File& archive, const ArchiveUnpacker::Limits& limits)
{
    auto outcome = PackageInstaller::unpack (archive, presetDir, ApplicationFiles::protectedFiles(),
                                             packageContentExtensions(), limits);
    // Deleted after a refusal too, so the caller must download again to retry.
    archive.deleteFile();
    return outcome;
}
} // namespace news
