// Service requests against a real loopback HTTP server: form bodies, reply lines, the POST
// clients' headers, redirects and shared cookies, and the three GETs.
#include "GzipBytes.h"
#include "HttpFixture.h"
#include "UrlCatcher.h"
#include "service/CurlSetup.h"
#include "service/FormBody.h"
#include "service/PostClient.h"
#include "service/Settings.h"
#include "service/WebGet.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using tw::test::HttpFixture;
using tw::test::ScriptedReply;
using tw::test::UrlCatcher;

namespace {

// Short limits for one test, the usual ones after it.
struct ShortLimits {
    // The first two limits are the connect time and the silence time: in
    // requestsWaitWithoutFreezing the silent row expects "nothing received for 2 seconds", and the
    // row that cannot connect fails well before that.
    ShortLimits() { tw::SetRequestLimits({std::chrono::milliseconds(500), std::chrono::seconds(2)}); }
    // Empty braces restore the usual limits. Because this runs in the destructor, they come back
    // even when a QCOMPARE fails and returns from the test early.
    ~ShortLimits() { tw::SetRequestLimits({}); }
};

// A listening socket whose queue is full: a further connect waits for ever.
struct FullListener {
    // The socket is made while the members are initialised, before the constructor body binds it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The client ends stay open for the object's lifetime, so their connections keep holding the
    // listener's queue.
    std::vector<int> queued;
    int port = 0;
    FullListener()
    {
        // A zero port and the loopback address let bind pick a free port on 127.0.0.1. The chosen
        // port is only known after getsockname.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // len serves bind, getsockname and every connect, since all of them use the same
        // sockaddr_in.
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), len);
        ::listen(fd, 0);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        // getsockname wrote the bound port back into a, in network order, so it is converted
        // before other code builds URLs from it.
        port = ntohs(a.sin_port);
        // Nothing ever accepts on fd and its backlog is 0, so these three connects are left
        // sitting in the queue. A further client's connect then gets no answer.
        for (int i = 0; i < 3; ++i) {
            // The clients are non-blocking so that connect returns at once and the constructor
            // cannot hang on a connect the queue will not take.
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr *>(&a), len);
            queued.push_back(c);
        }
    }
    // The queued clients are closed before the listener they are waiting on.
    ~FullListener()
    {
        for (int c : queued)
            ::close(c);
        ::close(fd);
    }
};


} // namespace

// Qt Test runs each private slot as a test. A slot named with _data supplies the rows for the slot
// of the same name, and QFETCH reads the columns of the current row.
class TestService : public QObject
{
    Q_OBJECT

