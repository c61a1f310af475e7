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
    Feeding a message in pieces of any size gives the same digest as feeding it whole. */
class Sha256
{
public:
    Sha256() noexcept { reset(); }

    void reset() noexcept;
    void update (const void* data, size_t numBytes) noexcept;

    /** Processes one 64-byte block into the chaining words. */
    void processBlock (const uint8_t* block) noexcept;

    /** The digest as 64 lower-case hexadecimal digits. */
    juce::String finalizeHex();

private:
    uint32_t state[8] {};
    DigestBlocks blocks;
};

} // namespace kst
