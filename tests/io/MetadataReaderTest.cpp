/*
 * Tests RiffChunkParser, which walks WAV and AIFF chunks into prefixed keys (bext., info., aiff.,
 * ixml, id3.present), and its textFromData decoder. It also tests MetadataReader::read, which
 * merges those keys with the decoder's own metadataValues under a "reader." prefix, chooses an
 * isrc value, caps the decoder entries and repairs decoder text with cleanText. Fixtures are
 * assembled with the ChunkFile builders. parseBytes writes them into a temporary directory and
 * parses them from disk. Cases cover pad bytes, chunks cut short, unsigned 32-bit sizes, files
 * that are not walked, text encodings and the entry limit.
 */
#include "io/MetadataReader.h"
#include "io/FileLoader.h"
#include "io/RiffChunkParser.h"

#include "ChunkBuilder.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kst
{
namespace
{

using test::ChunkFile;
using Items = std::vector<std::pair<std::string, juce::MemoryBlock>>;

// Overwrites the file `name` on each call, so cases in one test reuse a single path. The result is
// case-insensitive about keys (the true argument). `recognised` receives parse's return value,
// which the tests treat as whether the file was walked at all.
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

// Builds a UTF-16 block that starts with a byte-order mark (FF FE for little-endian, FE FF for
// big-endian) and has no terminator. For example, u"AB" little-endian gives FF FE 41 00 42 00.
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

// Expected strings are built from explicit UTF-8 bytes, so the result does not depend on how the
// compiler treats narrow literals.
juce::String u8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

// The order the cases pin down is: a byte-order mark decides first, then text that is valid UTF-8
// is kept, and anything else is read as Windows-1252. Text ends at the first zero byte, or at the
// first zero code unit for UTF-16. A stray odd byte after UTF-16 text is ignored. A lone surrogate
// is replaced, so the following "x" survives.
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
        // textFromData takes a raw pointer and a size; the empty case passes a size of 0.
        EXPECT_EQ (RiffChunkParser::textFromData (c.bytes.getData(), c.bytes.getSize()), c.expected);
    }
}

TEST (RiffChunkParser, BextFields)
{
    test::TempDir dir;

    // A short description padded with zeros; the originator is all zeros.
    auto bext = ChunkFile::bext ("Final master  ", "", 602);
    // Field offsets: originator reference at 288, date at 320, time at 330, and the 8-byte time
    // reference at 338.
    bext.copyFrom ("REF-0042", 288, 8);
    bext.copyFrom ("2024-03-01", 320, 10);
    bext.copyFrom ("12:34:56", 330, 8);
    const uint64_t reference = 0x0000000123456789ull; // 4886718345 samples
    // Writes the 64-bit time reference low byte first.
    for (int i = 0; i < 8; ++i)
        static_cast<char*> (bext.getData())[338 + i] = (char) (reference >> (8 * i));

    const auto md = parseBytes (dir, test::basicWav ({ { "bext", bext } }).bytes());
    EXPECT_EQ (md["bext.description"], "Final master");
    // An originator that is all zeros gives no key, not an empty one.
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
    // The UTF-16 text, with its byte-order mark, overwrites the start of the description field;
    // the zero bytes that follow end it.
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
    // Keeps 258 of the 602 body bytes: the 256-byte description plus 2 bytes of originator, hence
    // "Wh" and no date key.
    cut.setSize (cut.getSize() - 602 + 258);
    md = parseBytes (dir, cut);
    EXPECT_EQ (md["bext.description"], "Tail");
    EXPECT_EQ (md["bext.originator"], "Wh");
    EXPECT_FALSE (md.containsKey ("bext.origination_date"));
}

