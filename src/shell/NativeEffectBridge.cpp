#include "shell/NativeEffectBridge.h"

namespace
{
/** Until the effect framework provides internal effects, no type builds one. */
class NoNativeEffects : public NativeEffectBridge
{
public:
    juce::AudioPluginInstance* create (int) override { return nullptr; }
    Parts partsOf (juce::AudioPluginInstance&) override { return {}; }
    void stopBackgroundWork (juce::AudioPluginInstance&) override {}
    bool loadsDefaultPreset (juce::AudioPluginInstance&) override { return false; }
    void loadDefaultPreset (juce::AudioPluginInstance&) override {}
};

NativeEffectBridge& frameworkBridge()
{
    static NoNativeEffects bridge;
    return bridge;
}

NativeEffectBridge* installed = nullptr;
}

NativeEffectBridge& NativeEffectBridge::get()
{
    return installed != nullptr ? *installed : frameworkBridge();
}

NativeEffectBridge* NativeEffectBridge::install (NativeEffectBridge* bridge)
{
    auto* previous = installed;
    installed = bridge;
    return previous;
}
