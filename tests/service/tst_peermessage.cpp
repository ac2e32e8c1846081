// Peer messages on the wire: the exact bytes each side writes, the bound on what a window reads,
// senders that never finish, and a socket left behind by a window that is gone.
#include "FakePeer.h"
#include "service/PeerMessage.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <future>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

using tw::test::FakePeer;

namespace {

// A hand-made frame: message 0x4A, wParam, lParam, dwData, cbData, the bytes; little-endian.
const QByteArray CopyFrame = QByteArray::fromHex("4a000000"
                                                 "0807060504030201"
                                                 "1100000000000000"
                                                 "4705000000000000"
                                                 "03000000")
                             + "abc";

sockaddr_un addressOf(const QString &windowClass)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(tw::PeerFolder() + "/" + windowClass);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

int connectRaw(const QString &windowClass)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(windowClass);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until count bytes, the end, or a second without any.
QByteArray readRaw(int fd, int count)
{
    QByteArray bytes;
    char buffer[4096];
    while (bytes.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            break;
        const ssize_t n = read(fd, buffer, size_t(qMin<qsizetype>(sizeof buffer, count - bytes.size())));
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

constexpr uid_t Nobody = 65534;

// Runs body in a child process, as the user nobody when asked (from before the body).
template <class Body>
pid_t startChild(bool asNobody, Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        if (asNobody && (setgid(Nobody) != 0 || setuid(Nobody) != 0))
            _exit(99);
        _exit(body());
    }
    return child;
}

// The child's exit code once it ends (-1 after 10 s); the test's own event loop runs meanwhile.
int exitCodeOf(pid_t child)
{
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (waited.elapsed() > 10000) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        QTest::qWait(20);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

tw::PeerMessage copyOf(qsizetype size)
{
    tw::PeerMessage m;
    m.message = tw::WM_COPYDATA;
    m.data = QByteArray(size, 'x');
    if (size > 0)
        m.data[size - 1] = 'z';
    return m;
}

} // namespace

class TestPeerMessage : public QObject
{
    Q_OBJECT
    QTemporaryDir runtime;

private slots:
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8()); }

