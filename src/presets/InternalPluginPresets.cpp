// The preset and asset functions of InternalPlugin, which its preset session carries out.
#include "framework/InternalPlugin.h"

// These functions add no lock, check or change of thread, so a caller is bound by whatever the
// matching session call requires.
juce::String InternalPlugin::getCurrentPresetName() { return presetSession.getCurrentPresetName(); }
// The second argument is unnamed and has no effect on the load.
bool InternalPlugin::loadPreset (juce::String name, bool) { return presetSession.loadPreset (name); }
void InternalPlugin::nextPreset() { presetSession.nextPreset(); }
void InternalPlugin::prevPreset() { presetSession.prevPreset(); }

bool InternalPlugin::isDirty() { return presetSession.isDirty(); }
void InternalPlugin::setDirty (bool dirty) { presetSession.setDirty (dirty); }

bool InternalPlugin::isPresetOwned() { return presetSession.isPresetOwned(); }
void InternalPlugin::setPresetOwned (bool owned) { presetSession.setPresetOwned (owned); }
bool InternalPlugin::isAssetOwned() { return presetSession.isAssetOwned(); }
void InternalPlugin::setAssetOwned (bool owned) { presetSession.setAssetOwned (owned); }
int InternalPlugin::getAssetId() { return presetSession.getAssetId(); }
juce::File InternalPlugin::getAssetFile() { return presetSession.getAssetFile(); }

// A ValueTree passed by value is still a handle on the same node, so the session works on the
// caller's tree and not on a copy of it.
void InternalPlugin::updateMetadata (juce::ValueTree tree) { presetSession.updateMetadata (tree); }
void InternalPlugin::addAssetMetaData (juce::ValueTree asset) { presetSession.addAssetMetaData (asset); }
void InternalPlugin::refreshPresetMeta (bool synchronous) { presetSession.refreshPresetMeta (synchronous); }
void InternalPlugin::refreshAssetMeta (bool synchronous) { presetSession.refreshAssetMeta (synchronous); }
void InternalPlugin::copyAssets() { presetSession.copyAssets(); }
// Ownership of the thread object moves to the session, and the caller's pointer is empty
// afterwards.
void InternalPlugin::startContentScanner (std::unique_ptr<juce::Thread> scanner) { presetSession.startContentScanner (std::move (scanner)); }
void InternalPlugin::APIAdaptorFinished() { presetSession.APIAdaptorFinished(); }
void InternalPlugin::saveCurrentPreset() { presetSession.saveCurrentPreset(); }
// The callback is moved on and not called here, so when it runs is up to the session.
void InternalPlugin::saveAndShareCurrentPreset (std::function<void()> finished) { presetSession.saveAndShareCurrentPreset (std::move (finished)); }
void InternalPlugin::refreshPresetsTree (bool rescanFolder) { presetSession.refreshPresetsTree (rescanFolder); }
