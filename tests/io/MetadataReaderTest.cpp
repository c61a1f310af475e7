#include "io/MetadataReader.h"
#include "io/FileLoader.h"
#include "io/RiffChunkParser.h"

#include "ChunkBuilder.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst
{
namespace
{

using test::ChunkFile;
using Items = std::vector<std::pair<std::string, juce::MemoryBlock>>;

juce::StringPairArray parseBytes (const test::TempDir& dir, const juce::MemoryBlock& bytes,
                                  const char* name = "t.wav", bool* recognised = nullptr)
{
    const auto file = dir.file (name);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    juce::StringPairArray metadata (true);
    const bool ok = RiffChunkParser::parse (file, metadata);
    if (recognised != nullptr)
        *recognised = ok;
    return metadata;
}

juce::MemoryBlock utf16 (const std::u16string& s, bool littleEndian)
{
    juce::MemoryOutputStream o;
    o.writeByte ((char) (littleEndian ? 0xFF : 0xFE));
    o.writeByte ((char) (littleEndian ? 0xFE : 0xFF));
    for (char16_t c : s)
    {
        if (littleEndian)
            o.writeShort ((short) c);
        else
            o.writeShortBigEndian ((short) c);
    }
    return { o.getData(), o.getDataSize() };
}

juce::String u8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

TEST (ChunkText, DecodesByMarkThenUtf8ThenWindows1252)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String expected;
    };
    const Case cases[] = {
        { "empty", {}, "" },
        { "ascii", test::bytesOf ("Master"), "Master" },
        { "utf8", test::bytesOf ("Caf\xC3\xA9"), u8 ("Caf\xC3\xA9") },
        { "utf8 with mark", test::bytesOf ("\xEF\xBB\xBFMix"), "Mix" },
        { "windows-1252 when not utf8", test::bytesOf ("Caf\xE9 \x80"), u8 ("Caf\xC3\xA9 \xE2\x82\xAC") },
        { "single high byte", test::bytesOf ("\x99"), u8 ("\xE2\x84\xA2") },
        { "ends at first zero", test::bytesOf (std::string ("Take 1\0junk\xFF", 12)), "Take 1" },
        { "invalid bytes after zero do not matter", test::bytesOf (std::string ("Caf\xC3\xA9\0\xFF\xFE", 8)), u8 ("Caf\xC3\xA9") },
        { "utf16 le", utf16 (u"Hall\u00E9", true), u8 ("Hall\xC3\xA9") },
        { "utf16 be", utf16 (u"Hall\u00E9", false), u8 ("Hall\xC3\xA9") },
        // Cutting the raw bytes at the first 0x00 would leave only "A" of "AB".
        { "utf16 ascii survives", utf16 (u"AB", true), "AB" },
        { "utf16 ends at NUL character", utf16 (std::u16string (u"AB\0CD", 5), true), "AB" },
        { "utf16 surrogate pair", utf16 (u"\U0001F3B5x", true), u8 ("\xF0\x9F\x8E\xB5x") },
        { "utf16 lone surrogate", utf16 (std::u16string (1, (char16_t) 0xD800) + u"x", true), u8 ("\xEF\xBF\xBDx") },
        { "utf16 odd trailing byte", [] { auto b = utf16 (u"Hi", true); b.append ("\x41", 1); return b; }(), "Hi" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (RiffChunkParser::textFromData (c.bytes.getData(), c.bytes.getSize()), c.expected);
    }
}

TEST (RiffChunkParser, BextFields)
{
    test::TempDir dir;

    // A short description padded with zeros; the originator is all zeros.
    auto bext = ChunkFile::bext ("Final master  ", "", 602);
    bext.copyFrom ("REF-0042", 288, 8);
    bext.copyFrom ("2024-03-01", 320, 10);
    bext.copyFrom ("12:34:56", 330, 8);
    const uint64_t reference = 0x0000000123456789ull; // 4886718345 samples
    for (int i = 0; i < 8; ++i)
        static_cast<char*> (bext.getData())[338 + i] = (char) (reference >> (8 * i));

    const auto md = parseBytes (dir, test::basicWav ({ { "bext", bext } }).bytes());
    EXPECT_EQ (md["bext.description"], "Final master");
    EXPECT_FALSE (md.containsKey ("bext.originator"));
    EXPECT_EQ (md["bext.originator_reference"], "REF-0042");
    EXPECT_EQ (md["bext.origination_date"], "2024-03-01");
    EXPECT_EQ (md["bext.origination_time"], "12:34:56");
    EXPECT_EQ (md["bext.time_reference"], "4886718345");
}

TEST (RiffChunkParser, BextShortAndOddForms)
{
    test::TempDir dir;

    // 340 bytes hold all five text fields but not the 8-byte time reference at 338.
    auto short340 = ChunkFile::bext ("Desc", "Orig", 340);
    short340.copyFrom ("Ref", 288, 3);
    short340.copyFrom ("2020-01-02", 320, 10);
    short340.copyFrom ("01:02:03", 330, 8);
    auto md = parseBytes (dir, test::basicWav ({ { "bext", short340 } }).bytes());
    EXPECT_EQ (md["bext.description"], "Desc");
    EXPECT_EQ (md["bext.originator"], "Orig");
    EXPECT_EQ (md["bext.originator_reference"], "Ref");
    EXPECT_EQ (md["bext.origination_date"], "2020-01-02");
    EXPECT_EQ (md["bext.origination_time"], "01:02:03");
    EXPECT_FALSE (md.containsKey ("bext.time_reference"));

    // Windows-1252 and UTF-16 descriptions decode; a 256-byte description with no zero byte
    // is read whole and does not run into the originator.
    auto latin = ChunkFile::bext ("Caf\xE9", "", 602);
    md = parseBytes (dir, test::basicWav ({ { "bext", latin } }).bytes());
    EXPECT_EQ (md["bext.description"], u8 ("Caf\xC3\xA9"));

    auto wide = ChunkFile::bext ("", "Studio", 602);
    const auto text = utf16 (u"Mix \u00FC", true);
    wide.copyFrom (text.getData(), 0, (int) text.getSize());
    md = parseBytes (dir, test::basicWav ({ { "bext", wide } }).bytes());
    EXPECT_EQ (md["bext.description"], u8 ("Mix \xC3\xBC"));
    EXPECT_EQ (md["bext.originator"], "Studio");

    auto full = ChunkFile::bext (std::string (256, 'D'), "O", 602);
    md = parseBytes (dir, test::basicWav ({ { "bext", full } }).bytes());
    EXPECT_EQ (md["bext.description"], juce::String::repeatedString ("D", 256));
    EXPECT_EQ (md["bext.originator"], "O");

    // A bext chunk cut off by the end of the file gives what is there.
    auto cut = test::basicWav ({}, { { "bext", ChunkFile::bext ("Tail", "Who", 602) } }).bytes();
    cut.setSize (cut.getSize() - 602 + 258);
    md = parseBytes (dir, cut);
    EXPECT_EQ (md["bext.description"], "Tail");
    EXPECT_EQ (md["bext.originator"], "Wh");
    EXPECT_FALSE (md.containsKey ("bext.origination_date"));
}

TEST (RiffChunkParser, InfoListsAndOtherWavChunks)
{
    test::TempDir dir;

    const auto info = ChunkFile::list ("INFO", { { "INAM", ChunkFile::zText ("  Song  ") },
                                                 { "IART", ChunkFile::zText ("Band") },
                                                 { "ICMT", ChunkFile::zText ("") },
                                                 { "ISRC", ChunkFile::zText ("GBAAA2400001") },
                                                 { "ISBJ", utf16 (u"AB", true) } });
    // Another list type holding an item that would look like INFO data.
    const auto adtl = ChunkFile::list ("adtl", { { "INAM", ChunkFile::zText ("not info") } });

    const auto md = parseBytes (dir, test::basicWav ({ { "junk", test::bytesOf ("odd") }, // 3 bytes + pad
                                                       { "LIST", info },
                                                       { "LIST", adtl }, // after INFO: would overwrite
                                                       { "iXML", test::bytesOf ("  <BWFXML/>\n") },
                                                       { "id3 ", test::zeros (10) } })
                                         .bytes());

    EXPECT_EQ (md["info.INAM"], "Song");
    EXPECT_EQ (md["info.IART"], "Band");
    EXPECT_EQ (md["info.ISRC"], "GBAAA2400001");
    EXPECT_EQ (md["info.ISBJ"], "AB");
    EXPECT_FALSE (md.containsKey ("info.ICMT"));
    EXPECT_EQ (md["ixml"], "<BWFXML/>");
    EXPECT_EQ (md["id3.present"], "1");
    EXPECT_EQ (md.size(), 6);

    // An iXML chunk that is only white space still sets the key (to empty).
    const auto blank = parseBytes (dir, test::basicWav ({ { "IXML", test::bytesOf ("  \n") } }).bytes());
    EXPECT_TRUE (blank.containsKey ("ixml"));
    EXPECT_EQ (blank["ixml"], "");
}

TEST (RiffChunkParser, OddSizedChunksArePadded)
{
    test::TempDir dir;
    struct Case
    {
        const char* name;
        size_t oddSize;
    };
    for (const auto& c : { Case { "one byte", 1 }, Case { "three bytes", 3 }, Case { "1023 bytes", 1023 } })
    {
        SCOPED_TRACE (c.name);
        const auto md = parseBytes (dir, test::basicWav ({ { "junk", test::zeros (c.oddSize) },
                                                           { "bext", ChunkFile::bext ("After odd", "", 601) } },
                                                         { { "ID3 ", test::zeros (7) } })
                                             .bytes());
        EXPECT_EQ (md["bext.description"], "After odd");
        EXPECT_EQ (md["id3.present"], "1");
    }
}

TEST (RiffChunkParser, SizesAreUnsigned32Bit)
{
    test::TempDir dir;

    // A streamed recording never finalised: RIFF size 0xFFFFFFFF. The walk ends at the file's end.
    auto streamed = test::basicWav ({ { "bext", ChunkFile::bext ("Streamed", "Rec", 602) } },
                                    { { "LIST", ChunkFile::list ("INFO", { { "INAM", ChunkFile::zText ("Late") } }) } });
    streamed.formSize (0xFFFFFFFFu);
    auto md = parseBytes (dir, streamed.bytes());
    EXPECT_EQ (md["bext.description"], "Streamed");
    EXPECT_EQ (md["info.INAM"], "Late");

    // A chunk of size 0xFFFFFFFF: its padded length 2^32 would wrap to 0 in 32 bits and its
    // body would be walked as chunks. It must hide the bext inside it instead.
    auto hidden = ChunkFile::wav();
    hidden.add ("fmt ", ChunkFile::fmt16 (2));
    juce::MemoryOutputStream body;
    body.write ("bext", 4);
    body.writeInt (602);
    const auto inner = ChunkFile::bext ("Inside", "", 602);
    body.write (inner.getData(), inner.getSize());
    hidden.add ("junk", { body.getData(), body.getDataSize() }, 0xFFFFFFFFll);
    hidden.formSize (0xFFFFFFFFu);
    bool recognised = false;
    md = parseBytes (dir, hidden.bytes(), "t.wav", &recognised);
    EXPECT_TRUE (recognised);
    EXPECT_EQ (md.size(), 0);

    // A RIFF size shorter than the file ends the walk at that size.
    auto shortForm = test::basicWav ({}, { { "bext", ChunkFile::bext ("Beyond", "", 602) } });
    shortForm.formSize (4 + 24 + 8 + 480 * 4);
    md = parseBytes (dir, shortForm.bytes());
    EXPECT_FALSE (md.containsKey ("bext.description"));
}

TEST (RiffChunkParser, AiffTextChunks)
{
    test::TempDir dir;
    for (bool aifc : { false, true })
    {
        SCOPED_TRACE (aifc ? "AIFF-C" : "AIFF");
        auto f = aifc ? ChunkFile::aifc() : ChunkFile::aiff();
        if (aifc)
        {
            juce::MemoryOutputStream fver;
            fver.writeIntBigEndian ((int) 0xA2805140);
            f.add ("FVER", { fver.getData(), fver.getDataSize() });
        }
        f.add ("COMM", ChunkFile::comm (2, 100, aifc));
        f.add ("NAME", "Track Name "); // odd length, padded
        f.add ("AUTH", "Author");
        f.add ("(c) ", "2024 Label");
        f.add ("ANNO", "  "); // only white space: no key
        f.add ("ANNO", "Annotated");
        f.add ("SSND", ChunkFile::ssnd (2, 100));
        f.add ("ID3 ", test::zeros (10));

        bool recognised = false;
        const auto md = parseBytes (dir, f.bytes(), "t.aif", &recognised);
        EXPECT_TRUE (recognised);
        EXPECT_EQ (md["aiff.name"], "Track Name");
        EXPECT_EQ (md["aiff.author"], "Author");
        EXPECT_EQ (md["aiff.copyright"], "2024 Label");
        EXPECT_EQ (md["aiff.annotation"], "Annotated");
        EXPECT_EQ (md["id3.present"], "1");
        EXPECT_EQ (md.size(), 5);
    }
}

TEST (RiffChunkParser, OtherFilesAreNotWalked)
{
    test::TempDir dir;
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "empty file", {} },
        { "text", test::bytesOf ("hello world, not audio") },
        { "RIFF of another form", test::bytesOf (std::string ("RIFF\x04\x00\x00\x00"
                                                              "AVI ",
                                                              12)) },
        { "FORM of another form", test::bytesOf (std::string ("FORM\x00\x00\x00\x04"
                                                              "8SVX",
                                                              12)) },
        { "header cut short", test::bytesOf ("RIFF\x10") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file ("x.wav");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        juce::StringPairArray md (true);
        md.set ("keep", "me");
        EXPECT_FALSE (RiffChunkParser::parse (file, md));
        EXPECT_EQ (md.size(), 1);
    }

    juce::StringPairArray md (true);
    EXPECT_FALSE (RiffChunkParser::parse (dir.file ("missing.wav"), md));
    EXPECT_FALSE (RiffChunkParser::parse (dir.getRoot(), md));

    // A WAVE header with no chunks at all is walked (nothing found).
    bool recognised = false;
    EXPECT_EQ (parseBytes (dir, ChunkFile::wav().bytes(), "t.wav", &recognised).size(), 0);
    EXPECT_TRUE (recognised);
}

