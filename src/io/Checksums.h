#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kst
{

/** Fingerprints of whole files. */
struct Checksums
{
    /** Returns true when the caller wants the work abandoned. */
    using CancelCheck = std::function<bool()>;

    /** SHA-256 of the file's bytes as 64 lower-case hex digits; the key of the analysis history.

        Streams the file through one 64 KiB buffer (constant memory). An empty file gives the
        digest of no bytes. Returns "" when the file cannot be opened, when a read fails midway
        or the bytes read differ from the size at open (a partial digest would be a wrong key),
        or when `cancelled` (polled between buffers) returns true. */
    static juce::String sha256OfFile (const juce::File& file, const CancelCheck& cancelled = {});
};

} // namespace kst
