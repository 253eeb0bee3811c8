/*
 * Answers the program's questions to the machine through JUCE and environment variables: folders,
 * clock, alerts, launchers, monitors and the server address. Callers reach it through get(), which
 * returns a replacement held in an atomic pointer, or else one desktop object built on first use.
 * The root override variable moves the data and plug-in folders below one folder. Environment
 * variables are read again at each call, so no cached value can go stale. Alerts and choosers
 * return at once and deliver their result through a callback.
 */
#include "platform/DesktopPlatform.h"

#include <atomic>

namespace platform
{

namespace
{
juce::File overriddenRoot()
{
    // A relative path counts as unset. The empty File returned then is what callers compare with
    // to go on to the machine's own folders.
    auto root = juce::SystemStats::getEnvironmentVariable (rootOverrideVariable, {});
    return root.isNotEmpty() && juce::File::isAbsolutePath (root) ? juce::File (root) : juce::File();
}

juce::File xdgFolder (const char* variable, const juce::String& fallbackBelowHome)
{
    // An unset or relative value falls back below the home folder: XDG_DATA_HOME=data gives
    // ~/.local/share.
    auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        return juce::File (value);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackBelowHome);
}

// Asking JUCE for the displays with no display server to talk to fails hard on Linux.
bool hasDisplay()
{
    // Asks without creating a message manager, so a process that runs no JUCE user interface does
    // not start one by asking for its displays.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;
#if JUCE_LINUX || JUCE_BSD
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
#else
    return true;
#endif
}

bool switchFromEnvironment (const char* variable, bool byDefault)
{
    // Only the four listed words switch off, whatever their case or outer spaces: " Off " gives
    // false, while "2" or "maybe" gives true.
    auto value = juce::SystemStats::getEnvironmentVariable (variable, {}).trim().toLowerCase();
    if (value.isEmpty())
        return byDefault;
    return ! (value == "0" || value == "false" || value == "off" || value == "no");
}
}

juce::File DesktopPlatform::userApplicationSupport() const
{
    if (auto root = overriddenRoot(); root != juce::File())
        return root.getChildFile ("user");
#if JUCE_MAC
    // JUCE's folder here is ~/Library, so the last step has to be added.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Application Support");
#else
    return xdgFolder ("XDG_DATA_HOME", ".local/share");
#endif
}

juce::File DesktopPlatform::systemApplicationSupport() const
{
    if (auto root = overriddenRoot(); root != juce::File())
        return root.getChildFile ("system");
#if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory).getChildFile ("Application Support");
#else
    // The first absolute entry that starts with /usr/local wins: "/usr/share:/usr/local/share"
    // gives the second. Without one, the fixed folder below is used.
    auto dirs = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {}), ":", {});
    dirs.removeEmptyStrings();
    for (auto& d : dirs)
        if (juce::File::isAbsolutePath (d) && d.startsWith ("/usr/local"))
            return juce::File (d);
    return juce::File ("/usr/local/share");
#endif
}

juce::File DesktopPlatform::userPluginFolder (const juce::String& formatName) const
{
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The override replaces the home folder too, so a sandboxed run finds its plug-in folders
    // below "home" in that root.
    if (auto root = overriddenRoot(); root != juce::File())
        home = root.getChildFile ("home");
#if JUCE_MAC
    auto plugIns = home.getChildFile ("Library/Audio/Plug-Ins");
    if (formatName == "AU") return plugIns.getChildFile ("Components");
    if (formatName == "VST3") return plugIns.getChildFile ("VST3");
    return plugIns.getChildFile (formatName);
#else
    if (formatName == "LV2") return home.getChildFile (".lv2");
    if (formatName == "VST3") return home.getChildFile (".vst3");
    // Other formats become a hidden folder in lower case: "CLAP" gives .clap.
    return home.getChildFile ("." + formatName.toLowerCase());
#endif
}

juce::File DesktopPlatform::temporaryFolder() const
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

juce::int64 DesktopPlatform::currentTimeMillis() const { return juce::Time::currentTimeMillis(); }
double DesktopPlatform::millisecondCounterHiRes() const { return juce::Time::getMillisecondCounterHiRes(); }

void DesktopPlatform::showMessage (MessageKind kind, const juce::String& title, const juce::String& message)
{
    auto icon = kind == MessageKind::error   ? juce::MessageBoxIconType::WarningIcon
              : kind == MessageKind::warning ? juce::MessageBoxIconType::WarningIcon
                                             : juce::MessageBoxIconType::InfoIcon;
    juce::AlertWindow::showMessageBoxAsync (icon, title, message);
}

