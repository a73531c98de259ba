/*
 * Keeps run reports in an SQLite file: each run's whole JSON report in `runs`, with its probe
 * values and judge findings copied out into rows. A History is opened to read or to write, and its
 * application id and user_version are checked before anything else. Append migrates an older
 * schema inside its write transaction, stores the run and prunes the oldest runs. Latest, Find and
 * Rows each read inside one BEGIN snapshot and return early when CheckSchema found the file blank.
 * Failures travel as Failure, Refusal or JSON exceptions, and Problem turns them into a
 * HistoryResult and a message.
 */
#include "history/History.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "history/HistoryFile.h"
#include "report/Report.h"

namespace Host {

namespace {

using nlohmann::json;

// "UlmH" in the file's header: the file is an ulmora history, which tells it
// from another program's database that happens to be at the path.
const int kApplicationId = 0x556C6D48;
// As long as `ulmora config` waits for the settings store: a run that is
// storing its results holds the file for milliseconds, never this long.
const int kBusyMilliseconds = 10000;

// The schema, one step per version: step i brings a file of version i to
// version i + 1, all steps of an upgrade in one transaction. A released
// step never changes; a new version adds a step.
const char* const kMigrations[] = {
    // 0 -> 1: the first schema.
    R"sql(
CREATE TABLE runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started TEXT NOT NULL,
    started_unix_seconds INTEGER NOT NULL,
    host TEXT,
    tool_version TEXT NOT NULL,
    library_version TEXT NOT NULL,
    answer INTEGER NOT NULL,
    status TEXT NOT NULL,
    duration_seconds REAL NOT NULL,
    report TEXT NOT NULL
);
CREATE TABLE probe_values (
    run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    probe TEXT NOT NULL,
    key TEXT NOT NULL,
    idx INTEGER NOT NULL,
    value TEXT NOT NULL,
    number NUMERIC,
    unit TEXT
);
CREATE INDEX probe_values_by_run ON probe_values(run);
CREATE TABLE findings (
    run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    judge TEXT NOT NULL,
    key TEXT NOT NULL,
    label TEXT,
    status TEXT,
    measured NUMERIC,
    minimum NUMERIC,
    recommended NUMERIC,
    maximum NUMERIC,
    unit TEXT,
    note TEXT
);
CREATE INDEX findings_by_run ON findings(run);
)sql",
};
// CheckSchema runs kMigrations[step] for each step below kHistorySchemaVersion, so each version
// needs exactly one entry here.
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kHistorySchemaVersion,
              "one migration step per schema version");

// What a call into SQLite that failed said.
struct Failure {
    // With extended result codes on, the primary code is the low byte, which is why callers mask
    // with 0xFF.
    int code;
    std::string message;
};

// Raised when the file is not (or no longer) one this ulmora may use.
struct Refusal {
    std::string message;
};

[[noreturn]] void Fail(sqlite3* db, int code)
{
    // With a connection, its latest error text is used; without one, only the code's generic text
    // is available.
    throw Failure{code, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}

void Exec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    // sqlite3_exec may run several statements separated by semicolons; its message is allocated by
    // SQLite, so it is copied into the Failure before sqlite3_free.
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        Failure failure{code, message != nullptr ? message : sqlite3_errstr(code)};
        sqlite3_free(message);
        throw failure;
    }
}

