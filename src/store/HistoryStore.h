#pragma once

#include "model/Types.h"

#include <juce_core/juce_core.h>

#include <vector>

struct sqlite3;

namespace kst
{

/** The local analysis history: an SQLite database with one row per distinct audio content,
    keyed by the SHA-256 of the file's bytes, holding the latest analysis of that content as
    one-line record JSON beside a few searchable columns.

    Its purpose is that the engineer's verdict and notes follow the audio across paths and
    sessions. Used on one thread only (the message thread); every call prepares, runs and
    finalizes its own statement, with every value bound as a parameter.

    Failures are quiet: a database that cannot be opened leaves the store closed, and every
    operation then returns false (an empty list for the search); getLastError() then says why,
    with the database's path and SQLite's own message. A file that exists but is not
    an SQLite database is never deleted, repaired or written: its operations fail the same way.
    Another connection holding the database locked is waited for only briefly (busyTimeoutMs),
    because the store is used on the thread that runs the window: a statement then fails with
    lastFailureIsTransient() true, and the caller keeps what it wanted to write and tries again
    later. */
class HistoryStore
{
public:
    /** One result of searchByName. */
    struct SearchHit
    {
        juce::String path;
        juce::String sha256;
        juce::String profile;
        int64_t timestamp = 0; ///< milliseconds since 1970-01-01 UTC
        double lufsI = 0.0;    ///< LUFS, or -200 when the record had no "lufs_i"
    };

    /** Creates the file's parent folder (failure ignored), opens or creates the database and
        creates the table and its indexes when missing. */
    explicit HistoryStore (const juce::File& databaseFile);

    /** Closes the connection when it is open. */
    ~HistoryStore();

    /** Runs one SQL text without parameters; false without a connection or when SQLite does
        not answer SQLITE_OK (the library's error text is then in getLastError()). */
    bool exec (const juce::String& sql);

    /** Reads the stored record of a SHA-256 into `record` (the display arrays come back
        empty). `record` is assigned only when the result is true: no row, a null or corrupt
        record JSON, or a stored record whose SHA-256 differs leave it untouched. Only a
        database that could not be read (locked, damaged) leaves getLastError() non-empty; a
        row that is missing or unreadable is no failure of the database. */
    bool loadByHash (const juce::String& sha256, TrackRecord& record);

    /** One row for storeMany. */
    struct Write
    {
        TrackRecord record;       ///< what is stored; the display arrays never are
        juce::String profileName; ///< the profile that was active for the record
        /** False for an analysis: it keeps the verdict and notes that the row of its audio holds
            when it is written (its own only when there is no row yet) and replaces the rest of
            the row. True for the engineer's sign-off: the record's verdict and notes replace the
            row's (its columns, and the stored record JSON when that reads back) and the row keeps
            its analysis; the whole record is stored only when there is no row. */
        bool setsVerdict = false;
        /** When the engineer gave the verdict, in milliseconds since 1970-01-01 UTC; 0 when that
            is not known, which counts as older than any known time. A sign-off is never stored
            over a verdict given later. */
        juce::int64 verdictGivenMs = 0;
        /** Set by storeMany for a sign-off that it did not store because the row holds a verdict
            given later: the record then carries the row's verdict and notes. */
        bool passedOver = false;
    };

    /** Writes the rows in order in one transaction, so that a batch costs one commit, and the
        stored verdict and notes that an analysis keeps are read in the same transaction that
        replaces the row: another connection cannot change them in between. Each row keeps the
        time its verdict was given beside it; a sign-off given before the row's verdict is not
        stored (its `passedOver` is set and its record carries the row's verdict and notes).
        Writes without a SHA-256 are left out. When the result is true every analysis's record
        carries the verdict and notes it was stored with; otherwise nothing was written
        (lastFailureIsTransient then says whether a later try can succeed) and the records are
        as they were. Every lock is taken at the start, where another connection's lock (a
        reader's too) is waited for at most busyTimeoutMs; nothing waits after that. An empty
        list writes nothing and succeeds. */
    bool storeMany (std::vector<Write>& writes);

