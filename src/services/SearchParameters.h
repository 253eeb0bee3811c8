#pragma once

#include <JuceHeader.h>

/** The fields of one market search. A plain value: copies are independent. */
struct SearchParameters
{
    /** What a search looks for; each kind has its own request. */
    enum Kind
    {
        audioClips = 0, // the clips of one pack when packId is set
        clipPacks = 1,
        presets = 2,
        presetPacks = 3
    };

    juce::String search;      // free search text
    juce::String productName; // the plug-in whose presets are searched
    juce::String artistName;
    int artistId = -1; // -1: no artist filter by id
    juce::String genre;
    int packId = -1; // the pack whose contents are listed; -1: none
    float bpmLow = 0.0f;
    float bpmHigh = 0.0f;
    juce::String type;
    bool ownedOnly = false;
    int page = 1;  // counted from 1; 0 after a pack was opened, until its first reply
    int pages = 1; // the number of pages the last reply reported
    int kind = audioClips;
};
