// XML from a file's metadata chunks goes to the framework's recursive parser only when its
// nesting is plain and shallow: deep nesting must never hide from the scan in places where
// that parser does see elements, and ordinary metadata documents must still get through.

#include "io/XmlNesting.h"
#include "ChunkBuilder.h"
#include "TempHome.h"
#include "io/FileLoader.h"
#include "io/MetadataReader.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace kst
{
namespace
{

using test::ChunkFile;

/** `count` copies of `open`, then `middle`, then `count` copies of `close`. */
std::string nested (int count, const std::string& open, const std::string& close, const std::string& middle = "x")
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += open;
    s += middle;
    for (int i = 0; i < count; ++i)
        s += close;
    return s;
}

std::string repeated (int count, const std::string& piece)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}

const std::string ixml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!-- written by a recorder -->\n"
                         "<BWFXML><IXML_VERSION>1.61</IXML_VERSION><PROJECT>Album &amp; B-sides</PROJECT>"
                         "<SPEED><NOTE/><TIMECODE_RATE>25/1</TIMECODE_RATE></SPEED>"
                         "<TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT>"
                         "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><NAME>L &#x26; R</NAME></TRACK>"
                         "<TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><NAME a='1' b = \"&lt;2&gt;\">R</NAME></TRACK>"
                         "</TRACK_LIST><USER><![CDATA[<not><an><element>]]></USER></BWFXML>";

const std::string axml = "<ebucore:ebuCoreMain xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                         "xmlns:ebucore=\"urn:ebu:metadata-schema:ebuCore_2014\">"
                         "<ebucore:coreMetadata><ebucore:identifier typeLabel=\"GUID\" typeDefinition=\"ISRC\">"
                         "<dc:identifier>ISRC:GBAAA2400001</dc:identifier></ebucore:identifier>"
                         "</ebucore:coreMetadata></ebucore:ebuCoreMain>";

// Each case is XML the framework's parser would descend into as deep as the first number says
// (or would stop in, or loop in), and whether it may be handed over with a limit of 100.
TEST (XmlNesting, DepthIsJudgedAsTheParserSeesIt)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool within;
    };
    const std::vector<Case> cases = {
        { "empty", "", true },
        { "plain text", "no markup at all", true },
        { "an iXML document", ixml, true },
        { "an axml document", axml, true },
        { "100 nested", nested (100, "<a>", "</a>"), true },
        { "101 nested", nested (101, "<a>", "</a>"), false },
        { "20000 nested", nested (20000, "<a>", "</a>"), false },
        { "20000 nested, never closed", nested (20000, "<a>", ""), false },
        { "20000 siblings", "<r>" + repeated (20000, "<a>x</a>") + "</r>", true },
        { "20000 empty elements", "<r>" + repeated (20000, "<a b='1'/>") + "</r>", true },
        { "20000 comments", "<r>" + repeated (20000, "<!-- <a> -->") + "</r>", true },
        // Where markup is not markup: closing tags the parser never sees must not count.
        { "closing tags inside comments", nested (200, "<a><!--</a>-->", "</a>"), false },
        { "closing tags inside CDATA", nested (200, "<a><![CDATA[</a>]]>", "</a>"), false },
        { "closing tags inside attribute values", nested (200, "<a v=\"</a>\">", "</a>"), false },
        { "'/>' inside attribute values", nested (200, "<a v='/>'>", "</a>"), false },
        { "'>' inside attribute values", nested (200, "<a v=\">\" w='>'>", "</a>"), false },
        { "comments inside tags", nested (200, "<a <!-- /> -->>", "</a>"), false },
        { "white space around '='", nested (200, "<a v = 'x' >", "</a>"), false },
        { "empty elements between the levels", nested (200, "<a><b/>", "</a>"), false },
        // What the scan cannot be sure of is refused, however shallow.
        { "a document type", "<!DOCTYPE r [<!ENTITY e \"<a>\">]><r>&e;</r>", false },
        { "an entity only a document type defines", "<r>&e;</r>", false },
        { "an entity in an attribute value", "<r v=\"&e;\"/>", false },
        { "an unterminated character reference", "<r>&#12</r>", false },
        { "a processing instruction followed by text inside an element", "<r><?pi x?>text</r>", false },
        { "a tag without a name", "<r>< a></a></r>", false },
        { "an attribute without a value", "<r a></r>", false },
        { "an attribute value without quotes", "<r a=1></r>", false },
        { "a name in other characters", "<r\xc3\xa9></r\xc3\xa9>", false },
        // The predefined entities and character references are plain.
        { "predefined entities", "<r a=\"&quot;&apos;&LT;\">&amp;&gt;&#60;&#x3C;</r>", true },
        // Where the parser stops, nothing after it counts.
        { "an unterminated comment", "<r><!-- " + nested (200, "<a>", "</a>"), true },
        { "an unterminated CDATA section", "<r><![CDATA[" + nested (200, "<a>", "</a>"), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (XmlNesting::isWithin (juce::String::fromUTF8 (c.text.data(), (int) c.text.size())), c.within);
    }
}

