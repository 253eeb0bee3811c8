#include <JuceHeader.h>

#include "framework/EffectInstance.h"
#include "shell/XYPad.h"

// The plug-in is the whole rack, run as the master processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* rack = new EffectInstance<BrimvaleProcessor>();
    rack->setAsMasterProcessor (true);
    // Hosts that give no play head (the stand-alone application) run on the rack's own
    // transport instead of staying silent; a host's own play head replaces it.
    rack->setPlayHead (&rack->getOwnTransport());
    return rack;
}
