/*
 * Defines the shared folders, the parameter ranges with their conversion functions, and a few
 * product constants. Each folder is a function that asks the platform layer for its root when
 * read, so no path is cached. Each frequency range pairs two functions that must stay inverse to
 * each other, since a value set through one is read back through the other.
 */
#include "services/globals.h"
#include "platform/Platform.h"

#include <cmath>

namespace
{
juce::File userRoot() { return platform::get().userApplicationSupport().getChildFile (vendorFolderName); }
juce::File systemRoot() { return platform::get().systemApplicationSupport().getChildFile (vendorFolderName); }

float clamp01 (float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// Mel values of the ends of the audible band.
constexpr double melOf20Hz = 31.748415;
// Both constants follow from mel = 2595 * log10 (1 + f / 700) and must change together with the
// two mel functions.
constexpr double melSpan = 3785.165; // mel (20000 Hz) - mel (20 Hz)
}

// A lambda without captures converts to the plain function pointer a FolderConstant holds; the
// path is built only on reading.
const FolderConstant sysAppDir { [] { return systemRoot(); } };
const FolderConstant factoryPresetDir { [] { return systemRoot().getChildFile ("Presets"); } };
const FolderConstant appDir { [] { return userRoot(); } };
const FolderConstant downloadDirectory { [] { return userRoot().getChildFile ("Downloads"); } };
// Lies inside downloadDirectory but spells the path out itself, so a renamed "Downloads" must
// change in both.
const FolderConstant mediaDirectory { [] { return userRoot().getChildFile ("Downloads").getChildFile ("API").getChildFile ("Media"); } };
const FolderConstant settingsDir { [] { return userRoot().getChildFile ("Settings"); } };
const FolderConstant layoutsDir { [] { return userRoot().getChildFile ("Layouts"); } };
const FolderConstant mapsDir { [] { return userRoot().getChildFile ("Midi Maps"); } };
const FolderConstant testsDir { [] { return userRoot().getChildFile ("Tests"); } };
const FolderConstant updateDir { [] { return userRoot().getChildFile ("Updates"); } };
const FolderConstant libraryDir { [] { return userRoot().getChildFile ("Library"); } };
const FolderConstant presetDir { [] { return userRoot().getChildFile ("Presets"); } };
const FolderConstant sampleBanksDir { [] { return userRoot().getChildFile ("SampleBanks"); } };

//==============================================================================
float buttonSnap (float, float, float v)
{
    return v >= 0.5f ? 1.0f : 0.0f;
}

// Position 0.5 gives e = 2.5, b = 316.2 and r = 0.0316, so about 652 Hz; position 1 gives 20000
// Hz.
float convertSpectrumFullRange (float, float, float p)
{
    auto c = clamp01 (p);
    auto e = (float) (3.0 * (double) c + 1.0);
    auto b = std::pow (10.0f, e);
    auto r = clamp01 ((float) (2.0 * (double) b / 20000.0));
    return 20.0f + 19980.0f * r;
}

float convertSpectrumNormalized (float, float, float v)
{
    auto a = clamp01 ((v - 20.0f) / 19980.0f);
    // At 20 Hz and below a is 0 and the logarithm minus infinity, which the next test turns into
    // 0, as it does every frequency under 39.98 Hz. Not-a-number passes through clamp01 and ends
    // there too.
    auto x = (std::log10 ((double) a * 20000.0 * 0.5) - 1.0) / 3.0;
    if (std::isnan (x) || x < 0.0)
        return 0.0f;
    return x > 1.0 ? 1.0f : (float) x;
}

// Position 0.5 is halfway in mel, about 3160 Hz. There is no clamping here.
float convertSpectrumFullRange_Mel (float, float, float p)
{
    return (float) (700.0 * (std::pow (10.0, ((double) p * melSpan + melOf20Hz) / 2595.0) - 1.0));
}

float convertSpectrumNormalized_Mel (float, float, float v)
{
    // The exact inverse of the mapping above, so that a frequency written through the range
    // reads back unchanged (a host that reads the normalised value back must not drift).
    return (float) ((2595.0 * std::log10 ((double) v / 700.0 + 1.0) - melOf20Hz) / melSpan);
}

namespace
{
float linearFrom0To1 (float start, float end, float p) { return start + (end - start) * p; }
float linearTo0To1 (float start, float end, float v) { return (v - start) / (end - start); }
}

// The linear functions are given because the constructor takes a snap function only after both
// conversions.
const juce::NormalisableRange<float> buttonRange (0.0f, 1.0f, linearFrom0To1, linearTo0To1, buttonSnap);
// The conversions ignore the start and end they are passed, so these limits must agree with the
// numbers inside them.
const juce::NormalisableRange<float> AudioSpectrumRange (20.0f, 20000.0f, convertSpectrumFullRange, convertSpectrumNormalized);
const juce::NormalisableRange<float> AudioSpectrumMel (20.0f, 20000.0f, convertSpectrumFullRange_Mel, convertSpectrumNormalized_Mel);

const juce::StringArray audio_exts { ".wav", ".aif", ".aiff", ".flac", ".mp3" };
const juce::StringArray image_exts { ".jpg", ".jpeg", ".png" };

const juce::String PLUGIN_FORMAT_INTERNAL ("Kestrivane");

juce::String productVersionText()
{
    return juce::String (productVersion, 2);
}
