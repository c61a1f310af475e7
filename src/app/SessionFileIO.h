#pragma once

#include "model/SessionFile.h"

#include <juce_core/juce_core.h>

namespace kst::ui
{

/** Reading and writing session files on disk. */
namespace sessionio
{

/** Reads and parses a session file. False (and `out` empty) when the file is not a regular
    file (a folder or a pipe named like a session is never read), is larger than
    sessionrules::maxSessionFileBytes, cannot be read, or its text is not a session
    (SessionFile::fromJson). The text may be UTF-8 with or without a byte-order mark, or UTF-16
    with one. */
bool read (const juce::File& file, SessionFile& out);

/** How a write of a session file ended. */
enum class WriteOutcome
{
    written,
    tooLarge, ///< neither text form fits in sessionrules::maxSessionFileBytes: nothing written
    failed    ///< the file could not be written or moved into place
};

/** Writes `session` to `file` in a form that read() takes back: indented with CR LF line ends
    when that fits in sessionrules::maxSessionFileBytes, on one line when only that fits. The
    file is replaced as a whole through a temporary file beside it (kst::replaceFileWithText):
    on any outcome but `written` the previous file is unchanged. */
WriteOutcome write (const juce::File& file, const SessionFile& session);

/** True when the environment variable KESTROVA_SELFTEST holds any non-empty value: then the
    last-session file is neither written nor deleted. */
bool isSelfTestRun();

} // namespace sessionio

} // namespace kst::ui
