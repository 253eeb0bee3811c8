#include "shell/NativeEffectBridge.h"

#include "framework/InternalPlugin.h"

namespace
{
/** Internal effects are the effect framework's InternalPlugins, built by its factory. */
class FrameworkEffects : public NativeEffectBridge
{
public:
    juce::AudioPluginInstance* create (int type) override
    {
        return InternalPlugin::CreatePluginInstance (type);
    }

    Parts partsOf (juce::AudioPluginInstance& p) override
    {
        Parts parts;
        if (auto* e = dynamic_cast<InternalPlugin*> (&p))
        {
            parts.enabled = &e->enabledParam;
            parts.mix = &e->mixParam;
            parts.live = &e->liveParam;
            parts.params = e;
            parts.broadcaster = e;
        }
        return parts;
    }

    void stopBackgroundWork (juce::AudioPluginInstance& p) override
    {
        // The effect is about to be deleted: its threads and those of the effects it embeds stop
        // now. A load-save thread gives up a state it is applying when asked; it holds the
        // effect's load-save lock only while it runs, so once it has stopped nobody holds it.
        if (auto* e = dynamic_cast<InternalPlugin*> (&p))
            e->shutdown();
    }

    bool loadsDefaultPreset (juce::AudioPluginInstance& p) override
    {
        auto* e = dynamic_cast<InternalPlugin*> (&p);
        return e != nullptr && e->getLoadDefaultPreset();
    }

    void loadDefaultPreset (juce::AudioPluginInstance& p) override
    {
        if (auto* e = dynamic_cast<InternalPlugin*> (&p))
            e->loadPreset (e->getDefaultPresetName());
    }
};

NativeEffectBridge& frameworkBridge()
{
    static FrameworkEffects bridge;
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
