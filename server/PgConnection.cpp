#include "PgConnection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <regex>

namespace twserver {

bool IsPostgresAddress(std::string_view address)
{
    return address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0;
}

std::string MaskedAddress(std::string_view address)
{
    std::string out(address);
    // postgresql://user:secret@host/... : the part between the user's colon and the at sign.
    if (const size_t scheme = out.find("://"); scheme != std::string::npos) {
        const size_t start = scheme + 3;
        const size_t end = std::min(out.find_first_of("/?", start), out.size());
        const size_t at = out.rfind('@', end == out.size() ? std::string::npos : end);
        if (at != std::string::npos && at >= start) {
            const size_t colon = out.find(':', start);
            if (colon != std::string::npos && colon < at)
                out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // password=... in the query part or in key=value form.
    static const std::regex password(R"((password\s*=\s*)('(?:[^'\\]|\\.)*'|[^&\s]*))", std::regex::icase);
    return std::regex_replace(out, password, "$1***");
}

PgResult::~PgResult() { PQclear(m_result); }

int PgResult::rows() const { return PQntuples(m_result); }

std::string PgResult::text(int row, int column) const
{
    return std::string(PQgetvalue(m_result, row, column), size_t(PQgetlength(m_result, row, column)));
}

int64_t PgResult::integer(int row, int column) const
{
    return std::strtoll(PQgetvalue(m_result, row, column), nullptr, 10);
}

bool PgResult::isNull(int row, int column) const { return PQgetisnull(m_result, row, column); }

int64_t PgResult::affected() const { return std::strtoll(PQcmdTuples(m_result), nullptr, 10); }

PgConnection::PgConnection(const std::string &address) : m_masked(MaskedAddress(address))
{
    m_conn = PQconnectdb(address.c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const std::string why = m_conn ? PQerrorMessage(m_conn) : "out of memory";
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DatabaseError("cannot connect to " + m_masked + ": " + why);
    }
    // Notices (for example "already exists, skipping") are nobody's business on standard error.
    PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
}

PgConnection::~PgConnection() { PQfinish(m_conn); }

bool PgConnection::healthy()
{
    // A server that ended the connection while it sat in the pool (a restart, an idle timeout)
    // has closed its end: a read that does not wait finds that out without a round trip.
    // Twice: the first read may take the server's farewell message, the second its end of stream.
    for (int i = 0; i < 2; ++i)
        if (PQstatus(m_conn) != CONNECTION_OK || !PQconsumeInput(m_conn))
            return false;
    return PQstatus(m_conn) == CONNECTION_OK;
}

void PgConnection::reset()
{
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw DatabaseError("cannot reconnect to " + m_masked + ": " + PQerrorMessage(m_conn));
}

bool PgConnection::inTransaction() const { return PQtransactionStatus(m_conn) != PQTRANS_IDLE; }

PgResult PgConnection::run(std::string_view sql, std::initializer_list<PgValue> values)
{
    return run(sql, std::vector<PgValue>(values));
}

PgResult PgConnection::run(std::string_view sql, const std::vector<PgValue> &values)
{
    std::vector<const char *> data;
    data.reserve(values.size());
    for (const PgValue &v : values)
        data.push_back(v.data());
    pg_result *result =
        PQexecParams(m_conn, std::string(sql).c_str(), int(data.size()), nullptr, data.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return PgResult(result);
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string why = result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn);
    PgError error(std::string(sql.substr(0, 80)) + ": " + why, state ? state : "");
    PQclear(result);
    throw error;
}

void PgConnection::runScript(const char *sql)
{
    pg_result *result = PQexec(m_conn, sql);
    const ExecStatusType status = PQresultStatus(result);
    const std::string why = result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn);
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    PgError error("schema: " + why, state ? state : "");
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw error;
}

PgPool::PgPool(std::string address, size_t maxConnections) : m_address(std::move(address)), m_max(maxConnections)
{
}

PgPool::~PgPool() = default;

namespace {

// The connection of the transaction each pool runs on this thread, if any.
thread_local std::vector<std::pair<const PgPool *, PgConnection *>> t_transactions;

PgConnection *joined(const PgPool *pool)
{
    for (const auto &[p, c] : t_transactions)
        if (p == pool)
            return c;
    return nullptr;
}

} // namespace

bool PgPool::inTransactionHere() const { return joined(this) != nullptr; }

PgPool::Lease PgPool::acquire()
{
    if (PgConnection *c = joined(this))
        return Lease(*this, nullptr, c);
    std::unique_ptr<PgConnection> connection;
    {
        std::unique_lock lock(m_mutex);
        m_freed.wait(lock, [&] { return !m_idle.empty() || m_open < m_max; });
        if (!m_idle.empty()) {
            connection = std::move(m_idle.back());
            m_idle.pop_back();
        } else {
            ++m_open;
        }
    }
    try {
        if (!connection)
            connection = std::make_unique<PgConnection>(m_address);
        else if (!connection->healthy())
            connection->reset();
    } catch (...) {
        std::lock_guard lock(m_mutex);
        --m_open;
        m_freed.notify_one();
        throw;
    }
    return Lease(*this, std::move(connection), nullptr);
}

PgPool::Lease::~Lease()
{
    if (m_owned)
        m_pool.release(std::move(m_owned));
}

void PgPool::release(std::unique_ptr<PgConnection> connection)
{
    // A connection left inside a transaction (an exception between BEGIN and the end) or
    // broken is not handed on.
    if (connection->inTransaction() || !connection->healthy())
        connection.reset();
    std::lock_guard lock(m_mutex);
    if (connection)
        m_idle.push_back(std::move(connection));
    else
        --m_open;
    m_freed.notify_one();
}

void PgPool::atomically(const std::function<void(PgConnection &)> &work)
{
    if (PgConnection *c = joined(this)) {
        work(*c);
        return;
    }
    struct Joined {
        Joined(const PgPool *pool, PgConnection *c) { t_transactions.emplace_back(pool, c); }
        ~Joined() { t_transactions.pop_back(); }
    };
    for (int attempt = 1;; ++attempt) {
        Lease lease = acquire();
        try {
            lease->run("BEGIN");
            {
                Joined inside(this, &*lease);
                work(*lease);
            }
            lease->run("COMMIT");
            return;
        } catch (const std::exception &e) {
            try {
                if (lease->inTransaction())
                    lease->run("ROLLBACK");
            } catch (...) {
            }
            const auto *pg = dynamic_cast<const PgError *>(&e);
            const bool conflict = pg && (pg->state() == "40001" || pg->state() == "40P01");
            if (!conflict || attempt >= 5)
                throw;
        }
    }
}

} // namespace twserver
