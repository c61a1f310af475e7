#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kst
{

/** Replaces `file` with `text` as UTF-8 without a byte-order mark, exactly as given (line ends
    included). The text goes to a hidden temporary file beside the target first (named
    ".<name>_temp<hex digits><extension>"), is flushed to the disk and then renamed over the
    target, so that a crash at any moment leaves either the old or the new file, never half of
    one. Returns false when the file could not be written or moved into place; the previous
    file is then unchanged and the temporary file removed. A failure is final at once: nothing
    is retried and nothing waits. Any thread. */
bool replaceFileWithText (const juce::File& file, const juce::String& text);

/** The same safe replacement for content written as a stream (a rewritten audio file, copied
    through in blocks): `write` puts the new content into the stream it is given, which writes
    unbuffered straight to the hidden temporary file, and returns whether it succeeded. When it
    returns false, a write to the stream failed, or the flush or rename fails, the result is
    false, the previous file is unchanged and the temporary file removed. `write` may read
    `file` itself: it is replaced only after `write` returned. Any thread. */
bool replaceFileWithStream (const juce::File& file, const std::function<bool (juce::OutputStream&)>& write);

/** Deletes the temporary files that replaceFileWithText and replaceFileWithStream leave beside `file` when the program
    is killed between writing one and renaming it over the target. Only regular files and links
    named exactly like such a temporary file of `file` are removed; returns how many. */
int removeLeftoverTemporaryFiles (const juce::File& file);

/** The largest settings, profile, platform, vinyl or column file read: far above any real one
    (they hold a few kilobytes), small enough that a runaway file cannot exhaust memory. */
constexpr juce::int64 maxStateFileBytes = 4 * 1024 * 1024;

/** Reads `file` into `text` when it is a regular file, after following links, of at most
    `maxBytes` bytes. A pipe, a device (a link to /dev/zero, say), a folder or a larger file is
    refused without being read: the file is checked before it is opened, and again on the open
    descriptor, which is opened without blocking, so a pipe named like a state file never hangs
    the caller. The bytes are decoded as juce::File::loadFileAsString does (UTF-8 with or
    without byte-order mark, UTF-16 with one). False, with `text` empty, when the file is
    missing, refused or cannot be read; a file that grows past `maxBytes` while it is read is
    refused too. Any thread. */
bool readTextFile (const juce::File& file, juce::int64 maxBytes, juce::String& text);

/** The text with every line ending, LF or CR LF, written as CR LF. */
juce::String withCrlfLineEnds (const juce::String& text);

} // namespace kst
