#include "ui/EditorPlugin.h"

bool EditorPlugin::showsSwitches()
{
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return false;
    juce::PluginDescription description;
    processor.fillInPluginDescription (description);
    return ! description.isInstrument;
}

std::unique_ptr<EditorPlugin> EditorPlugin::forPlugin (juce::AudioPluginInstance& processor)
{
    if (auto& make = viewMaker())
        if (auto view = make (processor))
            return view;
    return std::make_unique<StandInEditorPlugin> (processor);
}

std::function<std::unique_ptr<EditorPlugin> (juce::AudioPluginInstance&)>& EditorPlugin::viewMaker()
{
    // Built on the first call, so a static initialiser in another source can set it whatever the
    // order in which sources are initialised.
    static std::function<std::unique_ptr<EditorPlugin> (juce::AudioPluginInstance&)> maker;
    return maker;
}

StandInEditorPlugin::StandInEditorPlugin (juce::AudioPluginInstance& p) : EditorPlugin (p)
{
    enabled.setName ("Enabled");
    live.setName ("Live");
    enabled.updateValue (1.0f, false, 0.0);
    enabled.midiMode = 1;
    live.midiMode = 1;
}
