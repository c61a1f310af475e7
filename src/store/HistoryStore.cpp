#include "store/HistoryStore.h"

#include "io/ProgramFolders.h"
#include "model/Json.h"
#include "model/Version.h"

#include <sqlite3.h>

#include <algorithm>

namespace kst
{
namespace
{

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS analyses (  sha256 TEXT PRIMARY KEY,  path TEXT NOT NULL,  "
    "filename TEXT NOT NULL,  profile TEXT,  engine_version TEXT,  timestamp INTEGER,  "
    "lufs_i REAL,  verdict TEXT,  notes TEXT,  record_json TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_analyses_filename ON analyses(filename)",
    "CREATE INDEX IF NOT EXISTS idx_analyses_timestamp ON analyses(timestamp)",
};

/** When the row's verdict was given, in milliseconds since 1970; NULL when that is not known (a
    row an earlier version wrote, or one whose verdict nobody gave). Added to the table, not
    created with it, so that a database an earlier version made gains it the same way. */
const char* const kVerdictTimeColumn = "ALTER TABLE analyses ADD COLUMN verdict_time INTEGER";

/** One prepared statement, finalized when it goes out of scope. */
class Statement
{
public:
    Statement (sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2 (db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        {
            sqlite3_finalize (stmt);
            stmt = nullptr;
        }
    }

    ~Statement() { sqlite3_finalize (stmt); }

    bool ok() const noexcept { return stmt != nullptr; }

    bool bind (int index, const juce::String& text)
    {
        return sqlite3_bind_text (stmt, index, text.toRawUTF8(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
    }

    bool bind (int index, int64_t value) { return sqlite3_bind_int64 (stmt, index, value) == SQLITE_OK; }
    bool bind (int index, int value) { return sqlite3_bind_int (stmt, index, value) == SQLITE_OK; }
    bool bind (int index, double value) { return sqlite3_bind_double (stmt, index, value) == SQLITE_OK; }
    bool bindNull (int index) { return sqlite3_bind_null (stmt, index) == SQLITE_OK; }

    int step() { return sqlite3_step (stmt); }

    bool isNull (int column) const { return sqlite3_column_type (stmt, column) == SQLITE_NULL; }

    /** A text column as UTF-8; null reads as an empty text. */
    juce::String text (int column) const
    {
        auto* p = reinterpret_cast<const char*> (sqlite3_column_text (stmt, column));
        const int n = sqlite3_column_bytes (stmt, column);
        return p != nullptr && n > 0 ? juce::String::fromUTF8 (p, n) : juce::String();
    }

    int64_t int64 (int column) const { return sqlite3_column_int64 (stmt, column); }
    double real (int column) const { return sqlite3_column_double (stmt, column); }

private:
    sqlite3_stmt* stmt = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Statement)
};

/** Why a statement failed: SQLite's primary result code and message. */
struct ReadFailure
{
    int code = 0;
    juce::String message;

    void take (sqlite3* db)
    {
        code = sqlite3_errcode (db) & 0xff;
        message = juce::String::fromUTF8 (sqlite3_errmsg (db));
    }
};

/** Reads the stored record of `sha256` into `out`. True only when a row exists, its record
    JSON parses, and the record read from it carries the same SHA-256; `out` is not touched
    otherwise. A database that could not be read (as opposed to a missing or unreadable row)
    fills `failure`. */
bool readRecord (sqlite3* db, const juce::String& sha256, TrackRecord& out, ReadFailure& failure)
{
    Statement st (db, "SELECT record_json FROM analyses WHERE sha256 = ?");
    if (! st.ok() || ! st.bind (1, sha256))
    {
        failure.take (db);
        return false;
    }

    const int rc = st.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        failure.take (db);
    if (rc != SQLITE_ROW || st.isNull (0))
        return false;

    json::Value parsed;
    if (json::read (st.text (0), parsed).failed())
        return false;

    auto record = json::fromValue (parsed);
    if (record.file.sha256 != sha256)
        return false;

    out = std::move (record);
    return true;
}

/** The verdict written as its text; anything else (null included) reads as unset. */
Verdict verdictFromText (const juce::String& text)
{
    for (auto v : { Verdict::pass, Verdict::fix, Verdict::hold, Verdict::fail })
        if (text == toString (v))
            return v;
    return Verdict::unset;
}

} // namespace

HistoryStore::HistoryStore (const juce::File& databaseFile)
    : location (databaseFile)
{
    databaseFile.getParentDirectory().createDirectory();

    if (sqlite3_open_v2 (databaseFile.getFullPathName().toRawUTF8(), &db,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
    {
        failed ("could not be opened"); // the library may hand back a handle that knows why
        sqlite3_close (db);
        db = nullptr;
        return;
    }

    sqlite3_busy_timeout (db, busyTimeoutMs);

    // A file that is not a database fails here and in every later statement; it is left as
    // it is, never recreated. A database locked by another program is tried again by the
    // next store.
    ensureSchema();
}

bool HistoryStore::ensureSchema()
{
    schemaReady = false;
    for (auto* sql : kSchema)
        if (! exec (sql))
            return false;

    // Another instance may add the column between the look and the change: then the change
    // fails, and the second look finds it.
    const auto hasVerdictTime = [this] { return Statement (db, "SELECT verdict_time FROM analyses LIMIT 0").ok(); };
    if (! hasVerdictTime() && ! exec (kVerdictTimeColumn) && ! hasVerdictTime())
        return false;

    clearFailure();
    schemaReady = true;
    return true;
}

void HistoryStore::clearFailure()
{
    lastError.clear();
    lastReason.clear();
    lastCode = 0;
}

bool HistoryStore::lastFailureIsTransient() const noexcept
{
    return lastCode == SQLITE_BUSY || lastCode == SQLITE_LOCKED || lastCode == SQLITE_FULL;
}

HistoryStore::~HistoryStore()
{
    if (db != nullptr)
        sqlite3_close (db);
}

bool HistoryStore::failed (const juce::String& what)
{
    juce::String text = "history database \"" + location.getFullPathName() + "\" " + what;
    if (db != nullptr)
    {
        lastCode = sqlite3_errcode (db) & 0xff;
        lastReason = juce::String::fromUTF8 (sqlite3_errmsg (db));
    }
    else
    {
        lastCode = 0;
        lastReason = what != notOpen ? "out of memory" : "the database could not be opened";
    }
    if (db != nullptr || what != notOpen)
        text << ": " << lastReason;
    lastError = text;
    return false;
}

const char* const HistoryStore::notOpen = "is not open";

bool HistoryStore::exec (const juce::String& sql)
{
    clearFailure();
    if (db == nullptr)
        return failed (notOpen);

    char* error = nullptr;
    const int rc = sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
    {
        // The library's own text; sqlite3_errmsg may already describe a later call.
        lastCode = rc & 0xff;
        lastReason = error != nullptr ? juce::String::fromUTF8 (error) : juce::String (sqlite3_errstr (rc));
        lastError = "history database \"" + location.getFullPathName() + "\" could not run \""
                    + sql.upToFirstOccurrenceOf (" ", false, false) + "\": " + lastReason;
    }
    sqlite3_free (error);
    return rc == SQLITE_OK;
}

bool HistoryStore::insertRow (const TrackRecord& record, const juce::String& profileName, juce::int64 verdictGivenMs)
{
    Statement st (db, "INSERT OR REPLACE INTO analyses (sha256, path, filename, profile, engine_version, "
                      "timestamp, lufs_i, verdict, notes, record_json, verdict_time) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    if (! st.ok())
        return failed ("could not store \"" + fileNameOf (record.file.path) + "\"");

    const auto* lufs = record.find ("lufs_i");
    const double lufsI = lufs != nullptr ? lufs->value : -200.0;

    const bool bound = st.bind (1, record.file.sha256)
                       && st.bind (2, record.file.path)
                       && st.bind (3, fileNameOf (record.file.path))
                       && st.bind (4, profileName)
                       && st.bind (5, juce::String (versionString()))
                       && st.bind (6, static_cast<int64_t> (juce::Time::currentTimeMillis()))
                       && st.bind (7, lufsI)
                       && st.bind (8, juce::String (toString (record.verdict)))
                       && st.bind (9, record.notes)
                       && st.bind (10, json::toString (record, false))
                       && (verdictGivenMs > 0 ? st.bind (11, static_cast<int64_t> (verdictGivenMs)) : st.bindNull (11));

    if (! bound || st.step() != SQLITE_DONE)
        return failed ("could not store \"" + fileNameOf (record.file.path) + "\"");
    return true;
}

bool HistoryStore::readVerdictColumns (const juce::String& sha256, StoredVerdict& out)
{
    Statement st (db, "SELECT verdict, notes, verdict_time FROM analyses WHERE sha256 = ?");
    if (! st.ok() || ! st.bind (1, sha256))
        return failed ("could not be read");

    const int rc = st.step();
    if (rc == SQLITE_ROW)
    {
        out.verdict = verdictFromText (st.text (0));
        out.notes = st.text (1);
        out.givenMs = st.isNull (2) ? 0 : std::max<juce::int64> (0, st.int64 (2));
        return true;
    }
    if (rc != SQLITE_DONE)
        failed ("could not be read");
    return false;
}

void HistoryStore::rollBackKeepingFailure()
{
    const auto error = lastError;
    const auto reason = lastReason;
    const auto code = lastCode;
    if (sqlite3_get_autocommit (db) == 0)
        exec ("ROLLBACK");
    lastError = error;
    lastReason = reason;
    lastCode = code;
}

bool HistoryStore::storeMany (std::vector<Write>& writes)
{
    clearFailure();
    if (db == nullptr)
        return failed (notOpen);

    if (std::none_of (writes.begin(), writes.end(), [] (const Write& w) { return w.record.file.sha256.isNotEmpty(); }))
        return true;

    const auto count = static_cast<int> (writes.size());
    const auto cannotStore = [this, count] {
        lastError = "history database \"" + location.getFullPathName() + "\" could not store " + juce::String (count)
                    + (count == 1 ? " analysis: " : " analyses: ") + lastReason;
        return false;
    };

    // The schema may have met another program's lock when the store was opened.
    if (! schemaReady && ! ensureSchema())
        return cannotStore();

    // Every lock the batch needs is taken here, in one short wait: the verdicts read below
    // cannot change before the rows that keep them are written, and no reader that came
    // meanwhile can hold up the commit after all the work is done.
    if (! exec ("BEGIN EXCLUSIVE"))
        return cannotStore();

    // The records' own verdicts and notes, given back when the transaction fails.
    struct Original
    {
        size_t index;
        Verdict verdict;
        juce::String notes;
    };
    std::vector<Original> originals;

    bool ok = true;
    for (size_t i = 0; ok && i < writes.size(); ++i)
    {
        auto& write = writes[i];
        write.passedOver = false;
        const auto& sha = write.record.file.sha256;
        if (sha.isEmpty())
            continue;

        if (write.setsVerdict)
        {
            StoredVerdict stored;
            switch (updateVerdictLocked (sha, write.record.verdict, write.record.notes, write.verdictGivenMs, &stored))
            {
            case VerdictUpdate::changed:
                break;
            case VerdictUpdate::noRow:
                ok = insertRow (write.record, write.profileName, write.verdictGivenMs);
                break;
            case VerdictUpdate::passedOver:
                // The record shows what the row holds: the verdict given later.
                originals.push_back ({ i, write.record.verdict, write.record.notes });
                write.record.verdict = stored.verdict;
                write.record.notes = stored.notes;
                write.passedOver = true;
                break;
            case VerdictUpdate::failed:
                ok = false;
                break;
            }
            continue;
        }

        StoredVerdict stored { write.record.verdict, write.record.notes, write.verdictGivenMs };
        if (! readVerdictColumns (sha, stored) && lastError.isNotEmpty())
        {
            ok = false;
            continue;
        }
        originals.push_back ({ i, write.record.verdict, write.record.notes });
        write.record.verdict = stored.verdict;
        write.record.notes = stored.notes;
        ok = insertRow (write.record, write.profileName, stored.givenMs);
    }

    if (ok && ! exec ("COMMIT"))
    {
        cannotStore();
        ok = false;
    }

    if (! ok)
    {
        rollBackKeepingFailure();
        for (const auto& original : originals)
        {
            writes[original.index].record.verdict = original.verdict;
            writes[original.index].record.notes = original.notes;
            writes[original.index].passedOver = false;
        }
    }
    return ok;
}

bool HistoryStore::loadByHash (const juce::String& sha256, TrackRecord& record)
{
    clearFailure();
    if (db == nullptr)
        return failed (notOpen);
    if (sha256.isEmpty())
        return false;

    ReadFailure failure;
    if (readRecord (db, sha256, record, failure))
        return true;
    if (failure.code != 0)
    {
        lastCode = failure.code;
        lastReason = failure.message;
        lastError = "history database \"" + location.getFullPathName() + "\" could not be read: " + lastReason;
    }
    return false;
}

HistoryStore::VerdictUpdate HistoryStore::updateVerdictLocked (const juce::String& sha256, Verdict verdict,
                                                               const juce::String& notes, juce::int64 givenMs,
                                                               StoredVerdict* storedOut)
{
    // A verdict given before the one the row holds is not stored: a run that could not store
    // it in time must not undo what was decided since.
    StoredVerdict current;
    if (! sha256.isEmpty() && readVerdictColumns (sha256, current))
    {
        if (storedOut != nullptr)
            *storedOut = current;
        if (current.givenMs > 0 && current.givenMs > givenMs)
            return VerdictUpdate::passedOver;
    }
    else if (lastError.isNotEmpty())
    {
        return VerdictUpdate::failed;
    }

    // The stored record JSON is rewritten only when it reads back; a NULL parameter keeps the
    // column as it is, so an unreadable record still gets the new verdict and notes columns.
    TrackRecord stored;
    ReadFailure failure;
    const bool haveRecord = ! sha256.isEmpty() && readRecord (db, sha256, stored, failure);

    Statement st (db, "UPDATE analyses SET verdict = ?, notes = ?, record_json = COALESCE(?, record_json), "
                      "verdict_time = ? WHERE sha256 = ?");
    if (! st.ok())
    {
        failed ("could not update a verdict");
        return VerdictUpdate::failed;
    }

    bool bound = st.bind (1, juce::String (toString (verdict))) && st.bind (2, notes);
    if (haveRecord)
    {
        stored.verdict = verdict;
        stored.notes = notes;
        bound = bound && st.bind (3, json::toString (stored, false));
    }
    else
    {
        bound = bound && st.bindNull (3);
    }
    bound = bound && (givenMs > 0 ? st.bind (4, static_cast<int64_t> (givenMs)) : st.bindNull (4)) && st.bind (5, sha256);

    // SQLITE_DONE also answers an update that matched no row; only a changed row counts as
    // saved, so that the caller can store the whole record instead.
    if (! bound || st.step() != SQLITE_DONE)
    {
        failed ("could not update a verdict");
        return VerdictUpdate::failed;
    }
    return sqlite3_changes (db) > 0 ? VerdictUpdate::changed : VerdictUpdate::noRow;
}

bool HistoryStore::verdictsOf (const std::vector<juce::String>& sha256s, std::vector<RowVerdict>& out)
{
    clearFailure();
    if (db == nullptr)
        return failed (notOpen);
    if (! schemaReady && ! ensureSchema())
        return false;

    for (size_t first = 0; first < sha256s.size(); first += verdictsPerStatement)
    {
        const auto count = std::min (sha256s.size() - first, static_cast<size_t> (verdictsPerStatement));
        juce::String sql ("SELECT sha256, verdict, notes FROM analyses WHERE sha256 IN (?");
        for (size_t i = 1; i < count; ++i)
            sql << ",?";
        sql << ")";

        Statement st (db, sql.toRawUTF8());
        bool bound = st.ok();
        for (size_t i = 0; bound && i < count; ++i)
            bound = st.bind (static_cast<int> (i + 1), sha256s[first + i]);
        if (! bound)
            return failed ("could not be read");

        for (int rc = st.step(); rc != SQLITE_DONE; rc = st.step())
        {
            if (rc != SQLITE_ROW)
                return failed ("could not be read");
            out.push_back ({ st.text (0), verdictFromText (st.text (1)), st.text (2) });
        }
    }
    return true;
}

int64_t HistoryStore::dataVersion()
{
    if (db == nullptr)
        return -1;
    Statement st (db, "PRAGMA data_version");
    if (! st.ok() || st.step() != SQLITE_ROW)
        return -1;
    return st.int64 (0);
}

std::vector<HistoryStore::SearchHit> HistoryStore::searchByName (const juce::String& query, int limit)
{
    std::vector<SearchHit> hits;
    clearFailure();
    if (db == nullptr)
    {
        failed (notOpen);
        return hits;
    }

    Statement st (db, "SELECT path, sha256, profile, timestamp, lufs_i FROM analyses "
                      "WHERE filename LIKE ? ORDER BY timestamp DESC LIMIT ?");
    if (! st.ok() || ! st.bind (1, "%" + query + "%") || ! st.bind (2, limit))
    {
        failed ("could not be searched");
        return hits;
    }

    for (int rc = st.step(); rc != SQLITE_DONE; rc = st.step())
    {
        if (rc != SQLITE_ROW)
        {
            failed ("could not be searched");
            break;
        }
        SearchHit hit;
        hit.path = st.text (0);
        hit.sha256 = st.text (1);
        hit.profile = st.text (2);
        hit.timestamp = st.int64 (3);
        hit.lufsI = st.real (4);
        hits.push_back (std::move (hit));
    }
    return hits;
}

juce::File HistoryStore::defaultLocation()
{
    return folders::history().getChildFile ("history.sqlite");
}

} // namespace kst
