/*
 * Uploads a preset to the market after a save of it has been written, and filters what goes with
 * it. A share tries once on start, then on each timer tick, until the session reports a new enough
 * save and the file is found. Upload, timeout and giveUp finish through end, which runs the
 * callback; shutdown stops the wait without it.
 */
#include "presets/PresetSharing.h"

#include "framework/InternalPlugin.h"
#include "platform/Platform.h"
#include "presets/PresetFile.h"

#include <utility>

namespace PresetSharing
{
bool looksLikeLocalPath (const juce::String& value)
{
    const auto text = value.trim();
    if (text.isEmpty())
        return false;
    // Drive letters and double backslashes are tested by hand because isAbsolutePath follows the
    // running platform: on macOS "C:\Kits" would count as relative.
    return juce::File::isAbsolutePath (text) || text.startsWith ("~/") || text.startsWithIgnoreCase ("file:")
        || (text.length() > 2 && juce::CharacterFunctions::isLetter (text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/'))
        || text.startsWith ("\\\\");
}

juce::ValueTree shareableMetadata (const juce::ValueTree& meta)
{
    juce::ValueTree copy ("meta");
    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto key = meta.getPropertyName (i);
        const auto name = key.toString();
        const auto value = meta.getProperty (key);
        // Dropped by name, since values such as a true "dirty" would pass the path test below.
        if (name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("dirty") || name.equalsIgnoreCase ("owned")
            || name.equalsIgnoreCase ("file") || name.equalsIgnoreCase ("local"))
            continue;
        if (looksLikeLocalPath (value.toString()))
            continue;
        copy.setProperty (key, value, nullptr);
    }

    const auto asset = meta.getChildWithName ("asset");
    if (asset.isValid() && asset.hasProperty ("id"))
    {
        // Only the id travels; the asset's links and ownership stay here.
        juce::ValueTree assetCopy ("asset");
        assetCopy.setProperty ("id", asset.getProperty ("id"), nullptr);
        copy.appendChild (assetCopy, nullptr);
    }
    return copy;
}

juce::File fileToShare (const juce::String& effectName, const juce::String& presetName)
{
    if (! PresetFile::isUsableName (effectName) || ! PresetFile::isUsableName (presetName))
        return {};

    const auto folder = PresetFile::effectFolder (effectName);
    const auto file = PresetFile::find (effectName, presetName);
    // A link is refused because its target could lie outside the effect's folder.
    if (! file.existsAsFile() || file.isSymbolicLink() || ! file.isAChildOf (folder)
        || ! file.hasFileExtension (PresetFile::extension) || file.getFileNameWithoutExtension() != presetName)
        return {};
    return file;
}

//==============================================================================
namespace
{
constexpr int shareRetryMs = 50;
constexpr int maxShareAttempts = 100; // 5 s
} // namespace

// before is the count of saves begun ahead of the request: with 4, the awaited save is number 5 or
// later.
ShareAfterSave::ShareAfterSave (InternalPlugin& e, const PresetSession& s, const juce::String& name, int before,
                                std::function<void()> whenFinished)
    : effect (e), session (s), presetName (name), savesBefore (before), finished (std::move (whenFinished))
{
}

ShareAfterSave::~ShareAfterSave() { stopTimer(); }

void ShareAfterSave::start()
{
    if (! uploadIfSaved())
        startTimer (shareRetryMs);
}

// True means there is nothing left to wait for, not that an upload happened; false asks for
// another try.
bool ShareAfterSave::uploadIfSaved()
{
    if (over)
        return true;
    if (effect.isShuttingDown())
    {
        stopTimer();
        over = true;
        return true;
    }

    // Only a save begun after the share was asked for holds what the user asked to share; an
    // older file of that name is not it.
    if (session.getLastSaveWritten() <= savesBefore || effect.getCurrentPresetName() != presetName)
        return false;
    const auto file = fileToShare (effect.getName(), presetName);
    if (file == juce::File())
        return false;

    effect.uploadAssets (effect.sharedData->isUserAdmin());
    // The metadata is the effect's current one, so the name check above keeps it matched to the
    // file.
    effect.getApiAdaptor().uploadPreset (shareableMetadata (effect.getPresetMetaData()), file);
    end();
    return true;
}

void ShareAfterSave::timerCallback()
{
    if (uploadIfSaved())
        return;
    if (++attempts >= maxShareAttempts)
    {
        platform::get().showNotice ("Preset Not Shared: \"" + presetName + "\" was not saved.");
        end();
    }
}

void ShareAfterSave::giveUp()
{
    if (! over)
        end();
}

void ShareAfterSave::end()
{
    stopTimer();
    over = true;
    // Emptying finished first means a second end cannot run it again. The callback comes last,
    // after the share is marked over.
    if (auto f = std::exchange (finished, nullptr))
        f();
}
} // namespace PresetSharing