juce::MemoryBlock wavWithXml (const char* id, const std::string& xml)
{
    return test::basicWav ({ { id, test::bytesOf (xml) } }).bytes();
}

/** What opening a file gave: its length in frames (-1: it did not open) and the length of
    the "ixml" text collected from it. */
struct Opened
{
    int64_t frames = -1;
    int ixmlLength = 0;
};

/** Opens `file` through the decoding front end and reads its metadata on a thread of its own,
    giving up after a minute (the framework's parser could loop forever); nothing when it did
    not return. */
std::optional<Opened> openWithin (const juce::File& file)
{
    auto task = std::make_shared<std::packaged_task<Opened()>> ([file] {
        Opened opened;
        FileLoader loader;
        auto reader = loader.createReader (file);
        if (reader == nullptr)
            return opened;
        TrackRecord record;
        MetadataReader::read (file, *reader, record);
        opened.frames = reader->lengthInSamples;
        opened.ixmlLength = record.metadata["ixml"].length();
        return opened;
    });
    auto result = task->get_future();
    std::thread ([task] { (*task)(); }).detach(); // left behind when it never ends
    if (result.wait_for (std::chrono::minutes (1)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

// The framework's XML parser runs on the iXML and axml chunks of every WAV that is opened. At
// 20,000 nested elements it overflowed the stack, and a processing instruction followed by
// text inside an element made it loop forever. Such files now open and decode, and the
// chunk's text is still collected by the program's own chunk reader.
TEST (XmlNesting, UnsafeMetadataChunksDoNotReachTheParser)
{
    test::TempDir dir;
    const auto deep = "<BWFXML>" + nested (20000, "<a>", "</a>") + "</BWFXML>";
    const std::string looping = "<BWFXML><?pi x?>text</BWFXML>";
    // A four-byte lead byte near the end: the parser reads past the text (found by fuzzing).
    const std::string badUtf8 = "<ebuCore><title>t</\xF4itle1</ebuCore>";
    struct Case
    {
        const char* name;
        const char* id;
        std::string xml;
        bool checkText = true; ///< whether our own reader's text must be the document whole
    };
    const std::vector<Case> cases = {
        { "iXML 20000 deep", "iXML", deep },
        { "axml 20000 deep", "axml", deep },
        { "iXML with an instruction before text", "iXML", looping },
        { "axml with an instruction before text", "axml", looping },
        { "iXML that is not UTF-8", "iXML", badUtf8, false },
        { "axml that is not UTF-8", "axml", badUtf8, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (juce::String ("unsafe-") + c.id + juce::String (&c - cases.data()) + ".wav");
        const auto bytes = wavWithXml (c.id, c.xml);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto opened = openWithin (file);
        ASSERT_TRUE (opened.has_value()) << "opening did not return";
        EXPECT_EQ (opened->frames, 480);
        if (c.checkText)
            EXPECT_EQ (opened->ixmlLength, juce::String (c.id) == "iXML" ? (int) c.xml.size() : 0);
    }

    // Ordinary documents still reach the framework: the ISRC it takes from an axml chunk.
    const auto file = dir.file ("axml.wav");
    const auto bytes = wavWithXml ("axml", axml);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    FileLoader loader;
    auto reader = loader.createReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["ISRC"], "GBAAA2400001");
}

} // namespace
} // namespace kst
