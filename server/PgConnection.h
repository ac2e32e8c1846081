#pragma once
// A thin RAII layer over libpq: connections from a pool, values always sent as parameters
// ($1, $2, ...), never pasted into the SQL text.
#include "Database.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace twserver {

// The address with any password replaced, for messages and logs.
std::string MaskedAddress(std::string_view address);
bool IsPostgresAddress(std::string_view address);

// One parameter: text, a number, or NULL.
class PgValue
{
public:
    PgValue(std::string_view text) : m_text(std::string(text)) {}
    PgValue(const std::string &text) : m_text(text) {}
    PgValue(const char *text) : m_text(std::string(text)) {}
    PgValue(int64_t n) : m_text(std::to_string(n)) {}
    PgValue(int n) : m_text(std::to_string(n)) {}
    PgValue(std::nullptr_t) {}
    PgValue(std::optional<int64_t> n) : m_text(n ? std::optional(std::to_string(*n)) : std::nullopt) {}
    const char *data() const { return m_text ? m_text->c_str() : nullptr; }

private:
    std::optional<std::string> m_text;
};

// A failed statement, with its SQLSTATE code.
class PgError : public DatabaseError
{
public:
    PgError(const std::string &what, std::string state) : DatabaseError(what), m_state(std::move(state)) {}
    const std::string &state() const { return m_state; }

private:
    std::string m_state;
};

class PgResult
{
public:
    explicit PgResult(pg_result *result) : m_result(result) {}
    ~PgResult();
    PgResult(PgResult &&other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    PgResult(const PgResult &) = delete;
    PgResult &operator=(const PgResult &) = delete;

    int rows() const;
    std::string text(int row, int column) const;
    int64_t integer(int row, int column) const;
    bool isNull(int row, int column) const;
    int64_t affected() const;  // rows an INSERT, UPDATE or DELETE changed

private:
    pg_result *m_result;
};

class PgConnection
{
public:
    explicit PgConnection(const std::string &address);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    PgResult run(std::string_view sql, std::initializer_list<PgValue> values = {});
    PgResult run(std::string_view sql, const std::vector<PgValue> &values);
    // Several statements of fixed SQL (the schema), no values.
    void runScript(const char *sql);
    // Reconnects when the server went away between uses.
    bool healthy();
    void reset();
    bool inTransaction() const;

private:
    pg_conn *m_conn = nullptr;
    std::string m_masked;
};

// Connections to one server, made when needed and kept for the next user. Inside atomically()
// every use on that thread takes the transaction's connection.
class PgPool
{
public:
    explicit PgPool(std::string address, size_t maxConnections = 16);
    ~PgPool();

    class Lease
    {
    public:
        Lease(PgPool &pool, std::unique_ptr<PgConnection> owned, PgConnection *joined)
            : m_pool(pool), m_owned(std::move(owned)), m_connection(m_owned ? m_owned.get() : joined) {}
        Lease(Lease &&) = default;
        ~Lease();
        PgConnection *operator->() { return m_connection; }
        PgConnection &operator*() { return *m_connection; }

    private:
        PgPool &m_pool;
        std::unique_ptr<PgConnection> m_owned;  // null when joining a transaction's connection
        PgConnection *m_connection;
    };
    Lease acquire();

    // Runs work in one transaction; nested calls join the outer one. A serialization failure
    // or deadlock runs it again.
    void atomically(const std::function<void(PgConnection &)> &work);

    // True inside atomically() on this thread.
    bool inTransactionHere() const;

private:
    void release(std::unique_ptr<PgConnection> connection);

    std::string m_address;
    size_t m_max;
    size_t m_open = 0;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
};

} // namespace twserver
