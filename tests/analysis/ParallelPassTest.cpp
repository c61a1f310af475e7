// The analysis pass with helper threads: the same record to the last bit as on one thread,
// every analyzer still fed its blocks in order and one at a time, and the helper slots shared
// with the jobs that run the passes. Runs in thread_tests (ThreadSanitizer in CI).

#include "analysis/AnalysisPass.h"
#include "analysis/AnalyzerSet.h"
#include "analysis/HelperThreads.h"
#include "io/Checksums.h"
#include "jobs/JobScheduler.h"

#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kst
{
namespace
{

// All audio in these tests is written at this rate, so one second is 48000 frames.
constexpr double rate = 48000.0;

// Adds b into a sample by sample over the shorter length; a is taken by value and returned, so
// calls can be nested.
std::vector<float> plus (std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        a[i] += b[i];
    return a;
}

/** Twelve seconds of stereo float audio with something for every analyzer to report: loud
    chord passages between quiet ones, 50 Hz hum under it all, a DC offset on the left, a
    click, a dropout on both channels, a clipped run, non-finite samples and an abrupt end. */
std::vector<std::vector<float>> everyKindOfIssue()
{
    // One second in frames; the defects below are placed at whole seconds plus an offset.
    const size_t second = static_cast<size_t> (rate);
    std::vector<std::vector<float>> channels;
    for (uint32_t c = 0; c < 2; ++c)
    {
        std::vector<float> channel;
        // Loud and quiet segments sum to 12 s; loud ones are a two-note chord over pink noise at
        // -30, quiet ones white noise at -80.
        const std::pair<double, bool> segments[] = { { 2.5, true }, { 1.0, false }, { 3.0, true }, { 1.5, false }, { 4.0, true } };
        // The seed advances with each segment, so no two segments of a channel share their noise.
        uint32_t seed = 10u + c;
        for (const auto& [seconds, loud] : segments)
        {
            const auto n = static_cast<size_t> (seconds * rate);
            auto part = loud ? plus (plus (test::sine (220.0 + 55.0 * c, rate, n, -10.0),
                                           test::sine (330.0, rate, n, -16.0, 0.3)),
                                     test::pinkNoise (n, seed++, -30.0))
                             : test::whiteNoise (n, seed++, -80.0);
            channel.insert (channel.end(), part.begin(), part.end());
        }
        // The 50 Hz hum at -52 dB runs under the whole channel, quiet segments included.
        channel = plus (channel, test::sine (50.0, rate, channel.size(), -52.0));
        channels.push_back (std::move (channel));
    }

    for (auto& x : channels[0])
        x += 0.0005f;                       // DC offset
    // The click lands at 1.026 s, inside the first loud segment (0 to 2.5 s).
    channels[0][1 * second + 1234] += 0.8f; // click
    // 2400 frames at 48 kHz are 50 ms, starting at 5 s, inside the loud segment from 3.5 to 6.5 s.
    for (size_t i = 0; i < 2400; ++i)       // dropout, 50 ms on both channels
        channels[0][5 * second + i] = channels[1][5 * second + i] = 0.0f;
    for (size_t i = 0; i < 40; ++i) // clipped run
        channels[1][9 * second + 100 + i] = 1.0f;
    // One NaN and one infinity; the first test expects non_finite_samples to report exactly these
    // 2.
    channels[1][2 * second + 7] = std::numeric_limits<float>::quiet_NaN();
    channels[0][6 * second] = std::numeric_limits<float>::infinity();
    return channels;
}

// Compares bit patterns rather than values: a NaN equals a NaN with the same bits, and 0.0 and
// -0.0 differ, so the check really means "to the last bit".
bool sameBits (double a, double b)
{
    return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b);
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // Arrays of different sizes are never the same, whatever their common prefix holds.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<uint32_t> (a[i]) != std::bit_cast<uint32_t> (b[i]))
            return false;
    return true;
}

/** Every field of two records, floating-point values compared bit for bit. */
void expectIdentical (const TrackRecord& a, const TrackRecord& b)
{
    EXPECT_EQ (a.file.path, b.file.path);
    EXPECT_EQ (a.file.sizeBytes, b.file.sizeBytes);
    EXPECT_EQ (a.file.container, b.file.container);
    EXPECT_EQ (a.file.codec, b.file.codec);
    EXPECT_TRUE (sameBits (a.file.sampleRate, b.file.sampleRate));
    EXPECT_EQ (a.file.bitDepthDeclared, b.file.bitDepthDeclared);
    EXPECT_EQ (a.file.numChannels, b.file.numChannels);
    EXPECT_EQ (a.file.lengthSamples, b.file.lengthSamples);
    EXPECT_TRUE (sameBits (a.file.durationSec, b.file.durationSec));
    EXPECT_EQ (a.file.sha256, b.file.sha256);
    EXPECT_EQ (a.file.md5Pcm, b.file.md5Pcm);
    // Metadata is compared as its ordered key and value arrays, so order counts as well as
    // content.
    EXPECT_EQ (a.metadata.getAllKeys(), b.metadata.getAllKeys());
    EXPECT_EQ (a.metadata.getAllValues(), b.metadata.getAllValues());

    ASSERT_EQ (a.measurements.size(), b.measurements.size());
    for (size_t i = 0; i < a.measurements.size(); ++i)
    {
        const auto& x = a.measurements[i];
        const auto& y = b.measurements[i];
        SCOPED_TRACE (x.id);
        EXPECT_EQ (x.id, y.id);
        EXPECT_TRUE (sameBits (x.value, y.value)) << x.value << " vs " << y.value;
        EXPECT_EQ (x.unit, y.unit);
        EXPECT_EQ (x.status, y.status);
    }

    ASSERT_EQ (a.issues.size(), b.issues.size());
    for (size_t i = 0; i < a.issues.size(); ++i)
    {
        const auto& x = a.issues[i];
        const auto& y = b.issues[i];
        SCOPED_TRACE (x.note);
        EXPECT_EQ (x.type, y.type);
        EXPECT_TRUE (sameBits (x.startSec, y.startSec));
        EXPECT_TRUE (sameBits (x.endSec, y.endSec));
        EXPECT_EQ (x.severity, y.severity);
        // Confidence is a float, so it is compared through its 32-bit pattern.
        EXPECT_EQ (std::bit_cast<uint32_t> (x.confidence), std::bit_cast<uint32_t> (y.confidence));
        EXPECT_EQ (x.note, y.note);
    }
    EXPECT_EQ (a.verdict, b.verdict);
    EXPECT_EQ (a.notes, b.notes);

    EXPECT_TRUE (sameBits (a.overview, b.overview));
    EXPECT_TRUE (sameBits (a.overviewL, b.overviewL));
    EXPECT_TRUE (sameBits (a.overviewR, b.overviewR));
    EXPECT_TRUE (sameBits (a.spectrumBands, b.spectrumBands));
    EXPECT_TRUE (sameBits (a.momentaryLufs, b.momentaryLufs));
}

// Builds a fresh pass with a fresh standard analyzer set on every call; a null helpers pointer
// gives the pass on the calling thread alone.
TrackRecord analyse (const juce::File& file, int blockSize, HelperThreads* helpers)
{
    AnalysisPass pass;
    pass.setHelpers (helpers);
    for (auto& analyzer : AnalyzerSet::standard())
        pass.addAnalyzer (analyzer);
    TrackRecord record;
    // A failed run is reported with the pass's error but still returns the partial record, so the
    // caller's comparisons go on.
    EXPECT_TRUE (pass.run (file, record, blockSize)) << pass.getError();
    return record;
}

class ParallelPassTest : public ::testing::Test
{
protected:
    // Each test writes its WAV files into a temporary directory of its own.
    test::TempDir dir;
};

TEST_F (ParallelPassTest, RecordsMatchTheSequentialPassToTheLastBit)
{
    const auto file = dir.file ("every-issue.wav");
    test::WavSpec spec;
    spec.sampleRate = rate;
    spec.encoding = test::WavEncoding::float32;
    ASSERT_TRUE (test::writeWav (file, everyKindOfIssue(), spec));

    // 10007 frames divide neither a second nor the file, so blocks end at odd places; the default
    // size is what the scheduler's jobs use.
    const int blockSizes[] = { 4096, 10007, AnalysisPass::defaultBlockSize };
    for (int blockSize : blockSizes)
    {
        const auto sequential = analyse (file, blockSize, nullptr);

        // The fixture does what it is for: every kind of finding the analyzers make is there.
        std::set<IssueType> kinds;
        for (const auto& issue : sequential.issues)
            kinds.insert (issue.type);
        // The set holds each kind at most once, so count == 1 means at least one issue of that
        // kind was found.
        for (auto kind : { IssueType::click, IssueType::dropout, IssueType::clippedRun, IssueType::hum, IssueType::other })
            EXPECT_TRUE (kinds.count (kind) == 1) << "no issue of kind " << toString (kind);
        ASSERT_NE (sequential.find ("non_finite_samples"), nullptr);
        EXPECT_EQ (sequential.find ("non_finite_samples")->value, 2.0);

        // A single helper, a few, and more than the pass may claim; each must give the sequential
        // record.
        for (int helperCount : { 1, 3, 7 })
        {
            SCOPED_TRACE (juce::String (blockSize) + "-frame blocks, " + juce::String (helperCount) + " helpers");
            HelperThreads helpers (helperCount);
            expectIdentical (analyse (file, blockSize, &helpers), sequential);
            // After the run every slot the pass claimed has been released.
            EXPECT_EQ (helpers.getFreeSlots(), helperCount) << "every slot is given back";
        }
    }
}

/** Checks that each of its parts (one or two) is never entered twice at once and sees every
    block once, in file order;
    works a little on each block so that the helpers get something to do, and notes the
    threads it ran on and how many such analyzers were inside at once. */
class OrderCheckingAnalyzer : public IAnalyzer
{
public:
    // State common to all probe analyzers of one test: how many are inside a block now, the most
    // at once, and every thread that ran one.
    struct Shared
    {
        std::atomic<int> inside { 0 };
        std::atomic<int> mostInside { 0 };
        std::mutex lock;
        std::set<std::thread::id> threads;
    };

    // The work delay lets helpers pick up blocks; throwAtSecondBlock makes the analyzer fail on
    // any block not starting at frame 0; parts may be 1 or 2.
    OrderCheckingAnalyzer (Shared& sharedIn, int microsecondsIn, bool throwAtSecondBlockIn = false, int partsIn = 1)
        : shared (sharedIn), microseconds (microsecondsIn), throwAtSecondBlock (throwAtSecondBlockIn), parts (partsIn)
    {
    }

    const char* name() const override { return "order"; }
    // Resets the first-pass counters and positions; nextSecondStart is left as it stands.
    void prepare (double, int) override
    {
        nextStart = { 0, 0 };
        overlaps = 0;
        outOfOrder = 0;
    }
    // Asking for a second pass makes the pass feed each block again, checked with its own running
    // position.
    bool wantsSecondPass() const override { return true; }
    int numParts() const override { return parts; }

    // Feeding the whole analyzer runs every part in turn, so the order and overlap checks hold
    // whether the pass calls process or processPart.
    void process (const juce::AudioBuffer<float>& block, int64_t start) override
    {
        for (int part = 0; part < parts; ++part)
            processPart (part, block, start);
    }

    void processPart (int part, const juce::AudioBuffer<float>& block, int64_t start) override
    {
        // Each part keeps its own expected position and busy flag, so two parts may run at once
        // but one part may not overlap itself.
        visit (block, start, nextStart[static_cast<size_t> (part)], busy[part]);
    }

    void processSecondPass (const juce::AudioBuffer<float>& block, int64_t start) override
    {
        // The second pass shares part 0's busy flag, so running it while part 0 is busy is counted
        // as an overlap.
        visit (block, start, nextSecondStart, busy[0]);
    }

    void finalise (TrackRecord&) override {}

    // Frame where each part expects its next block; after a full run it equals the file length.
    std::array<int64_t, 2> nextStart { 0, 0 };
    int64_t nextSecondStart = 0;
    std::atomic<int> overlaps { 0 };
    std::atomic<int> outOfOrder { 0 };

private:
    // Marks the part busy, records concurrency and thread, checks the block starts where the
    // previous one ended, sleeps to simulate work, then leaves.
    void visit (const juce::AudioBuffer<float>& block, int64_t start, int64_t& expected, std::atomic<bool>& isBusy)
    {
        // exchange returns the earlier flag: true means another call is still inside this part.
        if (isBusy.exchange (true))
            ++overlaps;
        const int now = ++shared.inside;
        // Raises mostInside to now unless it is already at least that high; a failed
        // compare_exchange_weak reloads seen, so the loop retries until one of the two holds.
        for (int seen = shared.mostInside.load(); now > seen && ! shared.mostInside.compare_exchange_weak (seen, now);)
        {
        }
        {
            const std::lock_guard<std::mutex> guard (shared.lock);
            shared.threads.insert (std::this_thread::get_id());
        }
        if (start != expected)
            ++outOfOrder;
        // Blocks must tile the file: the next one is expected right after this one's last frame.
        expected = start + block.getNumSamples();
        std::this_thread::sleep_for (std::chrono::microseconds (microseconds));
        // Leaving happens before a possible throw, so a failing analyzer does not itself leave the
        // inside count raised.
        --shared.inside;
        isBusy.store (false);
        // The first block (start 0) passes, so the failure comes during the run, when helpers may
        // already be working.
        if (throwAtSecondBlock && start > 0)
            throw std::runtime_error ("analyzer failed");
    }

    Shared& shared;
    const int microseconds;
    const bool throwAtSecondBlock;
    const int parts;
    // One flag per part; processSecondPass also uses the first.
    std::atomic<bool> busy[2] { false, false };
};

TEST_F (ParallelPassTest, EachAnalyzerSeesItsBlocksInOrderOneAtATimeWithinTheFreeSlots)
{
    const auto file = dir.file ("order.wav");
    // 40000 frames in 4096-frame blocks are nine full blocks and one of 3136.
    ASSERT_TRUE (test::writeWav (file, { test::sine (440.0, rate, 40000, -6.0), test::sine (550.0, rate, 40000, -6.0) }));

    struct Case
    {
        const char* name;
        int helperThreads;
        // Held through JobSlot objects for the whole run, so fewer slots are left for the pass to
        // claim.
        int slotsHeldElsewhere; // jobs running beside this pass
        // With all slots free the cap is the pass's own maxHelpers; two free slots give the caller
        // plus two helpers, and no free slot leaves the caller alone.
        int mostThreads;        // the calling thread and the helpers it can claim
    };
    const Case cases[] = {
        { "all slots free", 7, 0, 1 + AnalysisPass::maxHelpers },
        { "two helpers free", 4, 2, 3 },
        { "one helper free", 3, 2, 2 },
        { "every slot taken", 3, 3, 1 },
        { "more jobs than slots", 2, 3, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HelperThreads helpers (c.helperThreads);
        std::vector<std::unique_ptr<HelperThreads::JobSlot>> jobs;
        for (int j = 0; j < c.slotsHeldElsewhere; ++j)
            jobs.push_back (std::make_unique<HelperThreads::JobSlot> (&helpers));

        OrderCheckingAnalyzer::Shared shared;
        std::vector<std::shared_ptr<OrderCheckingAnalyzer>> analyzers;
        AnalysisPass pass;
        pass.setHelpers (&helpers);
        // Ten analyzers with delays of 200, 500 and 800 microseconds, alternating between one part
        // and two.
        for (int a = 0; a < 10; ++a)
        {
            analyzers.push_back (std::make_shared<OrderCheckingAnalyzer> (shared, 200 + 300 * (a % 3), false, 1 + a % 2));
            pass.addAnalyzer (analyzers.back());
        }

        TrackRecord record;
        ASSERT_TRUE (pass.run (file, record, 4096));
        for (const auto& a : analyzers)
        {
            EXPECT_EQ (a->overlaps.load(), 0);
            EXPECT_EQ (a->outOfOrder.load(), 0);
            EXPECT_EQ (a->nextStart[0], 40000);
            // A one-part analyzer never uses its second position, so that stays 0.
            EXPECT_EQ (a->nextStart[1], a->numParts() == 2 ? 40000 : 0);
            EXPECT_EQ (a->nextSecondStart, 40000);
        }
        EXPECT_LE (shared.mostInside.load(), c.mostThreads);
        // No thread outside the pool and the caller ever runs an analyzer.
        EXPECT_LE (static_cast<int> (shared.threads.size()), 1 + c.helperThreads);
        // With no helper to claim, only the test's own thread ran analyzer code.
        if (c.mostThreads == 1)
            EXPECT_EQ (shared.threads, std::set<std::thread::id> { std::this_thread::get_id() });
        else // ten blocks of several milliseconds' work: a helper takes some of it
            EXPECT_GE (shared.threads.size(), 2u);

        // Dropping the jobs returns their slots, after which every slot is free again.
        jobs.clear();
        EXPECT_EQ (helpers.getFreeSlots(), c.helperThreads);
        // The pass still hashes the file correctly whatever the helpers did.
        EXPECT_EQ (record.file.sha256, Checksums::sha256OfFile (file));
    }
}

TEST_F (ParallelPassTest, AnalyzerFailingOnAHelperEndsTheRunOnTheCallingThread)
{
    const auto file = dir.file ("throw.wav");
    // 30000 frames give eight 4096-frame blocks; only analyzer 4 throws, on its block at frame
    // 4096.
    ASSERT_TRUE (test::writeWav (file, { test::sine (440.0, rate, 30000, -6.0) }));

    HelperThreads helpers (4);
    OrderCheckingAnalyzer::Shared shared;
    AnalysisPass pass;
    pass.setHelpers (&helpers);
    for (int a = 0; a < 6; ++a)
        pass.addAnalyzer (std::make_shared<OrderCheckingAnalyzer> (shared, 300, a == 4));

    TrackRecord record;
    // The exception reaches the caller of run even when a helper ran the failing block.
    EXPECT_THROW (pass.run (file, record, 4096), std::runtime_error);
    // run returned only after every thread inside a block had left.
    EXPECT_EQ (shared.inside.load(), 0) << "no helper is left inside a block";
    EXPECT_EQ (helpers.getFreeSlots(), 4);
}

TEST_F (ParallelPassTest, CancelWithHelpersStopsTheHashAndGivesTheSlotsBack)
{
    const auto file = dir.file ("cancel.wav");
    ASSERT_TRUE (test::writeWav (file, { test::sine (440.0, rate, 200000, -6.0) }));

    HelperThreads helpers (3);
    AnalysisPass pass;
    pass.setHelpers (&helpers);
    OrderCheckingAnalyzer::Shared shared;
    // Zero delay: the run is stopped by cancelling, not timed.
    auto a = std::make_shared<OrderCheckingAnalyzer> (shared, 0);
    pass.addAnalyzer (a);
    pass.addAnalyzer (std::make_shared<OrderCheckingAnalyzer> (shared, 0));

    TrackRecord record;
    int polls = 0;
    // The cancel check returns true on its third poll; run then returns false.
    EXPECT_FALSE (pass.run (file, record, 4096, {}, [&] { return ++polls >= 3; }));
    EXPECT_EQ (pass.getError(), "cancelled");
    // By then the first analyzer had been fed exactly three blocks, and none after the cancel.
    EXPECT_EQ (a->nextStart[0], 3 * 4096);
    // A cancelled run leaves the PCM hash unfilled, as the hash stops with the analysis.
    EXPECT_TRUE (record.file.md5Pcm.isEmpty());
    EXPECT_EQ (helpers.getFreeSlots(), 3);
}

/** Keeps the records of the jobs it hears of. */
struct RecordKeeper : JobScheduler::Listener
{
    // May be called from worker threads, so appending is done under the lock.
    void jobCompleted (const JobResult& result) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        results.push_back (result);
    }

    std::mutex lock;
    std::vector<JobResult> results;
};

// A file alone on a scheduler of three workers: its job borrows the two idle ones, and the
// standard set gives the record a pass on one thread gives.
TEST_F (ParallelPassTest, SchedulerLendsIdleWorkersToTheJobsItRuns)
{
    const auto file = dir.file ("alone.wav");
    test::WavSpec spec;
    spec.sampleRate = rate;
    spec.encoding = test::WavEncoding::float32;
    ASSERT_TRUE (test::writeWav (file, everyKindOfIssue(), spec));

    OrderCheckingAnalyzer::Shared shared;
    std::vector<std::shared_ptr<OrderCheckingAnalyzer>> probes;
    {
        // The scheduler lives in this scope, so its workers are gone before the probes are
        // checked.
        JobScheduler scheduler (3);
        RecordKeeper keeper;
        scheduler.addListener (&keeper);
        // Replaces the standard analyzers with six probes for each job.
        scheduler.setAnalyzerFactory ([&] {
            AnalyzerList list;
            for (int a = 0; a < 6; ++a)
            {
                probes.push_back (std::make_shared<OrderCheckingAnalyzer> (shared, 300));
                list.push_back (probes.back());
            }
            return list;
        });
        scheduler.enqueue (file);
        // Waits up to 60 seconds for the job; false means it did not finish.
        ASSERT_TRUE (scheduler.waitForAll (60000));
        scheduler.removeListener (&keeper);
        ASSERT_EQ (keeper.results.size(), 1u);
        EXPECT_TRUE (keeper.results[0].ok) << keeper.results[0].error;
    }
    for (const auto& p : probes)
    {
        EXPECT_EQ (p->overlaps.load(), 0);
        EXPECT_EQ (p->outOfOrder.load(), 0);
    }
    // No more analyzer calls at once than the scheduler has workers, yet at least two threads took
    // part, so idle workers were lent to the job.
    EXPECT_LE (shared.mostInside.load(), 3);
    EXPECT_GE (shared.threads.size(), 2u);

    // A second scheduler without a factory runs the standard set; its record must match a
    // sequential pass bit for bit.
    JobScheduler scheduler (3);
    RecordKeeper keeper;
    scheduler.addListener (&keeper);
    scheduler.enqueue (file);
    ASSERT_TRUE (scheduler.waitForAll (60000));
    scheduler.removeListener (&keeper);
    ASSERT_EQ (keeper.results.size(), 1u);
    expectIdentical (keeper.results[0].record, analyse (file, AnalysisPass::defaultBlockSize, nullptr));
}

// Five files on three workers: the last two share the free slot, a helper going from one
// file's block to the other's as it comes free. Every analyzer still sees its blocks in order,
// one at a time, and no more threads are at work than there are workers.
TEST_F (ParallelPassTest, TheLastFilesOfAnAlbumShareTheFreeSlotsWithinTheWorkers)
{
    // Each file is eight default blocks long, so every file is fed in eight blocks per pass.
    constexpr int files = 5, workers = 3, frames = 8 * AnalysisPass::defaultBlockSize;
    OrderCheckingAnalyzer::Shared shared;
    std::mutex probesLock;
    std::vector<std::shared_ptr<OrderCheckingAnalyzer>> probes;
    {
        JobScheduler scheduler (workers);
        RecordKeeper keeper;
        scheduler.addListener (&keeper);
        scheduler.setAnalyzerFactory ([&] {
            AnalyzerList list;
            // Jobs for several files may call the factory at once, so the shared probe list is
            // filled under a lock.
            const std::lock_guard<std::mutex> guard (probesLock);
            for (int a = 0; a < 6; ++a)
            {
                probes.push_back (std::make_shared<OrderCheckingAnalyzer> (shared, 200 + 200 * (a % 3)));
                list.push_back (probes.back());
            }
            return list;
        });
        std::vector<juce::File> album;
        for (int f = 0; f < files; ++f)
        {
            album.push_back (dir.file ("album" + juce::String (f) + ".wav"));
            // Each file has its own tone, so no two files are identical.
            ASSERT_TRUE (test::writeWav (album.back(), { test::sine (220.0 * (f + 1), rate, frames, -6.0) }));
        }
        for (const auto& file : album)
            scheduler.enqueue (file);
        ASSERT_TRUE (scheduler.waitForAll (120000));
        scheduler.removeListener (&keeper);
        ASSERT_EQ (keeper.results.size(), static_cast<size_t> (files));
        for (const auto& result : keeper.results)
            EXPECT_TRUE (result.ok) << result.error;
    }
    // Six probes per file, so the factory ran once per job.
    ASSERT_EQ (probes.size(), static_cast<size_t> (6 * files));
    for (const auto& p : probes)
    {
        EXPECT_EQ (p->overlaps.load(), 0);
        EXPECT_EQ (p->outOfOrder.load(), 0);
        // Each probe saw its whole file in both passes.
        EXPECT_EQ (p->nextStart[0], frames);
        EXPECT_EQ (p->nextSecondStart, frames);
    }
    // Even while files share helpers, no more threads are inside analyzers than there are workers.
    EXPECT_LE (shared.mostInside.load(), workers);
}

TEST (HelperThreads, SlotsAreSharedBetweenJobsAndClaims)
{
    HelperThreads helpers (4);
    // Four threads give four slots, all free at first.
    EXPECT_EQ (helpers.getNumThreads(), 4);
    EXPECT_EQ (helpers.getFreeSlots(), 4);
    // Claims of zero or fewer slots get nothing and change nothing.
    EXPECT_EQ (helpers.tryClaim (0), 0);
    EXPECT_EQ (helpers.tryClaim (-2), 0);
    {
        const HelperThreads::JobSlot job (&helpers);
        // A job takes a slot of its own.
        EXPECT_EQ (helpers.getFreeSlots(), 3);
        EXPECT_EQ (helpers.tryClaim (2), 2);
        // A claim gets as many slots as are free, up to the number asked: here the one left.
        EXPECT_EQ (helpers.tryClaim (5), 1);
        EXPECT_EQ (helpers.tryClaim (1), 0);
        {
            // A job runs whether or not a slot is free; the claims then find none until both
            // the job's and the claimed slots are back.
            const HelperThreads::JobSlot second (&helpers);
            // The second job runs with no slot free; the count reads 0, and the slot released next
            // only brings it back to 0.
            EXPECT_EQ (helpers.getFreeSlots(), 0);
            helpers.release (1);
            EXPECT_EQ (helpers.tryClaim (1), 0);
        }
        // With the second job gone one slot is free again; together with the earlier claims three
        // are then released.
        EXPECT_EQ (helpers.tryClaim (4), 1);
        helpers.release (3);
    }
    // With the first job gone, all four slots are free once more.
    EXPECT_EQ (helpers.getFreeSlots(), 4);
    // A job slot may be made without a pool.
    const HelperThreads::JobSlot none (nullptr);
    // A pool asked for no threads still has one.
    EXPECT_EQ (HelperThreads (0).getNumThreads(), 1);
}

TEST (HelperThreads, ClaimsFromManyThreadsNeverExceedTheSlots)
{
    HelperThreads helpers (3);
    std::atomic<int> held { 0 }, mostHeld { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 2000; ++i)
            {
                // Each thread claims up to two slots and gives back exactly what it got.
                const int got = helpers.tryClaim (2);
                // held counts the slots out at once across all threads; mostHeld keeps the largest
                // value seen, updated like mostInside above.
                const int now = held += got;
                for (int seen = mostHeld.load(); now > seen && ! mostHeld.compare_exchange_weak (seen, now);)
                {
                }
                held -= got;
                helpers.release (got);
            }
        });
    for (auto& t : threads)
        t.join();
    // However the six threads interleave, no more than the three slots were ever out together.
    EXPECT_LE (mostHeld.load(), 3);
    EXPECT_EQ (helpers.getFreeSlots(), 3);
}

