#include "io/Checksums.h"
#include "io/Md5.h"
#include "io/Sha256.h"

#include "TempHome.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace kst
{
namespace
{

template <typename Digest>
juce::String digestOf (const juce::String& text)
{
    Digest d;
    d.update (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return d.finalizeHex();
}

// RFC 1321, appendix A.5.
TEST (Md5, Rfc1321Suite)
{
    const std::pair<const char*, const char*> suite[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
    };
    for (auto& [message, expected] : suite)
    {
        SCOPED_TRACE (message);
        EXPECT_EQ (digestOf<Md5> (message), expected);
    }
}

// FIPS 180-4 examples (NIST CSRC).
TEST (Sha256, FipsVectors)
{
    EXPECT_EQ (digestOf<Sha256> (""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ (digestOf<Sha256> ("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (digestOf<Sha256> ("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    Sha256 d;
    const std::string block (1000, 'a');
    for (int i = 0; i < 1000; ++i)
        d.update (block.data(), block.size());
    EXPECT_EQ (d.finalizeHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

std::vector<uint8_t> randomBytes (size_t n, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::vector<uint8_t> bytes (n);
    for (auto& b : bytes)
        b = (uint8_t) rng();
    return bytes;
}

// Lengths around the padding boundaries (55/56 bytes leave no room for the length field),
// checked against the framework's implementations.
TEST (Digests, PaddingBoundariesAgainstOracles)
{
    for (size_t n : { 0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000 })
    {
        SCOPED_TRACE (n);
        auto bytes = randomBytes (n, (uint32_t) n + 7);
        bytes.reserve (1); // a valid pointer even for the empty message
        Md5 md5;
        md5.update (bytes.data(), n);
        Sha256 sha;
        sha.update (bytes.data(), n);
        EXPECT_EQ (md5.finalizeHex(), juce::MD5 (bytes.data(), n).toHexString());
        EXPECT_EQ (sha.finalizeHex(), juce::SHA256 (bytes.data(), n).toHexString());
    }
}

TEST (Digests, PiecesOfAnySizeGiveTheSameDigest)
{
    const auto bytes = randomBytes (5000, 1234);
    Md5 wholeMd5;
    wholeMd5.update (bytes.data(), bytes.size());
    Sha256 wholeSha;
    wholeSha.update (bytes.data(), bytes.size());
    const auto md5Expected = wholeMd5.finalizeHex();
    const auto shaExpected = wholeSha.finalizeHex();

    for (uint32_t seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE (seed);
        std::mt19937 rng (seed);
        Md5 md5;
        Sha256 sha;
        size_t at = 0;
        while (at < bytes.size())
        {
            // 0 to 130 bytes: zero-length calls, single bytes and pieces crossing blocks.
            const size_t n = std::min (bytes.size() - at, (size_t) (rng() % 131));
            md5.update (bytes.data() + at, n);
            sha.update (bytes.data() + at, n);
            at += n;
        }
        EXPECT_EQ (md5.finalizeHex(), md5Expected);
        EXPECT_EQ (sha.finalizeHex(), shaExpected);
    }

    // A null pointer with length 0 is a valid empty update.
    Md5 nullMd5;
    nullMd5.update ("x", 1);
    nullMd5.update (nullptr, 0);
    EXPECT_EQ (nullMd5.finalizeHex(), "9dd4e461268c8034f5c8564e155c67a6");

    // reset() starts a new digest.
    Sha256 again;
    again.update ("junk", 4);
    again.reset();
    again.update (bytes.data(), bytes.size());
    EXPECT_EQ (again.finalizeHex(), shaExpected);
}

// Both block functions of Sha256 (the SHA extensions where the processor has them, the portable
// code everywhere) against known answers and the framework's implementation, each message fed
// whole and in pieces of odd sizes, from an address that is not 16-byte aligned too.
enum class Sha256Path
{
    portable,
    hardware
};

class Sha256Paths : public testing::TestWithParam<Sha256Path>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Sha256Path::hardware && ! Sha256::hardwareAvailable())
            GTEST_SKIP() << "this processor has no SHA extensions";
        Sha256::setHardwareAllowed (GetParam() == Sha256Path::hardware);
        ASSERT_EQ (Sha256::isUsingHardware(), GetParam() == Sha256Path::hardware);
    }

    void TearDown() override { Sha256::setHardwareAllowed (true); }

    // The digest of `bytes` fed in pieces cycling through `pieces` (none: whole), copied first to
    // an address one byte past a 16-byte boundary.
    static juce::String digestInPieces (const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces)
    {
        std::vector<uint8_t> shifted (bytes.size() + 32);
        auto* start = shifted.data() + (16 - reinterpret_cast<uintptr_t> (shifted.data()) % 16) + 1;
        std::copy (bytes.begin(), bytes.end(), start);

        Sha256 d;
        if (pieces.empty())
        {
            d.update (start, bytes.size());
            return d.finalizeHex();
        }
        size_t at = 0;
        for (auto piece = pieces.begin(); at < bytes.size();)
        {
            const size_t n = std::min (bytes.size() - at, *piece);
            d.update (start + at, n);
            at += n;
            if (++piece == pieces.end())
                piece = pieces.begin();
        }
        return d.finalizeHex();
    }
};

const std::vector<size_t> kPieceSizes[] = { {}, { 1 }, { 3, 61, 7 }, { 63, 65 }, { 64 }, { 13, 200, 1 } };

TEST_P (Sha256Paths, FipsKnownAnswers)
{
    const auto text = [] (const char* s) { return std::vector<uint8_t> (s, s + std::strlen (s)); };
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        { text (""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { text ("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { text ("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { text ("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                "mnopqrstnopqrstu"),
          "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1" },
        { std::vector<uint8_t> (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (auto& [message, expected] : cases)
        for (auto& pieces : kPieceSizes)
        {
            SCOPED_TRACE (testing::Message() << message.size() << " bytes in pieces of " << testing::PrintToString (pieces));
            EXPECT_EQ (digestInPieces (message, pieces), expected);
        }
}

// Every length up to a few blocks (all padding cases), then longer runs of whole blocks with
// partial blocks either side, against the framework's SHA-256.
TEST_P (Sha256Paths, AllLengthsAgainstOracle)
{
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n)
        lengths.push_back (n);
    for (size_t n : { 255, 256, 257, 1023, 1024, 1025, 4095, 4096, 4097, 65536 + 37 })
        lengths.push_back (n);

    for (size_t n : lengths)
    {
        auto bytes = randomBytes (n, (uint32_t) n * 31 + 5);
        bytes.reserve (1); // a valid pointer even for the empty message
        const auto expected = juce::SHA256 (bytes.data(), n).toHexString();
        for (auto& pieces : kPieceSizes)
        {
            SCOPED_TRACE (testing::Message() << n << " bytes in pieces of " << testing::PrintToString (pieces));
            EXPECT_EQ (digestInPieces (bytes, pieces), expected);
        }
        if (HasFailure())
            break; // one length is enough to show the fault
    }
}

INSTANTIATE_TEST_SUITE_P (Digests, Sha256Paths, testing::Values (Sha256Path::portable, Sha256Path::hardware),
                          [] (const testing::TestParamInfo<Sha256Path>& path) { return path.param == Sha256Path::hardware ? "Hardware" : "Portable"; });

juce::String runSha256sum (const juce::File& f)
{
    juce::ChildProcess p;
    if (! p.start (juce::StringArray { "sha256sum", f.getFullPathName() }))
        return {};
    return p.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false).trim();
}

TEST (Checksums, Sha256OfFile)
{
    test::TempDir dir;
    const auto bytes = randomBytes (200 * 1000, 99);
    auto file = dir.file ("data.bin");
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

    const auto expected = runSha256sum (file);
    ASSERT_EQ (expected.length(), 64) << "sha256sum not available";
    EXPECT_EQ (Checksums::sha256OfFile (file), expected);

    auto empty = dir.file ("empty.bin");
    ASSERT_TRUE (empty.create().wasOk());
    EXPECT_EQ (Checksums::sha256OfFile (empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    EXPECT_EQ (Checksums::sha256OfFile (dir.file ("missing.bin")), "");
    EXPECT_EQ (Checksums::sha256OfFile (dir.getRoot()), "");
}

TEST (Checksums, CancelledOrFailedReadGivesNoDigest)
{
    test::TempDir dir;
    const auto bytes = randomBytes (300 * 1000, 5);
    auto file = dir.file ("data.bin");
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

    int polls = 0;
    EXPECT_EQ (Checksums::sha256OfFile (file, [&] { return ++polls > 2; }), "");
    EXPECT_EQ (polls, 3);

    // A cancel check that never fires changes nothing.
    EXPECT_EQ (Checksums::sha256OfFile (file, [] { return false; }), Checksums::sha256OfFile (file));

    // A file whose bytes differ from its size at open (procfs reports 0 bytes, then delivers
    // text) gives no digest rather than one of whatever happened to be read.
    EXPECT_EQ (Checksums::sha256OfFile (juce::File ("/proc/self/status")), "");
}

} // namespace
} // namespace kst
