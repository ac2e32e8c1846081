#include "service/PeerMessage.h"
#include "service/RequestWait.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Plain AF_UNIX sockets rather than QLocalSocket: the client then needs no Qt Network at all.
namespace tw {
namespace {

// message u32, wParam u64, lParam u64, dwData u64, cbData u32, then cbData bytes; little-endian.
// The answer: an i64, little-endian.
constexpr int FrameHeader = 32;
constexpr int CbDataOffset = 28;
constexpr int ReplySize = 8;
constexpr quint32 MaxData = 16u * 1024u * 1024u;
constexpr qsizetype ReadChunk = 64 * 1024;
constexpr int DeferredRetryMs = 20;
constexpr qint64 ConnectWaitMs = 2000;
constexpr int ConnectRetryMs = 10;
constexpr int ListenBacklog = 50;
constexpr int AcceptPauseMs = 100;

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

bool socketAddress(const QString &path, sockaddr_un &address)
{
    const QByteArray p = QFile::encodeName(path);
    memset(&address, 0, sizeof address);
    if (p.isEmpty() || size_t(p.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, p.constData(), size_t(p.size()));
    return true;
}

// Waits until fd is ready for events or the deadline passes; a hang-up or error counts as ready
// (the next call on the socket reports it).
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const qint64 left = deadline.remainingTime();
        const int ready = poll(&p, 1, left < 0 ? -1 : int(qMin<qint64>(left, INT_MAX)));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

QByteArray encode(const PeerMessage &message)
{
    QByteArray frame(FrameHeader, '\0');
    char *p = frame.data();
    qToLittleEndian(message.message, p);
    qToLittleEndian(message.wParam, p + 4);
    qToLittleEndian(message.lParam, p + 12);
    qToLittleEndian(message.dwData, p + 20);
    qToLittleEndian(quint32(message.data.size()), p + CbDataOffset);
    return frame + message.data;
}

PeerMessage decode(const QByteArray &frame)
{
    const char *p = frame.constData();
    PeerMessage message;
    message.message = qFromLittleEndian<quint32>(p);
    message.wParam = qFromLittleEndian<quint64>(p + 4);
    message.lParam = qFromLittleEndian<quint64>(p + 12);
    message.dwData = qFromLittleEndian<quint64>(p + 20);
    message.data = frame.mid(FrameHeader);
    return message;
}

// Peers are programs of the same user: the folder's rights keep others out unless the folder
// itself is someone else's (a /tmp fallback made by another user), so each end checks the other.
bool sameUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.uid == getuid();
}

bool hungUp(int fd)
{
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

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
    sockaddr_un address;
    if (!socketAddress(socketPath(windowClass), address))
        return std::nullopt;
    const Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket.fd < 0)
        return std::nullopt;

    // A peer whose queue of connections is full may still take ours a moment later.
    const qint64 left = deadline.remainingTime();
    const QDeadlineTimer connectBy(qMax<qint64>(1, left < 0 ? ConnectWaitMs : qMin(left, ConnectWaitMs)));
    while (::connect(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || connectBy.hasExpired())
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(ConnectRetryMs));
    }
    if (!sameUser(socket.fd))
        return std::nullopt;

    const QByteArray frame = encode(message);
    for (qsizetype sent = 0; sent < frame.size();) {
        const ssize_t n = ::send(socket.fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (!(n < 0 && (errno == EINTR || (errno == EAGAIN && waitFor(socket.fd, POLLOUT, deadline)))))
            return std::nullopt;
    }

    char reply[ReplySize];
    for (int got = 0; got < ReplySize;) {
        const ssize_t n = ::recv(socket.fd, reply + got, size_t(ReplySize - got), 0);
        if (n > 0)
            got += int(n);
        else if (!(n < 0 && (errno == EINTR || (errno == EAGAIN && waitFor(socket.fd, POLLIN, deadline)))))
            return std::nullopt;
    }
    return qFromLittleEndian<qint64>(reply);
}

// One connection to a peer window: reads its sender's frame, never past the frame's end and never
// more than the bound, then waits until the window takes it.
class PeerWindow::Sender : public QObject
{
public:
    Sender(int fd, QObject *parent) : QObject(parent), m_fd(fd), m_notifier(fd, QSocketNotifier::Read, this) {}
    ~Sender() override { closeNow(); }

    QSocketNotifier &notifier() { return m_notifier; }
    int fd() const { return m_fd; }
    const QByteArray &frame() const { return m_frame; }
    bool complete() const { return m_complete; }
    bool handled = false;

