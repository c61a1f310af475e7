#pragma once

#include "model/Types.h"

#include <vector>

namespace kst
{

/** Checks of delivery metadata that CD and digital distributors reject when malformed: a
    CD-Text field, an ISRC code and the cover artwork. Stateless; safe on any thread. */
class DeliveryRules
{
public:
    DeliveryRules() = delete;

    /** What the caller found out about an artwork image. */
    struct ArtworkFacts
    {
        int32_t width = 0;   ///< pixels
        int32_t height = 0;  ///< pixels
        bool rgb = false;    ///< the image is in an RGB colour space
        juce::String format; ///< image format name in lower case; "jpeg" or "png" are accepted
    };

    /** Empty when `text` is acceptable as a CD-Text field, otherwise one message.

        A field holds at most 80 characters (counted as Unicode characters, not bytes) of
        printable ISO-8859-1: U+0020 to U+007E and U+00A0 to U+00FF. A longer field gives
        "field exceeds 80 characters (<count>)"; otherwise the first character outside that
        range gives "character not representable in CD-Text (ISO-8859-1 printable): U+<hex>"
        (upper-case hexadecimal without leading zeros). Bytes that are not valid UTF-8 count as
        U+FFFD, one per maximal invalid sequence. */
    static juce::String validateCdText (const juce::String& text);

    /** True for a well-formed ISRC: after removing every "-" and ignoring letter case, exactly
        12 characters: two letters (country), three letters or digits (registrant), seven
        digits (year and designation). Letters are ASCII A-Z and digits ASCII 0-9 only; blanks
        and other separators make the code invalid. */
    static bool isValidIsrc (const juce::String& text);

    /** The problems of an artwork image, in this order, each a `kst::Issue` of type other at
        0 s with confidence 1: below 3000x3000 (critical), not square (warning), not RGB
        (critical), format neither "jpeg" nor "png", compared exactly (critical). Empty when
        there is none. */
    static std::vector<Issue> checkArtwork (const ArtworkFacts& facts);
};

} // namespace kst