TEST (RiffChunkParser, InfoListsAndOtherWavChunks)
{
    test::TempDir dir;

    // The cases here are a padded INAM that must be trimmed, an empty ICMT that must leave no key,
    // and ISBJ stored as UTF-16.
    const auto info = ChunkFile::list ("INFO", { { "INAM", ChunkFile::zText ("  Song  ") },
                                                 { "IART", ChunkFile::zText ("Band") },
                                                 { "ICMT", ChunkFile::zText ("") },
                                                 { "ISRC", ChunkFile::zText ("GBAAA2400001") },
                                                 { "ISBJ", utf16 (u"AB", true) } });
    // Another list type holding an item that would look like INFO data.
    const auto adtl = ChunkFile::list ("adtl", { { "INAM", ChunkFile::zText ("not info") } });

    // The 3-byte junk chunk needs a pad byte before the INFO list. If the pad were not skipped,
    // every later chunk would be missed.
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
    // Six keys means four info. keys plus ixml and id3.present. fmt, data, junk and the adtl list
    // add nothing.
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
    // Each odd size needs one pad byte. The 601-byte bext is odd too, so the trailing "ID3 " chunk
    // is found only if both pads are honoured.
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
    // Overrides only the RIFF size field; the bytes that follow are unchanged.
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
    // The declared size 0xFFFFFFFF overrides the true body size. With 64-bit arithmetic, 8 +
    // 0xFFFFFFFF + 1 passes the file's end and the walk stops there.
    hidden.add ("junk", { body.getData(), body.getDataSize() }, 0xFFFFFFFFll);
    hidden.formSize (0xFFFFFFFFu);
    bool recognised = false;
    md = parseBytes (dir, hidden.bytes(), "t.wav", &recognised);
    EXPECT_TRUE (recognised);
    // The file is still walked (recognised) but yields nothing, because the bext is inside the
    // oversized junk chunk.
    EXPECT_EQ (md.size(), 0);

    // A RIFF size shorter than the file ends the walk at that size.
    auto shortForm = test::basicWav ({}, { { "bext", ChunkFile::bext ("Beyond", "", 602) } });
    // 4 for the WAVE tag, 24 for the fmt chunk, 8 for the data header and 480 × 4 data bytes. The
    // form ends right after the audio, so the trailing bext lies outside it.
    shortForm.formSize (4 + 24 + 8 + 480 * 4);
    md = parseBytes (dir, shortForm.bytes());
    EXPECT_FALSE (md.containsKey ("bext.description"));
}

TEST (RiffChunkParser, AiffTextChunks)
{
    test::TempDir dir;
    // The same chunks go into plain AIFF and into AIFF-C, which differs by its form type and an
    // FVER chunk.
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
        // 11 bytes, so a pad byte follows; the trailing space is trimmed from the value.
        f.add ("NAME", "Track Name "); // odd length, padded
        f.add ("AUTH", "Author");
        f.add ("(c) ", "2024 Label");
        // With two ANNO chunks, the blank one must not clear or block the later "Annotated".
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
        // Five keys: FVER, COMM and SSND add none.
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
    // Empty and text files, RIFF and FORM headers of other form types, and a header shorter than
    // 12 bytes. parse must return false for each.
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
        // One entry means the pre-set "keep" pair was neither removed nor joined by new keys.
        EXPECT_EQ (md.size(), 1);
    }

    juce::StringPairArray md (true);
    EXPECT_FALSE (RiffChunkParser::parse (dir.file ("missing.wav"), md));
    // A missing path and a directory are both rejected rather than walked.
    EXPECT_FALSE (RiffChunkParser::parse (dir.getRoot(), md));

    // A WAVE header with no chunks at all is walked (nothing found).
    bool recognised = false;
    // A bare WAVE header counts as recognised even though it holds no chunks.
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

    // The INFO chunk's ISRC takes isrc, and the decoder's differing value stays under reader.ISRC.
    // The empty decoder value leaves no key.
    EXPECT_EQ (md["isrc"], "GBAAA2400001"); // the INFO chunk wins
    EXPECT_EQ (md["reader.ISRC"], "USXXX9999999");
    EXPECT_FALSE (md.containsKey ("reader.EmptyValue"));
    EXPECT_EQ (md["info.INAM"], "Title");
    EXPECT_EQ (md["bext.description"], "Desc");
    EXPECT_EQ (md["bext.originator"], "Orig");
    // The framework's WAV reader reports bext and INFO values itself.
    EXPECT_EQ (md["reader.bwav description"], "Desc");
    // The first key has the "reader." prefix, so decoder entries come before the chunk-walk keys.
    EXPECT_EQ (md.getAllKeys()[0].substring (0, 7), "reader.");
}