    static QString q(const std::string &s) { return QString::fromStdString(s); }
    // "<missing>" stands in for a file that cannot be opened, so a missing file never compares
    // equal to expected content, not even to an empty body.
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    // The rows show the rules: a space becomes +. Of the unreserved marks, "*", "-", "." and "_"
    // stay as they are, but "~" is escaped. A non-ASCII character is sent as its UTF-8 bytes, so
    // U+00B4 becomes C2 B4, that is %C2%B4.
    void encodesFormBodies_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << "Queen" << QByteArray("Queen");
        QTest::newRow("space is plus") << "a b" << QByteArray("a+b");
        QTest::newRow("field breakers") << "&=+%" << QByteArray("%26%3D%2B%25");
        QTest::newRow("unreserved kept") << "*-._~" << QByteArray("*-._%7E");
        QTest::newRow("acute accent") << QString(QChar(0xB4)) << QByteArray("%C2%B4");
        QTest::newRow("empty") << "" << QByteArray("");
        QTest::newRow("line break") << "a\r\nb" << QByteArray("a%0D%0Ab");
    }
    void encodesFormBodies()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(tw::EncodeFormValue(value), encoded);
        // EncodeFormBody keeps the order of the pairs and joins name=value with "&". A value that
        // was escaped wrongly would therefore show up as a changed or extra field.
        QCOMPARE(tw::EncodeFormBody({{"x", value}, {"y", "1"}}), "x=" + encoded + "&y=1");
    }

    void splitsReplyLines_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("crlf at end") << QByteArray("Login ok\r\n") << QStringList{"Login ok"};
        // A lone CR ends a line just as CRLF does. "a\r\r\nb" therefore ends "a" at the first CR,
        // ends an empty line at CRLF, and leaves "b".
        QTest::newRow("cr cr lf") << QByteArray("a\r\r\nb") << QStringList{"a", "", "b"};
        // Reading stops at the first NUL. The length 7 puts "c\nd" into the body, yet it never
        // reaches the lines.
        QTest::newRow("nul ends") << QByteArray("a\nb\0c\nd", 7) << QStringList{"a", "b"};
        // An empty body gives no lines at all, not one empty line.
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("lf and blank") << QByteArray("a\n\nb\n") << QStringList{"a", "", "b"};
        // A final CR ends the line, and its leading and trailing spaces are kept.
        QTest::newRow("spaces kept") << QByteArray("  x \r") << QStringList{"  x "};
        // A body that is only a line end gives one empty line. A line end at the very end adds no
        // extra empty line, as the first row shows.
        QTest::newRow("lone line end") << QByteArray("\r\n") << QStringList{""};
        QTest::newRow("no line end") << QByteArray("1.0.7") << QStringList{"1.0.7"};
    }
    void splitsReplyLines()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, lines);
        QCOMPARE(tw::SplitReplyLines(body), lines);
    }

    void postsWithTheFixedHeaders()
    {
        HttpFixture server;
        server.route("/TWfiles/search.php", ScriptedReply::text("2 results\r\nx\r\n"));
        tw::PostClient web(tw::PostClient::Redirects::Follow);
        // The value holds each character that would break a form field if it were not escaped:
        // "&", "=", "+", "%" and a space.
        const QString hostile = "a&b=c+d%e f";
        auto reply = web.post(q(server.url("/TWfiles/search.php")), {{"search", hostile}, {"id", "7"}});
        QVERIFY(reply.ok);
        QCOMPARE(reply.lines(), (QStringList{"2 results", "x"}));
        // requests() lists requests in the order they arrived, so index 0 is the search post and
        // index 1 below is the post without fields.
        auto req = server.requests().at(0);
        QCOMPARE(q(req.method + " " + req.target + " " + req.version), QString("POST /TWfiles/search.php HTTP/1.0"));
        QCOMPARE(q(req.header("Content-Type")), QString("application/x-www-form-urlencoded"));
        QCOMPARE(q(req.header("Accept")), QString("text/html, */*"));
        QCOMPARE(q(req.header("User-Agent")), QString("Mozilla/3.0 (compatible; Indy Library)"));
        // Only the presence of gzip is checked, so the client may offer other codings too.
        QVERIFY2(req.header("Accept-Encoding").find("gzip") != std::string::npos, req.raw.c_str());
        // The value arrives unchanged and adds no field.
        auto fields = req.formFields();
        // Exactly two fields prove that the "&" and "=" inside the value were escaped rather than
        // splitting it.
        QCOMPARE(fields.size(), size_t(2));
        QCOMPARE(q(fields[0].first), QString("search"));
        QCOMPARE(q(fields[0].second), hostile);
        QCOMPARE(q(fields[1].second), QString("7"));

        // No fields: an empty body, still a form.
        reply = web.post(q(server.url("/TWfiles/ArtistofTheWeek.php")), {});
        req = server.requests().at(1);
        QCOMPARE(req.body, std::string());
        // Even with an empty body, the length is sent as an explicit 0.
        QCOMPARE(q(req.header("Content-Length")), QString("0"));
        QCOMPARE(q(req.header("Content-Type")), QString("application/x-www-form-urlencoded"));
    }

    void failuresCarryTheClientsWords_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expectedWords");
        // status 0 selects the refused case below, where no server is running.
        QTest::newRow("server error") << 500 << "500";
        QTest::newRow("not found") << 404 << "404";
        QTest::newRow("refused") << 0 << "";
    }
    void failuresCarryTheClientsWords()
    {
        QFETCH(int, status);
        QFETCH(QString, expectedWords);
        QString address;
        std::unique_ptr<HttpFixture> server;
        // With a status, a live server answers with that status and an error page. Without one,
        // the address points at nothing.
        if (status) {
            server = std::make_unique<HttpFixture>();
            server->route("/s.php", ScriptedReply::text("error page", status));
            address = q(server->url("/s.php"));
        } else {
            // The fixture is destroyed at the end of the else block, so nothing listens when the
            // post connects.
            HttpFixture closed;  // a port that was free a moment ago
            address = q(closed.url("/s.php"));
        }
        tw::PostClient web(tw::PostClient::Redirects::Follow);
        const auto reply = web.post(address, {{"a", "b"}});
        QVERIFY(!reply.ok);
        QVERIFY(!reply.errorText.isEmpty());
        // The refused row expects an empty string, which any text contains. For that row, only the
        // non-empty check above has force.
        QVERIFY2(reply.errorText.contains(expectedWords), qPrintable(reply.errorText));
        // Even an error page with a body yields no lines once the reply is a failure.
        QVERIFY(reply.lines().isEmpty());
    }

    // A request waits for its reply or its limit while this thread keeps its timers and takes
    // calls posted from other threads (as the player's notices are); past a limit it fails.
    void requestsWaitWithoutFreezing_data()
    {
        QTest::addColumn<QString>("kind");     // post, text, picture
        QTest::addColumn<QString>("service");  // silent, slow, stalls, full
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("reason");   // in a POST's error text
        // With nothing received, the post fails at the 2 s silence limit set by ShortLimits, and
        // its error text says so.
        QTest::newRow("post, silent") << "post" << "silent" << false << "nothing received for 2 seconds";
        // "ok\n" arrives one byte a second. Each 1 s gap stays under the 2 s silence limit, so the
        // slow reply still succeeds.
        QTest::newRow("post, 1 byte/s") << "post" << "slow" << true << "";
        // The full listener never completes the connect, so the post gives up at the connect limit
        // with this error text.
        QTest::newRow("post, cannot connect") << "post" << "full" << false << "Timeout was reached";
        // Only a POST reply carries error text, so the text and picture rows leave reason empty.
        QTest::newRow("text, silent") << "text" << "silent" << false << "";
        QTest::newRow("text, 1 byte/s") << "text" << "slow" << true << "";
        QTest::newRow("text, cannot connect") << "text" << "full" << false << "";
        // Ten bytes are sent as two slices of 5 with a 3 s pause between them. The pause exceeds
        // the 2 s silence limit, so the download fails after the first half.
        QTest::newRow("picture, stalls mid-body") << "picture" << "stalls" << false << "";
        QTest::newRow("picture, 1 byte/s") << "picture" << "slow" << true << "";
    }
    void requestsWaitWithoutFreezing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, service);
        QFETCH(bool, ok);
        QFETCH(QString, reason);
        ShortLimits limits;
        HttpFixture server;
        tw::test::ReplyHold silence;
        // The full listener is built for every row, but only the "full" rows use its port.
        FullListener full;
        const std::string body = "ok\n";
        // The slice settings below make the body arrive one byte every 1000 ms.
        ScriptedReply slow = ScriptedReply::text(body);
        slow.sliceBytes = 1;
        slow.slicePause = std::chrono::milliseconds(1000);
        ScriptedReply stalls = ScriptedReply::text(std::string(10, 'x'));
        stalls.sliceBytes = 5;
        stalls.slicePause = std::chrono::milliseconds(3000);
        if (service == "silent")
            server.route("/r", silence.handler(ScriptedReply::text("late")));
        else
            server.route("/r", service == "slow" ? slow : stalls);
        // The full rows bypass the fixture and aim at the listener whose queue is held.
        const QString address = service == "full" ? QString("http://127.0.0.1:%1/r").arg(full.port) : q(server.url("/r"));

        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        // A tick every 20 ms. Requiring at least 3 ticks during the request, about 60 ms of
        // handled timer events, shows that the event loop ran while the request waited.
        timer.start(20);
        bool notified = false;
        // After 100 ms the thread queues a call to the main thread. It only runs if the waiting
        // thread processes events, so notified records whether cross-thread calls got through
        // during the wait.
        std::thread notifier([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            QMetaObject::invokeMethod(qApp, [&] { notified = true; }, Qt::QueuedConnection);
        });

        bool gotOk = false;
        QString errorText;
        QTemporaryDir dir;
        // The trailing slash is needed because ImagesFolder's result has the file name appended
        // directly.
        tw::SetAppFolder(dir.path() + "/");
        const QString path = tw::ImagesFolder() + "Rock_Queen.jpg";
        if (kind == "post") {
            tw::PostClient web(tw::PostClient::Redirects::Follow);
            const auto reply = web.post(address, {{"search", "x"}});
            gotOk = reply.ok;
            errorText = reply.errorText;
            if (ok)
                QCOMPARE(reply.body, QByteArray::fromStdString(body));
        } else if (kind == "text") {
            const auto text = tw::FetchText(address);
            gotOk = text.has_value();
            if (ok)
                QCOMPARE(*text, QByteArray::fromStdString(body));
        } else {
            gotOk = tw::DownloadFile(address, path);
            // A stalled picture leaves no part of itself in the cache.
            QCOMPARE(QFile::exists(path), ok);
            if (ok)
                QCOMPARE(fileBytes(path), QByteArray::fromStdString(body));
        }
        // Snapshots are taken before join and processEvents, so only events handled during the
        // request itself count.
        const bool notifiedDuringTheWait = notified;
        const int ticksDuringTheWait = ticks;
        notifier.join();
        QCOMPARE(gotOk, ok);
        // The empty reason of the non-post rows is contained in any text, so the check only bites
        // for post rows.
        QVERIFY2(errorText.contains(reason, Qt::CaseInsensitive), qPrintable(errorText));
        QVERIFY2(ticksDuringTheWait >= 3, qPrintable(QString::number(ticksDuringTheWait)));
        QVERIFY(notifiedDuringTheWait);
        // If the queued lambda had not run yet, this runs it while notified, which it captures by
        // reference, still exists.
        QCoreApplication::processEvents();
    }

    // The failure text quotes the status line of the reply itself, whatever the headers hold.
    void postFailureQuotesTheFinalStatusLine_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("statusLine");
        QTest::newRow("error status") << true << "/error" << "HTTP/1.1 500 Internal Trouble";
        QTest::newRow("error after a redirect") << true << "/moved" << "HTTP/1.1 500 Internal Trouble";
        // A redirect that is not followed is a failure, and its own 302 line is what is quoted.
        QTest::newRow("redirect not followed") << false << "/moved" << "HTTP/1.1 302 Found";
    }
    void postFailureQuotesTheFinalStatusLine()
    {
        QFETCH(bool, follow);
        QFETCH(QString, start);
        QFETCH(QString, statusLine);
        HttpFixture server;
        // The headers carry text shaped like status lines. The expected error text is the real
        // status line, so text taken from these headers would not match.
        ScriptedReply error = ScriptedReply::text("<h1>oops</h1>", 500);
        error.reason = "Internal Trouble";
        error.headers = {{"X-Note", "HTTP/1.1 200 OK"}, {"X-Other", "see HTTP/1.0 201 Created"}};
        server.route("/error", error);
        ScriptedReply moved = ScriptedReply::redirect("/error");
        // The redirect carries its own lookalike line as well, so a followed redirect must still
        // report the final reply's status line.
        moved.headers.emplace_back("X-Note", "HTTP/1.1 200 OK");
        server.route("/moved", moved);
        tw::PostClient web(follow ? tw::PostClient::Redirects::Follow : tw::PostClient::Redirects::DontFollow);
        const auto reply = web.post(q(server.url(start.toStdString())), {{"a", "b"}});
        QVERIFY(!reply.ok);
        // The whole error text must equal the status line, not merely contain it.
        QCOMPARE(reply.errorText, statusLine);
    }

    // A picture larger than the cap is refused, whether its length is told or not, and no part
    // of it stays in the cache.
    void picturesAreCapped_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("lengthTold");
        QTest::addColumn<bool>("ok");
        // A picture of exactly the cap is accepted, and one byte more is refused.
        QTest::newRow("at the cap") << tw::MaxPictureDownload << true << true;
        QTest::newRow("over, length told") << tw::MaxPictureDownload + 1 << true << false;
        QTest::newRow("over, length untold") << tw::MaxPictureDownload + 1 << false << false;
    }
    void picturesAreCapped()
    {
        QFETCH(qint64, size);
        QFETCH(bool, lengthTold);
        QFETCH(bool, ok);
        HttpFixture server;
        ScriptedReply picture = ScriptedReply::text(std::string(size_t(size), 'j'));
        // Without a Content-Length the size is unknown until the bytes arrive, so the cap has to
        // hold during the read itself.
        picture.sendContentLength = lengthTold;
        server.route("/big.jpg", picture);
        QTemporaryDir dir;
        tw::SetAppFolder(dir.path() + "/");
        const QString path = tw::ImagesFolder() + "Rock_Queen.jpg";
        QCOMPARE(tw::DownloadFile(q(server.url("/big.jpg")), path), ok);
        // QFileInfo reports size 0 for a missing file, so a failed row also asserts that no
        // partial file was left.
        QCOMPARE(QFileInfo(path).size(), ok ? size : 0);
    }

    // What a hostile service or media host sends ends each kept reply through its failure path:
    // a body past the cap (told or not), a drip past the total time, a redirect that cannot be
    // followed. The drip rows shorten the total time; the cap rows arrive at once on loopback.
    void hostileRepliesFail_data()
    {
        QTest::addColumn<QString>("kind");   // text (update.php), post (search.php), picture, head
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("reason");  // in the post's error text
        // The expected text is built from MaxTextReply, so it follows the constant if the cap
        // changes.
        const QString tooLarge = QString("The reply is larger than %1 bytes").arg(tw::MaxTextReply);
        QTest::newRow("text at the cap") << "text" << "at cap" << true << "";
        QTest::newRow("text past the cap, told") << "text" << "past cap, told" << false << "";
        QTest::newRow("text past the cap, untold") << "text" << "past cap, untold" << false << "";
        QTest::newRow("post at the cap") << "post" << "at cap" << true << "";
        QTest::newRow("post past the cap, told") << "post" << "past cap, told" << false << tooLarge;
        QTest::newRow("post past the cap, untold") << "post" << "past cap, untold" << false << tooLarge;
        // The cap is on the decoded bytes: 64 MB that gzip makes 64 KB of.
        QTest::newRow("text gzip-coded at the cap") << "text" << "gzip at cap" << true << "";
        QTest::newRow("post gzip-coded at the cap") << "post" << "gzip at cap" << true << "";
        // 64 << 20 is 67,108,864 decoded bytes, well past the cap, though the compressed body is
        // small.
        QTest::newRow("text gzip bomb") << "text" << "gzip bomb" << false << "";
        QTest::newRow("post gzip bomb") << "post" << "gzip bomb" << false << tooLarge;
        QTest::newRow("text drips past the total time") << "text" << "drip" << false << "";
        // Of the drip rows, only the post has error text, and it must mention that the request
        // timed out.
        QTest::newRow("post drips past the total time") << "post" << "drip" << false << "timed out";
        QTest::newRow("picture drips past the total time") << "picture" << "drip" << false << "";
        QTest::newRow("head drips past the total time") << "head" << "drip" << false << "";
        QTest::newRow("text redirected to file://") << "text" << "to file" << false << "";
        // The redirect target is on a port whose fixture is already gone, so following it cannot
        // connect.
        QTest::newRow("text redirected to a closed port") << "text" << "to closed port" << false << "";
        QTest::newRow("picture redirected to file://") << "picture" << "to file" << false << "";
        QTest::newRow("head redirected to file://") << "head" << "to file" << false << "";
        QTest::newRow("post redirected to file://") << "post" << "to file" << false << "";
    }
    void hostileRepliesFail()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        QFETCH(QString, reason);
        // Stall limit above the drip's pause, total time below the drip's length (20 bytes, 4 s).
        tw::SetRequestLimits({std::chrono::milliseconds(500), std::chrono::seconds(2), std::chrono::milliseconds(1500)});
        // The guard puts the usual limits back on every exit, including the early return of a
        // failed check.
        const auto restore = qScopeGuard([] { tw::SetRequestLimits({}); });
        HttpFixture server;
        // Only the root of a fixture destroyed at the end of the block is kept, giving an address
        // where nothing listens.
        std::string closedRoot;
        {
            HttpFixture closed;  // a port that was free a moment ago
            closedRoot = closed.root();
        }
        const size_t cap = size_t(tw::MaxTextReply);
        // The default reply is cap or cap+1 bytes of 'x'. The drip, redirect and gzip branches
        // replace it.
        ScriptedReply scripted = ScriptedReply::text(std::string(reply == "at cap" ? cap : cap + 1, 'x'));
        scripted.sendContentLength = reply != "past cap, untold";
        if (reply == "drip") {
            // Twenty bytes at one byte per 200 ms would take 4 s. No pause reaches the stall
            // limit, so only the 1500 ms total time can end the request.
            scripted = ScriptedReply::text(std::string(20, 'y'));
            scripted.sliceBytes = 1;
            scripted.slicePause = std::chrono::milliseconds(200);
        } else if (reply == "to file") {
            scripted = ScriptedReply::redirect("file:///etc/hostname");
        } else if (reply == "to closed port") {
            scripted = ScriptedReply::redirect(closedRoot + "/r");
        } else if (reply.startsWith("gzip")) {
            // "gzip at cap" decodes to exactly cap bytes and must pass. The bomb decodes to 64 MiB
            // and must fail.
            scripted = ScriptedReply::text(tw::test::Gzipped(std::string(reply == "gzip bomb" ? 64 << 20 : cap, 'x')));
            scripted.headers.emplace_back("Content-Encoding", "gzip");
        }
        server.route("/r", scripted);
        const QString address = q(server.url("/r"));
        QTemporaryDir dir;
        tw::SetAppFolder(dir.path() + "/");
        // The picture and head rows write to this path. A failed row must leave it absent.
        const QString path = tw::ImagesFolder() + "Rock_Queen.jpg";

        QElapsedTimer took;
        took.start();
        bool gotOk = false;
        if (kind == "post") {
            tw::PostClient web(tw::PostClient::Redirects::Follow);
            const auto answer = web.post(address, {{"search", "x"}});
            gotOk = answer.ok;
            QVERIFY2(answer.errorText.contains(reason, Qt::CaseInsensitive), qPrintable(answer.errorText));
            if (reason.startsWith("The reply is larger"))
                QVERIFY(answer.lines().isEmpty());  // nothing of a reply cut at the cap is read
            if (ok)
                QCOMPARE(answer.body, QByteArray(qsizetype(cap), 'x'));
        } else if (kind == "text") {
            const auto text = tw::FetchText(address);
            gotOk = text.has_value();
            if (ok)
                QCOMPARE(*text, QByteArray(qsizetype(cap), 'x'));
        } else if (kind == "picture") {
            gotOk = tw::DownloadFile(address, path);
        } else {
            // The remaining kind is head, which stores only the start of the body.
            gotOk = tw::DownloadFileHead(address, path);
        }
        QCOMPARE(gotOk, ok);
        if (!ok)
            QVERIFY(!QFile::exists(path));
        // The slowest row, the drip, is cut at 1.5 s. 3500 ms leaves slack, yet it is shorter than
        // the 4 s the whole drip would take.
        QVERIFY2(took.elapsed() < 3500, qPrintable(QString::number(took.elapsed())));
    }

    void redirectSwitch()
    {
        HttpFixture server;
        server.route("/TWfiles/login.php", ScriptedReply::redirect("/elsewhere.php"));
        server.route("/elsewhere.php", ScriptedReply::text("Login ok\r\n"));
        tw::PostClient follows(tw::PostClient::Redirects::Follow);
        tw::PostClient stays(tw::PostClient::Redirects::DontFollow);
        const auto followed = follows.post(q(server.url("/TWfiles/login.php")), {{"username", "u"}});
        QVERIFY(followed.ok);
        QCOMPARE(followed.lines(), QStringList{"Login ok"});
        const auto kept = stays.post(q(server.url("/TWfiles/login.php")), {{"username", "u"}});
        // The client that does not follow reports the redirect as a failure with no lines.
        QVERIFY(!kept.ok);
        QVERIFY(kept.lines().isEmpty());
        // One request in total to /elsewhere.php, made by the following client, proves that the
        // other client never went there.
        QCOMPARE(server.requestsTo("/elsewhere.php").size(), size_t(1));

        // A redirect to another scheme is refused, not followed.
        server.route("/TWfiles/search.php", ScriptedReply::redirect("file:///etc/passwd"));
        const auto refused = follows.post(q(server.url("/TWfiles/search.php")), {{"search", "x"}});
        // The same client that followed the same-scheme redirect above fails here.
        QVERIFY(!refused.ok);
    }

    void cookiesGoWithEveryClient()
    {
        HttpFixture server;
        ScriptedReply login = ScriptedReply::text("Login ok\r\n");
        // The cookie is set with Path=/ so that it also applies to /TWfiles/myPlaylist.php.
        login.headers.emplace_back("Set-Cookie", "TWSESSION=abc123; Path=/");
        server.route("/TWfiles/login.php", login);
        server.route("/TWfiles/myPlaylist.php", ScriptedReply::text("a\r\n"));
        tw::PostClient signIn(tw::PostClient::Redirects::DontFollow);
        tw::PostClient mainWindow(tw::PostClient::Redirects::Follow);
        QVERIFY(signIn.post(q(server.url("/TWfiles/login.php")), {{"username", "u"}, {"password", "p"}}).ok);
        // The two clients are separate objects, so the cookie this one sends must come from
        // storage they share.
        QVERIFY(mainWindow.post(q(server.url("/TWfiles/myPlaylist.php")), {{"username", "u"}}).ok);
        const auto req = server.requestsTo("/TWfiles/myPlaylist.php").at(0);
        QVERIFY2(req.header("Cookie").find("TWSESSION=abc123") != std::string::npos, req.raw.c_str());
    }

    void fetchTextReadsWhatever_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("version") << QByteArray("1.0.7") << 200 << QByteArray("1.0.7");
        // FetchText keeps the body of an error status as text, unlike a failed post.
        QTest::newRow("error page is text") << QByteArray("<h1>gone</h1>") << 404 << QByteArray("<h1>gone</h1>");
        // As with reply lines, a NUL ends what is read, so "def" is lost.
        QTest::newRow("nul cuts its read") << QByteArray("abc\0def", 7) << 200 << QByteArray("abc");
        QTest::newRow("empty") << QByteArray() << 200 << QByteArray();
    }
    void fetchTextReadsWhatever()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, text);
        HttpFixture server;
        server.route("/TWfiles/update.php", ScriptedReply::text(body.toStdString(), status));
        const auto got = tw::FetchText(q(server.url("/TWfiles/update.php")));
        QVERIFY(got.has_value());
        QCOMPARE(*got, text);
        const auto req = server.requests().at(0);
        // The GETs announce a different User-Agent from the posts.
        QCOMPARE(q(req.header("User-Agent")), QString("Tunewren"));
        QVERIFY2(req.header("Accept-Encoding").find("gzip") != std::string::npos, req.raw.c_str());
        QCOMPARE(q(req.method), QString("GET"));
    }

    void getsRefuseWhatTheyCannotOpen()
    {
        QString refused;
        {
            HttpFixture closed;  // a port that was free a moment ago
            refused = q(closed.url("/x"));
        }
        QTemporaryDir dir;
        // Only the app folder is created below, not its Images folder.
        tw::SetAppFolder(dir.path() + "/app/");
        QDir().mkpath(dir.path() + "/app");
        for (const QString &address : {refused, QString("file:///etc/hostname"), QString("ftp://127.0.0.1/x")}) {
            QVERIFY(!tw::FetchText(address).has_value());
            QVERIFY(!tw::DownloadFile(address, dir.path() + "/out.bin"));
            QVERIFY(!tw::DownloadFileHead(address, dir.path() + "/head.bin"));
            QVERIFY(!QFile::exists(dir.path() + "/out.bin"));
        }
        // The Images folder is there even though nothing could be fetched, and the path lay elsewhere.
        QVERIFY(QDir(dir.path() + "/app/Images").exists());
    }

    void downloadFileStoresTheWholeBody()
    {
        HttpFixture server;
        std::string body;
        // Since 7 is odd, i*7 wraps through all 256 byte values, starting with NUL at i=0. The
        // stored file must therefore keep NULs and every other byte.
        for (int i = 0; i < 3000; ++i)
            body += char(i * 7);
        ScriptedReply reply;
        reply.body = body;
        // 3000 bytes go out as slices of 1025, 1025 and 950 with 5 ms pauses, so the body comes in
        // several reads.
        reply.sliceBytes = 1025;
        reply.slicePause = std::chrono::milliseconds(5);
        server.route("/art.jpg", reply);
        server.route("/missing.jpg", ScriptedReply::text("<html>no</html>", 404));
        ScriptedReply cut;
        cut.body = std::string(5000, 'x');
        // The connection drops after 2000 of the 5000 bytes.
        cut.cutAfterBytes = 2000;
        server.route("/cut.jpg", cut);

        QTemporaryDir dir;
        tw::SetAppFolder(dir.path() + "/");
        const QString path = tw::ImagesFolder() + "Rock_Queen.jpg";
        QVERIFY(tw::DownloadFile(q(server.url("/art.jpg")), path));
        QCOMPARE(fileBytes(path), QByteArray::fromStdString(body));
        // Replaces, and stores an error page like any body.
        QVERIFY(tw::DownloadFile(q(server.url("/missing.jpg")), path));
        QCOMPARE(fileBytes(path), QByteArray("<html>no</html>"));
        // A broken connection keeps what arrived.
        QVERIFY(tw::DownloadFile(q(server.url("/cut.jpg")), path));
        QCOMPARE(fileBytes(path).size(), 2000);

        // A file that cannot be written is an error with the system's reason.
        bool threw = false;
        try {
            tw::DownloadFile(q(server.url("/art.jpg")), dir.path() + "/no/such/folder/x.jpg");
        } catch (const tw::FileWriteError &e) {
            threw = true;
            // The message must include the system's text for the missing folder, not only a
            // message of the download's own.
            QVERIFY2(QString(e.what()).contains("No such file or directory"), e.what());
        }
        QVERIFY(threw);

        // A link planted at the name is not followed, for a picture nor for a head file.
        const QString victim = dir.path() + "/victim.txt";
        QFile precious(victim);
        QVERIFY(precious.open(QIODevice::WriteOnly) && precious.write("precious") == 8);
        precious.close();
        const QString link = tw::ImagesFolder() + "Pop_Linked.jpg";
        // A symbolic link named like a cached picture points at the precious file.
        QVERIFY(QFile::link(victim, link));
        QVERIFY_THROWS_EXCEPTION(tw::FileWriteError, tw::DownloadFile(q(server.url("/art.jpg")), link));
        QVERIFY_THROWS_EXCEPTION(tw::FileWriteError, tw::DownloadFileHead(q(server.url("/art.jpg")), link));
        // Both downloads threw, and the file behind the link still holds its 8 bytes.
        QCOMPARE(fileBytes(victim), QByteArray("precious"));
    }

    void downloadFileHeadStopsAtTheLimit_data()
    {
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<int>("slice");
        QTest::addColumn<int>("stored");
        QTest::newRow("short body whole") << 5000 << 0 << 5000;
        // A 1,000,000-byte body is stored only up to 12312 bytes.
        QTest::newRow("1 MB, full reads") << 1000000 << 0 << 12312;
        // With 700-byte slices, 12312 falls inside the eighteenth slice (17 × 700 = 11900), so the
        // stop must cut a read part-way rather than keep whole reads.
        QTest::newRow("1 MB, odd slices") << 1000000 << 700 << 12312;
        // A body shorter than the limit is stored whole.
        QTest::newRow("exactly 12000") << 12000 << 0 << 12000;
        QTest::newRow("empty") << 0 << 0 << 0;
    }
    void downloadFileHeadStopsAtTheLimit()
    {
        QFETCH(int, bodySize);
        QFETCH(int, slice);
        QFETCH(int, stored);
        HttpFixture server;
        std::string body(size_t(bodySize), '\0');
        // The pattern repeats every 251 bytes, so a byte taken from the wrong offset shows up
        // unless the offset is off by a multiple of 251.
        for (int i = 0; i < bodySize; ++i)
            body[size_t(i)] = char(i % 251);
        server.serveFile("/a.mp3", body, "audio/mpeg", true, size_t(slice));
        QTemporaryDir dir;
        const QString path = dir.path() + "/head.mp3";
        QVERIFY(tw::DownloadFileHead(q(server.url("/a.mp3")), path));
        // The stored bytes must be exactly the first stored bytes of the body.
        QCOMPARE(fileBytes(path), QByteArray::fromStdString(body.substr(0, size_t(stored))));
    }

    // Outside data within bounds: every byte, but not beyond the size given, and not once stopped.
    void boundedGetsKeepTheirLimits()
    {
        HttpFixture server;
        // The 13 bytes include two NULs. FetchBody must keep them all, unlike FetchText.
        const std::string body("\xff\xd8\0picture\0\xff\xd9", 13);
        server.route("/p.jpg", ScriptedReply::text(body));
        ScriptedReply unsized = ScriptedReply::text(std::string(5000, 'x'));
        unsized.sendContentLength = false;
        server.route("/big", unsized);
        ScriptedReply slow = ScriptedReply::text(std::string(20000, 'y'));
        slow.sliceBytes = 100;
        slow.slicePause = std::chrono::milliseconds(50);
        server.route("/slow.mp3", slow);

        // A bound of 100 is above the 13-byte length, so the whole body comes back.
        QCOMPARE(*tw::FetchBody(q(server.url("/p.jpg")), {100}), QByteArray::fromStdString(body));
        QVERIFY(!tw::FetchBody(q(server.url("/p.jpg")), {12}).has_value());  // the length said too much
        QVERIFY(!tw::FetchBody(q(server.url("/big")), {4000}).has_value());   // what arrived was too much
        QVERIFY(!tw::FetchText(q(server.url("/big")), tw::BoundedGet{4000}).has_value());
        // A body exactly at the bound, 5000 of 5000 bytes, is accepted.
        QCOMPARE(tw::FetchText(q(server.url("/big")), tw::BoundedGet{5000})->size(), 5000);

        QElapsedTimer timer;
        timer.start();
        QTemporaryDir dir;
        // The stop condition becomes true 300 ms after the timer starts.
        const auto stopped = [&timer] { return timer.elapsed() > 300; };
        // 20000 bytes in 100-byte slices with 50 ms pauses would take about 10 s. The head
        // download has to end once stopped turns true.
        QVERIFY(!tw::DownloadFileHead(q(server.url("/slow.mp3")), dir.path() + "/h", stopped));
        // With a stop that already holds, the fetch fails rather than reading the slow body.
        QVERIFY(!tw::FetchBody(q(server.url("/slow.mp3")), {-1, [] { return true; }}).has_value());
        QVERIFY(timer.elapsed() < 5000);  // the whole body would take 10 s
    }

    void opensOnlyWebAddresses()
    {
        UrlCatcher catcher({"http", "https", "file"});
        tw::OpenWebPage("http://127.0.0.1:8642?page=help");
        tw::OpenWebPage("https://example.org/");
        tw::OpenWebPage("file:///etc/passwd");
        tw::OpenWebPage("javascript:alert(1)");
        QCOMPARE(catcher.opened.size(), 2);
        QCOMPARE(catcher.opened.at(0).toString(), QString("http://127.0.0.1:8642?page=help"));
    }

    void settingsFollowTheEnvironment()
    {
        qputenv("TUNEWREN_SERVICE_ROOT", "http://127.0.0.1:9/");
        // The trailing slash of the variable is dropped from the root.
        QCOMPARE(tw::ServiceRoot(), QString("http://127.0.0.1:9"));
        // The URL builders add /TWfiles/ for scripts, ?page= for web pages and /images/ for
        // pictures, each after the root.
        QCOMPARE(tw::ScriptUrl("login.php"), QString("http://127.0.0.1:9/TWfiles/login.php"));
        QCOMPARE(tw::WebPageUrl("help"), QString("http://127.0.0.1:9?page=help"));
        QCOMPARE(tw::PictureUrl("noalbum.jpg"), QString("http://127.0.0.1:9/images/noalbum.jpg"));
        qunsetenv("TUNEWREN_SERVICE_ROOT");
        QCOMPARE(tw::ServiceRoot(), QString("http://127.0.0.1:8642"));
    }
};

// QTEST_MAIN creates the application object that qApp, the timers and the queued calls above rely
// on, then runs every slot.
QTEST_MAIN(TestService)
#include "tst_service.moc"
