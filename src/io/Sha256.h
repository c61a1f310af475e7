#pragma once

#include "io/DigestBlocks.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace kst
{

/** Streaming SHA-256 (FIPS 180-4).

    Call order: reset(), any number of update() calls (a length of 0 changes nothing), then one
    finalizeHex(), which pads the message and so consumes the state; reset() starts anew.
    Feeding a message in pieces of any size gives the same digest as feeding it whole.

    On x86 processors with the SHA extensions the blocks are processed by those instructions;
    everywhere else by portable code. Both give the same digest. */
class Sha256
{
public:
    Sha256() noexcept { reset(); }

    void reset() noexcept;
    void update (const void* data, size_t numBytes) noexcept;

    /** Processes one 64-byte block into the chaining words. */
    void processBlock (const uint8_t* block) noexcept;

    /** True if this processor has the SHA extensions (checked once). */
    static bool hardwareAvailable() noexcept;

    /** Whether the SHA extensions may be used where present (the default); off forces the
        portable code. For tests and benchmarks that compare the two. */
    static void setHardwareAllowed (bool allowed) noexcept;
    static bool isUsingHardware() noexcept;

    /** The digest as 64 lower-case hexadecimal digits. */
    juce::String finalizeHex();

private:
    uint32_t state[8] {};
    DigestBlocks blocks;
};

} // namespace kst
