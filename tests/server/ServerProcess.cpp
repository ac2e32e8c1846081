#include "ServerProcess.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <curl/curl.h>
#include <libpq-fe.h>

#include <QAtomicInt>
#include <QCoreApplication>

namespace tw::test {

QString ServerBinary()
{
    return qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tunewren-server");
}

bool TestsOnPostgres() { return qEnvironmentVariable("TW_TEST_STORE") == QLatin1String("postgresql"); }

namespace {

QString postgresAddress(const QString &socketDir, const QString &database)
{
    return QStringLiteral("postgresql://%1@/%2?host=%3").arg(qEnvironmentVariable("TW_POSTGRES_USER"), database, socketDir);
}

// Runs one statement as the test server's superuser; an empty string when it went well. The
// first value of its answer goes to value.
QString runOn(const QString &address, const QByteArray &sql, QString *value = nullptr)
{
    // Each statement opens its own connection. PQfinish runs even when connecting failed, because
    // libpq still returns a conn object that has to be freed.
    PGconn *conn = PQconnectdb(address.toUtf8().constData());
    QString failure;
    if (PQstatus(conn) != CONNECTION_OK) {
        failure = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult *result = PQexec(conn, sql.constData());
        // Command results and row results both count as success. value is written only when there
        // is at least one row and one column; otherwise it keeps whatever the caller put there.
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
            failure = QString::fromUtf8(PQresultErrorMessage(result));
        else if (value && PQntuples(result) > 0 && PQnfields(result) > 0)
            *value = QString::fromUtf8(PQgetvalue(result, 0, 0));
        PQclear(result);
    }
    PQfinish(conn);
    return failure;
}

} // namespace

TestDatabase::TestDatabase()
{
    if (qEnvironmentVariableIsEmpty("TW_POSTGRES_HOST")) {
        m_failure = QStringLiteral("no private PostgreSQL server (run the tests through scripts/test)");
        return;
    }
    // The counter is static and atomic, so databases made in one test process get distinct
    // suffixes even across threads. The pid keeps concurrent test binaries apart: pid 4321 gives
    // tw_4321_0, then tw_4321_1.
    static QAtomicInt counter;
    // Our own name, never outside text: safe to write into the statement.
    const QString name = QStringLiteral("tw_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddOrdered(1));
    // Connects to the postgres maintenance database, since the new database does not exist yet.
    // template0 with explicit encoding and C collation fixes these settings instead of taking them
    // from template1.
    m_failure = runOn(postgresAddress(qEnvironmentVariable("TW_POSTGRES_HOST"), "postgres"),
                      "CREATE DATABASE " + name.toUtf8()
                          + " TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C'");
    // On failure m_name stays empty. That makes address() and replicaAddress() empty and stops the
    // destructor from dropping anything.
    if (m_failure.isEmpty())
        m_name = name;
}

TestDatabase::~TestDatabase()
{
    // WITH (FORCE) ends any connections still attached, such as a server process that was not
    // stopped, so they cannot block the drop. The result of the drop is ignored.
    if (!m_name.isEmpty())
        runOn(postgresAddress(qEnvironmentVariable("TW_POSTGRES_HOST"), "postgres"),
              "DROP DATABASE IF EXISTS " + m_name.toUtf8() + " WITH (FORCE)");
}

QString TestDatabase::address() const
{
    return m_name.isEmpty() ? QString() : postgresAddress(qEnvironmentVariable("TW_POSTGRES_HOST"), m_name);
}

QString TestDatabase::replicaAddress() const
{
    if (m_name.isEmpty() || qEnvironmentVariableIsEmpty("TW_POSTGRES_REPLICA_HOST"))
        return {};
    return postgresAddress(qEnvironmentVariable("TW_POSTGRES_REPLICA_HOST"), m_name);
}

// Every call overwrites m_failure, so failure() describes only the latest statement and is cleared
// when it succeeds.
bool TestDatabase::run(const QByteArray &sql, bool onReplica)
{
    m_failure = runOn(onReplica ? replicaAddress() : address(), sql);
    return m_failure.isEmpty();
}

QString TestDatabase::value(const QByteArray &sql, bool onReplica)
{
    // Stays empty on failure and on an answer with no rows; failure() tells the two cases apart.
    QString answer;
    m_failure = runOn(onReplica ? replicaAddress() : address(), sql, &answer);
    return answer;
}

QStringList ServerProcess::storeArgs() const
{
    // The data folder sits inside the QTemporaryDir, so it goes away with this object. The
    // database address is added only when a TestDatabase exists, i.e. on PostgreSQL.
    QStringList args{"--data", m_dir.path() + "/data"};
    if (m_database)
        args << "--database" << m_database->address();
    return args;
}

// A database passed in wins. Otherwise a new one is made when TestsOnPostgres(), and the member is
// null for the SQLite file.
ServerProcess::ServerProcess(const QStringList &extraArgs, const QByteArray &stdinText, bool logRequests,
                             std::shared_ptr<TestDatabase> database)
    : m_database(database ? std::move(database) : TestsOnPostgres() ? std::make_shared<TestDatabase>() : nullptr)
{
    if (m_database && !m_database->failure().isEmpty()) {
        m_failure = m_database->failure();
        return;
    }
    m_process.setProgram(ServerBinary());
    // Port 0 lets the OS choose a free port; the real port is read from the serving line below.
    QStringList args = storeArgs() + QStringList{"--listen", "127.0.0.1:0"};
    if (!logRequests)
        args << "--quiet";
    m_process.setArguments(args + extraArgs);
    // SeparateChannels keeps standard error out of the standard output text that is matched
    // against the serving line.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_failure = QStringLiteral("cannot start %1").arg(ServerBinary());
        return;
    }
    // stdinText is written and the channel closed right after start, so the server sees end of
    // input after that text.
    m_process.write(stdinText);
    m_process.closeWriteChannel();
    // With --public-root the line names that root and then where the process listens.
    static const QRegularExpression serving(
        QStringLiteral("serving (?:(http://127\\.0\\.0\\.1:\\d+)|\\S+) from .*?(?:, listening on (127\\.0\\.0\\.1:\\d+))?\n"));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Polls for up to 60 s in 200 ms steps and stops early once nothing arrives and the process is
    // no longer running. The whole output so far is matched again each round, because the line can
    // arrive in pieces.
    while (clock.elapsed() < 60000) {
        if (!m_process.waitForReadyRead(200) && m_process.state() != QProcess::Running)
            break;
        out += m_process.readAllStandardOutput();
        const auto match = serving.match(QString::fromUtf8(out));
        if (match.hasMatch() && (match.hasCaptured(1) || match.hasCaptured(2))) {
            m_root = match.hasCaptured(2) ? "http://" + match.captured(2) : match.captured(1);
            return;
        }
    }
    // m_root stays empty here, so started() is false.
    m_failure = QStringLiteral("no serving line; stderr: %1").arg(QString::fromUtf8(m_process.readAllStandardError()));
}

ServerProcess::~ServerProcess() { stop(); }

quint16 ServerProcess::port() const { return quint16(m_root.section(':', -1).toUInt()); }

QByteArray ServerProcess::standardError(const QByteArray &needle, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // Switches the read channel so that waitForReadyRead waits on standard error, then switches
    // back. Output piles up in m_stderr, so each call returns everything seen so far. With ms 0 it
    // reads once; otherwise it loops until the needle shows, ms pass, or the process has stopped
    // and nothing more arrives.
    m_process.setReadChannel(QProcess::StandardError);
    do {
        m_stderr += m_process.readAllStandardError();
        if (!needle.isEmpty() && m_stderr.contains(needle))
            break;
    } while (clock.elapsed() < ms && (m_process.waitForReadyRead(50) || m_process.state() == QProcess::Running));
    m_process.setReadChannel(QProcess::StandardOutput);
    return m_stderr;
}

void ServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks for an orderly exit and waits 10 s, then kills the process and waits 5 s more.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void ServerProcess::kill9()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

int ServerProcess::runCommand(const QStringList &args, const QByteArray &stdinText)
{
    QProcess p;
    // A separate process with the same store arguments. It returns -1 when the process does not
    // start, does not finish within 30 s, or crashes; otherwise it returns the exit code.
    p.start(ServerBinary(), storeArgs() + args);
    if (!p.waitForStarted(10000))
        return -1;
    p.write(stdinText);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

namespace {

// Serves as both the body callback and the header callback: appends to the QByteArray given as
// user data and returns the full byte count, which tells libcurl the whole chunk was taken.
size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

RawReply perform(CURL *easy)
{
    RawReply reply;
    // An empty proxy string turns off proxies taken from the environment, so requests go straight
    // to the local server.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reply.headers);
    // ok covers only the transfer. The status is read either way and stays 0 when no response
    // came. The handle is freed here, so callers must not touch easy afterwards.
    reply.ok = curl_easy_perform(easy) == CURLE_OK;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(easy);
    return reply;
}

} // namespace

RawReply RawPost(const QString &address, const QByteArray &body, const QByteArray &cookieHeader,
                 const QList<QByteArray> &headerLines)
{
    CURL *easy = curl_easy_init();
    const QByteArray url = address.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // Giving the size explicitly sends the body bytes exactly as they are, including zero bytes.
    // libcurl reads them from body during perform, which finishes before body goes out of scope.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_slist *headers = nullptr;
    if (!cookieHeader.isEmpty())
        headers = curl_slist_append(headers, ("Cookie: " + cookieHeader).constData());
    for (const QByteArray &line : headerLines)
        headers = curl_slist_append(headers, line.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    RawReply reply = perform(easy);
    // The header list is freed only after perform, because libcurl reads it during the transfer.
    curl_slist_free_all(headers);
    return reply;
}

RawReply RawGet(const QString &address, const QByteArray &range)
{
    CURL *easy = curl_easy_init();
    const QByteArray url = address.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    // An empty range sends no Range header and asks for the whole body.
    if (!range.isEmpty())
        curl_easy_setopt(easy, CURLOPT_RANGE, range.constData());
    return perform(easy);
}

} // namespace tw::test