/** Open work with `units` pieces, room for `room` threads at once, that notes what it sees. */
struct CountingWork final : HelperThreads::OpenWork
{
    // units is the work left, room how many threads may still join; both are counted down as the
    // pool uses it.
    CountingWork (HelperThreads& h, int unitsIn, int roomIn)
        : helpers (h), units (unitsIn), room (roomIn) {}

    // Refuses when nothing is left to do or no room is left; otherwise takes one place, which
    // leave gives back.
    bool tryJoin() noexcept override
    {
        if (room <= 0 || units <= 0)
            return false;
        --room;
        ++joins;
        return true;
    }
    void work() noexcept override
    {
        // Records free slots during work, to show a slot was claimed for it.
        freeSlotsWhileWorking = helpers.getFreeSlots();
        // One call does all remaining units, so the work is then finished and refuses any further
        // join.
        units = 0;
        ++works;
    }
    void leave() noexcept override
    {
        ++room;
        ++leaves;
    }

    HelperThreads& helpers;
    int units, room;
    int joins = 0, works = 0, leaves = 0, freeSlotsWhileWorking = -1;
};

TEST (HelperThreads, HelpsWithOpenWorkOnlyWhileASlotIsFreeForIt)
{
    struct Case
    {
        const char* name;
        int slotsTaken;    // by jobs and claims elsewhere
        int units[2];      // of two pieces of work; 0 for none left
        int room[2];       // threads each may still take in
        bool closeSecond;  // the second is opened, then closed again
        int worked[2];     // times each was worked on
        int joinedOnly[2]; // times each was joined and left without work (no slot free)
    };
    // Slots start with slotsTaken claimed; the last case leaves none, so the first work is joined
    // and left at once and the second never tried.
    const Case cases[] = {
        { "both open, slots free: one after the other", 0, { 2, 3 }, { 1, 1 }, false, { 1, 1 }, { 0, 0 } },
        { "no room in the first", 0, { 2, 3 }, { 0, 1 }, false, { 0, 1 }, { 0, 0 } },
        { "nothing left in the first", 0, { 0, 3 }, { 1, 1 }, false, { 0, 1 }, { 0, 0 } },
        { "the second closed", 1, { 2, 3 }, { 1, 1 }, true, { 1, 0 }, { 0, 0 } },
        { "no slot free: joined and left at once", 3, { 2, 3 }, { 1, 1 }, false, { 0, 0 }, { 1, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HelperThreads helpers (3);
        // Takes the slots that stand for other jobs and claims before any work is opened.
        ASSERT_EQ (helpers.tryClaim (c.slotsTaken), c.slotsTaken);
        CountingWork first (helpers, c.units[0], c.room[0]), second (helpers, c.units[1], c.room[1]);
        helpers.open (first);
        helpers.open (second);
        if (c.closeSecond)
            helpers.close (second);

        // The test's own thread offers its help to whatever work is open.
        helpers.helpWithOpenWork();

        const CountingWork* works[] = { &first, &second };
        for (int w = 0; w < 2; ++w)
        {
            EXPECT_EQ (works[w]->works, c.worked[w]) << w;
            EXPECT_EQ (works[w]->joins, c.worked[w] + c.joinedOnly[w]) << w;
            // Every join is matched by a leave, whether work was done or not.
            EXPECT_EQ (works[w]->leaves, works[w]->joins) << w;
            // While working, one more slot than those taken elsewhere was out.
            if (c.worked[w] > 0) // one slot held for it while it was worked on
                EXPECT_EQ (works[w]->freeSlotsWhileWorking, 3 - c.slotsTaken - 1) << w;
        }
        EXPECT_EQ (helpers.getFreeSlots(), 3 - c.slotsTaken) << "every slot claimed for a join is back";
        // Closing both works and releasing the test's claim leaves the pool as it was made for the
        // next case.
        helpers.close (first);
        helpers.close (second);
        helpers.release (c.slotsTaken);
    }
}

TEST (HelperThreads, RunsEveryStartedTaskBeforeItIsDestroyed)
{
    std::atomic<int> ran { 0 };
    std::mutex lock;
    std::set<std::thread::id> threads;
    {
        HelperThreads helpers (3);
        // Tasks are only started here; the pool's destructor at the closing brace must see all
        // hundred through.
        for (int i = 0; i < 100; ++i)
            helpers.start ([&] {
                const std::lock_guard<std::mutex> guard (lock);
                threads.insert (std::this_thread::get_id());
                ++ran;
            });
    }
    EXPECT_EQ (ran.load(), 100);
    // The tasks ran on at most the pool's three threads, and never on the thread that started
    // them.
    EXPECT_LE (threads.size(), 3u);
    EXPECT_EQ (threads.count (std::this_thread::get_id()), 0u);
}

} // namespace
} // namespace kst