TEST (MetadataReader, IsrcFallsBackToTheDecoder)
{
    test::TempDir dir;
    const auto file = dir.file ("n.wav");
    // basicWav() has no INFO list, so any isrc must come from the decoder.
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
        // A fresh reader for each case keeps one case's metadataValues out of the next.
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

/** A WAV with a cue point and an associated-data list holding one "labl" or "note" for it. */
juce::MemoryBlock wavWithCueText (const char* type, const std::string& text)
{
    juce::MemoryOutputStream cue;
    // The cue body is a count and then one 24-byte point: id, position, the chunk id "data", chunk
    // start, block start and sample offset.
    cue.writeInt (1); // one cue point
    cue.writeInt (1); // its id
    cue.writeInt (0); // position
    cue.write ("data", 4);
    cue.writeInt (0);
    cue.writeInt (0);
    cue.writeInt (10); // sample offset
    juce::MemoryOutputStream labl;
    // The label or note body is the cue id followed by zero-terminated text.
    labl.writeInt (1); // the cue point's id
    labl.write (text.data(), text.size());
    labl.writeByte (0);
    // The third argument gives the audio length: the test expects 64 frames.
    return test::basicWav ({ { "cue ", { cue.getData(), cue.getDataSize() } },
                             { "LIST", ChunkFile::list ("adtl", { { type, { labl.getData(), labl.getDataSize() } } }) } },
                           {}, 64)
        .bytes();
}

/** An AIFF with one marker (a Pascal string name, padded to even length) or one comment. */
juce::MemoryBlock aiffWithText (const char* id, const std::string& text)
{
    juce::MemoryOutputStream body;
    // MARK and COMT bodies both start with a big-endian count, here 1.
    body.writeShortBigEndian (1);
    if (std::string (id) == "MARK")
    {
        body.writeShortBigEndian (1); // marker id
        body.writeIntBigEndian (10);  // position
        body.writeByte ((char) text.size());
        body.write (text.data(), text.size());
        // Count byte plus text must be even, so an even text length gets a pad. For example, 4
        // text bytes give 1 + 4 = 5, padded to 6.
        if (text.size() % 2 == 0)
            body.writeByte (0);
    }
    else
    {
        // A comment is a time stamp, a marker id, a 16-bit length and the text.
        body.writeIntBigEndian (0);   // time stamp
        body.writeShortBigEndian (0); // marker id
        body.writeShortBigEndian ((short) text.size());
        body.write (text.data(), text.size());
    }
    auto f = ChunkFile::aiff();
    f.add ("COMM", ChunkFile::comm (2, 64, false));
    f.add (id, { body.getData(), body.getDataSize() });
    f.add ("SSND", ChunkFile::ssnd (2, 64));
    return f.bytes();
}

/** A WAV whose bext chunk has `text` written at byte `at` (the rest zeros, 602 bytes and then
    `history` as the coding history). */
juce::MemoryBlock wavWithBextBytes (size_t at, const std::string& text, const std::string& history = {})
{
    auto bext = ChunkFile::bext ("", "", 602);
    // Overwrites bytes inside the 602-byte fixed part; `history` is appended after it as coding
    // history.
    bext.copyFrom (text.data(), (int) at, text.size());
    bext.append (history.data(), history.size());
    return test::basicWav ({ { "bext", bext } }, {}, 64).bytes();
}

// The framework's readers hand over chunk text byte for byte, whatever its encoding. Text that
// is not UTF-8 (Latin-1 from an older recorder, or plain damage) is read as Windows-1252 like
// the chunk walk reads it; it must never be used as UTF-8, where a lead byte just before the
// end makes the string functions read past it (seen by AddressSanitizer).
TEST (MetadataReader, DecoderTextThatIsNotUtf8IsReadAsWindows1252)
{
    test::TempDir dir;
    // 31 bytes plus one high byte fill the 32-byte originator reference field (288 to 319) with no
    // zero, so the high byte is the field's last.
    const std::string reference31 (31, 'R');
    struct Case
    {
        const char* name;
        const char* fileName;
        juce::MemoryBlock bytes;
        const char* key;
        juce::String expected;
    };
    const Case cases[] = {
        { "WAV cue label in Latin-1", "labl.wav", wavWithCueText ("labl", "Caf\xE9"), "reader.CueLabel0Text", u8 ("Caf\xC3\xA9") },
        { "WAV cue note in Latin-1", "note.wav", wavWithCueText ("note", "Fade \xE0 2:30"), "reader.CueNote0Text", u8 ("Fade \xC3\xA0 2:30") },
        { "WAV cue label ending in a lead byte", "lead.wav", wavWithCueText ("labl", "Verse \xF0"), "reader.CueLabel0Text", u8 ("Verse \xC3\xB0") },
        { "WAV cue label in UTF-8 unchanged", "utf8.wav", wavWithCueText ("labl", "Caf\xC3\xA9"), "reader.CueLabel0Text", u8 ("Caf\xC3\xA9") },
        { "WAV cue label with an over-long form", "long.wav", wavWithCueText ("labl", "A\xC0\xAF"), "reader.CueLabel0Text", u8 ("A\xC3\x80\xC2\xAF") },
        { "WAV cue label with a surrogate", "sur.wav", wavWithCueText ("labl", "\xED\xA0\x80"), "reader.CueLabel0Text", u8 ("\xC3\xAD\xC2\xA0\xE2\x82\xAC") },
        { "AIFF marker name in Latin-1", "mark.aif", aiffWithText ("MARK", "Caf\xE9"), "reader.CueLabel0Text", u8 ("Caf\xC3\xA9") },
        { "AIFF comment in Latin-1", "comt.aif", aiffWithText ("COMT", "Ma\xEEtrise \x96 final"), "reader.CueNote0Text", u8 ("Ma\xC3\xAEtrise \xE2\x80\x93 final") },
        { "bext description in Latin-1", "desc.wav", wavWithBextBytes (0, "Caf\xE9"), "reader.bwav description", u8 ("Caf\xC3\xA9") },
        { "bext originator in Latin-1", "orig.wav", wavWithBextBytes (256, "Studio \xC9t\xE9"), "reader.bwav originator", u8 ("Studio \xC3\x89t\xC3\xA9") },
        { "bext originator reference of 32 bytes ending in 0xE9", "ref.wav", wavWithBextBytes (288, reference31 + "\xE9"),
          "reader.bwav originator ref", juce::String (reference31) + u8 ("\xC3\xA9") },
        { "bext origination date of 0xFF bytes", "date.wav", wavWithBextBytes (320, std::string (10, '\xFF')),
          "reader.bwav origination date", juce::String::repeatedString (u8 ("\xC3\xBF"), 10) },
        { "bext origination time of 0xFF bytes", "time.wav", wavWithBextBytes (330, std::string (8, '\xFF')),
          "reader.bwav origination time", juce::String::repeatedString (u8 ("\xC3\xBF"), 8) },
        { "bext coding history in Latin-1", "hist.wav", wavWithBextBytes (0, "D", "A=PCM,T=Caf\xE9\r\n"),
          "reader.bwav coding history", u8 ("A=PCM,T=Caf\xC3\xA9\r\n") },
        { "INFO title in Latin-1", "inam.wav",
          test::basicWav ({ { "LIST", ChunkFile::list ("INFO", { { "INAM", ChunkFile::zText ("Caf\xE9") } }) } }, {}, 64).bytes(),
          "reader.INAM", u8 ("Caf\xC3\xA9") },
        { "INFO artist with a Windows-1252 quote", "iart.wav",
          test::basicWav ({ { "LIST", ChunkFile::list ("INFO", { { "IART", ChunkFile::zText ("\x93Quoted\x94 \xE9") } }) } }, {}, 64).bytes(),
          "reader.IART", u8 ("\xE2\x80\x9CQuoted\xE2\x80\x9D \xC3\xA9") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.fileName);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        FileLoader loader;
        auto reader = loader.createReader (file);
        ASSERT_NE (reader, nullptr);
        // All fixtures were built with 64 frames, so this also confirms each reader parsed the
        // file itself.
        EXPECT_EQ (reader->lengthInSamples, 64);

        TrackRecord record;
        MetadataReader::read (file, *reader, record);
        EXPECT_EQ (record.metadata[c.key], c.expected);
        // Everything the record holds is well-formed text.
        for (const auto& value : record.metadata.getAllValues())
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (value.toRawUTF8(), (int) std::strlen (value.toRawUTF8()))) << value;
    }
}

