#pragma once
// The real tunewren-server binary on 127.0.0.1 with a free port and a temporary data folder,
// plus plain HTTP helpers for what the client never sends (no cookie, a forged one, raw paths).
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tw::test {

QString ServerBinary();

// Which store the service tests run against: TW_TEST_STORE=postgresql runs them on the private
// PostgreSQL server of scripts/test-env, anything else on the SQLite file.
bool TestsOnPostgres();

// A PostgreSQL database of its own for one test, dropped when the last process that uses it is
// gone. Empty addresses (and a failure()) when there is no server to make it on.
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    QString failure() const { return m_failure; }
    QString address() const;         // the primary
    QString replicaAddress() const;  // its streaming replica; empty without one
    // Runs one statement on the database (or its replica); false and failure() when it fails.
    bool run(const QByteArray &sql, bool onReplica = false);
    // The first value of a query's answer; empty with failure() when it fails.
    QString value(const QByteArray &sql, bool onReplica = false);

private:
    QString m_name;
    QString m_failure;
};

class ServerProcess
{
public:
    // Starts the service and waits until it serves. stdinText goes to its standard input (the
    // demo member's password with --seed-demo).
    // On PostgreSQL (TestsOnPostgres()) it gets a database of its own, or serves the given one
    // (another process of the same service).
    explicit ServerProcess(const QStringList &extraArgs = {}, const QByteArray &stdinText = {},
                           bool logRequests = false, std::shared_ptr<TestDatabase> database = {});
    ~ServerProcess();

    bool started() const { return !m_root.isEmpty(); }
    QString failure() const { return m_failure; }
    QString root() const { return m_root; }         // http://127.0.0.1:PORT
    QString dataDir() const { return m_dir.path(); }
    std::shared_ptr<TestDatabase> database() const { return m_database; }
    quint16 port() const;
    qint64 pid() const { return m_process.processId(); }
    // What the service wrote on standard error so far, waiting up to ms for "needle" to show.
    QByteArray standardError(const QByteArray &needle = {}, int ms = 0);
    void stop();
    void kill9();  // SIGKILL: no chance to finish anything

    // Runs the binary once more on the same data folder (for example --add-member NAME) and
    // returns its exit code.
    int runCommand(const QStringList &args, const QByteArray &stdinText);

private:
    QStringList storeArgs() const;

    std::shared_ptr<TestDatabase> m_database;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_root;
    QString m_failure;
    QByteArray m_stderr;
};

struct RawReply {
    long status = 0;
    QByteArray body;
    QByteArray headers;
    bool ok = false;  // the transfer itself worked
};

// Straight libcurl, no shared cookie store: cookieHeader is sent as it stands (may be empty), and
// so are the further header lines; the body comes as it is sent, never decoded.
RawReply RawPost(const QString &address, const QByteArray &body, const QByteArray &cookieHeader = {},
                 const QList<QByteArray> &headerLines = {});
// The path goes out exactly as written (no "..", "%2e" clean-up by the client); range "" for all.
RawReply RawGet(const QString &address, const QByteArray &range = {});

} // namespace tw::test