    /** The verdict and notes a row holds. */
    struct RowVerdict
    {
        juce::String sha256;
        Verdict verdict = Verdict::unset;
        juce::String notes;
    };

    /** The verdicts and notes of the rows of the given SHA-256s that have one, in no particular
        order, read in statements of at most verdictsPerStatement keys each (every key bound as a
        parameter). False when the database could not be read (getLastError() says why); `out`
        then holds what was read before. */
    bool verdictsOf (const std::vector<juce::String>& sha256s, std::vector<RowVerdict>& out);

    /** SQLite's data version of this connection: it changes when another connection commits a
        change to the database (its own commits do not change it). -1 when it cannot be read. */
    int64_t dataVersion();

    /** How many keys one statement of verdictsOf asks for. */
    static constexpr int verdictsPerStatement = 500;

    /** The newest rows (by storing time, at most `limit`) whose file name contains `query`.
        The query is used inside an SQL LIKE pattern, so "%" and "_" act as wildcards, and ASCII
        letters match ignoring case. */
    std::vector<SearchHit> searchByName (const juce::String& query, int limit);

    /** "history.sqlite" in the history's folder (folders::history(): $XDG_DATA_HOME/Kestrova,
        with XDG_DATA_HOME defaulting to ~/.local/share when it is unset, empty or not an
        absolute path). */
    static juce::File defaultLocation();

    /** Why the last operation failed: the database's path, what was being done and SQLite's
        own message (sqlite3_errmsg); empty after an operation that succeeded. A lookup that
        finds no row is no failure. */
    const juce::String& getLastError() const noexcept { return lastError; }

    /** SQLite's own words for why the last operation failed ("database is locked", "file is
        not a database"); empty after an operation that succeeded. */
    const juce::String& getLastReason() const noexcept { return lastReason; }

    /** True when the last operation failed for a reason that passes by itself: another
        connection held the database locked, or the disk was full. Trying again later can then
        succeed; a damaged file, a closed store or a missing SHA-256 stay as they are. */
    bool lastFailureIsTransient() const noexcept;

    /** How long a statement waits for another connection's lock before it fails. */
    static constexpr int busyTimeoutMs = 50;

private:
    static const char* const notOpen;

    /** Sets lastError from `what` and the connection's own message; returns false. */
    bool failed (const juce::String& what);

    /** Creates the table and its indexes when missing, and adds the verdict-time column to a
        table made by an earlier version; true once they exist. */
    bool ensureSchema();

    /** The stored verdict of a row: its text, notes and the time it was given (0: unknown). */
    struct StoredVerdict
    {
        Verdict verdict = Verdict::unset;
        juce::String notes;
        juce::int64 givenMs = 0;
    };

    void clearFailure();

    enum class VerdictUpdate
    {
        changed,
        noRow,
        passedOver, ///< the row holds a verdict given later; nothing changed
        failed
    };

    VerdictUpdate updateVerdictLocked (const juce::String& sha256, Verdict verdict, const juce::String& notes,
                                       juce::int64 givenMs, StoredVerdict* storedOut = nullptr);

    /** INSERT OR REPLACE of the record's row, its verdict given at `verdictGivenMs` (0: unknown);
        the caller has checked the SHA-256 and schema. */
    bool insertRow (const TrackRecord& record, const juce::String& profileName, juce::int64 verdictGivenMs);

    /** The verdict columns of a SHA-256's row into `out`; false when there is no row or the read
        failed (then getLastError() is set). */
    bool readVerdictColumns (const juce::String& sha256, StoredVerdict& out);

    /** Ends an open transaction without its changes, keeping the failure that ended it. */
    void rollBackKeepingFailure();

    juce::File location;
    sqlite3* db = nullptr;
    bool schemaReady = false;
    juce::String lastError;
    juce::String lastReason;
    int lastCode = 0; ///< SQLite's primary result code of the last failure; 0 without one

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryStore)
};

} // namespace kst
