/*
 * Checks DerivedMetrics::compute, which adds "plr" (true peak minus integrated loudness, in LU)
 * and "crest_factor" (sample peak minus RMS, in dB) to a TrackRecord from measurements already in
 * it. A case table covers missing inputs, the silence floor, raw peaks and repeated ids. A second
 * test runs compute twice on one record to show that it replaces its own entries instead of
 * appending new ones, and that it keeps a status set in between.
 */
#include "analysis/DerivedMetrics.h"

#include <gtest/gtest.h>

#include <optional>

namespace kst
{
namespace
{

// A std::nullopt expectation means the id must be absent after compute.
struct DerivedCase
{
    const char* name;
    std::vector<std::pair<const char*, double>> inputs;
    std::optional<double> plr;
    std::optional<double> crest;
};

TEST (DerivedMetrics, PlrAndCrestFactorFromTheFirstMatchingMeasurements)
{
    // In "both", plr = -1 - (-14) = 13 and crest = -1.5 - (-18) = 16.5. The floor cases show that
    // a loudness or RMS of -190 or below yields nothing, while -189.5 still counts.
    const std::vector<DerivedCase> cases = {
        { "both", { { "true_peak_dbtp", -1.0 }, { "lufs_i", -14.0 }, { "sample_peak_dbfs", -1.5 }, { "rms_dbfs", -18.0 } }, 13.0, 16.5 },
        { "nothing measured", {}, std::nullopt, std::nullopt },
        { "loudness without true peak", { { "lufs_i", -14.0 }, { "rms_dbfs", -18.0 } }, std::nullopt, std::nullopt },
        // Silence is written as -200: no ratio against it.
        { "silent", { { "true_peak_dbtp", -200.0 }, { "lufs_i", -200.0 }, { "sample_peak_dbfs", -200.0 }, { "rms_dbfs", -200.0 } }, std::nullopt, std::nullopt },
        { "at the floor", { { "true_peak_dbtp", -180.0 }, { "lufs_i", -190.0 }, { "sample_peak_dbfs", -3.0 }, { "rms_dbfs", -190.0 } }, std::nullopt, std::nullopt },
        { "just above the floor", { { "true_peak_dbtp", -180.0 }, { "lufs_i", -189.5 }, { "sample_peak_dbfs", -3.0 }, { "rms_dbfs", -189.5 } }, 9.5, 186.5 },
        // Peaks are used as they are, even the floor of silence.
        { "silent peaks", { { "true_peak_dbtp", -200.0 }, { "lufs_i", -20.0 }, { "sample_peak_dbfs", -200.0 }, { "rms_dbfs", -30.0 } }, -180.0, -170.0 },
        { "first of repeated ids", { { "lufs_i", -10.0 }, { "true_peak_dbtp", 0.5 }, { "sample_peak_dbfs", 0.0 }, { "rms_dbfs", -10.0 } }, 10.5, 10.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TrackRecord record;
        for (const auto& [id, value] : c.inputs)
            record.measurements.push_back ({ id, value, "x", Status::none });
        // Appends a second lufs_i of -30 after the table inputs. The expected plr of 10.5 = 0.5 -
        // (-10) proves that compute uses the first lufs_i.
        if (juce::String (c.name) == "first of repeated ids")
            record.measurements.push_back ({ "lufs_i", -30.0, "LUFS", Status::none });

        DerivedMetrics::compute (record);

        const auto* plr = record.find ("plr");
        // ASSERT ends the case before a missing entry could be dereferenced.
        ASSERT_EQ (plr != nullptr, c.plr.has_value());
        if (plr != nullptr)
        {
            EXPECT_DOUBLE_EQ (plr->value, *c.plr);
            EXPECT_EQ (plr->unit, "LU");
            EXPECT_EQ (plr->status, Status::none);
        }
        const auto* crest = record.find ("crest_factor");
        ASSERT_EQ (crest != nullptr, c.crest.has_value());
        if (crest != nullptr)
        {
            EXPECT_DOUBLE_EQ (crest->value, *c.crest);
            EXPECT_EQ (crest->unit, "dB");
        }
    }
}

TEST (DerivedMetrics, ComputingAgainReplacesTheValuesAndKeepsTheirStatus)
{
    TrackRecord record;
    record.set ("true_peak_dbtp", -1.0, "dBTP");
    record.set ("lufs_i", -9.0, "LUFS");
    DerivedMetrics::compute (record);
    // With no sample peak or RMS only plr can be derived, so the last entry is plr. Its status is
    // changed here to check that a second compute keeps it.
    record.measurements.back().status = Status::warn;
    record.set ("lufs_i", -11.0, "LUFS");
    DerivedMetrics::compute (record);

    int count = 0;
    for (const auto& m : record.measurements)
        count += m.id == "plr" ? 1 : 0;
    EXPECT_EQ (count, 1);
    // -1 - (-11) = 10, taken from the updated lufs_i.
    EXPECT_DOUBLE_EQ (record.find ("plr")->value, 10.0);
    EXPECT_EQ (record.find ("plr")->status, Status::warn);
}

} // namespace
} // namespace kst