// Owns one prepared statement and finalizes it even when an exception unwinds. Copying is deleted
// so it is never finalized twice. Bind indices start at 1 and column indices at 0.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_Db(db)
    {
        const int code = sqlite3_prepare_v2(db, sql, -1, &m_Statement, nullptr);
        if (code != SQLITE_OK)
            Fail(db, code);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(m_Statement); }

    void Bind(int index, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as Field's results may
        // die right after Bind.
        Check(sqlite3_bind_text64(m_Statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void Bind(int index, std::int64_t number) { Check(sqlite3_bind_int64(m_Statement, index, number)); }
    void Bind(int index, double number) { Check(sqlite3_bind_double(m_Statement, index, number)); }
    void BindNull(int index) { Check(sqlite3_bind_null(m_Statement, index)); }
    // A JSON number as SQLite keeps it: integers exactly where they fit.
    void BindNumber(int index, const json& value)
    {
        // Unsigned values up to the int64 maximum and all signed integers are bound exactly. A
        // larger unsigned value such as 18446744073709551615 is bound as a double, and a string,
        // null or missing member becomes NULL.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            Bind(index, static_cast<std::int64_t>(value.get<std::uint64_t>()));
        else if (value.is_number_integer() && !value.is_number_unsigned())
            Bind(index, value.get<std::int64_t>());
        else if (value.is_number())
            Bind(index, value.get<double>());
        else
            BindNull(index);
    }

    // True while there is a row.
    bool Step()
    {
        // Any result other than a row or done throws, so Step never falls off its end.
        const int code = sqlite3_step(m_Statement);
        if (code == SQLITE_ROW)
            return true;
        if (code == SQLITE_DONE)
            return false;
        Fail(m_Db, code);
    }
    void Reset()
    {
        // Clearing the bindings after the reset keeps a value bound for one row from carrying over
        // to the next one in a loop.
        sqlite3_reset(m_Statement);
        sqlite3_clear_bindings(m_Statement);
    }

    int Columns() const { return sqlite3_column_count(m_Statement); }
    bool IsNull(int column) const { return sqlite3_column_type(m_Statement, column) == SQLITE_NULL; }
    std::string Text(int column) const
    {
        const unsigned char* text = sqlite3_column_text(m_Statement, column);
        // The length is read after sqlite3_column_text so that it measures the text form. A NULL
        // column gives an empty string, which is why IsNull exists.
        const int size = sqlite3_column_bytes(m_Statement, column);
        return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
                               : std::string();
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(m_Statement, column); }
    double Real(int column) const { return sqlite3_column_double(m_Statement, column); }

private:
    void Check(int code)
    {
        if (code != SQLITE_OK)
            Fail(m_Db, code);
    }

    sqlite3* m_Db;
    sqlite3_stmt* m_Statement = nullptr;
};

std::int64_t Single(sqlite3* db, const char* sql)
{
    Statement statement(db, sql);
    // Gives the first column of the first row, or 0 when there is no row.
    return statement.Step() ? statement.Int(0) : 0;
}

// Rolls back a transaction that did not reach its COMMIT.
class Transaction {
public:
    Transaction(sqlite3* db, const char* begin) : m_Db(db) { Exec(db, begin); }
    ~Transaction()
    {
        // A rollback error is ignored because this may run while another exception is unwinding.
        if (!m_Done)
            sqlite3_exec(m_Db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit()
    {
        Exec(m_Db, "COMMIT");
        // m_Done is set only after COMMIT succeeds, so a failed COMMIT still ends in the
        // destructor's rollback.
        m_Done = true;
    }

private:
    sqlite3* m_Db;
    bool m_Done = false;
};

std::string Field(const json& object, const char* name)
{
    // A missing, null or non-object member gives "", not NULL. A non-string value gives its JSON
    // text, so 42 gives "42".
    if (!object.is_object())
        return std::string();
    const auto found = object.find(name);
    if (found == object.end() || found->is_null())
        return std::string();
    return found->is_string() ? found->get<std::string>() : found->dump();
}

const json& Member(const json& object, const char* name)
{
    // A shared null lets lookups chain through missing parts, and ranging over it gives no
    // elements.
    static const json kNull;
    if (!object.is_object())
        return kNull;
    const auto found = object.find(name);
    return found == object.end() ? kNull : *found;
}

StoredRun ReadRun(const Statement& row)
{
    StoredRun run;
    // The column numbers follow the order of kRunColumns.
    run.id = row.Int(0);
    run.started = row.Text(1);
    run.startedUnixSeconds = row.Int(2);
    run.host = row.Text(3);
    run.toolVersion = row.Text(4);
    run.libraryVersion = row.Text(5);
    run.answer = static_cast<int>(row.Int(6));
    run.status = row.Text(7);
    run.durationSeconds = row.Real(8);
    run.report = row.Text(9);
    return run;
}

// The trailing space lets callers append WHERE or ORDER BY clauses directly.
const char kRunColumns[] =
    "SELECT id, started, started_unix_seconds, host, tool_version, library_version, answer, status, "
    "duration_seconds, report FROM runs ";

bool IsDamage(int code)
{
    // Masking off the extended bits makes any corruption variant count. Both CORRUPT and NOTADB
    // mean the file itself cannot be used.
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace

History::~History()
{
    if (m_Db != nullptr)
        sqlite3_close_v2(m_Db);
}

bool History::IsReference(const std::string& text)
{
    if (text == "last" || text == "previous")
        return true;
    // "0" passes, and at most 18 digits always fit an int64, so the strtoll in Find cannot
    // overflow.
    if (text.empty() || text.size() > 18)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

HistoryResult History::Problem(const std::string& doing, std::string* error)
{
    // Called from the catch blocks below with the failure rethrown.
    try {
        // This must run inside a catch block, because the bare throw rethrows the active
        // exception. Exceptions of other types leave Problem unhandled.
        throw;
    } catch (const Refusal& refusal) {
        *error = refusal.message;
        return HistoryResult::Refused;
    } catch (const Failure& failure) {
        if (IsDamage(failure.code)) {
            *error = m_File + " is not a usable history (" + failure.message + "): it is left as it is";
            return HistoryResult::Damaged;
        }
        *error = doing + " " + m_File + ": " + failure.message;
        return HistoryResult::Failed;
    } catch (const json::exception& problem) {
        *error = doing + " " + m_File + ": the report is not JSON: " + problem.what();
        return HistoryResult::Failed;
    }
}

HistoryResult History::Open(const std::string& file, bool write, std::string* error, bool unchanging)
{
    m_File = file;
    // Without SQLITE_OPEN_CREATE the open fails when the file does not exist; NOFOLLOW refuses a
    // path that is a symbolic link.
    int flags = write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW : SQLITE_OPEN_READONLY;
    std::string name = SqliteFileName(file);
    if (unchanging) {
        // file:PATH?immutable=1, the path's bytes that a URI reserves
        // written as %XX.
        std::string uri = "file:";
#ifdef _WIN32
        for (char& c : name)
            if (c == '\\')
                c = '/';
        if (name.size() > 1 && name[1] == ':')
            uri += "///";
#endif
        static const char kHex[] = "0123456789ABCDEF";
        for (const char c : name) {
            const unsigned char u = static_cast<unsigned char>(c);
            // Control characters, space, bytes outside ASCII, and '%', '?' and '#' become %XX, so
            // a space is written %20 and '?' is written %3F. With immutable=1, SQLite treats the
            // file as unchanging and needs no -shm file for it.
            if (u <= 0x20 || u >= 0x7F || c == '%' || c == '?' || c == '#') {
                uri += '%';
                uri += kHex[u >> 4];
                uri += kHex[u & 15];
            } else {
                uri += c;
            }
        }
        name = uri + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    const int code = sqlite3_open_v2(name.c_str(), &m_Db, flags, nullptr);
    if (code != SQLITE_OK) {
        *error = std::string(write ? "cannot write " : "cannot read ") + file + ": " +
                 (m_Db != nullptr ? sqlite3_errmsg(m_Db) : sqlite3_errstr(code));
        return HistoryResult::Failed;
    }
    sqlite3_extended_result_codes(m_Db, 1);
    // A locked file is waited on for up to kBusyMilliseconds before the call fails as busy.
    sqlite3_busy_timeout(m_Db, kBusyMilliseconds);
    return HistoryResult::Ok;
}

// Throws a Refusal for a file that is not this ulmora's to use. To read,
// an older schema is refused too; to migrate, inside a write transaction,
// an older or new file is brought to the current schema.
HistoryResult History::CheckSchema(SchemaUse use)
{
    const std::int64_t application = Single(m_Db, "PRAGMA application_id");
    const std::int64_t version = Single(m_Db, "PRAGMA user_version");
    const std::int64_t tables =
        Single(m_Db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    // Only a file with no id, no version and no tables counts as empty. A file with tables but id
    // 0 is refused like any other program's database.
    m_Empty = application == 0 && version == 0 && tables == 0;
    if (!m_Empty && application != kApplicationId)
        throw Refusal{m_File + " is an SQLite database of another program, not an ulmora history; "
                      "it is left as it is"};
    if (version > kHistorySchemaVersion)
        throw Refusal{m_File + " holds history schema " + std::to_string(version) +
                      ", written by a newer ulmora; this one knows schema " +
                      std::to_string(kHistorySchemaVersion) + " and older. The file is left as it is"};
    if (use != SchemaUse::Migrate) {
        // Look accepts an older schema, because the write that follows will migrate it; Read
        // refuses it. For a blank file, both report Missing.
        if (use == SchemaUse::Read && !m_Empty && version < kHistorySchemaVersion)
            throw Refusal{m_File + " holds history schema " + std::to_string(version) +
                          " of an older ulmora; the next 'ulmora run' brings it up to date"};
        return m_Empty ? HistoryResult::Missing : HistoryResult::Ok;
    }
    // For a blank file, version is 0 and step 0 creates the tables. Because this runs in the
    // caller's transaction, a failing step leaves the file at its old version.
    for (std::int64_t step = version; step < kHistorySchemaVersion; ++step)
        Exec(m_Db, kMigrations[step]);
    if (version < kHistorySchemaVersion) {
        const std::string set = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                "; PRAGMA user_version = " + std::to_string(kHistorySchemaVersion);
        Exec(m_Db, set.c_str());
        m_Empty = false;
    }
    return HistoryResult::Ok;
}

HistoryResult History::OpenToWrite(const std::string& file, bool createFolder, std::string* error)
{
    m_File = file;
    if (!PrepareHistoryFile(file, createFolder, error))
        return HistoryResult::Refused;
    const HistoryResult opened = Open(file, true, error);
    if (opened != HistoryResult::Ok)
        return opened;
    try {
        // Another program's database is refused before anything is changed
        // in it, the journal mode included. An older schema is brought up
        // to date when the run is stored.
        {
            // The three schema queries run in one transaction so that they see a single state of
            // the file.
            Transaction look(m_Db, "BEGIN");
            CheckSchema(SchemaUse::Look);
            look.Commit();
        }
        // Readers and the writer do not block each other, and two runs that
        // store at once wait for each other. Switching needs the file to
        // itself for a moment, which another ulmora may hold.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
        for (;;) {
            try {
                Statement mode(m_Db, "PRAGMA journal_mode = WAL");
                mode.Step();
                break;
            } catch (const Failure& failure) {
                // Only busy or locked failures are retried, every 10 ms until the deadline; any
                // other failure goes straight to Problem.
                const int primary = failure.code & 0xFF;
                if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
                    std::chrono::steady_clock::now() > giveUp)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // Each run is on disk when its commit returns (the WAL synced), and
        // in the main file once the connection closes (SQLite copies the WAL
        // into it then), so a copy of the file alone holds every run. The
        // WAL and its index are kept, emptied, for the next run rather than
        // deleted, which saves each run two deletions and a sync.
        Exec(m_Db, "PRAGMA synchronous = FULL; PRAGMA journal_size_limit = 0");
        int keepWal = 1;
        sqlite3_file_control(m_Db, "main", SQLITE_FCNTL_PERSIST_WAL, &keepWal);
    } catch (...) {
        return Problem("cannot store the run in", error);
    }
    return HistoryResult::Ok;
}

HistoryResult History::OpenToRead(const std::string& file, std::string* error)
{
    m_File = file;
    std::error_code missing;
    // The error_code is reused for the later -wal check. When the existence test itself fails, the
    // open goes ahead so that the real error gets reported.
    const auto exists = [&missing](const std::string& path) {
        return std::filesystem::exists(std::filesystem::u8path(SqliteFileName(path)), missing);
    };
    // A file that does not exist is reported Missing instead of being opened, so a read never
    // creates it.
    if (!exists(file) && !missing)
        return HistoryResult::Missing;
    HistoryResult opened = Open(file, false, error);
    if (opened != HistoryResult::Ok)
        return opened;
    try {
        Transaction look(m_Db, "BEGIN");
        const HistoryResult schema = CheckSchema(SchemaUse::Read);
        look.Commit();
        return schema;
    } catch (const Failure& failure) {
        // Reading a history in WAL mode takes a -shm file beside it, which
        // a folder the user cannot write does not let SQLite make. Without
        // a -wal file nothing is pending in one, and the file is read as
        // it is on disk.
        const int primary = failure.code & 0xFF;
        // Only a read-only or cannot-open failure with no -wal file beside it falls through to the
        // immutable reopen; everything else is reported.
        if ((primary != SQLITE_READONLY && primary != SQLITE_CANTOPEN) || exists(file + "-wal"))
            return Problem("cannot read", error);
    } catch (...) {
        return Problem("cannot read", error);
    }
    // The failed connection is closed before the reopen, which replaces m_Db.
    sqlite3_close_v2(m_Db);
    m_Db = nullptr;
    opened = Open(file, false, error, true);
    if (opened != HistoryResult::Ok)
        return opened;
    try {
        Transaction look(m_Db, "BEGIN");
        const HistoryResult schema = CheckSchema(SchemaUse::Read);
        look.Commit();
        return schema;
    } catch (...) {
        return Problem("cannot read", error);
    }
}

HistoryResult History::Append(const std::string& report, int keep, std::int64_t* id, std::string* error)
{
    try {
        // The JSON is parsed before the transaction, so a malformed report fails without taking
        // the write lock.
        const json document = json::parse(report);
        // IMMEDIATE takes the write lock at once, waiting up to the busy timeout, so the
        // migration, inserts and pruning are not interleaved with another writer.
        Transaction transaction(m_Db, "BEGIN IMMEDIATE");
        CheckSchema(SchemaUse::Migrate);

        Statement run(m_Db,
                      "INSERT INTO runs (started, started_unix_seconds, host, tool_version, library_version, "
                      "answer, status, duration_seconds, report) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // A report without numeric start seconds, answer or duration binds NULL into NOT NULL
        // columns, so the insert fails and the whole run is rolled back.
        const json& time = Member(document, "time");
        run.Bind(1, Field(time, "started"));
        run.BindNumber(2, Member(time, "started_unix_seconds"));
        const json& host = Member(Member(document, "machine"), "hostname");
        if (host.is_string())
            run.Bind(3, host.get<std::string>());
        else
            run.BindNull(3);
        run.Bind(4, Field(Member(document, "tool"), "version"));
        run.Bind(5, Field(Member(document, "library"), "version"));
        run.BindNumber(6, Member(document, "answer"));
        run.Bind(7, Field(document, "status"));
        run.BindNumber(8, Member(time, "duration_seconds"));
        run.Bind(9, report);
        run.Step();
        // This is the id of the runs row just inserted on this connection, and every child row
        // refers to it.
        const std::int64_t stored = sqlite3_last_insert_rowid(m_Db);

        Statement value(m_Db, "INSERT INTO probe_values (run, probe, key, idx, value, number, unit) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (const json& probe : Member(document, "probes")) {
            const json& values = Member(probe, "values");
            if (!values.is_object())
                continue;
            const std::string probeName = Field(probe, "name");
            for (auto entry = values.begin(); entry != values.end(); ++entry) {
                const std::string unit = UnitOf(entry.key());
                // A scalar is wrapped as a one-element array, so [3, 5] yields rows with idx 0 and
                // idx 1, and a scalar yields a row with idx 0. The value column holds strings raw
                // and other values as JSON text.
                const json list = entry.value().is_array() ? entry.value() : json::array({entry.value()});
                std::int64_t index = 0;
                for (const json& item : list) {
                    value.Reset();
                    value.Bind(1, stored);
                    value.Bind(2, probeName);
                    value.Bind(3, entry.key());
                    value.Bind(4, index++);
                    value.Bind(5, item.is_string() ? item.get<std::string>() : item.dump());
                    value.BindNumber(6, item);
                    if (unit.empty())
                        value.BindNull(7);
                    else
                        value.Bind(7, unit);
                    value.Step();
                }
            }
        }

        Statement finding(m_Db, "INSERT INTO findings (run, judge, key, label, status, measured, minimum, "
                                "recommended, maximum, unit, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const json& judge : Member(document, "judges")) {
            const std::string judgeName = Field(judge, "name");
            for (const json& item : Member(judge, "findings")) {
                finding.Reset();
                finding.Bind(1, stored);
                finding.Bind(2, judgeName);
                finding.Bind(3, Field(item, "key"));
                finding.Bind(4, Field(item, "label"));
                finding.Bind(5, Field(item, "status"));
                finding.BindNumber(6, Member(item, "measured"));
                finding.BindNumber(7, Member(item, "minimum"));
                finding.BindNumber(8, Member(item, "recommended"));
                finding.BindNumber(9, Member(item, "maximum"));
                finding.Bind(10, Field(item, "unit"));
                finding.Bind(11, Field(item, "note"));
                finding.Step();
            }
        }

        // The oldest runs beyond `keep` go, with their rows.
        Statement oldest(m_Db, "SELECT id FROM runs ORDER BY id DESC LIMIT 1 OFFSET ?");
        // OFFSET keep - 1 finds the keep-th newest id, and every older row goes. With ids 1 to 5
        // and keep 3, the newest are 5, 4 and 3, so ids 1 and 2 are deleted. A keep of 0 or less
        // keeps only the run just stored.
        oldest.Bind(1, static_cast<std::int64_t>(keep > 0 ? keep - 1 : 0));
        if (oldest.Step()) {
            const std::int64_t first = oldest.Int(0);
            // The child rows are deleted explicitly, so they go whether or not foreign-key
            // enforcement is on for the connection.
            for (const char* sql : {"DELETE FROM probe_values WHERE run < ?", "DELETE FROM findings WHERE run < ?",
                                    "DELETE FROM runs WHERE id < ?"}) {
                Statement prune(m_Db, sql);
                prune.Bind(1, first);
                prune.Step();
            }
        }
        transaction.Commit();
        // The id is written only after the commit succeeds.
        if (id != nullptr)
            *id = stored;
    } catch (...) {
        return Problem("cannot store the run in", error);
    }
    return HistoryResult::Ok;
}

HistoryResult History::Latest(int count, std::vector<StoredRun>* runs, std::string* error, std::int64_t upTo)
{
    runs->clear();
    if (m_Empty)
        return HistoryResult::Ok;
    try {
        Transaction snapshot(m_Db, "BEGIN");
        Statement latest(m_Db, (std::string(kRunColumns) + "WHERE id <= ? ORDER BY id DESC LIMIT ?").c_str());
        // An upTo of 0 or less means no upper bound, and a LIMIT of -1 means no limit.
        latest.Bind(1, upTo > 0 ? upTo : std::numeric_limits<std::int64_t>::max());
        latest.Bind(2, static_cast<std::int64_t>(count > 0 ? count : -1));
        while (latest.Step())
            runs->insert(runs->begin(), ReadRun(latest));
        snapshot.Commit();
        return HistoryResult::Ok;
    } catch (...) {
        return Problem("cannot read", error);
    }
}

HistoryResult History::Find(const std::string& reference, StoredRun* run, std::string* error)
{
    if (!IsReference(reference)) {
        *error = "'" + reference + "' is not a run: give a run's number, last or previous";
        return HistoryResult::Missing;
    }
    try {
        if (m_Empty) {
            *error = m_File + " holds no runs yet";
            return HistoryResult::Missing;
        }
        Transaction snapshot(m_Db, "BEGIN");
        std::string sql = kRunColumns;
        if (reference == "last")
            sql += "ORDER BY id DESC LIMIT 1";
        else if (reference == "previous")
            sql += "ORDER BY id DESC LIMIT 1 OFFSET 1";
        else
            sql += "WHERE id = ?";
        Statement find(m_Db, sql.c_str());
        if (reference != "last" && reference != "previous")
            find.Bind(1, static_cast<std::int64_t>(std::strtoll(reference.c_str(), nullptr, 10)));
        if (find.Step()) {
            *run = ReadRun(find);
            snapshot.Commit();
            return HistoryResult::Ok;
        }
        // On a miss, the message tells apart an empty history, a single run when "previous" was
        // asked for, and a number outside the kept range.
        Statement range(m_Db, "SELECT count(*), min(id), max(id) FROM runs");
        range.Step();
        const std::int64_t count = range.Int(0);
        if (count == 0)
            *error = m_File + " holds no runs yet";
        else if (reference == "previous")
            *error = m_File + " holds one run only, so there is no previous run";
        else
            *error = "there is no run " + reference + " in " + m_File + "; it keeps runs " +
                     std::to_string(range.Int(1)) + " to " + std::to_string(range.Int(2)) +
                     " ('ulmora history' lists them)";
        snapshot.Commit();
        return HistoryResult::Missing;
    } catch (...) {
        return Problem("cannot read", error);
    }
}

HistoryResult History::Rows(const std::string& query, std::int64_t latest,
                            const std::function<void(const std::vector<std::string>&, const std::vector<bool>&)>& each,
                            std::string* error)
{
    if (m_Empty)
        return HistoryResult::Ok;
    try {
        Transaction snapshot(m_Db, "BEGIN");
        // This finds the lowest id among the `latest` newest runs. With ids 4 to 9 and latest 3 it
        // is 7; with no runs it is 0; with latest of 0 or less every run counts.
        Statement first(m_Db, "SELECT coalesce(min(id), 0) FROM (SELECT id FROM runs ORDER BY id DESC LIMIT ?)");
        first.Bind(1, latest > 0 ? latest : static_cast<std::int64_t>(-1));
        first.Step();
        Statement rows(m_Db, query.c_str());
        // The query must take this id as its one parameter.
        rows.Bind(1, first.Int(0));
        std::vector<std::string> row;
        std::vector<bool> present;
        while (rows.Step()) {
            row.clear();
            present.clear();
            for (int column = 0; column < rows.Columns(); ++column) {
                // A NULL reads as "", so the flag is what tells a NULL column from an empty
                // string. Both vectors are reused from row to row.
                present.push_back(!rows.IsNull(column));
                row.push_back(rows.Text(column));
            }
            each(row, present);
        }
        snapshot.Commit();
        return HistoryResult::Ok;
    } catch (...) {
        return Problem("cannot read", error);
    }
}

} // namespace Host
