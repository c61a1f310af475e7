// The last-session file as one instance keeps it, without a window: what a save does in each
// state, the throttle of the streaming autosave, the lock between instances, and the session
// writer's agreement with its reader.

#include "app/LastSession.h"

#include "app/MainStatusText.h"
#include "app/SessionRules.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <limits>

namespace kst::ui
{
namespace
{

SessionFile sessionOf (const juce::StringArray& files)
{
    SessionFile session;
    session.profile = "digital-delivery";
    session.files = files;
    return session;
}

TEST (LastSession, WhatASaveDoes)
{
    using Step = LastSession::Step;
    struct Case
    {
        const char* name;
        LastSession::Mode mode;
        bool shown, unreadable;
        Step withList, withEmptyList;
    };
    const Case cases[] = {
        { "once a session was shown", LastSession::Mode::keep, true, false, Step::write, Step::remove },
        { "before any session was shown", LastSession::Mode::keep, false, false, Step::leave, Step::leave },
        { "over an unreadable file", LastSession::Mode::keep, true, true, Step::write, Step::leave },
        { "the self-test", LastSession::Mode::off, true, false, Step::leave, Step::leave },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        LastSession last (dir.file ("last-session.kestsession"), c.mode, {});
        if (c.shown)
            last.markShown();
        if (c.unreadable)
            last.markUnreadable();
        EXPECT_EQ (last.stepFor (false), c.withList);
        EXPECT_EQ (last.stepFor (true), c.withEmptyList);
        EXPECT_EQ (last.maySave(), c.withList != Step::leave);
    }

    // Opening the file as a session ends its protection.
    test::TempDir dir;
    LastSession last (dir.file ("last-session.kestsession"), LastSession::Mode::keep, {});
    last.markShown();
    last.markUnreadable();
    last.markReadable();
    EXPECT_EQ (last.stepFor (true), Step::remove);
}

TEST (LastSession, AStreamingSaveWaitsForTheIntervalSinceTheLastOne)
{
    constexpr auto none = -std::numeric_limits<double>::infinity();
    struct Case
    {
        double lastSave, now, expected;
    };
    const Case cases[] = {
        { none, 0.0, 0.0 },         // nothing saved yet: at once
        { none, 1.0e9, 0.0 },       //
        { 1000.0, 1000.0, 3000.0 }, // right after a save: the whole interval
        { 1000.0, 2500.0, 1500.0 },
        { 1000.0, 4000.0, 0.0 }, // the interval is up
        { 1000.0, 9000.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lastSave) + " -> " + juce::String (c.now));
        EXPECT_DOUBLE_EQ (LastSession::delayBeforeSave (c.lastSave, c.now), c.expected);
    }
}

// One instance keeps the last session at a time; another one in the same folder writes and
// removes nothing, and says so. The lock goes with its holder.
TEST (LastSession, OnlyTheHolderOfTheLockKeepsTheFile)
{
    test::TempDir dir;
    const auto file = dir.file ("last-session.kestsession");
    ASSERT_TRUE (file.replaceWithText ("first"));

    auto first = std::make_unique<LastSession> (file, LastSession::Mode::keep, std::function<void()> {});
    EXPECT_FALSE (first->isKeptElsewhere());
    EXPECT_TRUE (first->warning().isEmpty());

    {
        LastSession second (file, LastSession::Mode::keep, {});
        EXPECT_TRUE (second.isKeptElsewhere());
        EXPECT_EQ (second.warning(), "Session NOT kept - another Kestrova window keeps the last session");

        second.markShown();
        EXPECT_FALSE (second.maySave());
        EXPECT_FALSE (second.save (sessionOf ({ "/m/second.wav" })));
        EXPECT_FALSE (second.save (sessionOf ({})));
        EXPECT_EQ (file.loadFileAsString(), "first");

        // A self-test run beside it neither takes the lock nor warns.
        LastSession selfTest (file, LastSession::Mode::off, {});
        EXPECT_FALSE (selfTest.isKeptElsewhere());
        EXPECT_TRUE (selfTest.warning().isEmpty());
    }

    first->markShown();
    first->save (sessionOf ({ "/m/first.wav" }));
    bool ok = false;
    EXPECT_EQ (SessionFile::fromJson (file.loadFileAsString(), ok).files, juce::StringArray { "/m/first.wav" });

    first.reset();
    LastSession next (file, LastSession::Mode::keep, {});
    EXPECT_FALSE (next.isKeptElsewhere());
}

// An instance that found the lock held tries it again at each save, whether the window asks
// first whether it may save or saves straight away: once the keeper has quit, it keeps the session
// from then on, says so until the save after, and the next instance is the one that keeps nothing.
// Its own list is written at once; an empty one leaves the session the keeper left until this
// instance has written a list of its own.
TEST (LastSession, ASecondInstanceKeepsTheSessionOnceTheKeeperHasQuit)
{
    const struct
    {
        const char* name;
        bool asksFirst;
        juce::StringArray firstList;
        juce::StringArray fileAfter;
    } cases[] = {
        { "asks whether it may save", true, { "/m/second.wav" }, { "/m/second.wav" } },
        { "saves straight away", false, { "/m/second.wav" }, { "/m/second.wav" } },
        { "saves an empty list", false, {}, { "/m/first.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        const auto file = dir.file ("last-session.kestsession");
        const auto filesInFile = [&file] {
            bool ok = false;
            return SessionFile::fromJson (file.loadFileAsString(), ok).files;
        };

        auto keeper = std::make_unique<LastSession> (file, LastSession::Mode::keep, std::function<void()> {});
        keeper->markShown();
        keeper->save (sessionOf ({ "/m/first.wav" }));

        LastSession second (file, LastSession::Mode::keep, {});
        second.markShown();
        EXPECT_FALSE (second.maySave());
        EXPECT_FALSE (second.save (sessionOf ({ "/m/second.wav" })));
        EXPECT_EQ (filesInFile(), juce::StringArray { "/m/first.wav" });

        keeper.reset(); // the keeper quits

        if (c.asksFirst)
        {
            EXPECT_TRUE (second.maySave());
        }
        EXPECT_TRUE (second.save (sessionOf (c.firstList))) << "the warning changed";
        EXPECT_FALSE (second.isKeptElsewhere());
        EXPECT_EQ (filesInFile(), c.fileAfter);
        EXPECT_EQ (second.warning(), LastSession::keptFromNowOn());
        EXPECT_EQ (LastSession::keptFromNowOn(), "Session kept from now on - the Kestrova window that kept the last session has closed");

        EXPECT_TRUE (second.save (sessionOf ({ "/m/second.wav", "/m/third.wav" }))) << "the notice ended";
        EXPECT_TRUE (second.warning().isEmpty()) << second.warning();
        EXPECT_EQ (filesInFile(), (juce::StringArray { "/m/second.wav", "/m/third.wav" }));

        LastSession next (file, LastSession::Mode::keep, {});
        EXPECT_TRUE (next.isKeptElsewhere());

        // Its own list written, an empty one removes the file as the keeper's would.
        second.save (sessionOf ({}));
        EXPECT_FALSE (file.exists());
    }
}

// A program the keeper starts (the PDF browser, the encoder) must not inherit the lock: it
// would hold it after the instance has quit, and the next start would keep nothing.
TEST (LastSession, AChildProcessDoesNotInheritTheLock)
{
    test::TempDir dir;
    const auto file = dir.file ("last-session.kestsession");

    juce::ChildProcess child;
    {
        LastSession keeper (file, LastSession::Mode::keep, {});
        ASSERT_FALSE (keeper.isKeptElsewhere());
        // Its first line is written once the shell runs, so after the descriptors were handed
        // over (a forked child holds them until it starts its program).
        ASSERT_TRUE (child.start (juce::StringArray { "sh", "-c", "echo up; exec sleep 30" }));
        char line[3] = {};
        ASSERT_EQ (child.readProcessOutput (line, 3), 3);
    }

    LastSession next (file, LastSession::Mode::keep, {});
    EXPECT_FALSE (next.isKeptElsewhere());
    child.kill();
}

// A killed run leaves its temporary file; the keeper removes it at start, another instance
// (whose file it may be, half written) does not.
TEST (LastSession, OnlyTheKeeperRemovesLeftoverTemporaryFiles)
{
    test::TempDir dir;
    const auto file = dir.file ("last-session.kestsession");
    const auto leftover = dir.file (".last-session_temp1a2b3c4d.kestsession");
    ASSERT_TRUE (leftover.replaceWithText ("{\"version\": 1, \"pro"));

    LastSession keeper (file, LastSession::Mode::keep, {});
    EXPECT_FALSE (leftover.exists());

    ASSERT_TRUE (leftover.replaceWithText ("{\"version\": 1, \"pro"));
    LastSession other (file, LastSession::Mode::keep, {});
    EXPECT_TRUE (leftover.existsAsFile());
}

// The writer never writes what its reader refuses: indented while that fits, on one line when
// only that fits, and not at all (the previous file kept) when neither does.
TEST (LastSession, TheSessionWriterStaysWithinWhatTheReaderTakes)
{
    constexpr auto cap = sessionrules::maxSessionFileBytes;
    const auto withPaths = [] (int count, int length) {
        juce::StringArray paths;
        for (int i = 0; i < count; ++i)
            paths.add ("/" + juce::String (i).paddedLeft ('0', 7) + juce::String::repeatedString ("x", length - 8));
        return sessionOf (paths);
    };

    struct Case
    {
        const char* name;
        SessionFile session;
        sessionio::WriteOutcome outcome;
        bool indented;
    };
    const Case cases[] = {
        { "an album", withPaths (12, 60), sessionio::WriteOutcome::written, true },
        { "too large indented only", withPaths (20000, 832), sessionio::WriteOutcome::written, false },
        { "too large either way", withPaths (20000, 900), sessionio::WriteOutcome::tooLarge, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        const auto file = dir.file ("s.kestsession");
        ASSERT_TRUE (file.replaceWithText ("previous"));

        EXPECT_EQ (sessionio::write (file, c.session), c.outcome);
        if (c.outcome != sessionio::WriteOutcome::written)
        {
            EXPECT_EQ (file.loadFileAsString(), "previous");
            continue;
        }

        EXPECT_LE (file.getSize(), cap);
        EXPECT_EQ (file.loadFileAsString().contains ("\r\n"), c.indented);
        SessionFile back;
        ASSERT_TRUE (sessionio::read (file, back));
        EXPECT_EQ (back.files, c.session.files);
        EXPECT_EQ (back.profile, c.session.profile);
    }
}

// The keeper makes the folder of its file (the program folder on a first start) before it
// writes there; a folder that cannot be made is a failed save, reported as one.
TEST (LastSession, MakesItsFolderOrReportsTheFailedSave)
{
    test::TempDir dir;
    ASSERT_TRUE (dir.file ("plain").replaceWithText ("a file where a folder should be"));
    const struct
    {
        const char* name;
        juce::File file;
        bool written;
    } cases[] = {
        { "a folder not made yet", dir.file ("Kestrova/last-session.kestsession"), true },
        { "two folders deep", dir.file ("config/Kestrova/last-session.kestsession"), true },
        { "a file in the folder's place", dir.file ("plain/last-session.kestsession"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LastSession last (c.file, LastSession::Mode::keep, {});
        last.markShown();
        last.save (sessionOf ({ "/music/a.wav" }));
        EXPECT_EQ (c.file.existsAsFile(), c.written);
        EXPECT_EQ (last.warning(), c.written ? juce::String() : statustext::sessionNotSaved (c.file.getFullPathName()));
    }
}

} // namespace
} // namespace kst::ui
