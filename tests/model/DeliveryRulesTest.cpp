/*
 * Checks DeliveryRules' three validators against tables of cases. validateCdText returns an empty
 * string for an accepted field, or else one message. isValidIsrc is run under each available
 * process locale, and checkArtwork's issues must come in a fixed order with fixed type, times and
 * confidence. The CD-Text cases show three things: the 80 limit counts characters, not bytes;
 * length is checked before the character set; and the first character outside printable Latin-1 is
 * reported by its code point in upper-case hex without leading zeros.
 */
#include "model/DeliveryRules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace kst
{
namespace
{

// Prefix of every character-set message; the cases append the code point, such as "20AC", "7F" or
// "9".
const juce::String kUnrepresentable = "character not representable in CD-Text (ISO-8859-1 printable): U+";

juce::String utf8 (const char* bytes)
{
    return juce::String::fromUTF8 (bytes);
}

/** A string holding exactly these bytes, valid UTF-8 or not. */
juce::String rawBytes (const char* bytes)
{
    // The explicit byte count hands the bytes over as they are, invalid UTF-8 included; the cases
    // built with it expect such input to be reported as U+FFFD.
    return juce::String::fromUTF8 (bytes, (int) std::strlen (bytes));
}

TEST (DeliveryRules, CdTextLengthCountsCharactersNotBytes)
{
    const auto e = utf8 ("\xc3\xa9");        // é: 2 bytes, 1 character, printable Latin-1
    const auto euro = utf8 ("\xe2\x82\xac"); // €: 3 bytes, not Latin-1

    struct Case
    {
        const char* name;
        juce::String text;
        juce::String expected;
    };
    // An empty expected string means accepted; 80 two-byte characters (160 bytes) pass while 81
    // fail, so only the character count matters.
    const Case cases[] = {
        { "empty", "", "" },
        { "80 ASCII", juce::String::repeatedString ("a", 80), "" },
        { "81 ASCII", juce::String::repeatedString ("a", 81), "field exceeds 80 characters (81)" },
        { "80 two-byte characters (160 bytes)", juce::String::repeatedString (e, 80), "" },
        { "81 two-byte characters", juce::String::repeatedString (e, 81), "field exceeds 80 characters (81)" },
        // The length is checked first, whatever characters the field holds.
        { "81 characters with a euro sign", juce::String::repeatedString ("a", 80) + euro,
          "field exceeds 80 characters (81)" },
        { "200 euro signs", juce::String::repeatedString (euro, 200), "field exceeds 80 characters (200)" },
        { "80 characters ending in a euro sign", juce::String::repeatedString (e, 79) + euro, kUnrepresentable + "20AC" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (DeliveryRules::validateCdText (c.text), c.expected);
    }
}

TEST (DeliveryRules, CdTextReportsTheFirstCharacterOutsidePrintableLatin1)
{
    struct Case
    {
        const char* name;
        juce::String text;
        const char* code; // nullptr: accepted
    };
    // Taken together the cases accept U+20 to U+7E and U+A0 to U+FF, and report controls below
    // U+20, DEL, U+80 to U+9F and everything from U+100 up, including code points beyond the BMP;
    // only the first offender in reading order is named.
    const Case cases[] = {
        { "plain ASCII with every printable", "Side A: \"Intro\" (Remaster) ~ #1 @ 100% & {more}", nullptr },
        { "e acute U+E9", utf8 ("Caf\xc3\xa9"), nullptr },
        { "no-break space U+A0", utf8 ("a\xc2\xa0"
                                       "b"),
          nullptr },
        { "y diaeresis U+FF, the last Latin-1", utf8 ("\xc3\xbf"), nullptr },
        { "space U+20, the first printable", " ", nullptr },
        { "tilde U+7E", "~", nullptr },
        { "euro sign", utf8 ("Price \xe2\x82\xac"
                             "5"),
          "20AC" },
        { "DEL", "a\x7f"
                 "b",
          "7F" },
        { "tab", "a\tb", "9" },
        { "line feed", "a\nb", "A" },
        { "unit separator U+1F", "\x1f", "1F" },
        { "C1 control U+80", utf8 ("\xc2\x80"), "80" },
        { "C1 control U+9F", utf8 ("\xc2\x9f"), "9F" },
        { "Latin Extended U+100", utf8 ("\xc4\x80"), "100" },
        { "emoji beyond the BMP", utf8 ("ok \xf0\x9f\x8e\xb5"), "1F3B5" },
        { "first offender: tab before euro", utf8 ("x\t\xe2\x82\xac"), "9" },
        { "first offender: euro before tab", utf8 ("x\xe2\x82\xac\t"), "20AC" },
        { "first offender: DEL after a valid e acute", utf8 ("\xc3\xa9\x7f\xe2\x82\xac"), "7F" },
        { "stray byte that is not UTF-8", rawBytes ("ab\xff"
                                                    "c"),
          "FFFD" },
        { "truncated two-byte sequence", rawBytes ("ab\xc3"
                                                   "c"),
          "FFFD" },
        { "encoded surrogate", rawBytes ("\xed\xa0\x80"), "FFFD" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = DeliveryRules::validateCdText (c.text);
        // A null code means the field must be accepted; otherwise the message must name exactly
        // that code point.
        if (c.code == nullptr)
            EXPECT_EQ (result, "");
        else
            EXPECT_EQ (result, kUnrepresentable + c.code);
    }
}

TEST (DeliveryRules, IsrcForm)
{
    struct Case
    {
        const char* name;
        juce::String code;
        bool valid;
    };
    // Hyphens anywhere are ignored, but no other separator is. What remains must be twelve
    // characters: two letters, three letters or digits, two digits and five digits, in either
    // case. Only ASCII letters and digits count, so characters that case-fold to ASCII or read as
    // digits elsewhere are refused.
    const Case cases[] = {
        { "plain", "USRC17607839", true },
        { "hyphens between the parts", "US-RC1-76-07839", true },
        { "hyphens anywhere", "-U-S-R-C-1-7-6-0-7-8-3-9-", true },
        { "lower case", "usrc17607839", true },
        { "lower case with hyphens", "gb-aye-00-00001", true },
        { "registrant of digits", "GB1230000001", true },
        { "blanks between the parts", "US RC1 76 07839", false },
        { "dots between the parts", "US.RC1.76.07839", false },
        { "leading blank", " USRC17607839", false },
        { "11 characters", "USRC1760783", false },
        { "13 characters", "USRC176078390", false },
        { "empty", "", false },
        { "only hyphens", "------------", false },
        { "digit in the country code", "U1RC17607839", false },
        { "letter in the designation", "USRC1760783X", false },
        { "letter in the year", "USRC1A607839", false },
        { "underscore in the registrant", "USR_17607839", false },
        { "accented capital in the country code", utf8 ("\xc3\x89"
                                                        "SRC17607839"),
          false },
        { "long s, upper-cases to S elsewhere", utf8 ("U\xc5\xbfRC17607839"), false },
        { "dotless i, upper-cases to I elsewhere", utf8 ("\xc4\xb1TRC17607839"), false },
        { "Greek capital alpha", utf8 ("\xce\x91"
                                       "SRC17607839"),
          false },
        { "full-width digit", utf8 ("USRC1760783\xef\xbc\x99"), false },
        { "Arabic-Indic digit", utf8 ("USRC1760783\xd9\xa9"), false },
        { "superscript two in the registrant", utf8 ("USR\xc2\xb2"
                                                     "17607839"),
          false },
        { "en dash is not a hyphen", utf8 ("US\xe2\x80\x93RC17607839"), false },
    };
    // Wide-character classification follows the process locale; the ISRC form must not.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    // A locale the system lacks makes setlocale return null, and that run is skipped instead of
    // failed.
    for (const char* locale : { "C", "C.UTF-8" })
    {
        SCOPED_TRACE (locale);
        if (std::setlocale (LC_ALL, locale) == nullptr)
            continue;
        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            EXPECT_EQ (DeliveryRules::isValidIsrc (c.code), c.valid);
        }
    }
    // Restores the saved locale; it was copied into a std::string because the text setlocale
    // returns may be overwritten by the next call, and only EXPECTs run above, so this line is
    // always reached.
    std::setlocale (LC_ALL, previous.c_str());
}

TEST (DeliveryRules, ArtworkIssuesInOrder)
{
    struct Expected
    {
        Severity severity;
        const char* note;
    };
    struct Case
    {
        const char* name;
        DeliveryRules::ArtworkFacts facts;
        std::vector<Expected> issues;
    };
    // Facts are width, height, an RGB flag and the format name. Each side must be at least 3000,
    // squareness is checked on its own, and the format must be exactly "jpeg" or "png" in lower
    // case. When several checks fail, issues come in the order size, square, colour, format, as
    // the last case shows.
    const Case cases[] = {
        { "3000 square RGB png", { 3000, 3000, true, "png" }, {} },
        { "4000 square RGB jpeg", { 4000, 4000, true, "jpeg" }, {} },
        { "2999x3000", { 2999, 3000, true, "png" }, { { Severity::critical, "artwork below 3000x3000 (2999x3000)" }, { Severity::warning, "artwork not square (2999x3000)" } } },
        { "large but not square", { 4000, 3000, true, "jpeg" }, { { Severity::warning, "artwork not square (4000x3000)" } } },
        { "4000 square CMYK jpeg", { 4000, 4000, false, "jpeg" }, { { Severity::critical, "artwork not RGB (CMYK/greyscale rejected by most platforms)" } } },
        { "format in capitals", { 3000, 3000, true, "JPEG" }, { { Severity::critical, "artwork format must be JPEG or PNG (got 'JPEG')" } } },
        { "jpg is not jpeg", { 3000, 3000, true, "jpg" }, { { Severity::critical, "artwork format must be JPEG or PNG (got 'jpg')" } } },
        { "everything wrong", { 0, -1, false, "" }, { { Severity::critical, "artwork below 3000x3000 (0x-1)" }, { Severity::warning, "artwork not square (0x-1)" }, { Severity::critical, "artwork not RGB (CMYK/greyscale rejected by most platforms)" }, { Severity::critical, "artwork format must be JPEG or PNG (got '')" } } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto issues = DeliveryRules::checkArtwork (c.facts);
        // A count mismatch returns from the whole test, so the loop never reads past either
        // vector.
        ASSERT_EQ (issues.size(), c.issues.size());
        for (size_t i = 0; i < issues.size(); ++i)
        {
            // Traces the issue index, so a mismatch names which of several issues differs.
            SCOPED_TRACE (i);
            // Every artwork issue has type other, spans 0 to 0 s and carries confidence 1,
            // whichever check raised it.
            EXPECT_EQ (issues[i].type, IssueType::other);
            EXPECT_EQ (issues[i].startSec, 0.0);
            EXPECT_EQ (issues[i].endSec, 0.0);
            EXPECT_EQ (issues[i].confidence, 1.0f);
            EXPECT_EQ (issues[i].severity, c.issues[i].severity);
            EXPECT_EQ (issues[i].note, c.issues[i].note);
        }
    }
}

} // namespace
} // namespace kst
