/*
 * Tests MetadataWriter::applyToWav on WAV images built with the ChunkBuilder helpers and written
 * into a temporary directory. Each result is loaded back and split into chunks by a small RIFF
 * walker, so the tests can check chunk order, sizes and exact bytes. Several tests also decode the
 * result through FileLoader and MetadataReader to confirm that the written values and the audio
 * read back. The failure tests check that a refused write leaves the destination, or the source
 * when writing in place, byte for byte as it was, with no extra file left in the directory.
 */
#include "io/MetadataWriter.h"
#include "io/FileLoader.h"
#include "io/MetadataReader.h"

#include "ChunkBuilder.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace kst
{
namespace
{

using test::ChunkFile;

// One chunk of a RIFF image: its four-character id, its declared size, and where its data starts,
// which is 8 bytes after the id.
struct ChunkView
{
    std::string id;
    uint32_t size = 0;
    size_t offset = 0; // of the chunk's data
};

// Builds the value byte by byte, so the result does not depend on host byte order or alignment;
// the caller keeps at + 4 within b. For example, the bytes 12 00 00 00 give 18.
uint32_t le32 (const juce::MemoryBlock& b, size_t at)
{
    const auto* p = static_cast<const unsigned char*> (b.getData()) + at;
    return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24;
}

/** The chunks of a well-formed RIFF image, checking the RIFF size on the way. */
std::vector<ChunkView> chunksOf (const juce::MemoryBlock& b)
{
    std::vector<ChunkView> out;
    // The 12-byte form header ("RIFF", its size, the form type) must be there before any chunk can
    // be walked.
    EXPECT_GE (b.getSize(), 12u);
    // The RIFF size counts everything after the id and the size field, so it must equal the file
    // size minus 8.
    EXPECT_EQ (le32 (b, 4), b.getSize() - 8);
    // The walk stops once fewer than 8 bytes remain, so a trailing fragment too short for a chunk
    // header is ignored.
    for (size_t at = 12; at + 8 <= b.getSize();)
    {
        ChunkView c { std::string (static_cast<const char*> (b.getData()) + at, 4), le32 (b, at + 4), at + 8 };
        out.push_back (c);
        // An odd size is followed by one pad byte: a 3-byte chunk whose data starts at 20 puts the
        // next header at 20 + 3 + 1 = 24.
        at = c.offset + c.size + (c.size & 1u);
    }
    return out;
}

std::string idsOf (const std::vector<ChunkView>& chunks)
{
    std::string s;
    for (auto& c : chunks)
        s += (s.empty() ? "" : ",") + c.id;
    return s;
}

juce::MemoryBlock slice (const juce::MemoryBlock& b, size_t at, size_t n)
{
    // Copies n bytes starting at at; the caller keeps at + n within b.
    return { static_cast<const char*> (b.getData()) + at, n };
}

juce::MemoryBlock load (const juce::File& f)
{
    juce::MemoryBlock b;
    // A failed load is recorded as a test failure, and the block comes back empty.
    EXPECT_TRUE (f.loadFileAsData (b));
    return b;
}

const ChunkView* find (const std::vector<ChunkView>& chunks, const char* id)
{
    // Returns the first chunk with the id; the pointer stays valid only while the vector lives.
    for (auto& c : chunks)
        if (c.id == id)
            return &c;
    return nullptr;
}

TEST (MetadataWriter, TitleAddsInfoListBeforeData)
{
    test::TempDir dir;
    const auto src = dir.file ("src.wav");
    const auto dst = dir.file ("dst.wav");
    ASSERT_TRUE (test::basicWav ({ { "junk", test::bytesOf ("odd") } }).writeTo (src));

    MetadataWriter::Edits edits;
    edits.title = "Song";
    ASSERT_TRUE (MetadataWriter::applyToWav (src, dst, edits));

    const auto out = load (dst);
    const auto chunks = chunksOf (out);
    // The new INFO list is placed just before the data chunk, after the chunks already there.
    EXPECT_EQ (idsOf (chunks), "fmt ,junk,LIST,data");
    const auto* list = find (chunks, "LIST");
    ASSERT_NE (list, nullptr);
    // "INFO", "INAM", size 5 ("Song" and its zero byte), then one pad byte.
    const auto expected = test::bytesOf (std::string ("INFOINAM\x05\x00\x00\x00Song\x00\x00", 18));
    // 4 for "INFO", 8 for the item header, 5 for the text and its zero, then 1 pad byte to reach
    // an even length: 18.
    EXPECT_EQ (list->size, 18u);
    EXPECT_EQ (slice (out, list->offset, list->size), expected);
}

TEST (MetadataWriter, InfoListsMergeIntoOneSortedList)
{
    test::TempDir dir;
    const auto src = dir.file ("src.wav");
    const auto adtl = ChunkFile::list ("adtl", { { "labl", test::bytesOf ("\x01\x00\x00\x00Cue") } });
    const auto first = ChunkFile::list ("INFO", { { "ISFT", ChunkFile::zText ("Tool") },
                                                  { "INAM", ChunkFile::zText ("Old title") },
                                                  { "ICMT", ChunkFile::zText ("first") } });
    // Raw ids: one with a byte above 0x7F, one shorter than four characters (zero padded).
    const auto second = ChunkFile::list ("INFO", { { "IART", ChunkFile::zText ("Band") },
                                                   { "ICMT", ChunkFile::zText ("") },
                                                   { std::string ("I\xE9XY", 4), ChunkFile::zText ("hi") },
                                                   { std::string ("IX\0\0", 4), ChunkFile::zText ("short id") } });
    // One INFO list comes before the data chunk and one after it, with an adtl list between them
    // that is not INFO.
    ASSERT_TRUE (test::basicWav ({ { "LIST", first }, { "LIST", adtl } }, { { "LIST", second } }).writeTo (src));

    MetadataWriter::Edits edits;
    edits.isrc = "GBAAA2400001";
    // Source and destination are the same file, so this also covers editing in place.
    ASSERT_TRUE (MetadataWriter::applyToWav (src, src, edits));

    const auto out = load (src);
    const auto chunks = chunksOf (out);
    // The two INFO lists become a single list; the adtl list keeps its place ahead of it.
    ASSERT_EQ (idsOf (chunks), "fmt ,LIST,LIST,data");
    EXPECT_EQ (slice (out, chunks[1].offset, chunks[1].size), adtl); // other list kept as it was

    const auto info = slice (out, chunks[2].offset, chunks[2].size);
    // Items are ordered by their raw id bytes, compared as unsigned: "IX\0\0" sorts before
    // "I\xE9XY" because 0x58 is less than 0xE9. For the duplicate ICMT, the value from the later
    // list ("") is kept over "first".
    const auto expected = ChunkFile::list ("INFO", { { "IART", ChunkFile::zText ("Band") },
                                                     { "ICMT", ChunkFile::zText ("") },
                                                     { "INAM", ChunkFile::zText ("Old title") },
                                                     { "ISFT", ChunkFile::zText ("Tool") },
                                                     { "ISRC", ChunkFile::zText ("GBAAA2400001") },
                                                     { std::string ("IX\0\0", 4), ChunkFile::zText ("short id") },
                                                     { std::string ("I\xE9XY", 4), ChunkFile::zText ("hi") } });
    EXPECT_EQ (info, expected);
}

TEST (MetadataWriter, BextIsCreatedFirstOrEditedInPlace)
{
    test::TempDir dir;
    const auto src = dir.file ("src.wav");
    const auto dst = dir.file ("dst.wav");

    // No bext: a 602-byte chunk becomes the first chunk after "WAVE".
    ASSERT_TRUE (test::basicWav().writeTo (src));
    MetadataWriter::Edits edits;
    edits.bextDescription = "Description";
    ASSERT_TRUE (MetadataWriter::applyToWav (src, dst, edits));
    auto out = load (dst);
    auto chunks = chunksOf (out);
    // A new bext goes ahead of every other chunk, even "fmt ".
    ASSERT_EQ (idsOf (chunks), "bext,fmt ,data");
    EXPECT_EQ (chunks[0].size, 602u);
    // Fields with no edit stay zero, so the originator matches the empty one here.
    auto expected = ChunkFile::bext ("Description", "", 602);
    EXPECT_EQ (slice (out, chunks[0].offset, 602), expected);

    // An existing bext with a coding history: only the edited field changes.
    auto bext = ChunkFile::bext ("Old description", "Old originator", 602);
    // The coding history makes the chunk 617 bytes long, so the writer must keep its pad byte.
    bext.append ("A=PCM,F=48000\r\n", 15); // odd size
    ASSERT_TRUE (test::basicWav ({ { "bext", bext } }).writeTo (src));
    edits = {};
    edits.bextOriginator = "New originator";
    ASSERT_TRUE (MetadataWriter::applyToWav (src, dst, edits));
    out = load (dst);
    chunks = chunksOf (out);
    // An existing bext stays where it was, after "fmt ", instead of moving to the front.
    ASSERT_EQ (idsOf (chunks), "fmt ,bext,data");
    expected = ChunkFile::bext ("Old description", "New originator", 602);
    expected.append ("A=PCM,F=48000\r\n", 15);
    EXPECT_EQ (slice (out, chunks[1].offset, chunks[1].size), expected);

    // A bext shorter than the field is extended with zeros to reach it.
    ASSERT_TRUE (test::basicWav ({ { "bext", ChunkFile::bext ("Tiny", "", 100) } }).writeTo (src));
    edits = {};
    edits.bextOriginator = "Far";
    ASSERT_TRUE (MetadataWriter::applyToWav (src, dst, edits));
    out = load (dst);
    chunks = chunksOf (out);
    // The originator field spans bytes 256 to 287, so a 100-byte bext grows to 256 + 32 = 288 to
    // hold it.
    EXPECT_EQ (chunks[1].size, 288u);
    EXPECT_EQ (slice (out, chunks[1].offset, 288), ChunkFile::bext ("Tiny", "Far", 288));
}

TEST (MetadataWriter, BextFieldsAreCutOnCharacterBoundaries)
{
    test::TempDir dir;
    const auto src = dir.file ("src.wav");
    const auto dst = dir.file ("dst.wav");
    ASSERT_TRUE (test::basicWav().writeTo (src));

    const auto e2 = juce::String::fromUTF8 ("\xC3\xA9");         // 2 bytes
    const auto e3 = juce::String::fromUTF8 ("\xE2\x82\xAC");     // 3 bytes
    const auto e4 = juce::String::fromUTF8 ("\xF0\x9F\x8E\xB5"); // 4 bytes
    struct Case
    {
        const char* name;
        juce::String description, originator;
        size_t descriptionBytes, originatorBytes; // bytes kept
    };
    // The description field is 256 bytes and the originator 32, and each keeps at most one byte
    // less so a zero remains. Kept bytes are whole characters: 127 two-byte characters take 254
    // bytes (128 would need 256), 85 three-byte ones take 255, and 63 four-byte ones take 252. In
    // the originator, 15, 10 and 7 characters give 30, 30 and 28.
    const Case cases[] = {
        { "ascii longer than the fields", juce::String::repeatedString ("d", 300), juce::String::repeatedString ("o", 40), 255, 31 },
        { "two-byte characters", juce::String::repeatedString (e2, 200), juce::String::repeatedString (e2, 20), 254, 30 },
        { "three-byte characters", juce::String::repeatedString (e3, 100), juce::String::repeatedString (e3, 20), 255, 30 },
        { "four-byte characters", juce::String::repeatedString (e4, 70), juce::String::repeatedString (e4, 10), 252, 28 },
        { "fits exactly", juce::String::repeatedString ("x", 255), juce::String::repeatedString ("y", 31), 255, 31 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MetadataWriter::Edits edits;
        edits.bextDescription = c.description;
        edits.bextOriginator = c.originator;
        ASSERT_TRUE (MetadataWriter::applyToWav (src, dst, edits));
        const auto out = load (dst);
        const auto chunks = chunksOf (out);
        ASSERT_EQ (chunks[0].id, "bext");
        const auto* bext = static_cast<const char*> (out.getData()) + chunks[0].offset;

        // strlen works on the raw field because each field keeps a zero byte within it.
        EXPECT_EQ (std::strlen (bext), c.descriptionBytes);
        EXPECT_EQ (std::strlen (bext + 256), c.originatorBytes);
        // Checking the whole field as UTF-8 shows that no multi-byte sequence was cut in half.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (bext, 256));
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (bext + 256, 32));
        // The kept bytes are a prefix of the edit, not some other text of the same length.
        EXPECT_TRUE (c.description.startsWith (juce::String::fromUTF8 (bext, (int) c.descriptionBytes)));

        TrackRecord record;
        FileLoader loader;
        auto reader = loader.createReader (dst);
        ASSERT_NE (reader, nullptr);
        MetadataReader::read (dst, *reader, record);
        // The reader returns exactly the bytes kept in the originator field.
        EXPECT_EQ (record.metadata["bext.originator"], juce::String::fromUTF8 (bext + 256, (int) c.originatorBytes));
    }
}

TEST (MetadataWriter, AudioAndOtherChunksAreUnchanged)
{
    test::TempDir dir;
    const auto src = dir.file ("src.wav");
    const auto dst = dir.file ("dst.wav");
    const auto cue = test::bytesOf (std::string ("\x01\x00\x00\x00"
                                                 "abcdefghijklmnopqrstuvwx",
                                                 28));
    // The cue chunk sits before the data and a junk chunk after it, so chunks on both sides of the
    // audio are checked.
    ASSERT_TRUE (test::basicWav ({ { "cue ", cue } }, { { "junk", test::bytesOf ("tail") } }, 4801).writeTo (src));

    MetadataWriter::Edits edits;
    edits.title = "T";
    edits.artist = "A";
    edits.bextDescription = "D";
    ASSERT_TRUE (MetadataWriter::applyToWav (src, dst, edits));

    const auto in = load (src);
    const auto out = load (dst);
    const auto before = chunksOf (in);
    const auto after = chunksOf (out);
    // The bext goes first and the LIST just before the data; the trailing junk stays after the
    // data.
    EXPECT_EQ (idsOf (after), "bext,fmt ,cue ,LIST,data,junk");
    for (const char* id : { "fmt ", "cue ", "data", "junk" })
    {
        SCOPED_TRACE (id);
        const auto* a = find (before, id);
        const auto* b = find (after, id);
        ASSERT_TRUE (a != nullptr && b != nullptr);
        // Each chunk not being edited is compared by its data bytes, wherever it now sits in the
        // file.
        EXPECT_EQ (slice (in, a->offset, a->size), slice (out, b->offset, b->size));
    }

    // The framework still decodes the result to the same samples.
    FileLoader loader;
    auto r1 = loader.createReader (src);
    auto r2 = loader.createReader (dst);
    ASSERT_TRUE (r1 != nullptr && r2 != nullptr);
    ASSERT_EQ (r2->lengthInSamples, 4801);
    ASSERT_EQ (r2->numChannels, 2u);
    juce::AudioBuffer<float> a (2, 4801), b (2, 4801);
    ASSERT_TRUE (r1->read (&a, 0, 4801, 0, true, true));
    ASSERT_TRUE (r2->read (&b, 0, 4801, 0, true, true));
    // Every sample of both channels must match, not just the length and channel count.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4801; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
    // The framework's own reader sees the new bext description under its "bwav description" key.
    EXPECT_EQ (r2->metadataValues["bwav description"], "D");
}

// Some writers leave out the pad byte after an odd last chunk; the file is still complete.
TEST (MetadataWriter, OddLastChunkWithoutPadByte)
{
    test::TempDir dir;
    const auto src = dir.file ("src.wav");
    auto f = test::basicWav();
    f.add ("junk", test::bytesOf ("abc"), -1, false);
    ASSERT_TRUE (f.writeTo (src));

    MetadataWriter::Edits edits;
    edits.artist = "A";
    ASSERT_TRUE (MetadataWriter::applyToWav (src, src, edits));
    const auto out = load (src);
    const auto chunks = chunksOf (out);
    // The new LIST goes before the data, and the unpadded junk chunk stays last.
    ASSERT_EQ (idsOf (chunks), "fmt ,LIST,data,junk");
    EXPECT_EQ (slice (out, chunks[3].offset, 3), test::bytesOf ("abc"));
    // The output ends with the 3 data bytes plus one pad byte, giving the file an even length.
    EXPECT_EQ (out.getSize(), chunks[3].offset + 4); // now padded
}

TEST (MetadataWriter, WrittenValuesReadBack)
{
    test::TempDir dir;
    const auto src = dir.file ("src.wav");
    const auto dst = dir.file ("dst.wav");
    ASSERT_TRUE (test::basicWav ({ { "LIST", ChunkFile::list ("INFO", { { "ICMT", ChunkFile::zText ("Keep") } }) } }).writeTo (src));

    MetadataWriter::Edits edits;
    edits.title = juce::String::fromUTF8 ("Caf\xC3\xA9 Song");
    edits.artist = "Artist";
    edits.isrc = "GBAAA2400001";
    edits.bextDescription = juce::String::fromUTF8 ("Master \xE2\x80\x94 final");
    edits.bextOriginator = "Studio";
    ASSERT_TRUE (MetadataWriter::applyToWav (src, dst, edits));

    FileLoader loader;
    auto reader = loader.createReader (dst);
    ASSERT_NE (reader, nullptr);
    TrackRecord record;
    MetadataReader::read (dst, *reader, record);
    const auto& md = record.metadata;
    EXPECT_EQ (md["info.INAM"], edits.title);
    EXPECT_EQ (md["info.IART"], edits.artist);
    EXPECT_EQ (md["info.ISRC"], edits.isrc);
    EXPECT_EQ (md["info.ICMT"], "Keep");
    EXPECT_EQ (md["isrc"], edits.isrc);
    EXPECT_EQ (md["bext.description"], edits.bextDescription);
    EXPECT_EQ (md["bext.originator"], edits.bextOriginator);
}

TEST (MetadataWriter, FailuresLeaveTheDestinationAlone)
{
    test::TempDir dir;
    const auto dst = dir.file ("dst.wav");
    const auto original = test::bytesOf ("existing destination bytes");

    auto truncated = test::basicWav().bytes();
    // Cutting 3 bytes leaves the data chunk shorter than its declared size.
    truncated.setSize (truncated.getSize() - 3);
    auto chunkPastEnd = ChunkFile::wav();
    // The data chunk declares a size that runs past the end of the file.
    chunkPastEnd.add ("fmt ", ChunkFile::fmt16 (2)).add ("data", ChunkFile::pcm16 (2, 10, false), 4000);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "not RIFF", test::bytesOf ("plain text, no audio here") },
        { "RIFF but not WAVE", test::bytesOf (std::string ("RIFF\x04\x00\x00\x00"
                                                           "AVI ",
                                                           12)) },
        { "AIFF", ChunkFile::aiff().add ("COMM", ChunkFile::comm (1, 1, false)).bytes() },
        { "header only 8 bytes", test::bytesOf ("RIFF\x00\x00\x00\x00") },
        { "truncated data chunk", truncated },
        { "chunk size past the end", chunkPastEnd.bytes() },
    };

    MetadataWriter::Edits edits;
    edits.title = "Never written";
    edits.bextDescription = "Never written";
    // Every case is tried twice: to a separate destination, which must keep its old bytes, and in
    // place, where the source must keep its own.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto src = dir.file ("bad.wav");
        ASSERT_TRUE (src.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        ASSERT_TRUE (dst.replaceWithData (original.getData(), original.getSize()));
        EXPECT_FALSE (MetadataWriter::applyToWav (src, dst, edits));
        EXPECT_EQ (load (dst), original);
        // Writing onto itself fails the same way and leaves the source as it was.
        EXPECT_FALSE (MetadataWriter::applyToWav (src, src, edits));
        EXPECT_EQ (load (src), c.bytes);
    }

    ASSERT_TRUE (dst.replaceWithData (original.getData(), original.getSize()));
    // A source that does not exist also fails, without touching the destination.
    EXPECT_FALSE (MetadataWriter::applyToWav (dir.file ("missing.wav"), dst, edits));
    EXPECT_EQ (load (dst), original);
    // Only bad.wav and dst.wav may remain; a temporary file from any failed write would raise the
    // count.
    EXPECT_EQ (dir.getRoot().findChildFiles (juce::File::findFiles, false).size(), 2); // no temporary left
}

