// The service against hostile clients, on loopback with raw sockets: what a few kilobytes of
// request can make it hold, what a handful of slow or idle connections can make others wait for,
// byte ranges, request and search sizes, password guessing, file modes, cross-site posts, the
// request log, and sessions.
#include "ServerProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tw::test;

namespace {

// One TCP connection to the service from a chosen loopback address (all of 127/8 is ours, so
// attackers and the legitimate client can be told apart by address).
class RawConnection
{
public:
    RawConnection(quint16 port, const char *from = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return m_fd >= 0; }
    bool send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    // Everything until the service closes (then *closed), or until ms pass.
    QByteArray receive(int ms = 5000, bool *closed = nullptr)
    {
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed)
                    *closed = true;
                break;
            }
            out.append(buffer, n);
        }
        return out;
    }
    // True when the service ends the connection within ms (whatever it sent first).
    bool closedWithin(int ms)
    {
        bool closed = false;
        receive(ms, &closed);
        return closed;
    }

private:
    int m_fd = -1;
};

int statusOf(const QByteArray &reply)
{
    return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
}

QByteArray bodyOf(const QByteArray &reply) { return reply.mid(reply.indexOf("\r\n\r\n") + 4); }

// One whole request on a fresh connection; the reply as it came.
QByteArray exchange(quint16 port, const QByteArray &request, const char *from = "127.0.0.1")
{
    RawConnection c(port, from);
    if (!c.connected() || !c.send(request))
        return {};
    return c.receive();
}

