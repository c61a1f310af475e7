#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sqlite3.h>

#include <optional>

namespace kst::test
{

/** A second, independent connection to a history database file, as another program would hold
    it: for locking the file, looking at its columns and damaging rows. Not usable (ok() false)
    when the file cannot be opened. */
class HistoryConnection
{
public:
    explicit HistoryConnection (const juce::File& file)
    {
        if (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        {
            sqlite3_close (db);
            db = nullptr;
        }
    }

    ~HistoryConnection() { sqlite3_close (db); }

    HistoryConnection (const HistoryConnection&) = delete;
    HistoryConnection& operator= (const HistoryConnection&) = delete;

    bool ok() const { return db != nullptr; }

    /** Runs `sql`; true when it succeeded. */
    bool exec (const char* sql) { return db != nullptr && sqlite3_exec (db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    /** Runs `sql` with text parameters; the first column of the first row ("<null>" for NULL),
        or nothing. A statement that fails is a test failure. */
    std::optional<juce::String> query (const char* sql, const juce::StringArray& params = {})
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2 (db, sql, -1, &st, nullptr) != SQLITE_OK)
        {
            ADD_FAILURE() << sqlite3_errmsg (db) << " in " << sql;
            return std::nullopt;
        }
        for (int i = 0; i < params.size(); ++i)
            sqlite3_bind_text (st, i + 1, params[i].toRawUTF8(), -1, SQLITE_TRANSIENT);

        std::optional<juce::String> result;
        const int rc = sqlite3_step (st);
        if (rc == SQLITE_ROW)
            result = sqlite3_column_type (st, 0) == SQLITE_NULL
                         ? juce::String ("<null>")
                         : juce::String::fromUTF8 (reinterpret_cast<const char*> (sqlite3_column_text (st, 0)));
        else if (rc != SQLITE_DONE)
            ADD_FAILURE() << sqlite3_errmsg (db) << " in " << sql;
        sqlite3_finalize (st);
        return result;
    }

    /** One column of the analyses row of `sha`, or "<no row>". */
    juce::String column (const char* column, const juce::String& sha)
    {
        const auto sql = juce::String ("SELECT ") + column + " FROM analyses WHERE sha256 = ?";
        return query (sql.toRawUTF8(), { sha }).value_or ("<no row>");
    }

    int rowCount() { return query ("SELECT COUNT(*) FROM analyses").value_or ("-1").getIntValue(); }

private:
    sqlite3* db = nullptr;
};

/** SQLite's file change counter (header offset 24): one more for every transaction that wrote. */
inline juce::uint32 changeCounter (const juce::File& db)
{
    juce::FileInputStream in (db);
    if (! in.openedOk() || ! in.setPosition (24))
        return 0;
    juce::uint8 bytes[4] {};
    if (in.read (bytes, 4) != 4)
        return 0;
    return juce::ByteOrder::bigEndianInt (bytes);
}

} // namespace kst::test
