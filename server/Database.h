#pragma once
// A thin RAII layer over SQLite: one connection, statements always prepared with bound values.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace twserver {

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Database;

class Statement
{
public:
    Statement(Database &db, std::string_view sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Parameters are numbered from 1, as in SQL "?1".
    Statement &bind(int index, std::string_view text);
    Statement &bind(int index, int64_t value);
    Statement &bindBlob(int index, const void *data, size_t size);
    Statement &bindNull(int index);

    // Next row: true while one is there. Throws on errors.
    bool step();
    // Back to before the first row, bindings kept, for running the statement again.
    void reset();
    // Runs a statement that returns no rows.
    void run();

    std::string text(int column) const;
    int64_t integer(int column) const;
    bool isNull(int column) const;
    sqlite3_stmt *handle() const { return m_stmt; }

private:
    Database &m_db;
    sqlite3_stmt *m_stmt = nullptr;
    std::string m_sql;  // empty when not to be kept
};

class ReadConnection;

class Database
{
public:
    explicit Database(const std::string &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The one writing connection: whoever touches it holds this lock.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(m_mutex); }

    // A read-only connection of its own for the calling thread, while the result lives. In WAL
    // mode readers see the last commit and neither wait for each other nor for the writer.
    ReadConnection read();

    void exec(std::string_view sql);  // fixed SQL only (schema, transactions)
    int64_t lastInsertId() const;
    int changes() const;
    sqlite3 *handle() const { return m_db; }
    [[noreturn]] void fail(const std::string &what) const;

private:
    friend class ReadConnection;
    friend class Statement;
    // Prepared statements are kept by their SQL once done with, so that the next use skips the
    // parse and planning (a search runs half a dozen small statements).
    sqlite3_stmt *takePrepared(std::string_view sql);
    void keepPrepared(std::string_view sql, sqlite3_stmt *stmt);
    static constexpr size_t MaxKeptStatements = 64;
    std::mutex m_keptMutex;
    std::unordered_map<std::string, sqlite3_stmt *> m_kept;

    struct ReadOnly {};
    Database(const std::string &path, ReadOnly);
    void open(const std::string &path, int flags);
    void checkpointWhenAsked();
    static int logGrew(void *self, sqlite3 *, const char *, int pages);

    sqlite3 *m_db = nullptr;
    std::recursive_mutex m_mutex;
    std::string m_path;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<Database>> m_idleReaders;  // one per thread that has read at once

    // The writer's log is copied into the database by a thread of its own, so that no write
    // waits for the copy and its flush to disk.
    std::mutex m_checkpointMutex;
    std::condition_variable m_checkpointWanted;
    bool m_checkpointAsked = false;
    bool m_closing = false;
    // A log grown past this by a burst of writes is cut back once no write has come for a while.
    static constexpr uint64_t LogKeptBytes = 64u << 20;
    static constexpr std::chrono::seconds LogQuietTime{2};
    std::atomic<std::chrono::steady_clock::rep> m_lastCommit{0};
    std::thread m_checkpointer;
};

// A connection of the read pool, handed back when this goes.
class ReadConnection
{
public:
    ReadConnection(Database &pool, std::unique_ptr<Database> connection)
        : m_pool(pool), m_connection(std::move(connection)) {}
    ~ReadConnection();
    ReadConnection(ReadConnection &&) = default;
    Database &db() { return *m_connection; }

private:
    Database &m_pool;
    std::unique_ptr<Database> m_connection;
};

// A savepoint, released by commit() and rolled back when left without it. Hold the lock.
class Transaction
{
public:
    explicit Transaction(Database &db);
    ~Transaction();
    void commit();

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace twserver
