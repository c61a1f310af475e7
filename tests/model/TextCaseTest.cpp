/*
 * Checks toUpperCase against a table of UTF-8 inputs and their expected capitals. The rows cover
 * empty text, ASCII, accented Latin, letters whose capital form is longer than the input, Greek,
 * Cyrillic, text with no case, and characters outside the basic plane. Each row is compared as a
 * whole string, so a mapping that changes the length of the text is checked too.
 */
#include "model/TextCase.h"

#include <gtest/gtest.h>

namespace kst
{
namespace
{

// Reads the bytes as UTF-8, so each escaped multi-byte sequence in the table becomes one character
// rather than several.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

TEST (TextCase, UpperCaseFollowsTheFullUnicodeMapping)
{
    const struct
    {
        const char* name;
        const char* text;
        const char* upper;
    } cases[] = {
        { "empty", "", "" },
        { "ASCII", "Tidewater Mastering 24/96 [v2]", "TIDEWATER MASTERING 24/96 [V2]" },
        { "o with stroke", "Studio N\xc3\xb8rd", "STUDIO N\xc3\x98RD" },
        { "accents", "\xc3\xa9t\xc3\xa9 \xc3\xa0 la cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
                     "e",
          "\xc3\x89T\xc3\x89 \xc3\x80 LA CR\xc3\x88ME BR\xc3\x9bL\xc3\x89"
          "E" },
        { "sharp s expands", "Stra\xc3\x9f"
                             "e",
          "STRASSE" },
        { "y with diaeresis leaves Latin-1", "\xc3\xbf", "\xc5\xb8" },
        { "ligature expands", "\xef\xac\x81ne", "FINE" },
        { "Greek", "\xce\xb1\xce\xb2\xce\xb3 \xcf\x83\xcf\x82 \xce\xac", "\xce\x91\xce\x92\xce\x93 \xce\xa3\xce\xa3 \xce\x86" },
        { "Cyrillic", "\xd1\x81\xd1\x82\xd1\x83\xd0\xb4\xd0\xb8\xd1\x8f \xd1\x91\xd0\xb6",
          "\xd0\xa1\xd0\xa2\xd0\xa3\xd0\x94\xd0\x98\xd0\xaf \xd0\x81\xd0\x96" },
        { "Latin Extended pairs", "\xc5\x82\xc3\xb3"
                                  "d\xc5\xba \xc4\x8d\xc5\xa1",
          "\xc5\x81\xc3\x93"
          "D\xc5\xb9 \xc4\x8c\xc5\xa0" },
        { "capitals, digits and CJK stay", "\xc3\x98 123 \xe6\x9d\xb1\xe4\xba\xac", "\xc3\x98 123 \xe6\x9d\xb1\xe4\xba\xac" },
        { "outside the basic plane", "\xf0\x90\x90\xa8 \xf0\x9f\x8e\xb5", "\xf0\x90\x90\x80 \xf0\x9f\x8e\xb5" },
    };
    for (const auto& c : cases)
    {
        // The row name goes into any failure message, since the rows themselves are escaped byte
        // strings that are hard to read.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (toUpperCase (utf8 (c.text)), utf8 (c.upper));
    }
}

} // namespace
} // namespace kst
