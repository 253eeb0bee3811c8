#pragma once

#include "dsp/filterdesign/PoleDesign.h"

namespace Dsp
{

/** The analog prototypes of the pole families, each a low pass with its edge at 1 rad/s (or
    a low shelf whose characteristic function is that low pass's), of any order 1 .. max. */
namespace Prototypes
{

/** -3.01 dB at the edge, maximally flat: |H|^2 = 1 / (1 + w^2n). */
void butterworth (int order, AnalogPrototype& out);
/** |H|^2 = (G^2 + G w^2n) / (1 + G w^2n), G the gain as an amplitude: G at 0 rad/s, sqrt G
    (half the gain in dB) at the edge, 1 at infinity. */
void butterworthShelf (int order, double gainDb, AnalogPrototype& out);

/** Equiripple pass band: the gain swings between 0 and -rippleDb below the edge and is
    -rippleDb at it. */
void chebyshevI (int order, double rippleDb, AnalogPrototype& out);
/** The shelf with the Chebyshev I characteristic function F = e T_n(w), e^2 = 10^(ripple/10) - 1:
    |H|^2 = (G^2 + G F^2) / (1 + G F^2), 1 at infinity. */
void chebyshevIShelf (int order, double gainDb, double rippleDb, AnalogPrototype& out);

/** Flat pass band, equiripple stop band from the edge on, at most -stopDb there. */
void chebyshevII (int order, double stopDb, AnalogPrototype& out);
/** The shelf with the Chebyshev II characteristic function F = 1 / (e T_n(1/w)),
    e^2 = 1 / (10^(stop/10) - 1): |H|^2 = (G^2 + G F^2) / (1 + G F^2), G at 0 rad/s. */
void chebyshevIIShelf (int order, double gainDb, double stopDb, AnalogPrototype& out);

/** The stop band of an elliptic design starts at 1 + 2^rolloff times its edge. */
double ellipticStopEdge (double rolloff);
/** The stop-band attenuation an elliptic design of this order, ripple and roll-off reaches
    (from the degree equation). */
double ellipticStopDb (int order, double rippleDb, double rolloff);
/** Equiripple in both bands: 0 .. -rippleDb below the edge (-rippleDb at it), at most
    -ellipticStopDb beyond the stop edge. Jacobi elliptic functions by Landen's transformation. */
void elliptic (int order, double rippleDb, double rolloff, AnalogPrototype& out);

/** Maximally flat group delay (reverse Bessel polynomial), scaled to -3.01 dB at the edge. */
void bessel (int order, AnalogPrototype& out);
/** The optimum monotonic ("L") response: the steepest roll-off at the edge of any
    monotonic pass band; -3.01 dB at the edge. */
void legendre (int order, AnalogPrototype& out);

/** Computes the tables of the root-found families (Bessel and Legendre) once; later calls
    return at once. Call from a thread that may allocate before a first design. */
void prepareTables();

constexpr int maxOrder = 50;
constexpr int maxTableOrder = 25;

} // namespace Prototypes
} // namespace Dsp
