/*
 * Checks delivery metadata. CD-Text fields and ISRCs are first decoded from UTF-8 into code
 * points, so limits count characters rather than bytes. Artwork facts become one Issue per failed
 * check.
 */
#include "model/DeliveryRules.h"

namespace kst
{
namespace
{

constexpr uint32_t kReplacement = 0xFFFD;

/** The code points of UTF-8 bytes. Invalid input (a stray continuation byte, a truncated or
    overlong sequence, a surrogate, anything above U+10FFFF) gives U+FFFD for each maximal
    invalid subsequence, as Unicode recommends. */
std::vector<uint32_t> decodeUtf8 (const juce::String& text)
{
    const auto* s = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    // Each byte yields at most one code point, so n is an upper bound for the reservation.
    const size_t n = text.getNumBytesAsUTF8();

    std::vector<uint32_t> out;
    out.reserve (n);

    size_t i = 0;
    while (i < n)
    {
        const uint8_t b0 = s[i];
        if (b0 < 0x80)
        {
            out.push_back (b0);
            ++i;
            continue;
        }

        size_t length = 0;
        uint32_t cp = 0;
        // Only the second byte gets the narrowed range, because that byte alone decides whether a
        // sequence is overlong, a surrogate or out of range.
        uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte

        // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and above exceed
        // U+10FFFF, so they fall into the replacement branch.
        if (b0 >= 0xC2 && b0 <= 0xDF)
        {
            length = 2;
            cp = b0 & 0x1Fu;
        }
        else if (b0 >= 0xE0 && b0 <= 0xEF)
        {
            length = 3;
            cp = b0 & 0x0Fu;
            if (b0 == 0xE0)
                low = 0xA0; // overlong
            if (b0 == 0xED)
                high = 0x9F; // surrogates
        }
        else if (b0 >= 0xF0 && b0 <= 0xF4)
        {
            length = 4;
            cp = b0 & 0x07u;
            if (b0 == 0xF0)
                low = 0x90; // overlong
            if (b0 == 0xF4)
                high = 0x8F; // above U+10FFFF
        }
        else
        {
            out.push_back (kReplacement);
            ++i;
            continue;
        }

        size_t k = 1;
        // The loop stops at a bad byte or at the end of input. For the bytes E2 82 41, k stops at
        // 2: one U+FFFD is emitted, i advances by 2, and 0x41 is decoded next.
        for (; k < length && i + k < n; ++k)
        {
            const uint8_t b = s[i + k];
            const bool inRange = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
            if (! inRange)
                break;
            // Six payload bits are appended per byte; E2 82 AC builds 0x02, then 0x82, then
            // 0x20AC.
            cp = (cp << 6) | (b & 0x3Fu);
        }

        out.push_back (k == length ? cp : kReplacement);
        i += k;
    }
    return out;
}

bool isAsciiLetter (uint32_t c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit (uint32_t c) noexcept
{
    return c >= '0' && c <= '9';
}

Issue artworkIssue (Severity severity, const juce::String& note)
{
    Issue issue;
    issue.type = IssueType::other;
    issue.startSec = 0.0;
    issue.endSec = 0.0;
    issue.severity = severity;
    issue.confidence = 1.0f;
    issue.note = note;
    return issue;
}

} // namespace

juce::String DeliveryRules::validateCdText (const juce::String& text)
{
    const auto chars = decodeUtf8 (text);

    // Length is checked first, so an overlong field reports only its length, never a bad
    // character.
    if (chars.size() > 80)
        return "field exceeds 80 characters (" + juce::String ((juce::int64) chars.size()) + ")";

    for (auto c : chars)
    {
        // This excludes the C0 controls, DEL and the C1 controls 0x80 to 0x9F.
        const bool printable = (c >= 32 && c <= 126) || (c >= 160 && c <= 255);
        if (! printable)
            return "character not representable in CD-Text (ISO-8859-1 printable): U+"
                   + juce::String::toHexString ((juce::int64) c).toUpperCase();
    }
    return {};
}

bool DeliveryRules::isValidIsrc (const juce::String& text)
{
    // Hyphens are dropped wherever they occur, so "US-ABC-12-34567" leaves twelve characters.
    std::vector<uint32_t> code;
    for (auto c : decodeUtf8 (text))
        if (c != '-')
            code.push_back (c);

    if (code.size() != 12)
        return false;

    // Letter case is ignored by accepting both ASCII cases; no other letters or digits count.
    for (size_t i = 0; i < code.size(); ++i)
    {
        const auto c = code[i];
        // Positions 0 to 1 must be letters, 2 to 4 letters or digits, and 5 to 11 digits.
        const bool ok = i < 2   ? isAsciiLetter (c)
                        : i < 5 ? (isAsciiLetter (c) || isAsciiDigit (c))
                                : isAsciiDigit (c);
        if (! ok)
            return false;
    }
    return true;
}

std::vector<Issue> DeliveryRules::checkArtwork (const ArtworkFacts& facts)
{
    std::vector<Issue> issues;
    const auto size = juce::String (facts.width) + "x" + juce::String (facts.height);

    // The checks are independent, so one image can produce several issues; 2000x4000 gives both
    // the critical size issue and the square warning.
    if (facts.width < 3000 || facts.height < 3000)
        issues.push_back (artworkIssue (Severity::critical, "artwork below 3000x3000 (" + size + ")"));

    if (facts.width != facts.height)
        issues.push_back (artworkIssue (Severity::warning, "artwork not square (" + size + ")"));

    if (! facts.rgb)
        issues.push_back (artworkIssue (Severity::critical,
                                        "artwork not RGB (CMYK/greyscale rejected by most platforms)"));

    // The comparison is exact, so "JPEG" or "jpg" is reported as a wrong format.
    if (facts.format != "jpeg" && facts.format != "png")
        issues.push_back (artworkIssue (Severity::critical,
                                        "artwork format must be JPEG or PNG (got '" + facts.format + "')"));

    return issues;
}

} // namespace kst