TEST (MetadataReader, CleanTextKeepsUtf8AndReadsOtherBytesAsWindows1252)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        juce::String expected;
    };
    const Case cases[] = {
        { "empty", "", "" },
        { "ascii", "Master", "Master" },
        { "two-byte utf8", "Caf\xC3\xA9", u8 ("Caf\xC3\xA9") },
        { "four-byte utf8", "\xF0\x9F\x8E\xB5", u8 ("\xF0\x9F\x8E\xB5") },
        { "lone lead byte at the end", "Caf\xE9", u8 ("Caf\xC3\xA9") },
        { "stray continuation byte", "\x80", u8 ("\xE2\x82\xAC") },
        { "cut four-byte sequence", "\xF0\x9F\x8E", u8 ("\xC3\xB0\xC5\xB8\xC5\xBD") },
        { "above U+10FFFF", "\xF4\x90\x80\x80", u8 ("\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC") },
        { "byte 0xFF", "\xFF", u8 ("\xC3\xBF") },
        { "unassigned Windows-1252 byte", "\x81", u8 ("\xC2\x81") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Made as the framework's readers make it: the bytes copied in unchecked.
        const auto raw = juce::MemoryBlock (c.bytes.data(), c.bytes.size()).toString();
        EXPECT_EQ (MetadataReader::cleanText (raw), c.expected);
    }
}

