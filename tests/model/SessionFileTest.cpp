/*
 * Checks how SessionFile turns a profile name and a list of file paths into JSON text and reads
 * such text back. The tests compare toJson and toCompactJson byte for byte against the framework's
 * JSON writer, run over a tree holding version 1, the profile and the files, and they require the
 * indented form to use CRLF line ends only. fromJson is checked on what it accepts and refuses:
 * only an object with version 1 and a files list passes, and odd list entries are dropped or
 * turned into text. The overload with a reason string also names why a read failed, and round
 * trips go through a real file in a temporary directory.
 */
#include "model/SessionFile.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kst
{
namespace
{

TEST (SessionFile, WritesIndentedJsonWithCrLfLineEnds)
{
    SessionFile s;
    s.profile = "digital-delivery";
    s.files = { "/a/1.wav", "/a/2.flac" };

    const auto text = s.toJson();
    EXPECT_TRUE (text.contains ("\r\n"));
    // Removing every CRLF pair must leave no lone LF or CR, so every line break in the indented
    // text is a full CRLF pair.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\r'));

    // Keys stand in the order version, profile, files.
    const auto v = text.indexOf ("\"version\"");
    const auto p = text.indexOf ("\"profile\"");
    const auto f = text.indexOf ("\"files\"");
    // A missing key gives -1, which would still pass the two ordering checks below, so the version
    // key must be shown to be present first.
    EXPECT_GE (v, 0);
    EXPECT_LT (v, p);
    EXPECT_LT (p, f);

    const auto parsed = juce::JSON::parse (text);
    // The version must come out as an integer, not 1.0, so readers that ask isInt accept it.
    EXPECT_TRUE (parsed["version"].isInt());
    EXPECT_EQ (static_cast<int> (parsed["version"]), 1);
}

// The text is the framework's JSON writer's, byte for byte, in both forms: what earlier versions
// wrote and other tools compare stays the same.
TEST (SessionFile, TextIsTheFrameworksJsonInBothForms)
{
    // Every control character from 1 up to 31 goes into one path, so the escapes case makes the
    // writer handle each of them in a single string.
    juce::String everyControl;
    for (juce::juce_wchar c = 1; c < 32; ++c)
        everyControl += juce::String::charToString (c);

    // Each entry is a trace name and a session built from a profile and a list of paths, in that
    // order; the empty case has an empty profile and no files.
    const std::vector<std::pair<const char*, SessionFile>> cases = {
        { "empty", {} },
        { "one file", { "digital-delivery", { "/a/1.wav" } } },
        { "several", { "cd", { "/a/1.wav", "/a/2.flac", "/b/3.aif" } } },
        { "escapes", { "quote\"back\\slash", { everyControl + "\x7f end", "\"/q\"", "C:\\x\\y" } } },
        { "beyond ASCII",
          { juce::String::fromUTF8 ("caf\xc3\xa9"),
            { juce::String::fromUTF8 ("/\xe6\x97\xa5\xe6\x9c\xac/\xe9\x9f\xb3.flac"),
              juce::String::fromUTF8 ("/emoji \xf0\x9f\x8e\xb5/\xf4\x8f\xbf\xbf.aif"), // U+1F3B5, U+10FFFF
              juce::String::charToString (0xffff) + juce::String::charToString (0x80) } } },
    };

    for (const auto& [name, session] : cases)
    {
        SCOPED_TRACE (name);
        // The reference tree is built by hand with the keys in the order version, profile, files,
        // because the framework writer emits a DynamicObject's properties in the order they were
        // set.
        auto root = new juce::DynamicObject();
        root->setProperty ("version", 1);
        root->setProperty ("profile", session.profile);
        juce::Array<juce::var> list;
        for (const auto& f : session.files)
            list.add (f);
        root->setProperty ("files", list);
        // Wrapping the object in a var puts it under the var's reference count, so the raw new
        // needs no matching delete.
        const juce::var tree (root);

        // false asks the framework for the indented form and true for the one-line form; both
        // calls must match the session's own text exactly.
        EXPECT_EQ (session.toJson(), juce::JSON::toString (tree, false, 15));
        EXPECT_EQ (session.toCompactJson(), juce::JSON::toString (tree, true, 15));
    }
}

TEST (SessionFile, EmptySessionWritesAnEmptyList)
{
    // An empty session still writes profile as empty text and files as an empty array, not a
    // missing key, so fromJson's files-list check accepts the program's own output.
    const auto parsed = juce::JSON::parse (SessionFile {}.toJson());
    EXPECT_EQ (parsed["profile"].toString(), "");
    ASSERT_TRUE (parsed["files"].isArray());
    EXPECT_EQ (parsed["files"].size(), 0);

    bool ok = false;
    // ok starts false, so a true afterwards shows fromJson set it.
    const auto back = SessionFile::fromJson (SessionFile {}.toJson(), ok);
    EXPECT_TRUE (ok);
    EXPECT_TRUE (back.profile.isEmpty());
    EXPECT_TRUE (back.files.isEmpty());
}

TEST (SessionFile, NonAsciiPathsRoundTripThroughAFile)
{
    SessionFile s;
    s.profile = juce::String::fromUTF8 ("cd-red-book");
    s.files = { juce::String::fromUTF8 ("/Users/zo\xc3\xab/Masters/Caf\xc3\xa9 \xe2\x80\x93 01.wav"),
                juce::String::fromUTF8 ("/\xe6\x97\xa5\xe6\x9c\xac/\xe9\x9f\xb3\xe6\xa5\xbd.flac"),
                juce::String::fromUTF8 ("/emoji \xf0\x9f\x8e\xb5/track \xf0\x9d\x84\x9e.aif"), // outside the BMP
                "C:\\odd\\back\\\\slashes \"quoted\" \\u00e9.wav",
                "/tab\there/line\r\nbreak.wav" };

    // Both text forms: indented, and on one line for a session too large for that.
    for (const bool indented : { true, false })
    {
        SCOPED_TRACE (indented ? "indented" : "on one line");
        // Each pass writes its own file in its own temporary directory, so the indented and
        // one-line passes never read each other's file.
        test::TempDir dir;
        const auto f = dir.file ("s.kestsession");
        // false, false and nullptr write the text as UTF-8 with no byte-order mark and with the
        // line ends left as given, so the checks below see exactly the text the session produced.
        ASSERT_TRUE (f.replaceWithText (indented ? s.toJson() : s.toCompactJson(), false, false, nullptr));

        const auto onDisk = f.loadFileAsString();
        // The CRLF inside the last path is written escaped, so raw CRLF on disk comes only from
        // the indented form's own line ends.
        EXPECT_EQ (onDisk.contains ("\r\n"), indented);
        if (! indented)
        {
            // The one-line form drops the indentation and the line breaks, so it must come out
            // shorter than the indented text of the same session.
            EXPECT_LT (onDisk.length(), s.toJson().length());
        }

        bool ok = false;
        const auto back = SessionFile::fromJson (onDisk, ok);
        ASSERT_TRUE (ok);
        EXPECT_EQ (back.profile, s.profile);
        ASSERT_EQ (back.files.size(), s.files.size());
        for (int i = 0; i < s.files.size(); ++i)
            EXPECT_EQ (back.files[i], s.files[i]) << i;
    }
}

TEST (SessionFile, ReadsCharactersWrittenRawOrAsSurrogateEscapes)
{
    const auto note = juce::String::fromUTF8 ("/\xf0\x9f\x8e\xb5.wav");

    // Three spellings of one character: a surrogate-pair escape in lower case, the same escape in
    // upper case, and the raw UTF-8 bytes. All three must read to the same path.
    for (const auto* text : { "{\"version\":1,\"files\":[\"/\\ud83c\\udfb5.wav\"]}",
                              "{\"version\":1,\"files\":[\"/\\uD83C\\uDFB5.wav\"]}",
                              "{\"version\":1,\"files\":[\"/\xf0\x9f\x8e\xb5.wav\"]}" })
    {
        SCOPED_TRACE (text);
        bool ok = false;
        // fromUTF8 makes the raw-bytes case read as UTF-8 rather than as single-byte characters.
        const auto s = SessionFile::fromJson (juce::String::fromUTF8 (text), ok);
        ASSERT_TRUE (ok);
        ASSERT_EQ (s.files.size(), 1);
        EXPECT_EQ (s.files[0], note);
    }

    // An escaped backslash before "u" is a backslash, not the start of an escape.
    bool ok = false;
    const auto s = SessionFile::fromJson ("{\"version\":1,\"files\":[\"C:\\\\ud83c\\\\udfb5\"]}", ok);
    ASSERT_TRUE (ok);
    ASSERT_EQ (s.files.size(), 1);
    EXPECT_EQ (s.files[0], "C:\\ud83c\\udfb5");
}

// One read case: the input text, whether fromJson must accept it, and the profile and files it
// must yield; a refused read expects an empty profile and no files.
struct ReadCase
{
    const char* name;
    const char* text;
    bool ok;
    const char* profile;
    std::vector<const char*> files;
};

TEST (SessionFile, FromJsonAcceptsOnlyVersionOneWithAFilesList)
{
    // The version may be 1, 1.0 or the text "1", and extra keys are ignored. In the odd-entries
    // case the empty string and null are dropped, while 7 and true come back as the text "7" and
    // "1". Objects and arrays inside the list are dropped.
    const std::vector<ReadCase> cases = {
        { "version 1", R"({"version": 1, "profile": "p", "files": ["/a"]})", true, "p", { "/a" } },
        { "version 1.0", R"({"version": 1.0, "profile": "p", "files": ["/a"]})", true, "p", { "/a" } },
        { "version \"1\"", R"({"version": "1", "profile": "p", "files": []})", true, "p", {} },
        { "missing profile reads empty", R"({"version": 1, "files": ["/a"], "extra": {"x": 1}})", true, "", { "/a" } },
        { "version 2", R"({"version": 2, "profile": "p", "files": ["/a"]})", false, "", {} },
        { "version 0", R"({"version": 0, "files": []})", false, "", {} },
        { "missing version", R"({"profile": "p", "files": ["/a"]})", false, "", {} },
        { "files is an object", R"({"version": 1, "profile": "p", "files": {"0": "/a"}})", false, "", {} },
        { "files is a text", R"({"version": 1, "files": "/a"})", false, "", {} },
        { "files missing", R"({"version": 1, "profile": "p"})", false, "", {} },
        { "top level is an array", R"([{"version": 1, "files": []}])", false, "", {} },
        { "not JSON", "version=1\nfiles=/a", false, "", {} },
        { "empty text", "", false, "", {} },
        { "odd entries: empty, null, a number, a bool",
          R"({"version": 1, "profile": "p", "files": ["/x.wav", "", null, 7, true]})",
          true,
          "p",
          { "/x.wav", "7", "1" } },
        { "objects and arrays are not paths",
          R"({"version": 1, "files": [{"path": "/x"}, ["/y"], "/z"]})",
          true,
          "",
          { "/z" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // ok starts at the opposite of the expected outcome, so a passing check shows fromJson
        // wrote the flag in every case rather than leaving it alone.
        bool ok = ! c.ok;
        const auto s = SessionFile::fromJson (juce::String::fromUTF8 (c.text), ok);
        EXPECT_EQ (ok, c.ok);
        // A refused read must also hand back an empty session, even when the text held a usable
        // profile or files.
        EXPECT_EQ (s.profile, juce::String (c.profile));
        ASSERT_EQ (static_cast<size_t> (s.files.size()), c.files.size());
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ (s.files[(int) i], juce::String (c.files[i]));
    }
}

// Values no session file of the program holds are refused with the reason, never converted:
// a version beyond an int (converting it is undefined), one that only wraps around to 1, and a
// profile whose text form would be a memory address.
TEST (SessionFile, FromJsonRefusesOutOfRangeAndWrongKindsWithTheReason)
{
    // Each case gives the input and the start of the reason fromJson must report; an empty reason
    // means the read is accepted.
    const struct
    {
        const char* name;
        const char* text;
        const char* reason; ///< the start of the reason; empty: accepted
    } cases[] = {
        { "version 1e10", R"({"version": 1e10, "profile": "p", "files": ["/a"]})", "version is not 1" },
        { "version -1e10", R"({"version": -1e10, "files": []})", "version is not 1" },
        { "version 1e300", R"({"version": 1e300, "files": []})", "version is not 1" },
        { "version -1e300", R"({"version": -1e300, "files": []})", "version is not 1" },
        { "version 2^32 + 1", R"({"version": 4294967297, "files": []})", "version is not 1" },
        { "version 2^31", R"({"version": 2147483648.0, "files": []})", "version is not 1" },
        { "version 0.5", R"({"version": 0.5, "files": []})", "version is not 1" },
        { "missing version", R"({"files": []})", "version is not 1" },
        { "profile as an object", R"({"version": 1, "profile": {}, "files": ["/a"]})", "profile is an object, not text" },
        { "profile as an object with an id", R"({"version": 1, "profile": {"id": "p"}, "files": []})",
          "profile is an object, not text" },
        { "profile as a list", R"({"version": 1, "profile": ["p"], "files": []})", "profile is a list, not text" },
        { "files as an object", R"({"version": 1, "files": {"0": "/a"}})", "files is not a list" },
        { "a list", R"([{"version": 1, "files": []}])", "not a JSON object" },
        { "not JSON", "version=1", "not valid JSON: " },
        { "version 1 with a text profile", R"({"version": 1, "profile": "p", "files": ["/a"]})", "" },
        { "version 1.0 with a null profile", R"({"version": 1.0, "profile": null, "files": []})", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String expected (c.reason);
        // ok starts opposite to the expected outcome, and the reason starts as "before", so an
        // accepted read is seen to clear it.
        bool ok = expected.isNotEmpty();
        juce::String reason ("before");
        const auto s = SessionFile::fromJson (c.text, ok, reason);
        EXPECT_EQ (ok, expected.isEmpty());
        EXPECT_TRUE (reason.startsWith (expected)) << reason;
        // startsWith of an empty prefix is always true, so this check is the one that makes an
        // accepted read leave the reason empty and a refused one leave text in it.
        EXPECT_EQ (reason.isEmpty(), expected.isEmpty()) << reason;
        // Refused sessions come back empty even where the files list was valid, as in the
        // profile-as-an-object case with ["/a"].
        if (! ok)
        {
            EXPECT_TRUE (s.profile.isEmpty());
            EXPECT_TRUE (s.files.isEmpty());
        }

        // The overload without a reason must reach the same verdict on the same text.
        bool plainOk = ! ok;
        SessionFile::fromJson (c.text, plainOk);
        EXPECT_EQ (plainOk, ok);
    }
}

} // namespace
} // namespace kst
