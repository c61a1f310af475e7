#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kst
{

/** The 64-byte block framing that MD5 and SHA-256 share: input of any length is cut into whole
    blocks for the digest's compression function, and the message is closed with 0x80, zeros and
    its length in bits in the last 8 bytes of the final block.

    `process (const uint8_t* blocks, size_t numBlocks)` is called with runs of complete 64-byte
    blocks, in order (whole blocks of the input in one call, so a digest can set up once per run).
    Feeding a message in pieces of any size gives the same blocks as feeding it whole. */
class DigestBlocks
{
public:
    void reset() noexcept
    {
        totalBytes = 0;
        buffered = 0;
    }

    template <typename ProcessBlock>
    void update (const void* data, size_t numBytes, ProcessBlock&& process) noexcept
    {
        if (numBytes == 0)
            return;

        auto* p = static_cast<const uint8_t*> (data);
        totalBytes += numBytes;

        if (buffered > 0)
        {
            const size_t take = std::min (numBytes, blockBytes - buffered);
            std::memcpy (buffer + buffered, p, take);
            buffered += take;
            p += take;
            numBytes -= take;
            if (buffered < blockBytes)
                return;
            process (static_cast<const uint8_t*> (buffer), size_t { 1 });
            buffered = 0;
        }

        // Whole blocks straight from the input, without copying.
        if (const size_t wholeBlocks = numBytes / blockBytes; wholeBlocks > 0)
        {
            process (static_cast<const uint8_t*> (p), wholeBlocks);
            p += wholeBlocks * blockBytes;
            numBytes -= wholeBlocks * blockBytes;
        }

        if (numBytes > 0)
        {
            std::memcpy (buffer, p, numBytes);
            buffered = numBytes;
        }
    }

    /** Pads the message and processes its last block(s). MD5 writes the bit length
        little-endian, SHA-256 big-endian. After this the state must be reset. */
    template <typename ProcessBlock>
    void finish (bool bigEndianLength, ProcessBlock&& process) noexcept
    {
        const uint64_t bitLength = totalBytes * 8;

        static constexpr uint8_t pad[blockBytes] = { 0x80 };
        const size_t padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
        update (pad, padLength, process);

        uint8_t lengthBytes[8];
        for (int i = 0; i < 8; ++i)
            lengthBytes[i] = (uint8_t) (bitLength >> (bigEndianLength ? 56 - 8 * i : 8 * i));
        update (lengthBytes, 8, process);
    }

private:
    static constexpr size_t blockBytes = 64;

    uint64_t totalBytes = 0;
    uint8_t buffer[blockBytes] {};
    size_t buffered = 0;
};

} // namespace kst
