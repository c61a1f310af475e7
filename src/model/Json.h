#pragma once

#include "model/JsonValue.h"
#include "model/Types.h"

namespace kst::json
{

/** The record JSON of a track record as a var tree: "file", "metadata", "measurements",
    "issues", "verdict", "notes", in that order. The five display arrays are not written.

    JSON has no NaN or infinity: a non-finite number is written by the framework as null and
    reads back as 0, so values stored here are kept finite (levels floor at -200). */
juce::var toVar (const TrackRecord& record);

/** toVar as text: one line when `pretty` is false (what the history stores), indented when
    true; numbers with at most 15 decimal places. */
juce::String toString (const TrackRecord& record, bool pretty);

/** Reads JSON text as juce::JSON::parse reads it (the same grammar, values and error messages;
    a later value of a key repeated in one object replaces the earlier one in its place), except
    that a character beyond U+FFFF, which the framework's writer escapes as a UTF-16 surrogate
    pair ("\uD83D\uDE00"), reads back as that one character rather than as two broken halves,
    and that a minus sign not followed by a digit is a syntax error. Every JSON file the program
    reads goes through here. The time taken is in proportion to the text's length, however many
    keys its objects hold.

    Text nesting arrays and objects more than `maxDepth` deep is refused before it is read (the
    reader recurses once per level, so a hostile file could exhaust the stack), and so is a
    number with more than `maxWholeDigits` digits before its point or more than
    `maxExponentDigits` in its exponent (read into a 64-bit integer and an int, so many digits
    would overflow): the result is a failure and `result` is void. */
juce::Result read (const juce::String& text, Value& result);

/** The same, returning the value read, or a void value when the text does not read. */
Value read (const juce::String& text);

/** read() as a var tree, for values made by the program itself: building a framework object
    takes time that grows with the square of its key count. */
juce::Result parse (const juce::String& text, juce::var& result);

/** The deepest nesting of arrays and objects `parse` accepts. The program's own files nest at
    most four deep. */
constexpr int maxDepth = 64;

/** True when no array or object in `text` opens more than `depth` levels deep. Brackets inside
    strings (in double or single quotes, escaped quotes included) do not count; the text need not
    be valid JSON. */
bool nestsAtMost (const juce::String& text, int depth);

/** The most digits a number's whole part may have for `parse` (every 18-digit number fits in a
    64-bit integer), and its exponent (every 9-digit number fits in an int). The program's own
    files write far fewer. */
constexpr int maxWholeDigits = 18;
constexpr int maxExponentDigits = 9;

/** True when no number in `text` (outside strings) has more than maxWholeDigits digits before
    its point or more than maxExponentDigits in its exponent; the digits after a point do not
    count. */
bool numbersFit (const juce::String& text);

/** The same, returning the parsed value, or a void var when the text does not parse. */
juce::var parse (const juce::String& text);

/** What parseStrict refused. */
enum class StrictProblem
{
    none,
    syntax,       ///< not plain JSON (or nested deeper than maxDepth)
    repeatedKey,  ///< one object names a key twice
    inexactNumber ///< a whole number written without point or exponent beyond +-2^53
};

/** The outcome of parseStrict. */
struct StrictParse
{
    Value value; ///< void unless `problem` is none
    StrictProblem problem = StrictProblem::none;
    juce::String message; ///< what and where, e.g. key "max" appears twice (line 4, column 28)
};

/** Parses plain JSON text (RFC 8259) for files in which every key and number must mean what it
    says, such as the delivery profiles. The framework's reader would quietly keep only the last
    of two equal keys and wrap a long whole number around 64 bits (-10000000000000000000 reads
    as +8.4e18); this one refuses both: any key repeated within one object, and any number
    written without point or exponent whose magnitude is above 2^53 (beyond it a double no
    longer holds every whole number). It also refuses what is no plain JSON: single quotes,
    leading zeros, an exponent of more than maxExponentDigits digits, a blank after the minus sign, control characters or "\u0000" in strings,
    lone surrogate escapes, an empty key (no property can have one), text after the value, and
    nesting deeper than maxDepth.

    Values come out as the framework's reader gives them: whole numbers as int when they fit in
    32 bits, else as int64; other numbers as the nearest double however many digits they are
    written with (beyond the range of a double infinity, below it 0); escaped surrogate pairs as
    one character. Linear in the text's length, like read(). */
StrictParse parseStrict (const juce::String& text);

/** For a value read where a text belongs: empty when its text form is what the file says (a
    text, a number, a boolean, null), else what it is instead, "an object" or "a list", whose
    text form would be a memory address. */
juce::String kindInPlaceOfText (const juce::var& value);
juce::String kindInPlaceOfText (const Value& value);

/** Reads a record from a parsed record JSON value. Never fails: anything missing or of the
    wrong type keeps the default of a new record. An issue without "confidence" reads as 0. */
TrackRecord fromValue (const Value& value);
TrackRecord fromVar (const juce::var& value);

} // namespace kst::json
