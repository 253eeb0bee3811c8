#pragma once

#include <array>
#include <functional>
#include <string>

namespace Dsp
{

/** The ids of every parameter a design can have. A design lists the ids it uses, in its own
    order; the index of a parameter is its position in that list, the id says what it means. */
enum ParamID
{
    idSampleRate = 0,
    idFrequency = 1,
    idQ = 2,
    idBandwidth = 3, // octaves
    idBandwidthHz = 4,
    idGain = 5, // dB
    idSlope = 6,
    idOrder = 7,
    idRippleDb = 8,
    idStopDb = 9,
    idRolloff = 10,
    idPoleRho = 11,
    idPoleTheta = 12,
    idZeroRho = 13,
    idZeroTheta = 14,
    idPoleReal = 15,
    idZeroReal = 16,
    idUnused = -1
};

/** Most parameters any design has. */
constexpr int maxParameters = 8;

/** The parameter block of one design: native values, by index. */
struct Params
{
    std::array<double, maxParameters> value {};

    double& operator[] (int index) { return value[(size_t) index]; }
    double operator[] (int index) const { return value[(size_t) index]; }
    void clear() { value.fill (0.0); }
};

/** Describes one parameter: its id, labels, range, default and the mapping between a control
    value 0..1 and the native value. */
class ParamInfo
{
public:
    using Mapping = double (*) (double);

    ParamInfo() = default;
    ParamInfo (ParamID id, const char* label, const char* name, double minValue, double maxValue,
               double defaultValue, Mapping toNative, Mapping toControl, bool integerValued = false)
        : paramId (id), slabel (label), sname (name), lo (minValue), hi (maxValue), def (defaultValue),
          native (toNative), control (toControl), integer (integerValued)
    {
    }

    ParamID getId() const { return paramId; }
    const char* getLabel() const { return slabel; }
    const char* getName() const { return sname; }
    double getMin() const { return lo; }
    double getMax() const { return hi; }
    double getDefaultValue() const { return def; }
    bool isInteger() const { return integer; }

    /** Control value 0..1 to native value. */
    double toNativeValue (double controlValue) const;
    /** Native value to control value 0..1. */
    double toControlValue (double nativeValue) const;
    /** Limits a native value to the range. */
    double clamp (double nativeValue) const;

    /** The standard description of each id, shared by every design that uses it. */
    static ParamInfo forId (ParamID id);

private:
    ParamID paramId = idUnused;
    const char* slabel = "";
    const char* sname = "";
    double lo = 0, hi = 1, def = 0;
    Mapping native = nullptr, control = nullptr;
    bool integer = false;
};

} // namespace Dsp
