#include "io/Sha256.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define KST_SHA256_X86 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define KST_SHA256_X86 0
#endif

namespace kst
{
namespace
{

constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
};

inline uint32_t rotr (uint32_t x, int n) noexcept
{
    return (x >> n) | (x << (32 - n));
}

void processBlocksPortable (uint32_t* state, const uint8_t* block, size_t numBlocks) noexcept
{
    for (; numBlocks > 0; --numBlocks, block += 64)
    {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = ((uint32_t) block[i * 4] << 24) | ((uint32_t) block[i * 4 + 1] << 16)
                   | ((uint32_t) block[i * 4 + 2] << 8) | (uint32_t) block[i * 4 + 3];

        for (int i = 16; i < 64; ++i)
        {
            const uint32_t s0 = rotr (w[i - 15], 7) ^ rotr (w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr (w[i - 2], 17) ^ rotr (w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }

        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

        for (int i = 0; i < 64; ++i)
        {
            const uint32_t S1 = rotr (e, 6) ^ rotr (e, 11) ^ rotr (e, 25);
            const uint32_t ch = (e & f) ^ (~e & g);
            const uint32_t t1 = h + S1 + ch + kK[i] + w[i];
            const uint32_t S0 = rotr (a, 2) ^ rotr (a, 13) ^ rotr (a, 22);
            const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const uint32_t t2 = S0 + maj;

            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if KST_SHA256_X86

bool cpuHasShaExtensions() noexcept
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (! __get_cpuid (1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool sse41 = (ecx & bit_SSE4_1) != 0 && (ecx & bit_SSSE3) != 0;
    if (! __get_cpuid_count (7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return sse41 && (ebx & bit_SHA) != 0;
}

/* The SHA extensions keep the eight working words in two registers, A B E F and C D G H (first
   word in the highest lane). sha256rnds2 does two rounds: it takes C D G H, A B E F and the two
   message words plus round constants in the low lanes, and returns the new A B E F; the old
   A B E F are the new C D G H. sha256msg1 and sha256msg2 compute four words of the message
   schedule from the sixteen before them. */
__attribute__ ((target ("sha,sse4.1"))) void processBlocksSha (uint32_t* state, const uint8_t* block,
                                                               size_t numBlocks) noexcept
{
    // Big-endian message words: reverse the bytes within each 32-bit lane.
    const __m128i byteSwap = _mm_set_epi64x (0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    // state[] holds A..H; rearrange to F E B A / H G D C (lowest lane first).
    const __m128i abcd = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (state));
    const __m128i efgh = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (state + 4));
    const __m128i badc = _mm_shuffle_epi32 (abcd, 0xb1);
    const __m128i hgfe = _mm_shuffle_epi32 (efgh, 0x1b);
    __m128i abef = _mm_alignr_epi8 (badc, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16 (hgfe, badc, 0xf0);

    for (; numBlocks > 0; --numBlocks, block += 64)
    {
        const __m128i abefIn = abef, cdghIn = cdgh;

        // m[g % 4] holds message words 4g .. 4g+3 of the latest four groups.
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (block + 16 * i)), byteSwap);

#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g)
        {
            if (g >= 4)
            {
                // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time: msg1 adds the
                // s0 terms to W[t-16..t-13], W[t-7..t-4] straddles groups g-2 and g-1, msg2 adds
                // the s1 terms (two of them from the words it computes itself).
                const __m128i withS0 = _mm_sha256msg1_epu32 (m[g & 3], m[(g + 1) & 3]);
                const __m128i minus7 = _mm_alignr_epi8 (m[(g + 3) & 3], m[(g + 2) & 3], 4);
                m[g & 3] = _mm_sha256msg2_epu32 (_mm_add_epi32 (withS0, minus7), m[(g + 3) & 3]);
            }

            const __m128i wk = _mm_add_epi32 (m[g & 3], _mm_loadu_si128 (reinterpret_cast<const __m128i*> (kK + 4 * g)));
            cdgh = _mm_sha256rnds2_epu32 (cdgh, abef, wk);
            abef = _mm_sha256rnds2_epu32 (abef, cdgh, _mm_shuffle_epi32 (wk, 0x0e));
        }

        abef = _mm_add_epi32 (abef, abefIn);
        cdgh = _mm_add_epi32 (cdgh, cdghIn);
    }

    // Back to A B C D / E F G H.
    const __m128i abef2 = _mm_shuffle_epi32 (abef, 0x1b); // A B E F, lowest lane first
    const __m128i ghcd = _mm_shuffle_epi32 (cdgh, 0xb1);  // G H C D
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (state), _mm_blend_epi16 (abef2, ghcd, 0xf0));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (state + 4), _mm_alignr_epi8 (ghcd, abef2, 8));
}

#endif

std::atomic<bool> hardwareAllowed { true };

using BlockFunction = void (*) (uint32_t*, const uint8_t*, size_t) noexcept;

// Chosen per update(), so that whole runs of blocks go to one function without a check each.
BlockFunction blockFunction() noexcept
{
#if KST_SHA256_X86
    if (Sha256::isUsingHardware())
        return processBlocksSha;
#endif
    return processBlocksPortable;
}

} // namespace

bool Sha256::hardwareAvailable() noexcept
{
#if KST_SHA256_X86
    static const bool present = cpuHasShaExtensions();
    return present;
#else
    return false;
#endif
}

void Sha256::setHardwareAllowed (bool allowed) noexcept
{
    hardwareAllowed.store (allowed, std::memory_order_relaxed);
}

bool Sha256::isUsingHardware() noexcept
{
    return hardwareAllowed.load (std::memory_order_relaxed) && hardwareAvailable();
}

void Sha256::reset() noexcept
{
    state[0] = 0x6a09e667;
    state[1] = 0xbb67ae85;
    state[2] = 0x3c6ef372;
    state[3] = 0xa54ff53a;
    state[4] = 0x510e527f;
    state[5] = 0x9b05688c;
    state[6] = 0x1f83d9ab;
    state[7] = 0x5be0cd19;
    blocks.reset();
}

void Sha256::processBlock (const uint8_t* block) noexcept
{
    blockFunction() (state, block, 1);
}

void Sha256::update (const void* data, size_t numBytes) noexcept
{
    const auto process = blockFunction();
    blocks.update (data, numBytes, [this, process] (const uint8_t* p, size_t numBlocks) { process (state, p, numBlocks); });
}

juce::String Sha256::finalizeHex()
{
    const auto process = blockFunction();
    blocks.finish (true, [this, process] (const uint8_t* p, size_t numBlocks) { process (state, p, numBlocks); });

    uint8_t digest[32];
    for (int w = 0; w < 8; ++w)
        for (int i = 0; i < 4; ++i)
            digest[w * 4 + i] = (uint8_t) (state[w] >> (24 - 8 * i));

    return juce::String::toHexString (digest, 32, 0);
}

} // namespace kst