QByteArray post(const QByteArray &path, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// Starts a new peak of resident memory (a password hash alone takes 64 MiB for a moment).
bool resetPeak(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Peak resident memory of a process, in MiB.
double peakMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

QByteArray percentEncodedEveryByte(const QByteArray &text)
{
    QByteArray out;
    for (unsigned char c : text)
        out += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    return out;
}

QByteArray cookieOf(const QByteArray &reply)
{
    for (const QByteArray &line : reply.split('\n'))
        if (line.toLower().startsWith("set-cookie:"))
            return line.mid(11).trimmed().split(';').first();
    return {};
}

QByteArray registerBody(const QByteArray &name, const QByteArray &password)
{
    return "username=" + name + "&password=" + password + "&password2=" + password;
}

QByteArray loginBody(const QByteArray &name, const QByteArray &password)
{
    return "username=" + name + "&password=" + password;
}

} // namespace

class TestServerHostile : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> m_server;
    quint16 m_port = 0;
    QByteArray m_cookie;  // of the member "tester"
    qint64 m_pictureSize = 0;
    std::unique_ptr<ServerProcess> m_hosted;  // answering for https://music.example.org only
    int m_accounts = 0;

    QByteArray signedIn(const QByteArray &body) { return post("/TWfiles/addnewsong.php", body, "Cookie: " + m_cookie + "\r\n"); }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ServerProcess>();
        QVERIFY2(m_server->started(), qPrintable(m_server->failure()));
        m_port = m_server->port();
        QCOMPARE(statusOf(exchange(m_port, post("/register", registerBody("tester", "tester password")))), 200);
        const QByteArray login = exchange(m_port, post("/TWfiles/login.php", loginBody("tester", "tester password")));
        QVERIFY(bodyOf(login).startsWith("Login ok\n"));
        m_cookie = cookieOf(login);
        QVERIFY(!m_cookie.isEmpty());
        m_pictureSize = QFileInfo(m_server->dataDir() + "/data/images/noalbum.jpg").size();
        QVERIFY(m_pictureSize > 100);
    }

    // Compressed bodies used to be inflated before the size check (809 bytes of brotli reached
    // 1 GiB), chunked bodies skipped the limit (200 MB held) and header lines had none (600 MB
    // of headers held 1.6 GB). Now a request that big is cut off at once.
    void hostileRequestsHoldLittleMemory_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("gzip body") << QByteArray("gzip");
        QTest::newRow("brotli body") << QByteArray("br");
        QTest::newRow("deflate body") << QByteArray("deflate");
        QTest::newRow("chunked body of 256 MB") << QByteArray("chunked");
        QTest::newRow("header flood of 256 MB") << QByteArray("headers");
        QTest::newRow("ten thousand short headers") << QByteArray("many headers");
    }
    void hostileRequestsHoldLittleMemory()
    {
        QFETCH(QByteArray, kind);
        QVERIFY(resetPeak(m_server->pid()));
        const double before = peakMiB(m_server->pid());
        QVERIFY(before > 0);
        RawConnection c(m_port);
        QVERIFY(c.connected());
        constexpr qint64 Flood = 256LL << 20;
        qint64 sent = 0;
        if (kind == "gzip" || kind == "br" || kind == "deflate") {
            // 6 MB of form text squeezed into about 6 KB (brotli packs 1 GiB into 809 bytes).
            const QByteArray packed = qCompress(QByteArray("search=") + QByteArray(6 << 20, 'a'), 9).mid(4);
            QVERIFY(packed.size() < 8 * 1024);
            QVERIFY(c.send(post("/TWfiles/search.php", packed, "Content-Encoding: " + kind + "\r\n")));
            const QByteArray reply = c.receive();
            QCOMPARE(statusOf(reply), 415);
        } else if (kind == "chunked") {
            QVERIFY(c.send("POST /TWfiles/search.php HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n\r\n"));
            const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'a') + "\r\n";
            while (sent < Flood && c.send(chunk))
                sent += chunk.size();
        } else {
            QVERIFY(c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
            const QByteArray line = kind == "headers" ? "X-Flood: " + QByteArray(1 << 20, 'a') + "\r\n" : "X-A: b\r\n";
            while (sent < (kind == "headers" ? Flood : 10000 * line.size()) && c.send(line))
                sent += line.size();
            if (sent == 10000 * line.size())
                QVERIFY(c.send("\r\n"));
        }
        if (kind == "chunked" || kind == "headers")
            QVERIFY2(sent < Flood, "the service took the whole flood");
        QVERIFY(c.closedWithin(5000) || statusOf(c.receive(1000)) >= 400);
        const double after = peakMiB(m_server->pid());
        qInfo("%s: %.0f KiB sent, peak memory %.1f MiB -> %.1f MiB", kind.constData(), sent / 1024.0, before, after);
        QVERIFY2(after - before < 8.0, qPrintable(QStringLiteral("grew by %1 MiB").arg(after - before)));
        QCOMPARE(statusOf(exchange(m_port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")), 200);
    }

    // One thread per connection used to mean 30 drip connections stopped every other request and
    // 500 idle ones stopped the service for about 97 s.
    void slowAndIdleConnectionsLeaveRoomForOthers()
    {
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < 500; ++i) {
            const QByteArray from = "127.0.1." + QByteArray::number(1 + i / 25);  // 25 from each of 20 addresses
            idle.push_back(std::make_unique<RawConnection>(m_port, from.constData()));
            QVERIFY(idle.back()->connected());
        }
        std::vector<std::unique_ptr<RawConnection>> drips;
        for (int i = 0; i < 30; ++i) {
            drips.push_back(std::make_unique<RawConnection>(m_port, "127.0.2.1"));
            QVERIFY(drips.back()->send("POST /TWfiles/search.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        }
        std::atomic<bool> dripping{true};
        std::thread dripper([&] {
            while (dripping) {
                for (auto &d : drips)
                    d->send("X");
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        qint64 slowest = 0;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QByteArray reply = exchange(m_port, post("/TWfiles/search.php", "search=nothing"));
            slowest = std::max(slowest, clock.elapsed());
            QCOMPARE(statusOf(reply), 200);
            QVERIFY(bodyOf(reply).startsWith("No tracks found"));
        }
        dripping = false;
        dripper.join();
        qInfo("500 idle and 30 drip connections open: slowest of 20 searches %lld ms", slowest);
        QVERIFY2(slowest < 1000, qPrintable(QString::number(slowest)));
    }

    // A listen backlog of 5 added 1-8 s of SYN retries under load: connections past the backlog
    // are dropped and retried after a second. A burst of 1000 must be taken at once.
    void aBurstOfConnectionsIsTakenAtOnce()
    {
        std::vector<int> sockets;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 1000; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in local{}, remote{};
            local.sin_family = remote.sin_family = AF_INET;
            inet_pton(AF_INET, ("127.0.6." + QByteArray::number(1 + i / 200)).constData(), &local.sin_addr);
            inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
            remote.sin_port = htons(m_port);
            QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote);
            sockets.push_back(fd);
        }
        std::vector<pollfd> waiting;
        for (int fd : sockets)
            waiting.push_back({fd, POLLOUT, 0});
        size_t connected = 0;
        while (connected < sockets.size() && clock.elapsed() < 5000) {
            ::poll(waiting.data(), waiting.size(), 50);
            connected = 0;
            for (pollfd &p : waiting)
                connected += (p.revents & POLLOUT) != 0;
        }
        const qint64 took = clock.elapsed();
        for (int fd : sockets)
            ::close(fd);
        qInfo("%zu of 1000 connections made in %lld ms", connected, took);
        QCOMPARE(connected, sockets.size());
        QVERIFY2(took < 1000, "some connections needed a SYN retry");
    }

    // A client that keeps sending a byte now and then is still cut off when its request is not
    // whole in time; one address cannot take more than its share of connections, but a connection
    // past the share is told to come back (a reset used to hit 65,698 of 74,701 requests of 200
    // clients behind one address).
    void connectionsHaveADeadlineAndAPerAddressCap()
    {
        ServerProcess strict({"--request-timeout", "2", "--per-address", "8"});
        QVERIFY2(strict.started(), qPrintable(strict.failure()));
        RawConnection drip(strict.port(), "127.0.3.1");
        QVERIFY(drip.send("GET / HTTP/1.1\r\n"));
        QElapsedTimer clock;
        clock.start();
        bool open = true;
        while (open && clock.elapsed() < 8000) {
            open = drip.send("X-Drip: 1\r\n") && !drip.closedWithin(300);
        }
        qInfo("drip connection ended after %lld ms", clock.elapsed());
        QVERIFY2(!open, "a dripping request outlived its deadline");
        QVERIFY(clock.elapsed() >= 1500);

        std::vector<std::unique_ptr<RawConnection>> mine;
        for (int i = 0; i < 8; ++i)
            mine.push_back(std::make_unique<RawConnection>(strict.port(), "127.0.3.2"));
        const QByteArray get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        RawConnection ninth(strict.port(), "127.0.3.2");
        QVERIFY(ninth.send(get));
        bool closed = false;
        const QByteArray later = ninth.receive(3000, &closed);
        QCOMPARE(statusOf(later), 503);
        QVERIFY2(later.toLower().contains("\r\nretry-after: 1\r\n"), later.constData());
        QVERIFY(closed);
        QVERIFY(mine.front()->send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        QCOMPARE(statusOf(mine.front()->receive(3000)), 200);  // (within the 2 s they have for a request)
        std::vector<std::unique_ptr<RawConnection>> flood;  // past twice the share: not kept at all
        for (int i = 0; i < 10; ++i)
            flood.push_back(std::make_unique<RawConnection>(strict.port(), "127.0.3.2"));
        QVERIFY(flood.back()->closedWithin(1000));
        flood.clear();
        mine.clear();
        QTest::qWait(100);
        QCOMPARE(statusOf(exchange(strict.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.3.2")), 200);

        // A connection past the share that says nothing has moments, not the request's 20 s.
        ServerProcess crowded({"--per-address", "2"});
        QVERIFY2(crowded.started(), qPrintable(crowded.failure()));
        RawConnection first(crowded.port(), "127.0.3.3"), second(crowded.port(), "127.0.3.3");
        RawConnection silent(crowded.port(), "127.0.3.3");
        QVERIFY(silent.closedWithin(5000));
        QVERIFY(!first.closedWithin(100) && !second.closedWithin(100));
        QCOMPARE(statusOf(exchange(strict.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), 200);
    }

    // 7 KB of overlapping ranges used to return 129 MB; "0-N" past the end claimed a wrong length
    // and "-0" gave a 206 with an invalid Content-Range.
    void byteRanges_data()
    {
        const qint64 size = m_pictureSize;
        const QByteArray all = "/" + QByteArray::number(size);
        QByteArray thousandOverlaps = "0-";
        for (int i = 0; i < 999; ++i)
            thousandOverlaps += ",0-";
        QByteArray nine;
        for (int i = 0; i < 9; ++i)
            nine += (i ? "," : "") + QByteArray::number(i * 10) + "-" + QByteArray::number(i * 10 + 4);
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<qint64>("bodySize");
        QTest::newRow("a thousand overlapping") << thousandOverlaps << 416 << "bytes */" + QByteArray::number(size) << 0LL;
        QTest::newRow("two overlapping") << QByteArray("0-99,50-149") << 416 << "bytes */" + QByteArray::number(size) << 0LL;
        QTest::newRow("nine ranges") << nine << 416 << "bytes */" + QByteArray::number(size) << 0LL;
        QTest::newRow("past the end") << QByteArray("0-99999999") << 206
                                      << "bytes 0-" + QByteArray::number(size - 1) + all << size;
        QTest::newRow("empty suffix") << QByteArray("-0") << 416 << "bytes */" + QByteArray::number(size) << 0LL;
        QTest::newRow("start past the end") << QByteArray::number(size) + "-" << 416 << "bytes */" + QByteArray::number(size) << 0LL;
        QTest::newRow("suffix") << QByteArray("-100") << 206
                                << "bytes " + QByteArray::number(size - 100) + "-" + QByteArray::number(size - 1) + all
                                << 100LL;
        QTest::newRow("two apart") << QByteArray("0-9,20-29") << 206 << QByteArray() << -1LL;
        QTest::newRow("not a range") << QByteArray("abc") << 200 << QByteArray() << size;
    }
    void byteRanges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(qint64, bodySize);
        const QByteArray reply = exchange(m_port, "GET /images/noalbum.jpg HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: bytes="
                                                      + range + "\r\n\r\n");
        QCOMPARE(statusOf(reply), status);
        const QByteArray head = reply.left(reply.indexOf("\r\n\r\n") + 2).toLower();
        const QByteArray body = bodyOf(reply);
        QVERIFY(head.contains("content-length: " + QByteArray::number(body.size()) + "\r\n"));
        if (!contentRange.isEmpty())
            QVERIFY2(head.contains("content-range: " + contentRange.toLower()), head.constData());
        if (bodySize >= 0)
            QCOMPARE(body.size(), bodySize);
        else  // several parts: each with its own range, nothing repeated
            QVERIFY(body.contains("Content-Range: bytes 0-9/") && body.contains("Content-Range: bytes 20-29/")
                    && body.size() < 1024);
    }

    // The body limit used to be 8 KB whatever was configured, so a track within every field rule
    // was refused with 413.
    void bodiesUpToTheLimitAreRead_data()
    {
        // Every field at its longest, every byte percent-encoded as a form may send it.
        const QByteArray text = QByteArray(200, 'x');
        const QByteArray address = "http://example.com/" + QByteArray(1980, '~');
        QByteArray track = "author=tester";
        for (const char *field : {"artist", "title", "album", "genre", "time"})
            track += QByteArray("&") + field + "=" + percentEncodedEveryByte(text);
        track += "&URL=" + percentEncodedEveryByte(address) + "&albumart=" + percentEncodedEveryByte(address.left(1990) + ".jpg");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("the longest valid track") << track << 200;
        QTest::newRow("60 KB") << track + "&padding=" + QByteArray(60 * 1024 - track.size() - 9, 'p') << 200;
        QTest::newRow("past 64 KB") << track + "&padding=" + QByteArray(65 * 1024, 'p') << 413;
    }
    void bodiesUpToTheLimitAreRead()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const QByteArray reply = exchange(m_port, signedIn(body));
        QCOMPARE(statusOf(reply), status);
        if (status == 200)
            QVERIFY2(bodyOf(reply).startsWith("Track added\n"), bodyOf(reply).constData());
    }

    // 994 words took 1.8 s under the database lock and 995 gave a 500 with 100 KB of SQL logged.
    void longSearchesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<bool>("refused");
        QByteArray thousand, twelve;
        for (int i = 0; i < 1000; ++i)
            thousand += "word" + QByteArray::number(i) + "+";
        for (int i = 0; i < 12; ++i)
            twelve += "w" + QByteArray::number(i) + "+";
        QTest::newRow("a thousand words") << thousand << true;
        QTest::newRow("one very long word") << QByteArray(65, 'a') << true;
        QTest::newRow("twelve words") << twelve << false;
        QTest::newRow("one word of 64") << QByteArray(64, 'a') << false;
    }
    void longSearchesAreRefused()
    {
        QFETCH(QByteArray, query);
        QFETCH(bool, refused);
        const QByteArray reply = exchange(m_port, post("/TWfiles/search.php", "search=" + query));
        QCOMPARE(statusOf(reply), 200);
        const QByteArray first = bodyOf(reply).split('\n').first();
        QCOMPARE(first == "Search for at most 12 words of at most 64 characters", refused);
        if (!refused)
            QVERIFY(first.startsWith("No tracks found"));
    }

    // About 28 guesses a second went through unslowed. Each row runs on a service of its own so
    // that the counts start at nothing.
    void passwordGuessesAreSlowed_data()
    {
        QTest::addColumn<bool>("oneName");
        QTest::addColumn<int>("guesses");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("attacker");  // the peer, and an X-Real-IP header when set
        QTest::addColumn<QByteArray>("bystander");
        QTest::addColumn<QByteArray>("member");  // who signs in from the bystander's address after
        // 5 free, then 0.25, 0.5, 1, 2 s apart; the guessed member herself is not held up (she waited
        // up to 55 s or got "Login failed" while someone else guessed)
        QTest::newRow("one name") << true << 10 << QStringList() << QByteArray("127.0.4.1") << QByteArray("127.0.0.1")
                                  << QByteArray("victim");
        // "#": six addresses once each, then the sixth again: every failure counts for the name, and
        // slows the addresses that failed for it
        QTest::newRow("one name from many addresses") << true << 9 << QStringList() << QByteArray("127.0.4.#")
                                                      << QByteArray("127.0.0.1") << QByteArray("victim");
        // 20 free, then 0.25, 0.5, 1 s
        QTest::newRow("one address, many names") << false << 24 << QStringList() << QByteArray("127.0.4.1")
                                                 << QByteArray("127.0.0.1") << QByteArray("bystander");
        // Behind a reverse proxy every request comes from the proxy: the address it names counts,
        // and only from the proxy.
        const QStringList proxied{"--trusted-proxy", "127.0.0.1"};
        QTest::newRow("one address behind the proxy") << false << 24 << proxied << QByteArray("203.0.113.7")
                                                      << QByteArray("198.51.100.1") << QByteArray("bystander");
        // Not from the proxy, a new X-Real-IP on every guess changes nothing.
        QTest::newRow("the proxy's header from elsewhere") << false << 24 << proxied << QByteArray("127.0.4.1 203.0.113.*")
                                                           << QByteArray("127.0.4.2") << QByteArray("bystander");
    }
    void passwordGuessesAreSlowed()
    {
        QFETCH(bool, oneName);
        QFETCH(int, guesses);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, attacker);
        QFETCH(QByteArray, bystander);
        QFETCH(QByteArray, member);
        // "peer", "peer forwarded", or only "forwarded" (then from the proxy); "*" counts the guesses.
        auto signIn = [](quint16 port, QByteArray from, const QByteArray &body, int guess = 0) {
            from.replace('*', QByteArray::number(guess + 1));
            from.replace('#', QByteArray::number(1 + std::min(guess, 5)));
            QByteArrayList parts = from.split(' ');
            if (parts.size() == 1 && !from.startsWith("127."))
                parts = {"127.0.0.1", from};
            const QByteArray header = parts.size() > 1 ? "X-Real-IP: " + parts.at(1) + "\r\n" : QByteArray();
            return exchange(port, post("/TWfiles/login.php", body, header), parts.at(0).constData());
        };
        ServerProcess server(args);
        QVERIFY2(server.started(), qPrintable(server.failure()));
        QCOMPARE(statusOf(exchange(server.port(), post("/register", registerBody("victim", "the real password")))), 200);
        QCOMPARE(statusOf(exchange(server.port(), post("/register", registerBody("bystander", "bystander password")))), 200);
        // What a sign-in costs here without any guessing (the password hash alone takes a while).
        QElapsedTimer unhinderedClock;
        unhinderedClock.start();
        QVERIFY(bodyOf(signIn(server.port(), bystander, loginBody("bystander", "bystander password"))).startsWith("Login ok"));
        const qint64 unhindered = unhinderedClock.elapsed();
        qint64 last = 0;
        for (int i = 0; i < guesses; ++i) {
            const QByteArray name = oneName ? "victim" : "guess" + QByteArray::number(i);
            QElapsedTimer clock;
            clock.start();
            const QByteArray reply = signIn(server.port(), attacker, loginBody(name, "wrong guess"), i);
            last = clock.elapsed();
            QCOMPARE(bodyOf(reply), QByteArray("Login failed\n"));
        }
        qInfo("guess %d took %lld ms", guesses, last);
        QVERIFY2(last >= 900, qPrintable(QString::number(last)));
        // Another member, or the guessed one, from another address is not held up by it.
        QElapsedTimer clock;
        clock.start();
        const QByteArray password = member == "victim" ? "the real password" : "bystander password";
        const QByteArray other = signIn(server.port(), bystander, loginBody(member, password));
        QVERIFY(bodyOf(other).startsWith("Login ok\n"));
        qInfo("%s signed in after %lld ms, %lld ms without guessing", member.constData(), clock.elapsed(), unhindered);
        QVERIFY(clock.elapsed() < unhindered + 600);
    }

    // With a public root, a page on another site that renamed itself to our address (DNS
    // rebinding: Host and Origin both its own) used to create accounts. Conflicting lengths were
    // taken by the first.
    void ambiguousOrMisdirectedRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("extraHeaders");
        QTest::addColumn<int>("status");
        const QByteArray lengths = "Content-Length: 99\r\n";  // beside the request's own
        QTest::newRow("own host") << QByteArray("music.example.org") << QByteArray() << 200;
        QTest::newRow("own host, port spelled out") << QByteArray("Music.Example.org:443") << QByteArray() << 200;
        QTest::newRow("rebound name") << QByteArray("evil.example") << QByteArray("Origin: http://evil.example\r\n") << 421;
        QTest::newRow("own name inside another") << QByteArray("music.example.org.evil.example") << QByteArray() << 421;
        QTest::newRow("the loopback address") << QByteArray("127.0.0.1") << QByteArray() << 421;
        QTest::newRow("another port") << QByteArray("music.example.org:8642") << QByteArray() << 421;
        QTest::newRow("two different lengths") << QByteArray("music.example.org") << lengths << 400;
    }
    void ambiguousOrMisdirectedRequestsAreRefused()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, extraHeaders);
        QFETCH(int, status);
        if (!m_hosted)
            m_hosted = std::make_unique<ServerProcess>(QStringList{"--public-root", "https://music.example.org"});
        ServerProcess *hosted = m_hosted.get();
        QVERIFY2(hosted->started(), qPrintable(hosted->failure()));
        const QByteArray name = "rebound" + QByteArray::number(++m_accounts);
        QByteArray request = post("/register", registerBody(name, "long enough"), extraHeaders);
        request.replace("Host: 127.0.0.1\r\n", "Host: " + host + "\r\n");
        QCOMPARE(statusOf(exchange(hosted->port(), request)), status);
        const QByteArray login = post("/TWfiles/login.php", loginBody(name, "long enough")).replace(
            "Host: 127.0.0.1\r\n", "Host: music.example.org\r\n");
        QCOMPARE(bodyOf(exchange(hosted->port(), login)).startsWith("Login ok"), status == 200);
    }

    // When the data folder already existed (as scripts/demo makes it), the database with its
    // password hashes was 0644 in a 0755 folder.
    void dataFolderIsPrivateWhoeverMadeIt()
    {
        QTemporaryDir dir;
        const QString data = dir.path() + "/data";
        QVERIFY(QDir().mkdir(data));
        QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                        | QFileDevice::ExeOther);
        QFile db(data + "/tunewren.db");
        QVERIFY(db.open(QIODevice::WriteOnly));  // empty: a database yet to be made
        db.close();
        QFile::setPermissions(db.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                 | QFileDevice::ReadOther);
        ServerProcess server({"--data", data});
        QVERIFY2(server.started(), qPrintable(server.failure()));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(data) & others, QFileDevice::Permissions());
        if (TestsOnPostgres())
            return;  // the rest is about the SQLite file
        int files = 0;
        for (const QString &name : QDir(data).entryList({"tunewren.db*"}, QDir::Files)) {
            QCOMPARE(QFile::permissions(data + "/" + name) & others, QFileDevice::Permissions());
            ++files;
        }
        QVERIFY(files >= 1);
    }

    // Cross-site form posts were taken and pages carried no security headers.
    void otherSitesCannotPostOrFrame()
    {
        const QByteArray own = "Origin: http://127.0.0.1:" + QByteArray::number(m_port) + "\r\n";
        const QByteArray evil = "Origin: http://evil.example\r\n";
        auto registration = [&](const QByteArray &name, const QByteArray &origin) {
            QByteArray request = post("/register", registerBody(name, "long enough"), origin);
            request.replace("Host: 127.0.0.1\r\n", "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n");
            return statusOf(exchange(m_port, request));
        };
        QCOMPARE(registration("lured", evil), 403);
        QCOMPARE(registration("lured2", "Origin: null\r\n"), 403);
        QCOMPARE(bodyOf(exchange(m_port, post("/TWfiles/login.php", loginBody("lured", "long enough")))), QByteArray("Login failed\n"));
        QCOMPARE(registration("visitor", own), 200);

        const QByteArray home = exchange(m_port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").toLower();
        for (const char *header : {"x-frame-options: deny", "x-content-type-options: nosniff",
                                   "content-security-policy: default-src 'none'"})
            QVERIFY2(home.contains(header), header);
        QVERIFY(home.contains("frame-ancestors 'none'"));
    }

    // Decoded %0a and escape bytes in paths reached the request log raw.
    void requestLogShowsControlBytesEscaped()
    {
        ServerProcess logged({}, {}, true);
        QVERIFY2(logged.started(), qPrintable(logged.failure()));
        exchange(logged.port(), "GET /images/x%0aGET%20/forged%20200%1b[2J HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const QByteArray log = logged.standardError("404", 3000);
        QVERIFY2(log.contains("GET /images/x\\x0aGET /forged 200\\x1b[2J 404\n"), log.constData());
        QVERIFY(!log.contains("\nGET /forged"));
        QVERIFY(!log.contains('\x1b'));
    }

    // Every sign-in added a 30-day session and nothing ever ended one.
    void sessionsEndAndAreCapped()
    {
        auto createPlaylist = [&](const QByteArray &cookie, const QByteArray &name) {
            return statusOf(exchange(m_port, post("/TWfiles/myPlaylist.php",
                                                  "mode=createplaylist&username=sessions&playlist=" + name,
                                                  "Cookie: " + cookie + "\r\n")));
        };
        QCOMPARE(statusOf(exchange(m_port, post("/register", registerBody("sessions", "sessions password")))), 200);
        QByteArrayList cookies;
        for (int i = 0; i < 11; ++i)
            cookies << cookieOf(exchange(m_port, post("/TWfiles/login.php", loginBody("sessions", "sessions password"))));
        QCOMPARE(createPlaylist(cookies.first(), "oldest"), 403);  // the eleventh ended the first
        QCOMPARE(createPlaylist(cookies.at(1), "second"), 200);
        QCOMPARE(createPlaylist(cookies.last(), "newest"), 200);

        const QByteArray out = exchange(m_port, post("/TWfiles/logout.php", "", "Cookie: " + cookies.last() + "\r\n"));
        QCOMPARE(bodyOf(out), QByteArray("Logout ok\n"));
        QVERIFY(out.toLower().contains("set-cookie: twsession=;"));
        QCOMPARE(createPlaylist(cookies.last(), "after"), 403);
        QCOMPARE(createPlaylist(cookies.at(1), "others stay"), 200);
        QCOMPARE(bodyOf(exchange(m_port, post("/TWfiles/logout.php", "", "Cookie: " + cookies.last() + "\r\n"))),
                 QByteArray("Not signed in\n"));
    }
};

QTEST_GUILESS_MAIN(TestServerHostile)
#include "tst_server_hostile.moc"
