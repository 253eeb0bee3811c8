#pragma once

#include <JuceHeader.h>

#include <functional>

class InternalPlugin;
class PresetSession;

/** What a preset shared to the market carries: the file that was saved for it and the fields
    of its metadata that describe it, never anything that names a place on this machine. Used
    by the save panel, the preset session (which shares a preset once it is saved) and the
    administrator's content scanner. */
namespace PresetSharing
{
/** A copy of the preset's metadata for the upload: every property but the state, the changed
    mark, the ownership and the local file, and none whose value is a path on this machine;
    the "asset" child only with its "id". */
juce::ValueTree shareableMetadata (const juce::ValueTree& meta);
/** Whether a metadata value names a place on this machine (an absolute path, a home-relative
    path or a file address). */
bool looksLikeLocalPath (const juce::String& value);
/** The saved file of the effect's preset: a regular ".fx" file inside the effect's preset
    folder, or a non-existent File when there is none. */
juce::File fileToShare (const juce::String& effectName, const juce::String& presetName);

/** A share of an effect's current preset that follows the save asked for with it. The save
    may wait while a load holds the effect, and the upload waits for it: once a save begun
    after the share was asked for has written the file, and the preset is still the current
    one, the effect's assets are uploaded (uploadAssets, told whether the user is an
    administrator) and then that file with the shareable metadata. After 5 s without such a
    save the user is told that the preset was not shared. The effect's preset session owns it.
    Message thread. */
class ShareAfterSave : private juce::Timer
{
public:
    /** savesBefore: the saves the session had begun before the save asked for. */
    ShareAfterSave (InternalPlugin& effect, const PresetSession& session, const juce::String& presetName,
                    int savesBefore, std::function<void()> finished);
    ~ShareAfterSave() override;

    /** Uploads at once when the save is written, else waits for it (polled on a timer). */
    void start();
    /** Stops waiting without telling the user; finished is still called. */
    void giveUp();

private:
    void timerCallback() override;
    /** Uploads when the save is written; false while it is not. */
    bool uploadIfSaved();
    void end();

    InternalPlugin& effect;
    const PresetSession& session;
    const juce::String presetName;
    const int savesBefore;
    std::function<void()> finished;
    int attempts = 0;
    bool over = false;

    JUCE_DECLARE_NON_COPYABLE (ShareAfterSave)
};
} // namespace PresetSharing
