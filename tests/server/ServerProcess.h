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

class ServerProcess
{
public:
    // Starts the service and waits until it serves. stdinText goes to its standard input (the
    // demo member's password with --seed-demo).
    explicit ServerProcess(const QStringList &extraArgs = {}, const QByteArray &stdinText = {},
                           bool logRequests = false);
    ~ServerProcess();

    bool started() const { return !m_root.isEmpty(); }
    QString failure() const { return m_failure; }
    QString root() const { return m_root; }         // http://127.0.0.1:PORT
    QString dataDir() const { return m_dir.path(); }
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

// Straight libcurl, no shared cookie store: cookieHeader is sent as it stands (may be empty).
RawReply RawPost(const QString &address, const QByteArray &body, const QByteArray &cookieHeader = {});
// The path goes out exactly as written (no "..", "%2e" clean-up by the client); range "" for all.
RawReply RawGet(const QString &address, const QByteArray &range = {});

} // namespace tw::test
