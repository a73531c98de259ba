// The run history: every finished `ulmora run` kept in an SQLite database
// that people can query with the sqlite3 shell (docs/history.md). Each run
// is stored whole, as its JSON report, and spread out into the tables
// `runs`, `probe_values` and `findings` for queries; everything the
// commands show is rebuilt from the stored report.
#ifndef ULMORA_HOST_HISTORY_HISTORY_H
#define ULMORA_HOST_HISTORY_HISTORY_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace Host {

// The schema version the file carries in PRAGMA user_version.
constexpr int kHistorySchemaVersion = 1;

enum class HistoryResult {
    Ok,
    Missing,  // no file (or an empty one): no runs yet
    Damaged,  // not a database, or a damaged one: left as it is
    Refused,  // a link, another user's, another program's, a newer schema
    Failed,   // it cannot be read or written (a read-only file, a full disk)
};

struct StoredRun {
    std::int64_t id = 0;
    std::string started;  // UTC, as the report gives it ("2026-11-01T10:00:00Z")
    std::int64_t startedUnixSeconds = 0;
    std::string host;
    std::string toolVersion;
    std::string libraryVersion;
    int answer = 0;
    std::string status;
    double durationSeconds = 0.0;
    std::string report;  // the JSON report as the run printed it, byte for byte
};

class History {
public:
    History() = default;
    History(const History&) = delete;
    History& operator=(const History&) = delete;
    ~History();

    // Opens `file` to store runs: created (with its folder when
    // `createFolder`) and checked by PrepareHistoryFile, then brought to
    // the current schema. `error` says what went wrong, naming the file.
    HistoryResult OpenToWrite(const std::string& file, bool createFolder, std::string* error);
    // Opens `file` to read; a file that is not there is Missing.
    HistoryResult OpenToRead(const std::string& file, std::string* error);

    // Stores one run from its JSON report (the text exactly as printed) in
    // one transaction, then drops the oldest runs beyond the newest `keep`.
    HistoryResult Append(const std::string& report, int keep, std::int64_t* id, std::string* error);

    // The newest `count` runs (all when count <= 0), oldest first; with
    // `upTo` > 0, the newest of the runs up to and including run `upTo`.
    HistoryResult Latest(int count, std::vector<StoredRun>* runs, std::string* error, std::int64_t upTo = 0);
    // One run: its id, "last" or "previous" (the run before the last).
    // Missing when there is no such run, with `error` saying which runs there are.
    HistoryResult Find(const std::string& reference, StoredRun* run, std::string* error);

    // Every row of `query` over the history's tables, as text (NULL as an
    // empty string with `present` false), for the exports. The query's one
    // parameter receives the id of the first of the newest `latest` runs
    // (all runs when latest <= 0).
    HistoryResult Rows(const std::string& query, std::int64_t latest,
                       const std::function<void(const std::vector<std::string>& row,
                                                const std::vector<bool>& present)>& each,
                       std::string* error);

    // True for "last", "previous" and run ids: what `diff` reads from the
    // history rather than from a file.
    static bool IsReference(const std::string& text);

private:
    // `unchanging`: read the file as it is on disk, without the -shm file
    // that WAL mode takes (SQLite's immutable=1), for a folder that does
    // not let it be made.
    HistoryResult Open(const std::string& file, bool write, std::string* error, bool unchanging = false);
    enum class SchemaUse { Read, Look, Migrate };
    HistoryResult CheckSchema(SchemaUse use);
    HistoryResult Problem(const std::string& doing, std::string* error);

    sqlite3* m_Db = nullptr;
    std::string m_File;
    bool m_Empty = false;  // the file holds no history yet
};

} // namespace Host

#endif
