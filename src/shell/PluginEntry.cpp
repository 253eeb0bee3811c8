#include <JuceHeader.h>

#include "framework/InternalPlugin.h"

// Until the rack's processor exists the plug-in is the Gain effect, run as the master
// processor through the common processing wrapper (meters, guard, mix and output stage).
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* instance = InternalPlugin::CreatePluginInstance (40);
    if (auto* effect = dynamic_cast<InternalPlugin*> (instance))
    {
        effect->setAsMasterProcessor (true);
        // Hosts that give no play head (the stand-alone application) run on the shared
        // transport instead of staying silent; a host's own play head replaces it.
        effect->setPlayHead (&effect->sharedData->playHead);
    }
    return instance;
}
