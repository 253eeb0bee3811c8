#include "services/DownloadFiles.h"

#include "services/API_Adaptor.h"
#include "services/globals.h"

namespace downloads
{

bool isPlainName (const juce::String& text)
{
    if (text.isEmpty() || text == "." || text == "..")
        return false;

    if (text.containsAnyOf ("/\\"))
        return false;

    // "C:" and the like: a drive prefix on the systems that have them.
    if (text.length() >= 2 && text[1] == ':' && juce::CharacterFunctions::isLetter (text[0]))
        return false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    return true;
}

namespace
{
// A relative path made only of plain names, joined below root, or an empty File. Empty
// steps after the first ("a//b", "a/") are skipped; a leading one (an absolute path) is
// refused.
juce::File childBelow (const juce::File& root, const juce::String& relativePath)
{
    auto steps = juce::StringArray::fromTokens (relativePath, "/", {});

    if (steps.isEmpty() || steps[0].isEmpty())
        return {};

    auto file = root;

    for (auto& step : steps)
    {
        if (step.isEmpty())
            continue;

        if (! isPlainName (step))
            return {};

        file = file.getChildFile (step);
    }

    return file.isAChildOf (root) ? file : juce::File();
}

juce::String firstParameter (const juce::URL& url, const juce::String& name)
{
    auto& names = url.getParameterNames();
    auto index = names.indexOf (name); // case-sensitive
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}
}

} // namespace downloads

juce::File getLocalFileForDownload (const juce::URL& url)
{
    using namespace downloads;

    auto address = url.toString (false);

    if (address == API_Adaptor::serverUrl ("presets/download_preset/").toString (false))
    {
        auto product = firstParameter (url, "product_name");
        auto preset = firstParameter (url, "preset_name");

        if (product.equalsIgnoreCase ("SFZ"))
            return isPlainName (preset) ? childBelow (sampleBanksDir, preset) : juce::File();

        if (! isPlainName (product) || ! isPlainName (preset + ".fx"))
            return {};

        return childBelow (presetDir, product + "/" + preset + ".fx");
    }

    // A pack's picture is asked by the pack's id: each pack keeps a file of its own, with an
    // extension that the image readers take (the server's bytes are decoded by content).
    if (address == API_Adaptor::serverUrl ("pack/get_pack_image/").toString (false))
    {
        auto packId = firstParameter (url, "pack_id");
        if (packId.isEmpty() || ! packId.containsOnly ("0123456789"))
            return {};
        return childBelow (downloadDirectory, "pack/pack_image_" + packId + ".png");
    }

    auto subPath = url.getSubPath (false)
                       .replace ("\\", "/")
                       .replace ("//", "/")
                       .replace ("C:/", "/");

    subPath = juce::URL::removeEscapeChars (subPath);

    // After the replacements a leading "/" would make the sub-path absolute; "." and ".."
    // steps and the like are refused step by step below.
    if (subPath.startsWithChar ('/'))
        return {};

    if (address.contains ("audio-market"))
        subPath = "API/" + subPath;

    auto file = childBelow (downloadDirectory, subPath);

    if (file == juce::File())
        return {};

    if (file.getFullPathName().endsWith ("_p.mp3"))
    {
        auto name = file.getFileNameWithoutExtension();
        auto base = name.length() > 2 ? name.dropLastCharacters (2) : juce::String();

        for (auto& extension : audio_exts)
        {
            auto candidate = file.getSiblingFile (base + extension);

            if (candidate.existsAsFile())
                return candidate;
        }
    }

    return file;
}
