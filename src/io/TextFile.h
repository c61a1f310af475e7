#pragma once

#include <juce_core/juce_core.h>

namespace kst
{

/** Replaces `file` with `text` as UTF-8 without a byte-order mark, exactly as given (line ends
    included). The text goes to a temporary file beside the target first and is moved over it
    only when every write and the flush succeeded, so a failed write never leaves a partial
    file behind. Returns false when the file could not be written or moved into place. */
bool replaceFileWithText (const juce::File& file, const juce::String& text);

/** The text with every line ending, LF or CR LF, written as CR LF. */
juce::String withCrlfLineEnds (const juce::String& text);

} // namespace kst
