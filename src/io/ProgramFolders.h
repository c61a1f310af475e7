#pragma once

#include <juce_core/juce_core.h>

namespace kst::folders
{

/** The program folder: "Kestrova" in the framework's user application data folder (~/.config).
    It holds the settings, the last session, the column choice and the records of work in
    progress. Not created here. */
juce::File program();

/** program(), created (with its parents) when it is missing. False when it cannot be made. */
bool makeProgramFolder();

/** "in-progress" in the program folder: one record per temporary file or folder that a running
    program has made and not yet removed (see ScratchFiles.h). Not created here. */
juce::File inProgressRecords();

} // namespace kst::folders