// A source whose data chunk takes almost the whole 32-bit range: adding the INFO list would
// push the RIFF size past 0xFFFFFFFF, where it used to wrap into a corrupt file. The file is
// sparse, so it takes no disk space; only chunk headers are read before the size check.
TEST (MetadataWriter, RefusesBodiesBeyondTheRiffSizeLimit)
{
    test::TempDir dir;
    const auto src = dir.file ("huge.wav");
    const auto dst = dir.file ("dst.wav");
    const uint32_t dataSize = 0xFFFFFFD0u;
    // 12 for the form header, 8 + 16 for fmt, and 8 for the data header, plus the data. The RIFF
    // size is then 0xFFFFFFD0 + 36 = 0xFFFFFFF4, which still fits in 32 bits.
    const uint64_t fileSize = 12 + 8 + 16 + 8 + (uint64_t) dataSize;

    juce::MemoryOutputStream head;
    head.write ("RIFF", 4);
    // MemoryOutputStream::writeInt writes little-endian, as RIFF sizes must be.
    head.writeInt ((int) (uint32_t) (fileSize - 8));
    head.write ("WAVE", 4);
    head.write ("fmt ", 4);
    head.writeInt (16);
    const auto fmt = ChunkFile::fmt16 (2);
    head.write (fmt.getData(), fmt.getSize());
    head.write ("data", 4);
    head.writeInt ((int) dataSize);
    ASSERT_TRUE (src.replaceWithData (head.getData(), head.getDataSize()));
    std::error_code error;
    // Extending to the full size makes the declared data chunk end exactly at the end of the file.
    std::filesystem::resize_file (src.getFullPathName().toStdString(), fileSize, error);
    if (error)
        GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();

    const auto original = test::bytesOf ("keep me");
    ASSERT_TRUE (dst.replaceWithData (original.getData(), original.getSize()));

    MetadataWriter::Edits edits;
    edits.title = "Too much"; // LIST of 26 bytes on top of a body of 0xFFFFFFFB
    EXPECT_FALSE (MetadataWriter::applyToWav (src, dst, edits));
    // The destination keeps its old bytes after the refusal.
    EXPECT_EQ (load (dst), original);
    EXPECT_FALSE (MetadataWriter::applyToWav (src, src, edits));
    // The in-place attempt is refused too and leaves the source at its full size.
    EXPECT_EQ (src.getSize(), (juce::int64) fileSize);
    EXPECT_EQ (dir.getRoot().findChildFiles (juce::File::findFiles, false).size(), 2);
}

} // namespace
} // namespace kst
