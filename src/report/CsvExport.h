#pragma once

#include "model/Types.h"

#include <vector>

namespace kst
{

/** The analysed tracks as one comma-separated table for spreadsheets and scripts: the file
    facts of each track, then one column per measurement id found in any of them. Stateless. */
class CsvExport
{
public:
    CsvExport() = delete;

    /** The table with LF line ends. Header: file, container, sample_rate, bit_depth, channels,
        duration_sec, sha256, md5_pcm, then every measurement id of the tracks, without
        duplicates, sorted by code point. One row per non-null track in list order: the file
        name (not the path), quoted as RFC 4180 asks when it holds a comma, a double quote, CR
        or LF; the sample rate with at most six significant digits (44100); duration in seconds
        with three decimals; each measurement value (the first with that id) with six decimals,
        or an empty cell when the track lacks it. Null entries give no row and no ids; an empty
        list gives the header alone. */
    static juce::String render (const std::vector<const TrackRecord*>& tracks);

    /** Renders the table and replaces the content of `file` with it: UTF-8 without a
        byte-order mark, every LF written as CR LF. The file is replaced only once the whole
        table was written beside it. False when it cannot be written. */
    static bool writeToFile (const juce::File& file, const std::vector<const TrackRecord*>& tracks);
};

} // namespace kst
