#pragma once

#include "io/DigestBlocks.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace kst
{

/** Streaming MD5 (RFC 1321).

    Call order: reset(), any number of update() calls (a length of 0 changes nothing), then one
    finalizeHex(), which pads the message and so consumes the state; reset() starts anew.
    Feeding a message in pieces of any size gives the same digest as feeding it whole. */
class Md5
{
public:
    Md5() noexcept { reset(); }

    void reset() noexcept;
    void update (const void* data, size_t numBytes) noexcept;

    /** Processes one 64-byte block into the chaining words. */
    void processBlock (const uint8_t* block) noexcept;

    /** The digest as 32 lower-case hexadecimal digits. */
    juce::String finalizeHex();

private:
    /** processBlock() on each of `numBlocks` consecutive 64-byte blocks. */
    void processBlocks (const uint8_t* blocks, size_t numBlocks) noexcept;

    uint32_t state[4] {};
    DigestBlocks blocks;
};

} // namespace kst