TEST (MetadataReader, CombinesDecoderValuesAndChunks)
{
    test::TempDir dir;
    const auto info = ChunkFile::list ("INFO", { { "INAM", ChunkFile::zText ("Title") },
                                                 { "ISRC", ChunkFile::zText ("GBAAA2400001") } });
    const auto file = dir.file ("m.wav");
    ASSERT_TRUE (test::basicWav ({ { "bext", ChunkFile::bext ("Desc", "Orig") }, { "LIST", info } }).writeTo (file));

    FileLoader loader;
    auto reader = loader.createReader (file);
    ASSERT_NE (reader, nullptr);
    // The decoder reports an ISRC of its own (here: a different one) and an empty value.
    reader->metadataValues.set ("ISRC", "USXXX9999999");
    reader->metadataValues.set ("EmptyValue", "");

    TrackRecord record;
    MetadataReader::read (file, *reader, record);
    const auto& md = record.metadata;

    EXPECT_EQ (md["isrc"], "GBAAA2400001"); // the INFO chunk wins
    EXPECT_EQ (md["reader.ISRC"], "USXXX9999999");
    EXPECT_FALSE (md.containsKey ("reader.EmptyValue"));
    EXPECT_EQ (md["info.INAM"], "Title");
    EXPECT_EQ (md["bext.description"], "Desc");
    EXPECT_EQ (md["bext.originator"], "Orig");
    // The framework's WAV reader reports bext and INFO values itself.
    EXPECT_EQ (md["reader.bwav description"], "Desc");
    EXPECT_EQ (md.getAllKeys()[0].substring (0, 7), "reader.");
}

TEST (MetadataReader, IsrcFallsBackToTheDecoder)
{
    test::TempDir dir;
    const auto file = dir.file ("n.wav");
    ASSERT_TRUE (test::basicWav().writeTo (file));
    FileLoader loader;

    struct Case
    {
        const char* name;
        const char* key;
        const char* value;
        const char* isrc; // nullptr: no "isrc" key
    };
    const Case cases[] = {
        { "upper-case key", "ISRC", "USABC1234567", "USABC1234567" },
        { "lower-case key", "isrc", "USABC7654321", "USABC7654321" },
        { "empty value", "ISRC", "", nullptr },
        { "no value", "Other", "x", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto reader = loader.createReader (file);
        ASSERT_NE (reader, nullptr);
        reader->metadataValues.set (c.key, c.value);
        TrackRecord record;
        MetadataReader::read (file, *reader, record);
        if (c.isrc == nullptr)
            EXPECT_FALSE (record.metadata.containsKey ("isrc"));
        else
            EXPECT_EQ (record.metadata["isrc"], c.isrc);
    }
}

} // namespace
} // namespace kst
