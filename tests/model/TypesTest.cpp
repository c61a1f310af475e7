/*
 * Tests the shared model types. It covers the text names of four enums for the values -1 to 8,
 * worst on Status, the defaults of TrackRecord and Issue, how TrackRecord::set updates its
 * measurement list, and the version string.
 */
#include "model/Types.h"
#include "model/Version.h"

#include <gtest/gtest.h>

namespace kst
{
namespace
{

TEST (EnumTexts, EveryValueAndFallback)
{
    struct Case
    {
        int value;
        const char* status;
        const char* severity;
        const char* verdict;
        const char* type;
    };
    // Values past each enum's last name, and -1, yield a fallback text: n/a for Status from 4,
    // info for Severity from 3, unset for Verdict from 5, and other for IssueType from 7.
    const Case cases[] = {
        { -1, "n/a", "info", "unset", "other" },
        { 0, "n/a", "info", "unset", "inter_sample_over" },
        { 1, "pass", "warning", "pass", "clipped_run" },
        { 2, "warn", "critical", "fix", "click" },
        { 3, "fail", "info", "hold", "dropout" },
        { 4, "n/a", "info", "fail", "silence" },
        { 5, "n/a", "info", "unset", "hum" },
        { 6, "n/a", "info", "unset", "dc_offset" },
        { 7, "n/a", "info", "unset", "other" },
        { 8, "n/a", "info", "unset", "other" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_STREQ (toString (static_cast<Status> (c.value)), c.status);
        EXPECT_STREQ (toString (static_cast<Severity> (c.value)), c.severity);
        EXPECT_STREQ (toString (static_cast<Verdict> (c.value)), c.verdict);
        EXPECT_STREQ (toString (static_cast<IssueType> (c.value)), c.type);
    }
}

TEST (EnumTexts, WorstKeepsTheLargest)
{
    // worst returns the larger of two statuses, so fail outranks pass, any status outranks none,
    // and none paired with itself stays none.
    EXPECT_EQ (worst (Status::pass, Status::fail), Status::fail);
    EXPECT_EQ (worst (Status::warn, Status::none), Status::warn);
    EXPECT_EQ (worst (Status::none, Status::none), Status::none);
}

TEST (TrackRecord, NewValuesHaveDocumentedDefaults)
{
    TrackRecord r;
    EXPECT_EQ (r.verdict, Verdict::unset);
    EXPECT_TRUE (r.measurements.empty());
    EXPECT_EQ (r.file.sizeBytes, 0);
    r.metadata.set ("Title", "x");
    EXPECT_EQ (r.metadata["title"], "x"); // keys ignore case

    Issue i;
    EXPECT_EQ (i.type, IssueType::other);
    EXPECT_EQ (i.severity, Severity::info);
    EXPECT_FLOAT_EQ (i.confidence, 1.0f);
}

TEST (TrackRecord, SetReplacesFirstMatchAndKeepsStatus)
{
    TrackRecord r;
    // Two measurements share the id lufs_i. set must change only the first one, taking the new
    // value and unit while its status stays warn.
    r.measurements.push_back ({ "lufs_i", -14.0, "LUFS", Status::warn });
    r.measurements.push_back ({ "lufs_i", -15.0, "LUFS", Status::pass });

    r.set ("lufs_i", -9.0, "LU");
    ASSERT_EQ (r.measurements.size(), 2u);
    EXPECT_DOUBLE_EQ (r.measurements[0].value, -9.0);
    EXPECT_EQ (r.measurements[0].unit, "LU");
    EXPECT_EQ (r.measurements[0].status, Status::warn);
    EXPECT_DOUBLE_EQ (r.measurements[1].value, -15.0);

    // Ids that differ only in case are different measurements.
    r.set ("LUFS_I", 1.0, "");
    ASSERT_EQ (r.measurements.size(), 3u);
    EXPECT_EQ (r.measurements[2].id, "LUFS_I");
    // An id that is not found is appended at the end with status none and the given unit.
    EXPECT_EQ (r.measurements[2].status, Status::none);
}

TEST (Version, IsTheReleasedVersion)
{
    // Pins the exact version text, so this check must change whenever versionString does.
    EXPECT_STREQ (versionString(), "0.4.6");
}

} // namespace
} // namespace kst
