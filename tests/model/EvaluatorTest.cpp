#include "model/Evaluator.h"

#include <gtest/gtest.h>

#include <limits>

namespace kst
{
namespace
{

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

/** Rules parsed from "rules" objects the way a profile file gives them; each entry is parsed
    on its own, so a list can also hold two rules on one id as only code can build them. */
SpecProfile profileFrom (std::initializer_list<const char*> rulesObjects)
{
    SpecProfile profile;
    profile.name = "test";

    for (const auto* rulesJson : rulesObjects)
    {
        const auto parsed = SpecProfile::fromVar (juce::JSON::parse (juce::String ("{\"rules\":") + rulesJson + "}"));
        for (const auto& r : parsed.rules)
            profile.rules.push_back (r);
    }

    return profile;
}

struct M
{
    const char* id;
    double value;
};

TrackRecord recordWith (std::initializer_list<M> measurements)
{
    TrackRecord r;
    for (const auto& m : measurements)
    {
        Measurement x;
        x.id = m.id;
        x.value = m.value;
        x.status = Status::fail; // every evaluation must start by resetting this
        r.measurements.push_back (x);
    }
    return r;
}

struct EvalCase
{
    const char* name;
    SpecProfile profile;
    TrackRecord record;
    std::vector<Status> statuses; ///< expected status of each measurement, in record order
    Status worst;
    std::vector<const char*> lines; ///< expected explain output, in order
};

std::vector<EvalCase> evaluatorCases()
{
    using S = Status;
    return {
        { "allowed list: 2.5 is within 0.5 of 2 (inclusive)",
          profileFrom ({ R"({"num_channels": {"allowed": [1, 2]}})" }),
          recordWith ({ { "num_channels", 2.5 } }),
          { S::pass },
          S::pass,
          {} },
        { "allowed list: 2.6 misses every value",
          profileFrom ({ R"({"num_channels": {"allowed": [1, 2]}})" }),
          recordWith ({ { "num_channels", 2.6 } }),
          { S::fail },
          S::fail,
          { "num_channels 2.60 not in allowed list" } },
        { "max -1: -1.0 is equal, breaks nothing",
          profileFrom ({ R"({"true_peak_dbtp": {"max": -1}})" }),
          recordWith ({ { "true_peak_dbtp", -1.0 } }),
          { S::pass },
          S::pass,
          {} },
        { "max -1: -0.9 breaks it",
          profileFrom ({ R"({"true_peak_dbtp": {"max": -1}})" }),
          recordWith ({ { "true_peak_dbtp", -0.9 } }),
          { S::fail },
          S::fail,
          { "true_peak_dbtp -0.90 exceeds max -1.00" } },
        { "max and warnAbove both broken: one exceeds line, the rule's severity",
          profileFrom ({ R"({"true_peak_dbtp": {"max": -1, "warnAbove": -2}})" }),
          recordWith ({ { "true_peak_dbtp", -0.42 } }),
          { S::fail },
          S::fail,
          { "true_peak_dbtp -0.42 exceeds max -1.00" } },
        { "only the warn level crossed",
          profileFrom ({ R"({"lufs_i": {"max": -8, "warnAbove": -9.5}})" }),
          recordWith ({ { "lufs_i", -9.1 } }),
          { S::warn },
          S::warn,
          { "lufs_i -9.10 above warn level -9.50" } },
        { "severity \"warn\" turns a broken max into a warning",
          profileFrom ({ R"({"true_peak_dbtp": {"max": -1, "severity": "warn"}})" }),
          recordWith ({ { "true_peak_dbtp", -0.5 } }),
          { S::warn },
          S::warn,
          { "true_peak_dbtp -0.50 exceeds max -1.00" } },
        { "severity \"WARN\" is not \"warn\": fail",
          profileFrom ({ R"({"true_peak_dbtp": {"max": -1, "severity": "WARN"}})" }),
          recordWith ({ { "true_peak_dbtp", -0.5 } }),
          { S::fail },
          S::fail,
          { "true_peak_dbtp -0.50 exceeds max -1.00" } },
        { "warnBelow crossed and allowed list missed: severity, only the allowed line",
          profileFrom ({ R"({"sample_rate": {"allowed": [44100, 48000], "warnBelow": 44100}})" }),
          recordWith ({ { "sample_rate", 22050 } }),
          { S::fail },
          S::fail,
          { "sample_rate 22050 not in allowed list" } },
        { "warnBelow alone gives warn",
          profileFrom ({ R"({"lra": {"min": 1, "warnBelow": 3}})" }),
          recordWith ({ { "lra", 2.0 } }),
          { S::warn },
          S::warn,
          { "lra 2.00 below warn level 3.00" } },
        { "min broken: below min line, not the warn level line",
          profileFrom ({ R"({"bit_depth_declared": {"min": 24, "warnBelow": 32}})" }),
          recordWith ({ { "bit_depth_declared", 16 } }),
          { S::fail },
          S::fail,
          { "bit_depth_declared 16.00 below min 24.00" } },
        { "upper and lower lines from one rule",
          profileFrom ({ R"({"x": {"max": 1, "warnBelow": 5}})" }),
          recordWith ({ { "x", 2 } }),
          { S::fail },
          S::fail,
          { "x 2.00 exceeds max 1.00", "x 2.00 below warn level 5.00" } },
        { "values equal to every limit break nothing",
          profileFrom ({ R"({"x": {"max": 3, "min": 3, "warnAbove": 3, "warnBelow": 3}})" }),
          recordWith ({ { "x", 3 } }),
          { S::pass },
          S::pass,
          {} },
        { "numbers of 1000 and above in the general form",
          profileFrom ({ R"({"sample_rate": {"max": 48000}})" }),
          recordWith ({ { "sample_rate", 96000 } }),
          { S::fail },
          S::fail,
          { "sample_rate 96000 exceeds max 48000" } },
        { "a rule without limits rates pass",
          profileFrom ({ R"({"lufs_i": true})" }),
          recordWith ({ { "lufs_i", -14 } }),
          { S::pass },
          S::pass,
          {} },
        { "no rules: statuses reset, nothing rated",
          profileFrom ({}),
          recordWith ({ { "lufs_i", -14 }, { "true_peak_dbtp", 3 } }),
          { S::none, S::none },
          S::none,
          {} },
        { "no measurements",
          profileFrom ({ R"({"lufs_i": {"max": -1}})" }),
          recordWith ({}),
          {},
          S::none,
          {} },
        { "a missing measurement changes nothing; ids are case-sensitive",
          profileFrom ({ R"({"LUFS_I": {"max": -30}, "true_peak_dbtp": {"max": -1}})" }),
          recordWith ({ { "lufs_i", -14 }, { "true_peak_dbtp", -2 } }),
          { S::none, S::pass },
          S::pass,
          {} },
        { "a measurement without a rule is reset to 0 beside a rated one",
          profileFrom ({ R"({"true_peak_dbtp": {"max": -1}})" }),
          recordWith ({ { "click_count", 4 }, { "true_peak_dbtp", 0.5 } }),
          { S::none, S::fail },
          S::fail,
          { "true_peak_dbtp 0.50 exceeds max -1.00" } },
        { "duplicate measurement ids: only the first is rated",
          profileFrom ({ R"({"lufs_i": {"max": -10}})" }),
          recordWith ({ { "lufs_i", -14 }, { "lufs_i", -5 } }),
          { S::pass, S::none },
          S::pass,
          {} },
        { "two rules on one id: the later status stays, both count for the worst",
          profileFrom ({ R"({"lufs_i": {"warnAbove": -12}})", R"({"lufs_i": {"max": -5}})" }),
          recordWith ({ { "lufs_i", -9 } }),
          { S::pass },
          S::warn,
          { "lufs_i -9.00 above warn level -12.00" } },
        { "failure lines come before warning lines",
          profileFrom ({ R"({"lufs_i": {"warnAbove": -9.5}, "true_peak_dbtp": {"max": -1}})" }),
          recordWith ({ { "lufs_i", -9.1 }, { "true_peak_dbtp", -0.42 } }),
          { S::warn, S::fail },
          S::fail,
          { "true_peak_dbtp -0.42 exceeds max -1.00", "lufs_i -9.10 above warn level -9.50" } },
        { "a warn-severity allowed miss is a warning line",
          profileFrom ({ R"({"bit_depth_declared": {"allowed": [16], "severity": "warn"}, "sample_peak_dbfs": {"max": -0.1}})" }),
          recordWith ({ { "bit_depth_declared", 24 }, { "sample_peak_dbfs", 0 } }),
          { S::warn, S::fail },
          S::fail,
          { "sample_peak_dbfs 0.00 exceeds max -0.10", "bit_depth_declared 24.00 not in allowed list" } },
        // NaN compares false against every limit; it must not pass a rule that limits it.
        { "NaN against a max fails",
          profileFrom ({ R"({"true_peak_dbtp": {"max": -1}})" }),
          recordWith ({ { "true_peak_dbtp", nan } }),
          { S::fail },
          S::fail,
          { "true_peak_dbtp is not a finite value" } },
        { "NaN against a warn-severity rule warns",
          profileFrom ({ R"({"lufs_i": {"max": -9, "severity": "warn"}})" }),
          recordWith ({ { "lufs_i", nan } }),
          { S::warn },
          S::warn,
          { "lufs_i is not a finite value" } },
        { "NaN against an allowed list: the non-finite line only",
          profileFrom ({ R"({"sample_rate": {"allowed": [44100]}})" }),
          recordWith ({ { "sample_rate", nan } }),
          { S::fail },
          S::fail,
          { "sample_rate is not a finite value" } },
        { "NaN against a warn level only gets the rule's severity",
          profileFrom ({ R"({"click_count": {"warnAbove": 0}})" }),
          recordWith ({ { "click_count", nan } }),
          { S::fail },
          S::fail,
          { "click_count is not a finite value" } },
        { "+inf against a min-only rule fails",
          profileFrom ({ R"({"lra": {"min": 1}})" }),
          recordWith ({ { "lra", inf } }),
          { S::fail },
          S::fail,
          { "lra is not a finite value" } },
        { "NaN on a rule without limits passes",
          profileFrom ({ R"({"lufs_i": {}})" }),
          recordWith ({ { "lufs_i", nan } }),
          { S::pass },
          S::pass,
          {} },
        // A decoded file's record (it carries "duration_sec") without measured audio never
        // passes, whatever its rules say; each measurement keeps the status its rule gives.
        { "decoded record of 0 frames: fail although every rule passes",
          profileFrom ({ R"({"sample_rate": {"allowed": [48000]}, "sample_peak_dbfs": {"max": -0.1}})" }),
          recordWith ({ { "sample_rate", 48000 }, { "duration_sec", 0 }, { "sample_peak_dbfs", -200 }, { "lufs_i", -200 } }),
          { S::pass, S::none, S::pass, S::none },
          S::fail,
          { "duration_sec 0.00 - no audio was decoded" } },
        { "decoded record without a loudness figure: fail",
          profileFrom ({ R"({"sample_peak_dbfs": {"max": -0.1}})" }),
          recordWith ({ { "duration_sec", 10 }, { "sample_peak_dbfs", -3 } }),
          { S::none, S::pass },
          S::fail,
          { "lufs_i was not measured" } },
        { "decoded record with a non-finite loudness and a warning: fail, reason first",
          profileFrom ({ R"({"sample_peak_dbfs": {"warnAbove": -6}})" }),
          recordWith ({ { "duration_sec", 10 }, { "sample_peak_dbfs", -3 }, { "lufs_i", nan } }),
          { S::none, S::warn, S::none },
          S::fail,
          { "lufs_i was not measured", "sample_peak_dbfs -3.00 above warn level -6.00" } },
        { "decoded record of measured silence: the loudness floor is a measurement",
          profileFrom ({ R"({"sample_peak_dbfs": {"max": -0.1}})" }),
          recordWith ({ { "duration_sec", 10 }, { "sample_peak_dbfs", -200 }, { "lufs_i", -200 } }),
          { S::none, S::pass, S::none },
          S::pass,
          {} },
        { "no rules: unrated even without audio",
          SpecProfile(),
          recordWith ({ { "duration_sec", 0 } }),
          { S::none },
          S::none,
          {} },
    };
}

TEST (Evaluator, RatesAndExplainsTheEdgeCases)
{
    for (auto& c : evaluatorCases())
    {
        SCOPED_TRACE (c.name);

        const auto lines = Evaluator::explain (c.profile, c.record);
        ASSERT_EQ (static_cast<size_t> (lines.size()), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ (lines[(int) i], juce::String (c.lines[i]));

        auto record = c.record;
        EXPECT_EQ (Evaluator::evaluate (c.profile, record), c.worst);

        ASSERT_EQ (record.measurements.size(), c.statuses.size());
        for (size_t i = 0; i < c.statuses.size(); ++i)
            EXPECT_EQ (record.measurements[i].status, c.statuses[i]) << "measurement " << i;
    }
}

/** The status a rule's reason lines stand for: a broken limit, a missed allowed list or a
    value that is not a number gives the rule's severity; otherwise a crossed warn level gives
    warn; no line at all is a pass. */
Status statusTheLinesStandFor (const juce::StringArray& lines, Status severity)
{
    bool hard = false, warnLevel = false;
    for (const auto& line : lines)
    {
        hard = hard || line.contains (" exceeds max ") || line.contains (" below min ")
               || line.endsWith (" not in allowed list") || line.endsWith (" is not a finite value");
        warnLevel = warnLevel || line.contains (" above warn level ") || line.contains (" below warn level ");
    }
    return hard ? severity : (warnLevel ? Status::warn : Status::pass);
}

// Every rule shape against values on, just inside and just outside each of its limits (the
// allowed list's 0.5 tolerance included), and against values that are not numbers: the status
// the track gets and the reasons the status line shows must say the same thing.
TEST (Evaluator, StatusAndReasonsAgreeForEveryRuleAndValue)
{
    const char* const rules[] = {
        R"({})",
        R"({"max": -1})",
        R"({"max": -1, "severity": "warn"})",
        R"({"min": -20})",
        R"({"min": -20, "severity": "warn"})",
        R"({"warnAbove": -9})",
        R"({"warnBelow": -16})",
        R"({"max": -1, "warnAbove": -2})",
        R"({"min": -20, "warnBelow": -16})",
        R"({"max": -9, "warnBelow": -16})",
        R"({"min": -16, "warnAbove": -9, "severity": "warn"})",
        R"({"max": -1, "min": -20, "warnAbove": -2, "warnBelow": -16})",
        R"({"max": -1, "min": -20, "warnAbove": -2, "warnBelow": -16, "severity": "warn"})",
        R"({"allowed": [-10, -3]})",
        R"({"allowed": [-10, -3], "severity": "warn"})",
        R"({"allowed": [-10], "max": -9.8, "warnBelow": -10.2})",
    };
    const double values[] = { -21.0, -20.01, -20.0, -19.99, -16.01, -16.0, -15.99, -10.51, -10.5, -10.2, -10.0,
                              -9.8, -9.5, -9.49, -9.01, -9.0, -8.99, -3.51, -3.5, -3.0, -2.5, -2.49,
                              -2.01, -2.0, -1.99, -1.01, -1.0, -0.99, 0.0, nan, inf, -inf };

    for (const auto* rulesJson : rules)
    {
        const auto profile = profileFrom ({ (juce::String (R"({"x": )") + rulesJson + "}").toRawUTF8() });
        ASSERT_EQ (profile.rules.size(), 1u);
        const auto& rule = profile.rules.front();

        for (const auto v : values)
        {
            SCOPED_TRACE (juce::String (rulesJson) + " with " + juce::String (v));

            auto record = recordWith ({ { "x", v } });
            const auto status = Evaluator::evaluate (profile, record);
            const auto lines = Evaluator::explain (profile, record);

            EXPECT_EQ (status, statusTheLinesStandFor (lines, rule.severity)) << lines.joinIntoString (" | ");
            EXPECT_EQ (record.measurements.front().status, status);

            // The rule's own verdict is what both read.
            const auto outcome = Evaluator::judge (rule, v);
            EXPECT_EQ (outcome.status, status);
            auto joined = outcome.failures;
            joined.addArray (outcome.warnings);
            EXPECT_EQ (joined, lines);

            // Lines of a failing rule's broken limit lead; warn-level lines never do.
            for (const auto& line : outcome.failures)
            {
                EXPECT_EQ (statusTheLinesStandFor (juce::StringArray (line), Status::fail), Status::fail) << line;
            }
            if (rule.severity != Status::fail)
            {
                EXPECT_TRUE (outcome.failures.isEmpty());
            }
            for (const auto& line : lines)
            {
                EXPECT_TRUE (line.startsWith ("x ")) << line;
            }
        }
    }
}

// A value past a limit by less than two places show must not read as the limit itself: a sine
// at -1.003 dBFS peak has a true peak of about -0.997 dBTP, a FAIL against a maximum of -1 that
// two places would write "-1.00 exceeds max -1.00". The value gets the places it takes.
TEST (Evaluator, AValuePastALimitByLessThanTwoPlacesReadsOnItsSide)
{
    const struct
    {
        const char* rule; ///< the settings of a rule on "x"
        double value;
        const char* line; ///< the one reason line, or "" for none
    } cases[] = {
        { R"({"max": -1})", -0.997, "x -0.997 exceeds max -1.00" },
        { R"({"max": -1})", -0.9996, "x -0.9996 exceeds max -1.00" },
        { R"({"max": -1})", -0.9951, "x -0.995 exceeds max -1.00" },
        { R"({"max": -1})", -0.994, "x -0.99 exceeds max -1.00" }, // two places already tell
        { R"({"max": -1})", -1.004, "" },                          // reads -1.00 and passes
        { R"({"max": -1})", -1.0, "" },
        { R"({"max": -1, "severity": "warn"})", -0.997, "x -0.997 exceeds max -1.00" },
        { R"({"max": -1, "warnAbove": -2})", -0.997, "x -0.997 exceeds max -1.00" },
        { R"({"warnAbove": -9.5})", -9.496, "x -9.496 above warn level -9.50" },
        { R"({"min": -20})", -20.004, "x -20.004 below min -20.00" },
        { R"({"warnBelow": -16})", -16.001, "x -16.001 below warn level -16.00" },
        { R"({"min": 0})", -0.0004, "x -0.0004 below min 0.00" }, // not "-0.00", not "0.00"
        { R"({"max": 0})", 0.004, "x 0.004 exceeds max 0.00" },
        { R"({"max": 1})", 1.0000000000000002, "x 1.0000000000000002 exceeds max 1.00" },
        { R"({"max": 0})", 1.0e-20, "x 1e-20 exceeds max 0.00" }, // past 17 places: the exact form
        { R"({"max": 48000})", 48000.04, "x 48000.04 exceeds max 48000" },
        { R"({"max": 48000})", 48000.4, "x 48000.4 exceeds max 48000" },
        { R"({"allowed": [2]})", 2.5004, "x 2.50 not in allowed list" }, // names no limit
        // A limit that two places would round is written as it is, and the value beside it.
        { R"({"max": -0.995})", -0.9945, "x -0.9945 exceeds max -0.995" },
        { R"({"max": -0.995})", -0.97, "x -0.97 exceeds max -0.995" },
        { R"({"warnAbove": 0.5})", 0.62, "x 0.62 above warn level 0.50" },
    };
    for (const auto& c : cases)
    {
        const auto profile = profileFrom ({ (juce::String (R"({"x": )") + c.rule + "}").toRawUTF8() });
        SCOPED_TRACE (juce::String (c.rule) + " v=" + juce::String (c.value, 17));
        const auto record = recordWith ({ { "x", c.value } });
        const auto lines = Evaluator::explain (profile, record);
        EXPECT_EQ (lines.joinIntoString (" | "), c.line);
    }
}

// The table's tooltips and the report write a rated value with besideRules: it takes the
// places the most demanding limit named for the value needs, and leaves every other value as
// the caller wrote it.
TEST (Evaluator, BesideRulesWritesAValueAsItsReasonLinesDo)
{
    const auto profile = profileFrom ({ R"({"tp": {"max": -1, "warnAbove": -2}})",
                                        R"({"tp": {"min": -30, "warnBelow": -0.9999}})",
                                        R"({"lufs": {"warnAbove": -9}})" });
    const struct
    {
        const char* id;
        double value;
        int decimals;
        const char* shown;
        const char* expected;
    } cases[] = {
        { "tp", -0.99994, 2, "-1.00", "-0.99994" }, // past max -1 (4 places) and below warn -0.9999 (5)
        { "tp", -0.997, 2, "-1.00", "-0.997" },
        { "tp", -0.5, 2, "-0.50", "-0.50" },      // tells apart already
        { "tp", -1.5, 2, "-1.50", "-1.50" },      // crosses warn -2 and -0.9999, reads apart
        { "tp", -1.004, 2, "-1.00", "-1.004" },   // within the max, below the warn level -0.9999
        { "lufs", -8.996, 2, "-9.00", "-8.996" }, // a crossed warn level
        { "lufs", -8.996, 1, "-9.0", "-8.996" },  // from the caller's own places
        { "other", -0.997, 2, "-1.00", "-1.00" }, // no rule on the id
        { "Lufs", -8.996, 2, "-9.00", "-9.00" },  // ids are exact
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value, 6));
        EXPECT_EQ (Evaluator::besideRules (profile.rules, c.id, c.value, c.decimals, c.shown), c.expected);
    }

