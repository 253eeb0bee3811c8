#pragma once

#include <JuceHeader.h>

/** The three range blocks of a parameter's value: unquantised, beat lengths, scale pitches. */
enum QuantizeType : int
{
    UnQ = 0,
    Beat = 1,
    Pitch = 2
};

namespace BeatQuantizations
{
/** The beat rule of a parameter whose value is a length in measures of the host's tempo. */
enum Beat : int
{
    none = 0,
    magnitude = 1, // the magnitude of the value
    dotted = 2,
    straight = 3, // powers of two
    triplets = 4,
    common = 5,  // straight, dotted or triplet lengths
    allInts = 6, // marks the parameter whole-numbered, not a rule
    nextEven = 7,
    evenCeiling = 8,
    allIntsToo = 9, // like allInts
    nearestWhole = 10,
    fivePlusOne = 11
};

/** Rounds v (measures) by rule b; a rule without rounding returns the magnitude of v. */
float quantize (Beat b, float v);
} // namespace BeatQuantizations

namespace MusicalScales
{
/** A 12-bit mask of scale degrees: bit k set means the note k semitones above the key. */
enum Scale : int
{
    none = 1,
    semis = 4095,
    major = 2741,
    minor = 1453,
    majPent = 661,
    minPent = 1193,
    majBlue = 669,
    minBlue = 1257,
    spanish = 1459,
    gypsy = 2483,
    mixolydian = 1717,
    dorian = 1709,
    phrygian = 1451,
    locrian = 2773,
    wholeTone = 1365,
    diminished = 2925,
    halfDim = 1755,
    melMinorAsc = 2733
};

struct NamedScale
{
    Scale scale;
    const char* label;
};

/** Every scale in the order the scale menu lists them, with the menu's labels. */
const std::array<NamedScale, 18>& allScales();

/** Moves the semitone value v up to the next degree of the scale at or above its whole part,
    counted from key (0 to 11) in octaves of 12. A mask of 1 or less returns v unchanged. */
float quantize (int scaleMask, int key, float v);
} // namespace MusicalScales
