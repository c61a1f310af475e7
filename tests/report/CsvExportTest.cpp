/*
 * Tests CsvExport::render, which turns track records into a comma-separated table, and
 * writeToFile, which puts that table on disk. The header is eight fixed columns followed by the
 * code-point-sorted union of measurement ids across non-null tracks. Each row gives the file name,
 * the fixed fields, then one cell per id, left empty when the track lacks that id. makeTrack
 * builds a record with fixed file fields, and linesOf splits a rendered table into lines.
 */
#include "report/CsvExport.h"

#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst
{
namespace
{

// A track with no measurements yields a row with exactly these eight fields.
const juce::String kFixedHeader = "file,container,sample_rate,bit_depth,channels,duration_sec,sha256,md5_pcm";

TrackRecord makeTrack (const juce::String& path, double sampleRate, double durationSec)
{
    TrackRecord r;
    r.file.path = path;
    r.file.container = "WAV";
    r.file.sampleRate = sampleRate;
    r.file.bitDepthDeclared = 24;
    r.file.numChannels = 2;
    r.file.durationSec = durationSec;
    // Fixed digests of 64 and 32 characters, so expected rows can be built by joining strings.
    r.file.sha256 = juce::String::repeatedString ("a1", 32);
    r.file.md5Pcm = juce::String::repeatedString ("b2", 16);
    return r;
}

juce::StringArray linesOf (const juce::String& table)
{
    EXPECT_TRUE (table.endsWithChar ('\n'));
    juce::StringArray lines;
    // The final line feed is dropped first so no empty last line is counted. No quote characters
    // are given, so every line feed splits.
    lines.addTokens (table.dropLastCharacters (1), "\n", "");
    return lines;
}

TEST (CsvExport, EmptyListGivesTheHeaderAlone)
{
    EXPECT_EQ (CsvExport::render ({}), kFixedHeader + "\n");
    // Null pointers are skipped, so a list of nulls gives the header alone.
    EXPECT_EQ (CsvExport::render ({ nullptr, nullptr }), kFixedHeader + "\n");
}

TEST (CsvExport, HeaderIsTheSortedUnionAndEveryRowHasItsFields)
{
    auto a = makeTrack ("/masters/01 Intro.wav", 44100.0, 200.5);
    a.set ("lufs_i", -14.0, "LUFS");
    a.set ("true_peak_dbtp", -200.0, "dBTP");
    a.set ("lufs1", 1.0, "");
    a.measurements.push_back ({ "lufs_i", -99.0, "LUFS", Status::none }); // only the first counts

    auto b = makeTrack ("/masters/02 Song.flac", 96000.0, 0.0);
    b.file.container = "FLAC";
    b.file.bitDepthDeclared = 16;
    b.file.numChannels = 1;
    b.set ("lufsx", 0.1234567, "");
    // Differs from lufs_i only in case, so it becomes a separate column sorted first.
    b.set ("LUFS", 2.5, "");
    b.set ("lufs_i", -9.25, "LUFS");
    b.set (juce::String::fromUTF8 ("z\xc3\xa9"), 3.0, "");
    b.set ("zz", -0.0000004, "");

    // The null in the middle adds no row, so the three lines are the header, a and b.
    const auto table = CsvExport::render ({ &a, nullptr, &b });
    const auto lines = linesOf (table);
    ASSERT_EQ (lines.size(), 3);

    // Code point order: capitals before lower case, digits before "_", "_" before letters,
    // ASCII before é.
    EXPECT_EQ (lines[0], kFixedHeader + ",LUFS,lufs1,lufs_i,lufsx,true_peak_dbtp,zz," + juce::String::fromUTF8 ("z\xc3\xa9"));
    EXPECT_EQ (lines[1], "01 Intro.wav,WAV,44100,24,2,200.500," + a.file.sha256 + "," + a.file.md5Pcm
                             + ",,1.000000,-14.000000,,-200.000000,,");
    // Whole sample rates print without decimals, durations with three decimals, and measurements
    // with six. Cells for ids a track lacks are empty, and -0.0000004 prints as -0.000000 with its
    // sign kept.
    EXPECT_EQ (lines[2], "02 Song.flac,FLAC,96000,16,1,0.000," + b.file.sha256 + "," + b.file.md5Pcm
                             + ",2.500000,,-9.250000,0.123457,,-0.000000,3.000000");

    for (auto& line : lines)
    {
        SCOPED_TRACE (line);
        // 8 fixed fields plus 7 ids make 15 on every line. Empty cells still count, and no value
        // here holds a comma.
        EXPECT_EQ (juce::StringArray::fromTokens (line, ",", "").size(), 15);
    }
}

TEST (CsvExport, NullEntriesContributeNoIds)
{
    auto a = makeTrack ("/x/a.wav", 48000.0, 1.0);
    a.set ("rms_dbfs", -20.0, "dBFS");
    const auto table = CsvExport::render ({ nullptr, &a, nullptr });
    // Only a's id appears; the nulls before and after add neither columns nor rows.
    EXPECT_EQ (linesOf (table)[0], kFixedHeader + ",rms_dbfs");
    EXPECT_EQ (linesOf (table).size(), 2);
}

TEST (CsvExport, NumberForms)
{
    struct Case
    {
        double sampleRate;
        const char* rateText;
        double duration;
        const char* durationText;
    };
    // Rates print with at most six significant digits: 44100.5 keeps its fraction, 22050.123456
    // becomes 22050.1, and 1000000 becomes 1e+06. Durations always get three decimals, so 0.0005
    // becomes 0.001 and 3599.9996 becomes 3600.000.
    const Case cases[] = {
        { 44100.0, "44100", 200.5, "200.500" },
        { 48000.0, "48000", 0.0004, "0.000" },
        { 88200.0, "88200", 0.0005, "0.001" },
        { 44100.5, "44100.5", 3599.9996, "3600.000" },
        { 22050.123456, "22050.1", 1.0 / 3.0, "0.333" },
        { 192000.0, "192000", 12345.6789, "12345.679" },
        { 0.0, "0", 0.0, "0.000" },
        { 1000000.0, "1e+06", 1.0e7, "10000000.000" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.rateText);
        auto t = makeTrack ("/x/t.wav", c.sampleRate, c.duration);
        // By header order, field 2 is sample_rate and field 5 is duration_sec.
        const auto fields = juce::StringArray::fromTokens (linesOf (CsvExport::render ({ &t }))[1], ",", "");
        ASSERT_EQ (fields.size(), 8);
        EXPECT_EQ (fields[2], c.rateText);
        EXPECT_EQ (fields[5], c.durationText);
    }
}

TEST (CsvExport, OnlyFileNamesThatNeedItAreQuoted)
{
    struct Case
    {
        const char* name;
        juce::String path;
        juce::String field;
    };
    // Only the file-name part of the path is written. It is quoted when it holds a comma, double
    // quote, line feed or carriage return, with inner quotes doubled. A comma in the folder or a
    // non-ASCII letter needs no quotes.
    const Case cases[] = {
        { "plain", "/m/Plain Name.wav", "Plain Name.wav" },
        { "comma only in the folder", "/m/a,b/plain.wav", "plain.wav" },
        { "non-ASCII", juce::String::fromUTF8 ("/m/Caf\xc3\xa9.wav"), juce::String::fromUTF8 ("Caf\xc3\xa9.wav") },
        { "comma", "/m/Mix, final.wav", "\"Mix, final.wav\"" },
        { "double quote", "/m/The \"Best\" Take.wav", "\"The \"\"Best\"\" Take.wav\"" },
        { "line feed", "/m/two\nlines.wav", "\"two\nlines.wav\"" },
        { "carriage return", "/m/two\rlines.wav", "\"two\rlines.wav\"" },
        { "everything", "/m/a,\"b\"\r\n.wav", "\"a,\"\"b\"\"\r\n.wav\"" },
        { "no folder", "bare.wav", "bare.wav" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto t = makeTrack (c.path, 44100.0, 1.0);
        const auto table = CsvExport::render ({ &t });
        // Everything after the header's line feed is the single row, ending in its own line feed.
        const auto row = table.fromFirstOccurrenceOf ("\n", false, false);
        EXPECT_EQ (row, c.field + ",WAV,44100,24,2,1.000," + t.file.sha256 + "," + t.file.md5Pcm + "\n");
    }
}

TEST (CsvExport, WriteToFileUsesCrLfWithoutByteOrderMark)
{
    test::TempDir dir;
    auto a = makeTrack (juce::String::fromUTF8 ("/m/\xc3\xa9t\xc3\xa9.wav"), 44100.0, 2.0);
    a.set ("lufs_i", -200.0, "LUFS");
    auto b = makeTrack ("/m/b.wav", 48000.0, 3.0);
    const std::vector<const TrackRecord*> tracks { &a, &b };

    auto file = dir.file ("export.csv");
    // The old content is longer than the export, so any stale tail bytes would show up in the size
    // check.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old content that is longer\n", 100)));
    ASSERT_TRUE (CsvExport::writeToFile (file, tracks));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The file must equal the rendered table, as UTF-8 bytes, with each line feed turned into CR
    // LF.
    const auto expected = CsvExport::render (tracks).replace ("\n", "\r\n");
    ASSERT_EQ (bytes.getSize(), expected.getNumBytesAsUTF8());
    EXPECT_EQ (std::memcmp (bytes.getData(), expected.toRawUTF8(), bytes.getSize()), 0);

    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    EXPECT_FALSE (bytes.getSize() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF);
    int lineEnds = 0;
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        if (data[i] == '\n')
        {
            ++lineEnds;
            EXPECT_TRUE (i > 0 && data[i - 1] == '\r') << "bare LF at byte " << i;
        }
    }
    // Header plus two rows give three line ends, each already shown to follow a carriage return.
    EXPECT_EQ (lineEnds, 3);
    EXPECT_TRUE (expected.contains (",-200.000000\r\n"));

    // Nothing but the target is left in the folder.
    EXPECT_EQ (dir.getRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // This count includes hidden files, so a dot-named temporary file left behind would fail it
    // even though the first count would pass.
    EXPECT_EQ (dir.getRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (CsvExport, WriteToFileFailsWhereNoFileCanBe)
{
    test::TempDir dir;
    auto t = makeTrack ("/m/a.wav", 44100.0, 1.0);
    auto blocker = dir.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    // A missing parent folder is not created, and a path under a regular file cannot be written.
    EXPECT_FALSE (CsvExport::writeToFile (dir.file ("missing/folder/out.csv"), { &t }));
    EXPECT_FALSE (CsvExport::writeToFile (blocker.getChildFile ("out.csv"), { &t }));
    // The failed writes created no folder and left the blocking file's content intact.
    EXPECT_FALSE (dir.file ("missing").exists());
    EXPECT_EQ (blocker.loadFileAsString(), "x");
}

} // namespace
} // namespace kst