    EXPECT_EQ (Evaluator::besideLimit (nan, -1.0, 2, "shown"), "shown");
    EXPECT_EQ (Evaluator::besideLimit (-0.997, nan, 2, "shown"), "shown");
    EXPECT_EQ (Evaluator::besideLimit (-1.0, -1.0, 2, "-1.00"), "-1.00");
}

TEST (Evaluator, ExplainDoesNotChangeTheRecordAndEvaluateIsRepeatable)
{
    const auto profile = profileFrom ({ R"({"true_peak_dbtp": {"max": -1}})" });
    auto record = recordWith ({ { "true_peak_dbtp", 0.2 } });
    record.measurements[0].status = Status::warn;

    Evaluator::explain (profile, record);
    EXPECT_EQ (record.measurements[0].status, Status::warn);

    EXPECT_EQ (Evaluator::evaluate (profile, record), Status::fail);
    EXPECT_EQ (Evaluator::evaluate (profile, record), Status::fail);
    EXPECT_EQ (record.measurements[0].status, Status::fail);
}

TEST (Evaluator, StatusesOutsideTheScaleRankBelowPass)
{
    // Only a profile built in code can carry such a severity; it never outranks pass.
    SpecProfile profile;
    SpecRule odd;
    odd.id = "a";
    odd.hasMax = true;
    odd.max = 0;
    odd.severity = static_cast<Status> (7);
    SpecRule plain;
    plain.id = "b";
    profile.rules = { odd, plain };

    auto record = recordWith ({ { "a", 1 }, { "b", 0 } });
    EXPECT_EQ (Evaluator::evaluate (profile, record), Status::pass);
    EXPECT_EQ (record.measurements[0].status, static_cast<Status> (7));
}

} // namespace
} // namespace kst
