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

/** Replaces `file` as a whole with `text` as UTF-8 without byte-order mark: written to a hidden
    temporary file beside it, flushed to the disk, then renamed over the target, so that a crash
    at any moment leaves either the old or the new file, never half of one. The temporary file
    is removed on failure. False when anything failed; the previous file is then unchanged. */
bool writeReplacing (const juce::File& file, const juce::String& text);

/** Deletes the hidden temporary files that writeReplacing leaves beside `file` when the
    program is killed between writing one and renaming it over the target. Only regular files
    and links named like such a temporary file of `file` are removed; returns how many. */
int removeLeftoverTemporaryFiles (const juce::File& file);

/** True when the environment variable KESTROVA_SELFTEST holds any non-empty value: then the
    last-session file is neither written nor deleted. */
bool isSelfTestRun();

} // namespace sessionio

} // namespace kst::ui
