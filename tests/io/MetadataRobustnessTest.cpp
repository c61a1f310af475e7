#include "io/FileLoader.h"
#include "io/MetadataReader.h"
#include "io/MetadataWriter.h"
#include "io/RiffChunkParser.h"

#include "ChunkBuilder.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace kst
{
namespace
{

using test::ChunkFile;

juce::MemoryBlock richWav()
{
    return test::basicWav ({ { "bext", ChunkFile::bext ("Description", "Originator", 602) },
                             { "junk", test::bytesOf ("odd") },
                             { "LIST", ChunkFile::list ("INFO", { { "INAM", ChunkFile::zText ("Title") },
                                                                  { "ISRC", ChunkFile::zText ("GBAAA2400001") } }) },
                             { "LIST", ChunkFile::list ("adtl", { { "labl", test::zeros (9) } }) },
                             { "iXML", test::bytesOf ("<BWFXML><NOTE>x</NOTE></BWFXML>") } },
                           { { "id3 ", test::zeros (12) } }, 64)
        .bytes();
}

juce::MemoryBlock richAiff()
{
    auto f = ChunkFile::aifc();
    f.add ("COMM", ChunkFile::comm (2, 64, true));
    f.add ("NAME", "Name");
    f.add ("AUTH", "Author");
    f.add ("ANNO", "Annotation");
    f.add ("(c) ", "Copyright");
    f.add ("SSND", ChunkFile::ssnd (2, 64));
    f.add ("ID3 ", test::zeros (10));
    return f.bytes();
}

/** One random damage: flipped bytes, a chunk size or form size replaced by an extreme or
    random value, a truncation, or several of these together. */
juce::MemoryBlock mutate (const juce::MemoryBlock& original, std::mt19937& rng)
{
    juce::MemoryBlock b (original);
    auto* p = static_cast<unsigned char*> (b.getData());
    auto pick = [&] (size_t n) { return std::uniform_int_distribution<size_t> (0, n - 1) (rng); };
    const uint32_t extremes[] = { 0, 1, 3, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFF7u, 0xFFFFFFFEu, 0xFFFFFFFFu };

    const int kinds = 1 + (int) pick (3);
    for (int k = 0; k < kinds && b.getSize() > 0; ++k)
    {
        switch (pick (4))
        {
        case 0: // flip a few bytes
            for (int i = 0, n = 1 + (int) pick (8); i < n; ++i)
                p[pick (b.getSize())] ^= (unsigned char) (1 + pick (255));
            break;
        case 1: // overwrite a 32-bit field at an even offset (sizes sit at even offsets)
        {
            if (b.getSize() < 8)
                break;
            const size_t at = pick ((b.getSize() - 4) / 2) * 2;
            const uint32_t v = pick (2) == 0 ? extremes[pick (8)] : (uint32_t) rng();
            std::memcpy (p + at, &v, 4);
            break;
        }
        case 2: // truncate
            b.setSize (pick (b.getSize() + 1));
            p = static_cast<unsigned char*> (b.getData());
            break;
        default: // a random byte in a chunk id position
            p[pick (b.getSize())] = (unsigned char) rng();
            break;
        }
    }
    return b;
}

// Damaged files must never crash, hang or read outside the file (run under AddressSanitizer
// in the sanitizer build). The parser is also run on an in-memory stream holding exactly the
// file's bytes, where a read past the end would be a heap overflow.
TEST (MetadataRobustness, RandomlyDamagedFilesAreHandled)
{
    test::TempDir dir;
    const auto wavBase = richWav();
    const auto aiffBase = richAiff();

    // The decoder's values come from an undamaged file: only the chunk walk is under test.
    const auto cleanWav = dir.file ("clean.wav");
    ASSERT_TRUE (cleanWav.replaceWithData (wavBase.getData(), wavBase.getSize()));
    FileLoader loader;
    auto reader = loader.createReader (cleanWav);
    ASSERT_NE (reader, nullptr);

    std::mt19937 rng (20240611u);
    int walked = 0;
    for (int i = 0; i < 400; ++i)
    {
        const bool wav = i % 2 == 0;
        const auto bytes = mutate (wav ? wavBase : aiffBase, rng);
        SCOPED_TRACE ("case " + std::to_string (i) + (wav ? " wav" : " aiff"));

        const auto file = dir.file (wav ? "m.wav" : "m.aif");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        TrackRecord record;
        MetadataReader::read (file, *reader, record);

        juce::StringPairArray metadata (true);
        walked += RiffChunkParser::parse (file, metadata) ? 1 : 0;
        for (auto& key : metadata.getAllKeys())
            EXPECT_EQ (record.metadata[key], metadata[key]);

        juce::MemoryInputStream in (bytes.getData(), bytes.getSize(), false);
        juce::StringPairArray fromMemory (true);
        if (in.setPosition (12))
        {
            if (wav)
                RiffChunkParser::parseWav (in, (juce::int64) bytes.getSize(), fromMemory);
            else
                RiffChunkParser::parseAiff (in, (juce::int64) bytes.getSize(), fromMemory);
        }

        // The writer either refuses or produces a file that parses again.
        const auto out = dir.file ("out.wav");
        out.deleteFile();
        MetadataWriter::Edits edits;
        edits.title = "T";
        edits.bextDescription = "D";
        if (MetadataWriter::applyToWav (file, out, edits))
        {
            juce::StringPairArray again (true);
            EXPECT_TRUE (RiffChunkParser::parse (out, again));
            EXPECT_EQ (again["info.INAM"], "T");
        }
    }
    EXPECT_GT (walked, 100); // most damage leaves the form header intact
}

/** An AIFF whose marker ("MARK") or comment ("COMT") chunk declares `declared` entries but
    holds only the first: the framework's reader makes three or four keys of every declared
    entry, reading zeros past the end of the file. The first entry's text is `firstText`. */
juce::MemoryBlock aiffDeclaring (const char* id, int declared, const std::string& firstText)
{
    juce::MemoryOutputStream body;
    body.writeShortBigEndian ((short) declared);
    if (std::strcmp (id, "MARK") == 0)
    {
        body.writeShortBigEndian (1); // marker id
        body.writeIntBigEndian (10);  // position
        body.writeByte ((char) std::min<size_t> (firstText.size(), 255));
        body.write (firstText.data(), std::min<size_t> (firstText.size(), 255));
    }
    else
    {
        body.writeIntBigEndian (0);   // time stamp
        body.writeShortBigEndian (0); // marker id
        body.writeShortBigEndian ((short) firstText.size());
        body.write (firstText.data(), firstText.size());
    }
    auto f = ChunkFile::aiff();
    f.add ("COMM", ChunkFile::comm (2, 64, false));
    f.add (id, { body.getData(), body.getDataSize() });
    f.add ("NAME", "After the markers");
    f.add ("SSND", ChunkFile::ssnd (2, 64));
    return f.bytes();
}

/** A WAV whose INFO list holds `count` items with distinct ids, the ISRC first. */
juce::MemoryBlock wavWithInfoItems (int count)
{
    std::vector<std::pair<std::string, juce::MemoryBlock>> items { { "ISRC", ChunkFile::zText ("GBAAA2400001") } };
    for (int i = 0; i < count; ++i)
    {
        const char id[5] = { 'X', (char) ('A' + i / 676 % 26), (char) ('A' + i / 26 % 26), (char) ('A' + i % 26), 0 };
        items.push_back ({ id, test::bytesOf ("v") });
    }
    return test::basicWav ({ { "LIST", ChunkFile::list ("INFO", items) } }, {}, 64).bytes();
}

// A chunk can declare far more entries than it holds (65,535 in a few bytes), and a list can
// hold thousands of tiny items: the metadata kept is bounded in number and size, so reading it
// takes time linear in the file (the table finds keys by a linear search, and copying every
// entry into it took minutes). What is kept is the text that comes first, the chunks after
// the long one and all of the audio. Sizes are chosen so that unbounded copying takes seconds.
TEST (MetadataRobustness, DeclaredEntriesAreKeptWithinBounds)
{
    test::TempDir dir;
    const std::string longText (10000, 'a');
    const int fixedKeys = 16; // the chunk keys other than INFO items, and "isrc"
    struct Case
    {
        const char* name;
        const char* fileName;
        juce::MemoryBlock bytes;
        const char* keptKey;
        const char* keptValue;
    };
    const std::vector<Case> cases = {
        { "COMT declaring 3000 notes", "comt.aif", aiffDeclaring ("COMT", 3000, longText), "aiff.name", "After the markers" },
        { "MARK declaring 2500 markers", "mark.aif", aiffDeclaring ("MARK", 2500, "Intro"), "aiff.name", "After the markers" },
        { "INFO with 6000 items", "info.wav", wavWithInfoItems (6000), "isrc", "GBAAA2400001" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.fileName);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        FileLoader loader;
        auto reader = loader.createReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 64);

        TrackRecord record;
        MetadataReader::read (file, *reader, record);
        EXPECT_LE (record.metadata.size(), MetadataReader::maxDecoderEntries + RiffChunkParser::maxItems + fixedKeys);
        EXPECT_EQ (record.metadata[c.keptKey], c.keptValue);
        for (const auto& value : record.metadata.getAllValues())
            EXPECT_LE (value.length(), MetadataReader::maxValueLength);
    }

    // The first of the decoder's values are the ones kept, each cut at the limit.
    const auto file = dir.file ("comt.aif");
    const auto bytes = aiffDeclaring ("COMT", 3000, longText);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    FileLoader loader;
    auto reader = loader.createReader (file);
    ASSERT_NE (reader, nullptr);
    TrackRecord record;
    MetadataReader::read (file, *reader, record);
    const auto kept = record.metadata["reader.CueNote0Text"];
    EXPECT_EQ (kept.length(), MetadataReader::maxValueLength);
    EXPECT_TRUE (kept == juce::String (longText.substr (0, MetadataReader::maxValueLength)));
}

} // namespace
} // namespace kst