    void senderWritesTheFrameAndReadsTheAnswer()
    {
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf("RawWindow");
        unlink(address.sun_path);
        QCOMPARE(bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(listen(listener, 1), 0);

        tw::PeerMessage m;
        m.message = tw::WM_COPYDATA;
        m.wParam = 0x0102030405060708;
        m.lParam = 0x11;
        m.dwData = 1351;
        m.data = "abc";
        auto result = std::async(std::launch::async, [m] { return tw::SendPeerMessage("RawWindow", m, 5000); });
        const int fd = accept(listener, nullptr, nullptr);
        QCOMPARE(readRaw(fd, 100), CopyFrame);
        QCOMPARE(write(fd, QByteArray::fromHex("feffffffffffffff").constData(), 8), 8);
        QCOMPARE(result.get(), std::optional<qint64>(-2));
        close(fd);
        close(listener);
        unlink(address.sun_path);
    }

    void windowReadsTheFrameAndAnswers()
    {
        FakePeer peer("RawPeer");
        QVERIFY(peer.listening());
        const int fd = connectRaw("RawPeer");
        QVERIFY(fd >= 0);
        // In two parts, the header split, as a slow sender's bytes may come.
        QCOMPARE(write(fd, CopyFrame.constData(), 30), 30);
        QTest::qWait(50);
        QCOMPARE(write(fd, CopyFrame.constData() + 30, CopyFrame.size() - 30), CopyFrame.size() - 30);
        QCOMPARE(readRaw(fd, 100), QByteArray::fromHex("0100000000000000"));
        close(fd);
        QCOMPARE(peer.taken().size(), 1);
        const tw::PeerMessage m = peer.taken().at(0).message;
        QCOMPARE(m.message, tw::WM_COPYDATA);
        QCOMPARE(m.wParam, quint64(0x0102030405060708));
        QCOMPARE(m.lParam, quint64(0x11));
        QCOMPARE(m.dwData, quint64(1351));
        QCOMPARE(m.data, QByteArray("abc"));
    }

    // Up to 16 MiB of data is taken whole; one byte more and the window drops the sender
    // without reading it, and the sender learns at once rather than at its time limit.
    void readBound_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("taken");
        QTest::newRow("empty") << qsizetype(0) << true;
        QTest::newRow("at the bound") << qsizetype(16 * 1024 * 1024) << true;
        QTest::newRow("over the bound") << qsizetype(16 * 1024 * 1024 + 1) << false;
    }
    void readBound()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, taken);
        FakePeer peer("BoundPeer");
        QVERIFY(peer.listening());
        QElapsedTimer took;
        took.start();
        const auto result = tw::SendPeerMessage("BoundPeer", copyOf(size), 20000);
        QCOMPARE(result.has_value(), taken);
        QVERIFY2(took.elapsed() < 10000, "the sender waited for its time limit");
        QCOMPARE(peer.taken().size(), taken ? 1 : 0);
        if (taken)
            QCOMPARE(peer.taken().at(0).message.data, copyOf(size).data);
    }

    // Senders that connect and never write, or stop inside their frame, hold nothing up: the
    // next sender is answered while they stay connected.
    void unfinishedSendersDoNotHoldTheWindow()
    {
        FakePeer peer("SlowPeer");
        QVERIFY(peer.listening());
        const int silent = connectRaw("SlowPeer");
        const int halfHeader = connectRaw("SlowPeer");
        const int halfData = connectRaw("SlowPeer");
        QVERIFY(silent >= 0 && halfHeader >= 0 && halfData >= 0);
        QCOMPARE(write(halfHeader, CopyFrame.constData(), 10), 10);
        QCOMPARE(write(halfData, CopyFrame.constData(), CopyFrame.size() - 1), CopyFrame.size() - 1);
        QTest::qWait(50);
        QCOMPARE(tw::SendPeerMessage("SlowPeer", copyOf(5), 2000), std::optional<qint64>(1));
        QCOMPARE(peer.taken().size(), 1);
        // A sender that gives up part-way is dropped; the rest of its frame never counts.
        close(halfData);
        QCOMPARE(tw::SendPeerMessage("SlowPeer", copyOf(6), 2000), std::optional<qint64>(1));
        QCOMPARE(peer.taken().size(), 2);
        QCOMPARE(peer.taken().at(1).message.data.size(), 6);
        close(silent);
        close(halfHeader);
    }

    // A window that ended without removing its socket (a crash) leaves a file nobody answers;
    // the next window of that class replaces it. A window that ends normally removes its own.
    // Only the user's own programs are peers: a folder of the wrong owner (the /tmp fallback made by
    // someone else) must not let another user's program send to a window or answer a sender.
    void anotherUsersPeerIsRefused_data()
    {
        QTest::addColumn<bool>("asNobody");
        QTest::newRow("the same user (the check can pass)") << false;
        QTest::newRow("another user") << true;
    }
    void anotherUsersPeerIsRefused()
    {
        QFETCH(bool, asNobody);
        if (getuid() != 0)
            QSKIP("needs root to run a peer as another user");
        const QString folder = tw::PeerFolder();

        // Another user's sender, let through the folder and the socket's rights.
        int taken = 0;
        tw::PeerWindow window("GuardedWindow", [&](const tw::PeerMessage &) -> qint64 { return ++taken; });
        QVERIFY(window.Listen());
        const sockaddr_un address = addressOf("GuardedWindow");
        for (const QString &path : {runtime.path(), folder})
            QCOMPARE(chmod(QFile::encodeName(path).constData(), 0711), 0);
        QCOMPARE(chmod(address.sun_path, 0777), 0);
        const int sent = exitCodeOf(startChild(asNobody, [&] {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
                return 2;
            if (write(fd, CopyFrame.constData(), size_t(CopyFrame.size())) != CopyFrame.size())
                return 3;
            return readRaw(fd, 8).size() == 8 ? 0 : 1;  // 0: answered
        }));
        QCOMPARE(sent, asNobody ? 1 : 0);
        QCOMPARE(taken, asNobody ? 0 : 1);

        // Another user's window, answering whatever it is sent.
        const sockaddr_un impostor = addressOf("ImpostorWindow");
        unlink(impostor.sun_path);
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QCOMPARE(bind(listener, reinterpret_cast<const sockaddr *>(&impostor), sizeof impostor), 0);
        const pid_t answering = startChild(asNobody, [&] {
            if (listen(listener, 1) != 0)  // the socket's credentials are those of who listens
                return 2;
            const int fd = accept(listener, nullptr, nullptr);
            readRaw(fd, 100);
            return write(fd, QByteArray::fromHex("0700000000000000").constData(), 8) == 8 ? 0 : 3;
        });
        QTest::qWait(300);
        const auto result = tw::SendPeerMessage("ImpostorWindow", copyOf(3), 3000);
        QCOMPARE(result, asNobody ? std::nullopt : std::optional<qint64>(7));
        close(listener);
        if (asNobody)
            kill(answering, SIGKILL);  // it waits on an answer nobody reads
        exitCodeOf(answering);
        unlink(impostor.sun_path);
        for (const QString &path : {runtime.path(), folder})
            QCOMPARE(chmod(QFile::encodeName(path).constData(), 0700), 0);
    }

    void leftBehindSocketIsReplaced()
    {
        const QString path = tw::PeerFolder() + "/StalePeer";
        const int dead = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf("StalePeer");
        QCOMPARE(bind(dead, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        close(dead);
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(tw::SendPeerMessage("StalePeer", copyOf(1), 2000), std::nullopt);
        {
            FakePeer peer("StalePeer");
            QVERIFY(peer.listening());
            QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                     QFileDevice::Permissions());
            QCOMPARE(tw::SendPeerMessage("StalePeer", copyOf(1), 2000), std::optional<qint64>(1));
        }
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_MAIN(TestPeerMessage)
#include "tst_peermessage.moc"
