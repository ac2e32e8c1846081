#include "Database.h"

#include <sqlite3.h>

#include <filesystem>
#include <utility>

namespace twserver {

Database::Database(const std::string &path) : m_path(path)
{
    open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // Bursts of writes under steady reading grow the log to hundreds of MB. Cutting it back when
    // it starts over would free that much disk inside a commit, with the write lock held (about
    // 120 ms for 350 MB), and every request behind it would wait; the copier cuts it once writes
    // have paused instead.
    exec("PRAGMA journal_size_limit=-1");
    exec("PRAGMA foreign_keys=ON");
    exec("PRAGMA wal_autocheckpoint=0");
    sqlite3_wal_hook(m_db, &Database::logGrew, this);
    m_checkpointer = std::thread([this] { checkpointWhenAsked(); });
}

// After each commit, with the pages the log holds: past SQLite's usual 1000, ask for a copy.
int Database::logGrew(void *self, sqlite3 *, const char *, int pages)
{
    auto *db = static_cast<Database *>(self);
    db->m_lastCommit.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    if (pages >= 1000) {
        std::lock_guard guard(db->m_checkpointMutex);
        db->m_checkpointAsked = true;
        db->m_checkpointWanted.notify_one();
    }
    return SQLITE_OK;
}

// A passive checkpoint on a connection of its own: it copies what no reader still needs while
// the writer goes on appending, and the flush to disk happens here instead of in a write.
void Database::checkpointWhenAsked()
{
    sqlite3 *own = nullptr;
    if (sqlite3_open_v2(m_path.c_str(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
        // A connection that has not read the file yet does not know it is in WAL mode, and its
        // checkpoints do nothing at all.
        || sqlite3_exec(own, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(own);
        own = nullptr;
    }
    // Cutting the log back waits this long for readers still on it, and holds writers meanwhile.
    if (own)
        sqlite3_busy_timeout(own, 200);
    const auto logBytes = [this] {
        std::error_code error;
        const auto size = std::filesystem::file_size(m_path + "-wal", error);
        return error ? 0 : size;
    };
    bool logLong = logBytes() > LogKeptBytes;  // a log left long by a crash is cut back too
    std::unique_lock guard(m_checkpointMutex);
    while (true) {
        const auto wanted = [this] { return m_checkpointAsked || m_closing; };
        if (logLong)
            m_checkpointWanted.wait_for(guard, LogQuietTime, wanted);
        else
            m_checkpointWanted.wait(guard, wanted);
        if (m_closing)
            break;
        const bool asked = std::exchange(m_checkpointAsked, false);
        guard.unlock();
        if (own && asked) {
            sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        } else if (own) {
            const auto lastCommit = std::chrono::steady_clock::time_point(
                std::chrono::steady_clock::duration(m_lastCommit.load(std::memory_order_relaxed)));
            if (std::chrono::steady_clock::now() - lastCommit >= LogQuietTime)
                sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        }
        logLong = logBytes() > LogKeptBytes;
        guard.lock();
    }
    sqlite3_close(own);
}

// A reader is only ever used by the thread that holds it, so it needs no mutex of its own.
Database::Database(const std::string &path, ReadOnly)
{
    open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    // With the searched rows laid out in search order, a search reads few pages: 1, 2, 8 or
    // 32 MB of them per connection answer alike, so each keeps SQLite's usual 2 MB.
    exec("PRAGMA cache_size=-2048");
}

void Database::open(const std::string &path, int flags)
{
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError("cannot open " + path + ": " + why);
    }
    sqlite3_busy_timeout(m_db, 5000);
}

ReadConnection Database::read()
{
    {
        std::lock_guard guard(m_poolMutex);
        if (!m_idleReaders.empty()) {
            std::unique_ptr<Database> reader = std::move(m_idleReaders.back());
            m_idleReaders.pop_back();
            return ReadConnection(*this, std::move(reader));
        }
    }
    return ReadConnection(*this, std::unique_ptr<Database>(new Database(m_path, ReadOnly{})));
}

ReadConnection::~ReadConnection()
{
    if (!m_connection)
        return;
    std::lock_guard guard(m_pool.m_poolMutex);
    m_pool.m_idleReaders.push_back(std::move(m_connection));
}

Database::~Database()
{
    if (m_checkpointer.joinable()) {
        {
            std::lock_guard guard(m_checkpointMutex);
            m_closing = true;
            m_checkpointWanted.notify_one();
        }
        m_checkpointer.join();
    }
    m_idleReaders.clear();  // before the writer, whose close then checkpoints the WAL
    for (const auto &kept : m_kept)
        sqlite3_finalize(kept.second);
    sqlite3_close(m_db);
}

void Database::fail(const std::string &what) const
{
    throw DatabaseError(what + ": " + sqlite3_errmsg(m_db));
}

void Database::exec(std::string_view sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError(std::string(sql) + ": " + why);
    }
}

int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
int Database::changes() const { return sqlite3_changes(m_db); }

sqlite3_stmt *Database::takePrepared(std::string_view sql)
{
    std::lock_guard guard(m_keptMutex);
    const auto found = m_kept.find(std::string(sql));
    if (found == m_kept.end())
        return nullptr;
    sqlite3_stmt *stmt = found->second;
    m_kept.erase(found);  // a second user of the same SQL meanwhile prepares its own
    return stmt;
}

void Database::keepPrepared(std::string_view sql, sqlite3_stmt *stmt)
{
    // Done with: no open read, no bound text held.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    {
        std::lock_guard guard(m_keptMutex);
        if (m_kept.size() < MaxKeptStatements && m_kept.emplace(std::string(sql), stmt).second)
            return;
    }
    sqlite3_finalize(stmt);
}

Statement::Statement(Database &db, std::string_view sql) : m_db(db), m_stmt(db.takePrepared(sql))
{
    if (m_stmt) {
        m_sql = sql;
        return;
    }
    const char *tail = nullptr;
    if (sqlite3_prepare_v3(db.handle(), sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, &tail)
        != SQLITE_OK)
        db.fail("prepare " + std::string(sql));
    // Only a single statement is kept: the SQL names it whole.
    if (m_stmt && tail == sql.data() + sql.size())
        m_sql = sql;
}

Statement::~Statement()
{
    if (m_stmt && !m_sql.empty())
        m_db.keepPrepared(m_sql, m_stmt);
    else
        sqlite3_finalize(m_stmt);
}

Statement &Statement::bind(int index, std::string_view text)
{
    if (sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_db.fail("bind");
    return *this;
}

Statement &Statement::bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_db.fail("bind");
    return *this;
}

Statement &Statement::bindBlob(int index, const void *data, size_t size)
{
    if (sqlite3_bind_blob(m_stmt, index, data, int(size), SQLITE_TRANSIENT) != SQLITE_OK)
        m_db.fail("bind");
    return *this;
}

Statement &Statement::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_db.fail("bind");
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_db.fail("step");
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

void Statement::run()
{
    while (step()) {
    }
}

std::string Statement::text(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? std::string(p, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

bool Statement::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

// Savepoints nest, so an operation that keeps its own transaction can run inside a larger one.
Transaction::Transaction(Database &db) : m_db(db) { m_db.exec("SAVEPOINT tw"); }

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_db.exec("ROLLBACK TO tw; RELEASE tw");
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    m_db.exec("RELEASE tw");
    m_done = true;
}

} // namespace twserver