// The decoder's values kept are exactly the first maxDecoderEntries non-empty ones, in its
// order: empty values neither count nor leave a key.
TEST (MetadataReader, KeepsExactlyTheFirstDecoderValuesUpToTheLimit)
{
    test::TempDir dir;
    const auto file = dir.file ("n.wav");
    ASSERT_TRUE (test::basicWav().writeTo (file));
    FileLoader loader;
    // The cases are built around the limit, so they follow it if it changes.
    constexpr int limit = MetadataReader::maxDecoderEntries;

    struct Case
    {
        const char* name;
        int nonEmpty;     // values reported, in order "v0", "v1", ...
        bool withEmpties; // an empty value before each of them
        int kept;
    };
    const Case cases[] = {
        { "one below the limit", limit - 1, false, limit - 1 },
        { "at the limit", limit, false, limit },
        { "one past the limit", limit + 1, false, limit },
        { "far past the limit", limit + 50, false, limit },
        { "past the limit with empty values between", limit + 1, true, limit },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto reader = loader.createReader (file);
        ASSERT_NE (reader, nullptr);
        reader->metadataValues.clear();
        // With empties, keys go Empty0, Key0, Empty1, Key1, and so on. An empty comes before each
        // value, so an empty that counted would push a real value past the limit.
        for (int i = 0; i < c.nonEmpty; ++i)
        {
            if (c.withEmpties)
                reader->metadataValues.set ("Empty" + juce::String (i), {});
            reader->metadataValues.set ("Key" + juce::String (i), "v" + juce::String (i));
        }

        TrackRecord record;
        MetadataReader::read (file, *reader, record);
        // basicWav() adds no keys with this prefix, so the count covers decoder entries only.
        int readerKeys = 0;
        for (const auto& key : record.metadata.getAllKeys())
            readerKeys += key.startsWith ("reader.") ? 1 : 0;
        EXPECT_EQ (readerKeys, c.kept);
        // The last kept key is present and the next is missing, so exactly the first `kept` values
        // were kept, in order.
        EXPECT_EQ (record.metadata["reader.Key" + juce::String (c.kept - 1)], "v" + juce::String (c.kept - 1));
        EXPECT_FALSE (record.metadata.containsKey ("reader.Key" + juce::String (c.kept)));
        // Checks that Empty0, the first empty value, never appears, so empty values leave no key.
        EXPECT_FALSE (record.metadata.containsKey ("reader.Empty0"));
    }
}

} // namespace
} // namespace kst
