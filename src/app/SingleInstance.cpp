#include "app/SingleInstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const LockName = "My_Unique_Application_Mutex_Name";
const char *const WindowClass = "TForm1";

// Frame of a hand-off: dwData (64-bit), cbData (32-bit), then cbData bytes; little-endian.
constexpr int FrameHeader = 12;

bool privateFolder(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    mkdir(p.constData(), 0700);
    struct stat st {};
    if (lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    if ((st.st_mode & 0077) != 0 && chmod(p.constData(), 0700) != 0)
        return false;
    return true;
}

QString socketPath() { return SingleInstance::ChannelFolder() + u'/' + QLatin1String(WindowClass); }

} // namespace

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() = default;

QString SingleInstance::ChannelFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && privateFolder(runtime + QStringLiteral("/tunewren")))
        return runtime + QStringLiteral("/tunewren");
    const QString fallback = QStringLiteral("/tmp/tunewren-%1").arg(getuid());
    privateFolder(fallback);
    return fallback;
}

bool SingleInstance::TryBecomeFirst()
{
    m_lock = std::make_unique<QLockFile>(ChannelFolder() + u'/' + QLatin1String(LockName) + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);  // stale only when its process is gone
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

bool SingleInstance::Listen(Receiver receiver)
{
    m_receiver = std::move(receiver);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left behind belongs to a dead instance.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath()))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
    return true;
}

void SingleInstance::serve()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->property("handled").toBool() || socket->bytesAvailable() < FrameHeader)
                return;
            const QByteArray header = socket->peek(FrameHeader);
            QDataStream in(header);
            in.setByteOrder(QDataStream::LittleEndian);
            quint64 dwData = 0;
            quint32 cbData = 0;
            in >> dwData >> cbData;
            // A hand-off is one command line argument: refuse anything absurdly large.
            if (cbData > 16u * 1024u * 1024u) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < FrameHeader + qint64(cbData))
                return;
            socket->read(FrameHeader);
            const QByteArray data = socket->read(cbData);
            socket->setProperty("handled", true);
            const qint32 result = m_receiver ? m_receiver(data, cbData) : -1;
            QByteArray reply;
            QDataStream out(&reply, QIODevice::WriteOnly);
            out.setByteOrder(QDataStream::LittleEndian);
            out << result;
            if (socket->state() == QLocalSocket::ConnectedState) {
                socket->write(reply);
                socket->flush();
                socket->disconnectFromServer();
            }
        });
    }
}

qint32 SingleInstance::HandOff(const QByteArray &argument)
{
    QLocalSocket socket;
    // A first instance may be just starting: wait a little while it holds the lock.
    const QDeadlineTimer deadline(2000);
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(1000))
            break;
        QLockFile probe(ChannelFolder() + u'/' + QLatin1String(LockName) + QStringLiteral(".lock"));
        probe.setStaleLockTime(0);
        if (probe.tryLock(0) || deadline.hasExpired())
            return -1;  // no instance runs: the argument is lost
        QThread::msleep(50);
    }
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint64(0) << quint32(argument.size() + 1);
    frame.append(argument).append('\0');
    socket.write(frame);
    if (!socket.waitForBytesWritten(-1))
        return -1;
    // The running instance answers when it has handled the text; a search may take a while.
    while (socket.bytesAvailable() < 4) {
        if (!socket.waitForReadyRead(-1))
            return -1;
    }
    QDataStream in(socket.read(4));
    in.setByteOrder(QDataStream::LittleEndian);
    qint32 result = -1;
    in >> result;
    return result;
}
