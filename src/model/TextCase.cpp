/*
 * Upper-cases text one code point at a time: ASCII letters by arithmetic, any other code point
 * first through a sorted table of expansions into one or more code points, then through sorted
 * runs of code points that share one offset, and unchanged when neither matches. The compile-time
 * checks guard the ordering that both binary searches rely on, so a table that breaks it fails to
 * build.
 */
#include "model/TextCase.h"

#include "model/UpperCaseTable.h"

#include <algorithm>
#include <iterator>

namespace kst
{
namespace
{

using upper_case_table::expansions;
using upper_case_table::runs;

// The look-up below is a binary search over the runs: they must be sorted and must not overlap.
constexpr bool runsAreOrderedAndDisjoint()
{
    for (size_t i = 1; i < std::size (runs); ++i)
        if (runs[i].first <= runs[i - 1].last)
            return false;
    return true;
}
static_assert (runsAreOrderedAndDisjoint());

constexpr bool expansionsAreOrdered()
{
    for (size_t i = 1; i < std::size (expansions); ++i)
        if (expansions[i].codePoint <= expansions[i - 1].codePoint)
            return false;
    return true;
}
static_assert (expansionsAreOrdered());

// Appends rather than returns, since an expansion may yield several code points for one input
// character.
void appendUpper (juce::juce_wchar c, juce::Array<juce::juce_wchar>& out)
{
    if (c < 0x80)
    {
        out.add (c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
        return;
    }
    const auto cp = static_cast<std::uint32_t> (c);

    const auto* expansion =
        std::lower_bound (std::begin (expansions), std::end (expansions), cp,
                          [] (const upper_case_table::Expansion& e, std::uint32_t v) { return e.codePoint < v; });
    // lower_bound gives the first entry not below cp, so the exact-match test is needed.
    if (expansion != std::end (expansions) && expansion->codePoint == cp)
    {
        // Zero entries pad the unused slots of upper and are skipped.
        for (const auto u : expansion->upper)
            if (u != 0)
                out.add (static_cast<juce::juce_wchar> (u));
        return;
    }

    // upper_bound finds the first run starting after cp; because runs are disjoint, only the run
    // before it can contain cp.
    const auto* run = std::upper_bound (std::begin (runs), std::end (runs), cp,
                                        [] (std::uint32_t v, const upper_case_table::Run& r) { return v < r.first; });
    if (run != std::begin (runs))
    {
        --run;
        // The step lets one run cover every second code point: with step 2, first, first + 2 and
        // so on are mapped, and the code points between stay as they are.
        if (cp <= run->last && (cp - run->first) % run->step == 0)
        {
            // Widened to 64 bits so that a negative delta cannot wrap the unsigned code point.
            out.add (static_cast<juce::juce_wchar> (static_cast<std::int64_t> (cp) + run->delta));
            return;
        }
    }
    out.add (c);
}

} // namespace

juce::String toUpperCase (const juce::String& text)
{
    juce::Array<juce::juce_wchar> chars;
    chars.ensureStorageAllocated (text.length() + 1);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        appendUpper (p.getAndAdvance(), chars);
    // The zero ends the UTF-32 string; empty input yields only the terminator and so the empty
    // text.
    chars.add (0);
    return juce::String (juce::CharPointer_UTF32 (chars.getRawDataPointer()));
}

} // namespace kst
