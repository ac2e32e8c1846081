#pragma once
// An https front for a loopback HTTP server: socat takes TLS on a port of its own and passes each
// connection on to the server. Its certificate (for 127.0.0.1) is made here and signs itself, so a
// client trusts it only when told to (TUNEWREN_CA_FILE).
#include <QProcess>
#include <QString>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace tw::test {

namespace tls_detail {

// A loopback port that is free now (0 when none could be had).
inline int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

inline bool Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace tls_detail

class TlsFront
{
public:
    // `folder` receives the certificate and its key.
    TlsFront(int backendPort, const QString &folder)
    {
        m_certificate = folder + "/tls-cert.pem";
        const QString key = folder + "/tls-key.pem";
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                  "-keyout", key, "-out", m_certificate, "-days", "2", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            m_failure = "openssl: " + QString::fromUtf8(openssl.readAllStandardError());
            return;
        }
        // The port is chosen free, then taken by socat: another process may take it in between,
        // so a start that does not come up is tried again on another port.
        for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) {
            const int port = tls_detail::FreePort();
            if (port == 0)
                continue;
            auto socat = std::make_unique<QProcess>();
            socat->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            socat->start("socat", {"-lf", folder + "/socat.log", QString("OPENSSL-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork,cert=%2,key=%3,verify=0")
                                       .arg(port)
                                       .arg(m_certificate, key),
                                   QString("TCP:127.0.0.1:%1").arg(backendPort)});
            if (!socat->waitForStarted(10000)) {
                m_failure = "socat did not start";
                return;
            }
            for (int i = 0; i < 200 && socat->state() == QProcess::Running; ++i) {
                if (tls_detail::Accepts(port)) {
                    m_port = port;
                    m_socat = std::move(socat);
                    break;
                }
                QThread::msleep(25);
            }
        }
        if (m_port == 0 && m_failure.isEmpty())
            m_failure = "socat did not take a port";
    }

    ~TlsFront()
    {
        if (m_socat) {
            m_socat->terminate();
            if (!m_socat->waitForFinished(5000))
                m_socat->kill();
            m_socat->waitForFinished(5000);
        }
    }

    TlsFront(const TlsFront &) = delete;
    TlsFront &operator=(const TlsFront &) = delete;

    bool started() const { return m_port != 0; }
    QString failure() const { return m_failure; }
    QString root() const { return QString("https://127.0.0.1:%1").arg(m_port); }
    QString certificate() const { return m_certificate; }

private:
    QString m_certificate;
    QString m_failure;
    int m_port = 0;
    std::unique_ptr<QProcess> m_socat;
};

} // namespace tw::test
