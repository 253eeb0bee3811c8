/*
 * Registers the factory that wraps an InternalPlugin processor in its editor view.
 */
#include "framework/InternalPluginView.h"

void InternalPluginView::install()
{
    auto& maker = EditorPlugin::viewMaker();
    if (maker)
        return;

    maker = [] (juce::AudioPluginInstance& processor) -> std::unique_ptr<EditorPlugin> {
        if (auto* internal = dynamic_cast<InternalPlugin*> (&processor))
            return std::make_unique<InternalPluginView> (*internal);
        // Any other processor type fails the cast and gets no view.
        return nullptr;
    };
}