void DesktopPlatform::askYesNo (const juce::String& title, const juce::String& question, std::function<void (bool)> answer)
{
    // Returns before the user has answered. The callback's result is 0 for "No" and nonzero for
    // "Yes".
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, question, "Yes", "No", nullptr,
                                        juce::ModalCallbackFunction::create ([answer] (int result) {
                                            if (answer)
                                                answer (result != 0);
                                        }));
}

std::function<void (const juce::String&)>& noticeOverlay()
{
    // Returned by reference so that the user interface can assign to it.
    static std::function<void (const juce::String&)> overlay;
    return overlay;
}

void DesktopPlatform::showNotice (const juce::String& text)
{
    if (auto& overlay = noticeOverlay())
    {
        // The overlay runs on the calling thread, with no hand-over to the message thread.
        overlay (text);
        return;
    }

    // The text is captured by value because the call may have returned before this runs. get() is
    // also resolved only then, so the alert goes to the platform installed at that moment.
    auto show = [text] { get().showMessage (MessageKind::info, {}, text); };
    if (juce::MessageManager::existsAndIsCurrentThread())
        show();
    else
        juce::MessageManager::callAsync (show);
}

bool DesktopPlatform::openUrl (const juce::URL& url)
{
    // Other schemes, such as file, are refused before the system is asked to open anything.
    auto scheme = url.getScheme().toLowerCase();
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return false;
    return url.launchInDefaultBrowser();
}

bool DesktopPlatform::openFile (const juce::File& file) { return file.existsAsFile() && file.startAsProcess(); }
bool DesktopPlatform::revealFile (const juce::File& file)
{
    if (! file.exists()) return false;
    file.revealToUser();
    return true;
}

void DesktopPlatform::chooseFile (const juce::String& title, const juce::File& startFolder, const juce::String& wildcards,
                                  bool forSaving, bool folders, std::function<void (const juce::File&)> result)
{
    // The member keeps the chooser alive after this method returns. A second call destroys the
    // chooser of the first.
    activeChooser = std::make_unique<juce::FileChooser> (title, startFolder, wildcards);
    int flags = forSaving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                          : juce::FileBrowserComponent::openMode;
    flags |= folders ? juce::FileBrowserComponent::canSelectDirectories : juce::FileBrowserComponent::canSelectFiles;
    activeChooser->launchAsync (flags, [result] (const juce::FileChooser& chooser) {
        if (result)
            result (chooser.getResult());
    });
}

juce::Array<juce::Rectangle<int>> DesktopPlatform::monitorAreas (bool userArea) const
{
    juce::Array<juce::Rectangle<int>> areas;
    if (hasDisplay())
    {
        auto& displays = juce::Desktop::getInstance().getDisplays();
        if (auto* main = displays.getPrimaryDisplay())
            areas.add (userArea ? main->userArea : main->totalArea);
        // The main display was added first, so it is left out here to avoid listing it twice.
        for (auto& d : displays.displays)
            if (! d.isMain)
                areas.add (userArea ? d.userArea : d.totalArea);
    }
    // mainDisplayArea() takes the first entry, so the list must not be empty.
    if (areas.isEmpty())
        areas.add ({ 0, 0, 1920, 1080 });
    return areas;
}

double DesktopPlatform::displayScale() const
{
    if (hasDisplay())
        if (auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return main->scale;
    return 1.0;
}

juce::String DesktopPlatform::serverAddress() const
{
    // A value of spaces alone counts as unset. All trailing slashes go, so a path that begins with
    // a slash can be appended.
    auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (serverOverrideVariable, {}).trim();
    return (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (defaultServerAddress)).trimCharactersAtEnd ("/");
}

bool DesktopPlatform::crashHandlerEnabled() const { return switchFromEnvironment ("BRIMVALE_CRASH_HANDLER", true); }
bool DesktopPlatform::updaterTidyUpEnabled() const { return switchFromEnvironment ("BRIMVALE_UPDATER_TIDY_UP", true); }

//==============================================================================
namespace
{
// Not owned: the replacement must outlive its ScopedPlatform. Null selects the desktop platform.
std::atomic<Platform*> installed { nullptr };

Platform& desktop()
{
    static DesktopPlatform instance;
    return instance;
}
}

Platform& get()
{
    // Pairs with the release in ScopedPlatform, so a thread that sees the new pointer also sees
    // the object fully built.
    if (auto* p = installed.load (std::memory_order_acquire))
        return *p;
    return desktop();
}

ScopedPlatform::ScopedPlatform (Platform& replacement)
    : previous (installed.exchange (&replacement, std::memory_order_acq_rel))
{
}

ScopedPlatform::~ScopedPlatform()
{
    // Replacements must end in reverse order: with A then B installed, ending B brings back A, and
    // ending A brings back the desktop.
    installed.store (previous, std::memory_order_release);
}

} // namespace platform
