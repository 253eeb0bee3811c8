#pragma once

#include "dsp/filterdesign/StateVariableDesign.h"

namespace Dsp
{

namespace SvfCascade
{
/** The most sections one pass runs. */
constexpr int maxSections = 16;

/** Whether runStereo can run on this processor (it needs AVX2 and FMA). */
bool isAvailable() noexcept;

/** Runs the sections in order over n samples of both channels in place, one sample through
    all of them before the next (the state equations of SvfState::process, both channels and
    both memories of a section in one register), and flushes memories below 1e-30 to 0 at the
    end as the filters do after a block. False, and nothing done, when the processor cannot
    or there are more than maxSections. */
bool runStereo (const SvfSection* sections, int count, float* left, float* right, int n) noexcept;

/** As runStereo, always through the state equations of SvfState::process (runStereo takes
    each section in its output's coordinates where that keeps the memories' precision, which
    agrees with this to rounding). */
bool runStereoStateEquations (const SvfSection* sections, int count, float* left, float* right, int n) noexcept;
} // namespace SvfCascade

} // namespace Dsp
