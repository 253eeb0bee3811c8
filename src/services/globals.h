#pragma once

#include <JuceHeader.h>

/** The folders, shared parameter ranges, extension lists and product constants that every
    source of the system sees alike.

    The folders only name places: nothing is created on disk when they are read; each folder
    comes into being when the first file is written into it (the writers create missing
    parents). They sit on top of the platform layer's two "Application Support" roots, and are
    resolved each time they are read, so that a test that installs its own platform sees every
    folder inside its temporary root. Resolving one builds a juce::File (it allocates), so the
    audio thread never reads them. */

/** One of the system's folders: converts to the juce::File it names and forwards the few File
    operations callers use directly on it (appDir.getChildFile ("plugins.xml")). */
class FolderConstant
{
public:
    using Resolver = juce::File (*)();

    explicit constexpr FolderConstant (Resolver r) noexcept : resolver (r) {}

    juce::File get() const { return resolver(); }
    operator juce::File() const { return get(); }

    juce::File getChildFile (juce::StringRef relativePath) const { return get().getChildFile (relativePath); }
    juce::String getFullPathName() const { return get().getFullPathName(); }
    juce::String getFileName() const { return get().getFileName(); }
    juce::File getParentDirectory() const { return get().getParentDirectory(); }
    bool exists() const { return get().exists(); }
    bool isDirectory() const { return get().isDirectory(); }
    juce::Result createDirectory() const { return get().createDirectory(); }
    bool isAChildOf (const juce::File& potentialParent) const { return get().isAChildOf (potentialParent); }
    juce::Array<juce::File> findChildFiles (int whatToLookFor, bool searchRecursively,
                                            const juce::String& wildcard = "*") const
    {
        return get().findChildFiles (whatToLookFor, searchRecursively, wildcard);
    }

    bool operator== (const juce::File& other) const { return get() == other; }
    bool operator!= (const juce::File& other) const { return get() != other; }

private:
    Resolver resolver;
};

/** The vendor's folder name inside both "Application Support" roots. */
inline constexpr const char* vendorFolderName = "Kestrivane Software";

// Folders ---------------------------------------------------------------------------------
/** System-wide root of the content installed for all users. */
extern const FolderConstant sysAppDir;
/** Factory presets, one folder per effect name. */
extern const FolderConstant factoryPresetDir;
/** The per-user root: "plugins.xml", ".zip" packages, "crashLog", the legacy settings file. */
extern const FolderConstant appDir;
/** Files downloaded from the vendor's server. */
extern const FolderConstant downloadDirectory;
/** Media files of the impulse-response reverb. */
extern const FolderConstant mediaDirectory;
/** The settings file, the user-data file, the scanner's crashed-plug-ins list, the profile picture. */
extern const FolderConstant settingsDir;
extern const FolderConstant layoutsDir;
/** The per-effect settings files. */
extern const FolderConstant mapsDir;
extern const FolderConstant testsDir;
/** Downloaded update installers. */
extern const FolderConstant updateDir;
/** The section files of the local media library. */
extern const FolderConstant libraryDir;
/** User and downloaded presets, one folder per effect name. */
extern const FolderConstant presetDir;
/** Downloaded sample banks. */
extern const FolderConstant sampleBanksDir;

// Ranges ----------------------------------------------------------------------------------
/** 1 when v >= 0.5, else 0 (not-a-number gives 0). Start and end are ignored. */
float buttonSnap (float start, float end, float v);
/** Normalised position to Hz on a three-decade logarithmic scale (0 gives 39.98 Hz). */
float convertSpectrumFullRange (float start, float end, float p);
/** Hz to normalised position; the inverse of convertSpectrumFullRange from 39.98 Hz up. */
float convertSpectrumNormalized (float start, float end, float v);
/** Normalised position to Hz on the mel scale from 20 Hz to 20000 Hz. */
float convertSpectrumFullRange_Mel (float start, float end, float p);
/** Hz to normalised position on the same mel scale (the exact inverse of the above). */
float convertSpectrumNormalized_Mel (float start, float end, float v);

/** The range of an on/off parameter: 0 to 1, snapping to 0 or 1. */
extern const juce::NormalisableRange<float> buttonRange;
/** 20 to 20000 Hz on a logarithmic scale. */
extern const juce::NormalisableRange<float> AudioSpectrumRange;
/** 20 to 20000 Hz on the mel scale: the frequency controls that sweep the audible band. */
extern const juce::NormalisableRange<float> AudioSpectrumMel;

// Extension lists (lower case, with the leading dot) --------------------------------------
extern const juce::StringArray audio_exts;
extern const juce::StringArray image_exts;

/** Format name reserved for the internal effects (the catalogue itself uses "custom"). */
extern const juce::String PLUGIN_FORMAT_INTERNAL;

// Product ----------------------------------------------------------------------------------
/** The product's display name. */
inline constexpr const char* productDisplayName = "KV Brimvale";
/** The product version as the system stores it in the user data (a single-precision value). */
inline constexpr float productVersion = 8.28f;
/** The product version as text with two decimals: "8.28". */
juce::String productVersionText();
/** The e-mail-shaped address that stands for a logged-out user. */
inline constexpr const char* placeholderAccountAddress = "nobody@kestrivane.example";
/** The vendor's web site (no trailing slash). */
inline constexpr const char* vendorWebSite = "https://kestrivane.example";