    // False when the sender has gone, failed or announced more than the bound.
    bool readMore()
    {
        for (;;) {
            qsizetype want = FrameHeader;
            if (m_frame.size() >= FrameHeader) {
                const quint32 cbData = qFromLittleEndian<quint32>(m_frame.constData() + CbDataOffset);
                if (cbData > MaxData)
                    return false;
                want = FrameHeader + qsizetype(cbData);
            }
            if (m_frame.size() == want) {
                m_complete = true;
                m_notifier.setEnabled(false);
                return true;
            }
            const qsizetype have = m_frame.size();
            const qsizetype chunk = qMin(want - have, ReadChunk);
            m_frame.resize(have + chunk);
            const ssize_t n = ::recv(m_fd, m_frame.data() + have, size_t(chunk), 0);
            m_frame.resize(have + qMax<ssize_t>(n, 0));
            if (n > 0 || (n < 0 && errno == EINTR))
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void answer(qint64 result)
    {
        char reply[ReplySize];
        qToLittleEndian(result, reply);
        // A sender that gave up meanwhile gets nothing; one that waits has room for 8 bytes.
        (void)::send(m_fd, reply, ReplySize, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Closes at once; the object itself goes when control is back in the event loop, since this
    // may run inside its own notifier's signal.
    void drop()
    {
        closeNow();
        deleteLater();
    }

private:
    void closeNow()
    {
        m_notifier.setEnabled(false);
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        m_frame = QByteArray();
    }

    int m_fd;
    QSocketNotifier m_notifier;
    QByteArray m_frame;
    bool m_complete = false;
};

PeerWindow::PeerWindow(const QString &windowClass, Handler handler, QObject *parent, Delivery delivery)
    : QObject(parent), m_class(windowClass), m_handler(std::move(handler)), m_delivery(delivery)
{
}

PeerWindow::~PeerWindow() { stopListening(); }

bool PeerWindow::Listen()
{
    stopListening();
    sockaddr_un address;
    if (!socketAddress(socketPath(m_class), address))
        return false;
    ::unlink(address.sun_path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || chmod(address.sun_path, 0700) != 0 || ::listen(fd, ListenBacklog) != 0
        || stat(address.sun_path, &st) != 0) {
        close(fd);
        return false;
    }
    m_listenFd = fd;
    m_socketInode = st.st_ino;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PeerWindow::serve);
    return true;
}

void PeerWindow::stopListening()
{
    if (m_listenFd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    close(m_listenFd);
    m_listenFd = -1;
    // Only our own socket: never one that a later window of this class put in its place.
    sockaddr_un address;
    struct stat st {};
    if (socketAddress(socketPath(m_class), address) && stat(address.sun_path, &st) == 0 && st.st_ino == m_socketInode)
        ::unlink(address.sun_path);
}

void PeerWindow::serve()
{
    for (;;) {
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: try again a little later rather than spin.
                m_notifier->setEnabled(false);
                QTimer::singleShot(AcceptPauseMs, m_notifier, [n = m_notifier] { n->setEnabled(true); });
            }
            return;
        }
        if (!sameUser(fd)) {
            close(fd);
            continue;
        }
        auto *sender = new Sender(fd, this);
        connect(&sender->notifier(), &QSocketNotifier::activated, sender, [this, sender] {
            if (!sender->readMore())
                sender->drop();
            else if (sender->complete())
                take(sender, false);
        });
    }
}

void PeerWindow::take(Sender *sender, bool retry)
{
    if (sender->handled)
        return;
    // A message that comes while a request of this thread waits for its reply is taken after
    // it, as it would be had the request blocked the thread.
    if (m_delivery == Delivery::AfterRequests && RequestWaiting()) {
        QTimer::singleShot(DeferredRetryMs, sender, [this, sender] { take(sender, true); });
        return;
    }
    // A sender that gave up while it waited has its message dropped, as it would have been lost.
    if (retry && hungUp(sender->fd())) {
        sender->drop();
        return;
    }
    sender->handled = true;
    const PeerMessage message = decode(sender->frame());
    // The handler may wait for a request, and the sender may give up meanwhile.
    const QPointer<Sender> alive(sender);
    const qint64 result = m_handler ? m_handler(message) : 0;
    if (!alive)
        return;
    sender->answer(result);
    sender->drop();
}

} // namespace tw
