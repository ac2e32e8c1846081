#include "service/PeerMessage.h"
#include "service/RequestWait.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {

// message u32, wParam u64, lParam u64, dwData u64, cbData u32, then cbData bytes; little-endian.
constexpr int FrameHeader = 32;
constexpr quint32 MaxData = 16u * 1024u * 1024u;
constexpr int DeferredRetryMs = 20;

bool privateFolder(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    mkdir(p.constData(), 0700);
    struct stat st {};
    if (lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    return (st.st_mode & 0077) == 0 || chmod(p.constData(), 0700) == 0;
}

QString socketPath(const QString &windowClass) { return PeerFolder() + u'/' + windowClass; }

} // namespace

QString PeerFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && privateFolder(runtime + QStringLiteral("/tunewren")))
        return runtime + QStringLiteral("/tunewren");
    const QString fallback = QStringLiteral("/tmp/tunewren-%1").arg(getuid());
    privateFolder(fallback);
    return fallback;
}

std::optional<qint64> SendPeerMessage(const QString &windowClass, const PeerMessage &message, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    QLocalSocket socket;
    socket.connectToServer(socketPath(windowClass));
    if (!socket.waitForConnected(qMax(1, int(qMin<qint64>(deadline.remainingTime(), 2000)))))
        return std::nullopt;
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << message.message << message.wParam << message.lParam << message.dwData << quint32(message.data.size());
    frame.append(message.data);
    socket.write(frame);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return std::nullopt;
    while (socket.bytesAvailable() < 8)
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    QDataStream in(socket.read(8));
    in.setByteOrder(QDataStream::LittleEndian);
    qint64 result = 0;
    in >> result;
    return result;
}

PeerWindow::PeerWindow(const QString &windowClass, Handler handler, QObject *parent)
    : QObject(parent), m_class(windowClass), m_handler(std::move(handler)), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &PeerWindow::serve);
}

bool PeerWindow::Listen()
{
    QLocalServer::removeServer(socketPath(m_class));
    return m_server->listen(socketPath(m_class));
}

void PeerWindow::serve()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { take(socket); });
    }
}

void PeerWindow::take(QLocalSocket *socket)
{
    if (socket->property("handled").toBool() || socket->bytesAvailable() < FrameHeader)
        return;
    // A message that comes while a request of this thread waits for its reply is taken after
    // it, as it would be had the request blocked the thread.
    if (RequestWaiting()) {
        if (!socket->property("deferred").toBool()) {
            socket->setProperty("deferred", true);
            QTimer::singleShot(DeferredRetryMs, socket, [this, socket] {
                socket->setProperty("deferred", false);
                take(socket);
            });
        }
        return;
    }
    QDataStream head(socket->peek(FrameHeader));
    head.setByteOrder(QDataStream::LittleEndian);
    PeerMessage message;
    quint32 cbData = 0;
    head >> message.message >> message.wParam >> message.lParam >> message.dwData >> cbData;
    if (cbData > MaxData) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < FrameHeader + qint64(cbData))
        return;
    socket->read(FrameHeader);
    message.data = socket->read(cbData);
    socket->setProperty("handled", true);
    // The handler may wait for a request, and the sender may give up meanwhile.
    const QPointer<QLocalSocket> alive(socket);
    const qint64 result = m_handler ? m_handler(message) : 0;
    if (!alive || socket->state() != QLocalSocket::ConnectedState)
        return;
    QByteArray reply;
    QDataStream out(&reply, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << result;
    socket->write(reply);
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace tw
