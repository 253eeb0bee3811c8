// The preset and asset functions of InternalPlugin.
//
// This is the least these functions can be until the preset library is written: the names
// and metadata the framework reads work on the meta tree; loading, stepping, saving and the
// market calls do nothing yet.
#include "framework/InternalPlugin.h"

juce::String InternalPlugin::getCurrentPresetName()
{
    for (auto key : { "name", "preset_name", "presetName" })
        if (metaTree.hasProperty (key))
            return metaTree.getProperty (key).toString();
    return {};
}

bool InternalPlugin::loadPreset (juce::String, bool)
{
    return false;
}

void InternalPlugin::nextPreset() {}
void InternalPlugin::prevPreset() {}

bool InternalPlugin::isDirty()
{
    return (bool) metaTree.getProperty ("dirty", true);
}

void InternalPlugin::setDirty (bool dirty)
{
    if (! metaTree.isValid())
        return;

    if (! metaTree.hasProperty ("dirty") || (bool) metaTree.getProperty ("dirty") != dirty)
        metaTree.setProperty ("dirty", dirty, nullptr);
    if (stateTree.isValid() && (! stateTree.hasProperty ("dirty") || (bool) stateTree.getProperty ("dirty") != dirty))
        stateTree.setProperty ("dirty", dirty, nullptr);

    sendChangeMessage();
}

bool InternalPlugin::isPresetOwned() { return (bool) metaTree.getProperty ("owned", false); }

void InternalPlugin::setPresetOwned (bool owned)
{
    if ((bool) metaTree.getProperty ("owned", false) != owned || ! metaTree.hasProperty ("owned"))
        metaTree.setProperty ("owned", owned, nullptr);
}

bool InternalPlugin::isAssetOwned() { return (bool) metaTree.getChildWithName ("asset").getProperty ("owned", false); }
void InternalPlugin::setAssetOwned (bool) {}

void InternalPlugin::updateMetadata (juce::ValueTree) {}
void InternalPlugin::addAssetMetaData (juce::ValueTree) {}
void InternalPlugin::refreshPresetMeta (bool) {}
void InternalPlugin::APIAdaptorFinished() {}
void InternalPlugin::saveCurrentPreset() {}

//==============================================================================
InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin& p)
    : juce::Thread ("Preset Searching"), plugin (&p)
{
}

InternalPlugin::PresetSearcher::~PresetSearcher()
{
    stopThread (3000);
}

void InternalPlugin::PresetSearcher::run() {}
