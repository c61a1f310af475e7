#pragma once

#include "analysis/analyzers/LoudnessAnalyzer.h"

#include <memory>
#include <vector>

namespace kst
{

/** Integrated loudness of several tracks measured as one programme. */
class AlbumLoudness
{
public:
    /** The integrated loudness in LUFS of the audio of all listed analyzers gated together
        (every 400 ms block of every track takes part in the same absolute and relative gate).
        Null pointers and analyzers without a library state (never prepared, or refused) are
        skipped. An empty list, no state at all or a silent set gives -200.

        The analyzers must have processed their audio and must not be processing while this
        runs; they are only read. */
    static double integratedAcross (const std::vector<std::shared_ptr<LoudnessAnalyzer>>& analyzers);
};

} // namespace kst
