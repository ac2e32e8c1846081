// Downloads: the small rules (tables), then real downloads from the loopback server through the
// real Downloads window, and the Download command of the main window with its save dialog.
#include "HttpFixture.h"
#include "ModalWatch.h"
#include "TrackReplyText.h"

#include "downloads/DownloadManager.h"
#include "downloads/DownloadRules.h"
#include "service/TrackReplies.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/TrackLists.h"
#include "ui/main/DownloadCommand.h"
#include "ui/main/PlayQueue.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/TForm4.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

using tw::test::HttpFixture;
using tw::test::ScriptedReply;

Q_DECLARE_METATYPE(tw::test::ScriptedReply)

namespace {

// Builds a body of the given size where byte i is (i*7 + i/251) & 0xFF, so byte 1 is 7 and byte
// 251 is 1758 & 0xFF = 222. The i/251 term stops the pattern from repeating every 256 bytes, so
// the whole-file comparisons fail if pieces are joined at the wrong offset.
std::string bodyOf(size_t size)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = char((i * 7 + i / 251) & 0xFF);
    return body;
}

// Gives an empty array when the file cannot be opened, so a missing file compares equal to an
// empty body; the tests check for the file's presence separately with filesIn.
QByteArray contentsOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY here returns only from this helper, but QTest still marks the calling test as failed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Hidden and system files are listed too, so a leftover partial or dot-named file breaks the
// exact-list comparisons that follow a download.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// One notice caught from Balloons::popped, kept in arrival order.
struct Balloon {
    QString title, text;
};

} // namespace

// Each test function gets a new TForm4 from init(), which cleanup() deletes. The loopback server,
// the temporary folder and the balloon connection last for the whole class.
class TestDownloads : public QObject
{
    Q_OBJECT
    static constexpr int FileSize = 400 * 1024;
    // Routes served here persist from test to test, which is why tests call clearRequests() before
    // counting requests.
    HttpFixture http;
    // The folder itself is reused; init() empties it so each test sees only its own files.
    QTemporaryDir dir;
    TForm4 *form = nullptr;
    QList<Balloon> balloons;

    QString target(const QString &name) const { return dir.path() + u'/' + name; }
    QString url(const std::string &path) const { return QString::fromStdString(http.url(path)); }
    // Polls until the form's manager reports no running downloads and returns false on timeout.
    // Balloons can still arrive after this, so callers wait for them with QTRY_COMPARE.
    bool waitForEnd(int timeoutMs = 15000)
    {
        return QTest::qWaitFor([this] { return form->Downloads().Running() == 0; }, timeoutMs);
    }

private slots:
    // Connected once for the whole run, because Balloons::instance() outlives every form;
    // connecting in init() would add the same notice once per earlier test.
    void initTestCase()
    {
        connect(&Balloons::instance(), &Balloons::popped, this,
                [this](const QString &title, const QString &text) { balloons.append({title, text}); });
    }
    // A fresh window per test, with a first retry pause of 1 ms so the resume tests do not sit
    // through real pauses.
    void init()
    {
        balloons.clear();
        form = new TForm4;
        form->Downloads().SetFirstRetryPause(std::chrono::milliseconds(1));
        for (const QString &name : filesIn(dir.path()))
            QFile::remove(target(name));
    }
    void cleanup()
    {
        delete form;
        form = nullptr;
    }

    // Traced rows: "x.mp3?id=1" has a query after the dot and falls back to .mp3. "OGG5" is kept
    // as it stands. "/etc/cron.d/x" has its slashes turned into '_' but keeps its inner dot. "..."
    // loses its leading dots and leaves an empty artist before '-'.
    void proposedName_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        const QString a = "Abba", t = "Waterloo";
        QTest::newRow("extension") << a << t << "http://host.example/music/waterloo.mp3" << "Abba-Waterloo.mp3";
        QTest::newRow("other plain extension") << a << t << "http://h/a.b/track.final.OGG5" << "Abba-Waterloo.OGG5";
        QTest::newRow("no dot after the scheme") << a << t << "http://localhost/music/waterloo" << "Abba-Waterloo.mp3";
        QTest::newRow("dot in the host only") << a << t << "http://host.example/music/" << "Abba-Waterloo.mp3";
        // The only dot lies in the host address, so there is no extension and .mp3 is used.
        QTest::newRow("dot before the port") << a << t << "http://127.0.0.1:8642/media/7" << "Abba-Waterloo.mp3";
        QTest::newRow("extension of 6") << a << t << "http://h/x.desktop" << "Abba-Waterloo.mp3";
        QTest::newRow("query after it") << a << t << "http://h/x.mp3?id=1" << "Abba-Waterloo.mp3";
        QTest::newRow("not letters") << a << t << "http://h/x.m_3" << "Abba-Waterloo.mp3";
        QTest::newRow("not ASCII") << a << t << "http://h/x.mp\u00e9" << "Abba-Waterloo.mp3";
        QTest::newRow("path into another folder")
            << "../../.config/autostart/evil" << "x" << "http://h/a.desktop" << "_.._.config_autostart_evil-x.mp3";
        QTest::newRow("absolute path") << "/etc/cron.d/x" << "y" << "http://h/a.mp3" << "_etc_cron.d_x-y.mp3";
        QTest::newRow("backslash and control characters")
            << "a\\b" << QString("t\x01\n\x7f\u0085") << "http://h/a.mp3" << "a_b-t____.mp3";
        QTest::newRow("leading dots") << "..." << ".hidden" << "http://h/a.mp3" << "-.hidden.mp3";
        QTest::newRow("dots only") << ".." << "" << "http://h/a" << "-.mp3";
        // Here 250 'a' plus ".flac" is exactly 255 bytes, so the title is dropped entirely by the
        // cut.
        QTest::newRow("255 bytes") << QString(300, 'a') << t << "http://h/a.flac"
                                   << QString(250, 'a') + ".flac";
        // Each é is 2 UTF-8 bytes, so 125 of them plus ".mp3" makes 254 bytes. A 126th would make
        // 256, so the name is cut between whole characters.
        QTest::newRow("cut between characters")
            << QString(300, u'\u00e9') << t << "http://h/a.mp3" << QString(125, u'\u00e9') + ".mp3";
    }
    void proposedName()
    {
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(QString, name);
        const QString proposed = tw::ProposedFileName(artist, title, url);
        QCOMPARE(proposed, name);
        // The 255-byte limit is checked on every row, not only on the long ones.
        QVERIFY(proposed.toUtf8().size() <= 255);
    }

    // Traced values: 5000000 / 1024 = 4882.8 and the range is floored to 4882. -1 (no length) and
    // 1023 both give 0. 2^50 / 1024 = 2^40 does not fit an int, so it is clamped to INT_MAX.
    void kibRange_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("range");
        QTest::newRow("five million bytes") << qint64(5000000) << 4882;
        QTest::newRow("no Content-Length") << qint64(-1) << 0;
        QTest::newRow("under 1 KiB") << qint64(1023) << 0;
        QTest::newRow("1 KiB") << qint64(1024) << 1;
        QTest::newRow("beyond a bar's range") << (qint64(1) << 50) << std::numeric_limits<int>::max();
    }
    void kibRange()
    {
        QFETCH(qint64, length);
        QFETCH(int, range);
        QCOMPARE(tw::KiBRange(length), range);
    }

    // Five characters is the shortest path that starts a download; an empty or 4-character answer
    // does not.
    void chosenPathLength_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("starts");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("4 characters") << "/abc" << false;
        QTest::newRow("5 characters") << "/abcd" << true;
    }
    void chosenPathLength()
    {
        QFETCH(QString, path);
        QFETCH(bool, starts);
        QCOMPARE(tw::StartsDownload(path), starts);
    }

    // Checks the fixed look, then the layout once shown: the list fills the window and its two
    // columns split the viewport width, at most 1 pixel apart for an odd width.
    void windowLook()
    {
        QCOMPARE(form->windowTitle(), QString("Downloads"));
        QCOMPARE(form->size(), QSize(736, 215));
        QCOMPARE(form->DownloadsList->headerItem()->text(0), QString("Filename"));
        QCOMPARE(form->DownloadsList->headerItem()->text(1), QString("Progress"));
        QCOMPARE(form->DownloadsList->palette().color(QPalette::Base), QColor(45, 45, 45));
        QCOMPARE(form->DownloadsList->palette().color(QPalette::Text), QColor(205, 205, 205));
        QCOMPARE(form->DownloadsList->font().pixelSize(), 11);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QCOMPARE(form->DownloadsList->geometry(), form->rect());
        QCOMPARE(form->DownloadsList->columnWidth(0) + form->DownloadsList->columnWidth(1),
                 form->DownloadsList->viewport()->width());
        QVERIFY(qAbs(form->DownloadsList->columnWidth(0) - form->DownloadsList->columnWidth(1)) <= 1);
        // Closing hides the window; it stays for the next download.
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
    }

    // What the window shows at every notice, and what the file holds at the end.
    void bodyArrives_data()
    {
        // range is the bar maximum announced with the row (0 without a usable length). last is the
        // KiB count of the final progress notice.
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("contentLength");
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("last");
        // 2050 / 1024 = 2.002, so both the range and the final notice are 2. The 2051-byte row
        // ends on a 3-byte read and must give the same numbers.
        QTest::newRow("2050 bytes") << 2050 << true << 2 << 2;
        QTest::newRow("2050 bytes, no Content-Length") << 2050 << false << 0 << 2;
        QTest::newRow("empty body") << 0 << true << 0 << 0;
        QTest::newRow("a short last read") << 2051 << true << 2 << 2;
        QTest::newRow("200 KiB") << 200 * 1024 << true << 200 << 200;
    }
    // Records at every progress notice the row count, the first row's bar and where the bar sits.
    // It then checks the finished file, the notices, the removed row and bar, the balloon and the
    // request headers.
    void bodyArrives()
    {
        QFETCH(int, size);
        QFETCH(bool, contentLength);
        QFETCH(int, range);
        QFETCH(int, last);
        const std::string body = bodyOf(size_t(size));
        ScriptedReply reply = ScriptedReply::text(body);
        reply.sendContentLength = contentLength;
        http.route("/track.mp3", reply);
        http.clearRequests();

        struct Seen {
            int kib, rows, barValue, barMax;
            // True only when the bar is a child of the viewport and covers exactly the row's cell
            // in column 1.
            bool overCell;
        };
        QList<Seen> seen;
        QList<int> ranges;
        connect(&form->Downloads(), &tw::DownloadManager::rowAdded, this,
                [&](tw::DownloadId, const QString &caption, int kibRange) {
                    // The caption is the target file's name, not the name at the end of the URL.
                    QCOMPARE(caption, QString("Abba-Waterloo.mp3"));
                    ranges << kibRange;
                });
        connect(&form->Downloads(), &tw::DownloadManager::progress, this, [&](tw::DownloadId, int kib) {
            QTreeWidget *list = form->DownloadsList;
            QTreeWidgetItem *row = list->topLevelItem(0);
            QProgressBar *bar = form->BarOf(row);
            const QRect cell = list->visualItemRect(row);
            // A missing bar records -1, so the checks below fail instead of dereferencing null.
            seen << Seen{kib, list->topLevelItemCount(), bar ? bar->value() : -1, bar ? bar->maximum() : -1,
                         bar && bar->parentWidget() == list->viewport()
                             && bar->geometry() == QRect(cell.left() + list->columnWidth(0), cell.top(),
                                                         list->columnWidth(1), cell.height())};
        });

        const QString path = target("Abba-Waterloo.mp3");
        form->AddDownload(url("/track.mp3"), path);
        QVERIFY(waitForEnd());

        QCOMPARE(contentsOf(path), QByteArray::fromStdString(body));
        QCOMPARE(filesIn(dir.path()), QStringList{"Abba-Waterloo.mp3"});
        QCOMPARE(ranges, QList<int>{range});
        QVERIFY(!seen.isEmpty());
        for (qsizetype i = 0; i < seen.size(); ++i) {
            const Seen &s = seen[i];
            QCOMPARE(s.rows, 1);
            QVERIFY(s.overCell);
            // With a known length the bar counts KiB up to the announced range.
            if (range > 0) {
                QCOMPARE(s.barValue, s.kib);
                QCOMPARE(s.barMax, range);
            } else {
                // Without a size the bar shows no progress: empty, not Qt's busy bar (0 to 0).
                QCOMPARE(s.barValue, 0);
                QCOMPARE(s.barMax, 1);
            }
            // Notices must rise strictly, so the same KiB count is never reported twice.
            QVERIFY(i == 0 || s.kib > seen[i - 1].kib);
        }
        QCOMPARE(seen.last().kib, last);
        // An empty body still gives exactly one notice, of 0 KiB.
        if (size == 0)
            QCOMPARE(seen.size(), 1);
        // When a download ends, its row is removed and its bar widget is destroyed.
        QCOMPARE(form->DownloadsList->topLevelItemCount(), 0);
        QVERIFY(form->findChildren<QProgressBar *>().isEmpty());
        // The balloon may follow the last running count, so this waits for it.
        QTRY_COMPARE(balloons.size(), 1);
        QCOMPARE(balloons[0].title, QString("Download Complete"));
        QCOMPARE(balloons[0].text, "Your file was succesfully downloaded\r\nFilename: " + path);

        const auto requests = http.requestsTo("/track.mp3");
        QCOMPARE(requests.size(), size_t(1));
        // Every request must carry these two header values.
        QCOMPARE(requests[0].header("User-Agent"), std::string("Tunewren"));
        QCOMPARE(requests[0].header("Cache-Control"), std::string("no-cache"));
    }

    // Watches only the second download's notices, noting which row holds "second.mp3" and whether
    // its bar's top matches that row's top each time.
    void twoAtOnce()
    {
        // The first ends while the second still runs; the second's bar follows its row up.
        http.serveFile("/first.mp3", bodyOf(4 * 1025), "audio/mpeg", false, 1025, std::chrono::milliseconds(60));
        http.serveFile("/second.mp3", bodyOf(30 * 1025), "audio/mpeg", false, 1025, std::chrono::milliseconds(60));
        QList<tw::DownloadId> order;
        // Ids are collected in the order their rows appear, so order[1] is the second download.
        connect(&form->Downloads(), &tw::DownloadManager::rowAdded, this,
                [&](tw::DownloadId id, const QString &, int) { order << id; });
        QList<int> secondRowAt;
        bool barFollowsRow = true;
        int mostRows = 0;
        connect(&form->Downloads(), &tw::DownloadManager::progress, this, [&](tw::DownloadId id, int) {
            QTreeWidget *list = form->DownloadsList;
            mostRows = qMax(mostRows, list->topLevelItemCount());
            // Notices from the first download only update mostRows.
            if (order.size() < 2 || id != order[1])
                return;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (list->topLevelItem(i)->text(0) == u"second.mp3") {
                    secondRowAt << i;
                    QProgressBar *bar = form->BarOf(list->topLevelItem(i));
                    barFollowsRow = barFollowsRow && bar
                        && bar->geometry().top() == list->visualItemRect(list->topLevelItem(i)).top();
                }
        });
        form->show();
        form->AddDownload(url("/first.mp3"), target("first.mp3"));
        // Waits for the first row so that its id is order[0] before the second download is added.
        QTRY_COMPARE(order.size(), 1);
        form->AddDownload(url("/second.mp3"), target("second.mp3"));
        QVERIFY(waitForEnd(30000));

        QCOMPARE(mostRows, 2);
        // Row 1 is seen while the first download is still listed; the last notice finds the row at
        // 0, after the first row is gone.
        QVERIFY(secondRowAt.contains(1));
        QCOMPARE(secondRowAt.last(), 0);
        QVERIFY(barFollowsRow);
        QCOMPARE(contentsOf(target("first.mp3")).size(), 4 * 1025);
        QCOMPARE(contentsOf(target("second.mp3")).size(), 30 * 1025);
        QTRY_COMPARE(balloons.size(), 2);
        QCOMPARE(balloons[0].text, "Your file was succesfully downloaded\r\nFilename: " + target("first.mp3"));
        QCOMPARE(balloons[1].text, "Your file was succesfully downloaded\r\nFilename: " + target("second.mp3"));
    }

    // A cut line: the download takes the transfer up again where it broke, as far as the server
    // lets it; the member's earlier file is replaced only by the whole new one.
    void brokenTransfers_data()
    {
        using Serving = HttpFixture::FileServing;
        // The server's range behaviour is passed as an int and cast back to FileServing::Ranges in
        // the test.
        QTest::addColumn<int>("ranges");
        // Fractions of FileSize at which the server breaks the line, one per response in turn.
        QTest::addColumn<QList<double>>("cutAt");
        QTest::addColumn<QStringList>("rangesAsked");  // the Range header of each request
        QTest::addColumn<QString>("failure");          // empty: the download completes
        const int honour = int(Serving::Ranges::Honour), ignore = int(Serving::Ranges::Ignore),
                  refuse = int(Serving::Ranges::Refuse), fromStart = int(Serving::Ranges::FromStart);
        // Traced values: 0.3 * 409600 = 122880, so the header is "bytes=122880-"; 0.7 gives 286720
        // and FileSize / 2 gives 204800.
        const QString from30 = "bytes=" + QString::number(int(0.3 * FileSize)) + "-";
        const QString from70 = "bytes=" + QString::number(int(0.7 * FileSize)) + "-";
        const QString from50 = "bytes=" + QString::number(FileSize / 2) + "-";
        QTest::newRow("cut at 30 % and 70 %")
            << honour << QList<double>{0.3, 0.7} << QStringList{"", from30, from70} << QString();
        // A cut at 0.0 delivers no bytes, so the next request asks again from the start with no
        // Range header.
        QTest::newRow("cut at once, then at 70 %")
            << honour << QList<double>{0.0, 0.7} << QStringList{"", "", from70} << QString();
        QTest::newRow("server without ranges restarts once")
            << ignore << QList<double>{0.5} << QStringList{"", from50} << QString();
        QTest::newRow("server without ranges cuts again")
            << ignore << QList<double>{0.5, 0.5} << QStringList{"", from50, from50}
            << "The transfer broke off, and the server cannot resume it.";
        // Five requests in all: the first, then four resume tries that are each refused before the
        // download gives up.
        QTest::newRow("refused resume, capped tries")
            << refuse << QList<double>{0.5} << QStringList{"", from50, from50, from50, from50}
            << "The server did not resume the transfer (error 403).";
        QTest::newRow("resumed from the wrong byte, capped tries")
            << fromStart << QList<double>{0.5} << QStringList{"", from50, from50, from50, from50}
            << "The server did not resume the transfer where it broke off.";
    }
    // A file already sits at the target. On success it is replaced by the whole body; on failure
    // it must be left untouched, and no partial file may remain beside it.
    void brokenTransfers()
    {
        QFETCH(int, ranges);
        QFETCH(QList<double>, cutAt);
        QFETCH(QStringList, rangesAsked);
        QFETCH(QString, failure);
        HttpFixture::FileServing serving;
        serving.ranges = HttpFixture::FileServing::Ranges(ranges);
        serving.cutAt.assign(cutAt.begin(), cutAt.end());
        const std::string body = bodyOf(FileSize);
        http.serveFile("/cut.mp3", body, serving);
        http.clearRequests();
        const QString path = target("cut.mp3");
        writeFile(path, "the member's own file");
        int notices = 0, lastKib = -1;
        bool barTrue = true;
        connect(&form->Downloads(), &tw::DownloadManager::progress, this, [&](tw::DownloadId, int kib) {
            ++notices;
            lastKib = kib;
            QProgressBar *bar = form->BarOf(form->DownloadsList->topLevelItem(0));
            // Across every resume the bar keeps the whole file's range, 409600 / 1024 = 400, and
            // shows the notice's KiB count.
            barTrue = barTrue && bar && bar->maximum() == FileSize / 1024 && bar->value() == kib;
        });

        form->AddDownload(url("/cut.mp3"), path);
        QVERIFY(waitForEnd());

        QStringList asked;
        for (const auto &request : http.requestsTo("/cut.mp3"))
            asked << QString::fromStdString(request.header("Range"));
        QCOMPARE(asked, rangesAsked);
        // Exactly one file in the folder, so no temporary or partial file survives either outcome.
        QCOMPARE(filesIn(dir.path()), QStringList{"cut.mp3"});
        QTRY_COMPARE(balloons.size(), 1);
        if (failure.isEmpty()) {
            QVERIFY(contentsOf(path) == QByteArray::fromStdString(body));
            QCOMPARE(balloons[0].title, QString("Download Complete"));
            QVERIFY(barTrue);
            QCOMPARE(lastKib, FileSize / 1024);
        } else {
            QCOMPARE(contentsOf(path), QByteArray("the member's own file"));
            QCOMPARE(balloons[0].title, QString("Download failed"));
            QCOMPARE(balloons[0].text, failure + "\r\nFilename: " + path);
        }
        QCOMPARE(form->DownloadsList->topLevelItemCount(), 0);
    }

    void tenAtOnce()
    {
        // Slow enough that they overlap: 4 transfer, the others wait in their rows.
        HttpFixture::FileServing serving;
        // Each file goes out in 16 KiB slices with 50 ms pauses, so 160 KiB takes about ten slices
        // and the ten downloads overlap.
        serving.sliceBytes = 16 * 1024;
        serving.slicePause = std::chrono::milliseconds(50);
        std::vector<std::string> bodies;
        for (int i = 0; i < 10; ++i) {
            // The sizes differ by 1000 bytes and the first byte is 'A' to 'J', so a body written
            // to the wrong target is caught by the comparison below.
            bodies.push_back(bodyOf(size_t(160 * 1024 + i * 1000)));
            bodies.back()[0] = char('A' + i);
            http.serveFile("/t" + std::to_string(i) + ".mp3", bodies.back(), serving);
        }
        int mostBars = 0, mostRows = 0;
        // Runs at each new row and notice, keeping the highest count of rows and of rows that have
        // a bar.
        auto look = [&] {
            int bars = 0;
            for (int i = 0; i < form->DownloadsList->topLevelItemCount(); ++i)
                bars += form->BarOf(form->DownloadsList->topLevelItem(i)) ? 1 : 0;
            mostBars = qMax(mostBars, bars);
            mostRows = qMax(mostRows, form->DownloadsList->topLevelItemCount());
        };
        connect(&form->Downloads(), &tw::DownloadManager::rowAdded, this, look);
        connect(&form->Downloads(), &tw::DownloadManager::progress, this, look);
        form->show();
        for (int i = 0; i < 10; ++i)
            form->AddDownload(url("/t" + std::to_string(i) + ".mp3"), target(QString("t%1.mp3").arg(i)));
        // Read straight after the ten calls: the first four are already transferring and the other
        // six show "waiting" in column 1.
        QStringList waiting;
        for (int i = 0; i < form->DownloadsList->topLevelItemCount(); ++i)
            if (form->DownloadsList->topLevelItem(i)->text(1) == u"waiting")
                waiting << form->DownloadsList->topLevelItem(i)->text(0);
        QCOMPARE(waiting, (QStringList{"t4.mp3", "t5.mp3", "t6.mp3", "t7.mp3", "t8.mp3", "t9.mp3"}));
        QVERIFY(waitForEnd(60000));

        // Bars exist only for transferring rows, and at most four transfer at once.
        QCOMPARE(mostBars, 4);
        QCOMPARE(mostRows, 10);
        for (int i = 0; i < 10; ++i)
            QVERIFY2(contentsOf(target(QString("t%1.mp3").arg(i))) == QByteArray::fromStdString(bodies[size_t(i)]),
                     qPrintable(QString::number(i)));
        QCOMPARE(filesIn(dir.path()).size(), 10);
        QTRY_COMPARE(balloons.size(), 10);
        for (const Balloon &b : balloons)
            QCOMPARE(b.title, QString("Download Complete"));
        QCOMPARE(form->DownloadsList->topLevelItemCount(), 0);
        QVERIFY(form->findChildren<QProgressBar *>().isEmpty());
    }

    // A download that does not get the whole file leaves the member's file as it was.
    void failureLeavesTheFile_data()
    {
        // Each row names the server's reply, whether an earlier file sits at the target, and the
        // start of the expected balloon text.
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("reason");
        ScriptedReply cut = ScriptedReply::text(bodyOf(5000));
        // Only 2100 of the 5000 bytes are sent before the line is broken.
        cut.cutAfterBytes = 2100;
        QTest::newRow("cut mid-way, earlier file") << cut << true << "The transfer broke off";
        QTest::newRow("cut mid-way, no earlier file") << cut << false << "The transfer broke off";
        QTest::newRow("404 with an error page") << ScriptedReply::text("<html>Not here</html>", 404) << true
                                                << "The server answered with error 404.";
        QTest::newRow("500") << ScriptedReply::text("oops", 500) << false << "The server answered with error 500.";
    }
    void failureLeavesTheFile()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, existing);
        QFETCH(QString, reason);
        http.route("/broken.mp3", reply);
        const QString path = target("Abba-Waterloo.mp3");
        if (existing)
            writeFile(path, "the member's own file");
        QSignalSpy added(&form->Downloads(), &tw::DownloadManager::rowAdded);
        form->AddDownload(url("/broken.mp3"), path);
        QVERIFY(waitForEnd());

        // With no earlier file, no file may appear; with one, it keeps its old contents.
        QCOMPARE(filesIn(dir.path()), existing ? QStringList{"Abba-Waterloo.mp3"} : QStringList{});
        if (existing)
            QCOMPARE(contentsOf(path), QByteArray("the member's own file"));
        QCOMPARE(form->DownloadsList->topLevelItemCount(), 0);
        QVERIFY(form->findChildren<QProgressBar *>().isEmpty());
        // Only a 200 reply adds a row; an error status fails before any row is shown.
        QCOMPARE(added.size(), reply.status == 200 ? 1 : 0);
        QTRY_COMPARE(balloons.size(), 1);
        QCOMPARE(balloons[0].title, QString("Download failed"));
        QVERIFY2(balloons[0].text.startsWith(reason), qPrintable(balloons[0].text));
        QVERIFY(balloons[0].text.endsWith("\r\nFilename: " + path));
    }

    // Tries two targets that cannot be opened: one in a folder that does not exist and one in a
    // read-only folder. The read-only case is skipped when running as root.
    void targetCannotBeMade()
    {
        http.route("/track.mp3", ScriptedReply::text(bodyOf(3000)));
        QStringList paths{target("missing/folder/x.mp3")};
        QTemporaryDir readOnly;
        if (geteuid() != 0) {  // root writes into any folder
            QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::ExeOwner);
            paths << readOnly.path() + "/x.mp3";
        }
        for (const QString &path : paths) {
            balloons.clear();
            form->AddDownload(url("/track.mp3"), path);
            QVERIFY(waitForEnd());
            QTRY_COMPARE(balloons.size(), 1);
            QCOMPARE(balloons[0].title, QString("Download failed"));
            QVERIFY2(balloons[0].text.startsWith("The file cannot be created: "), qPrintable(balloons[0].text));
            // The system's error text is appended, and it depends on which of the two cases was
            // hit.
            QVERIFY2(balloons[0].text.contains("No such file or directory") || balloons[0].text.contains("Permission denied"),
                     qPrintable(balloons[0].text));
            QVERIFY(!QFile::exists(path));
            QCOMPARE(form->DownloadsList->topLevelItemCount(), 0);
        }
        // Write permission is given back so the temporary folder can delete itself.
        QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void targetCannotBeWritten()
    {
        // Files of this process may grow to 3000 bytes: the download meets a full "disk", which
        // no further try mends.
        http.route("/track.mp3", ScriptedReply::text(bodyOf(100 * 1025)));
        http.clearRequests();
        const QString path = target("x.mp3");
        writeFile(path, "earlier");
        // The old limit is read first so the scope guard can restore it on every exit, including a
        // failed QVERIFY.
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        const auto restore = qScopeGuard([before] { setrlimit(RLIMIT_FSIZE, &before); });
        // Without ignoring SIGXFSZ, writing past the limit would kill the process. Ignored, the
        // write fails with "File too large".
        signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // 3000 bytes is far below the 102500-byte body, so the download hits the limit early.
        small.rlim_cur = 3000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        form->AddDownload(url("/track.mp3"), path);
        QVERIFY(waitForEnd());
        QTRY_COMPARE(balloons.size(), 1);
        QCOMPARE(balloons[0].title, QString("Download failed"));
        QVERIFY2(balloons[0].text.startsWith("The file cannot be written: File too large"), qPrintable(balloons[0].text));
        // A single request: a write error is not retried.
        QCOMPARE(http.requestsTo("/track.mp3").size(), size_t(1));
        QCOMPARE(contentsOf(path), QByteArray("earlier"));
        QCOMPARE(filesIn(dir.path()), QStringList{"x.mp3"});
        QCOMPARE(form->DownloadsList->topLevelItemCount(), 0);
    }

    // A closed loopback port and a file: URL both end without a row, a failure signal, a balloon
    // or a file.
    void addressCannotBeOpened()
    {
        QSignalSpy added(&form->Downloads(), &tw::DownloadManager::rowAdded);
        QSignalSpy failed(&form->Downloads(), &tw::DownloadManager::failed);
        form->AddDownload("http://127.0.0.1:1/track.mp3", target("a.mp3"));
        form->AddDownload("file:///etc/passwd", target("b.mp3"));
        QVERIFY(waitForEnd());
        // Gives any late signal time to arrive before the counts are checked.
        QTest::qWait(50);
        QCOMPARE(added.size(), 0);
        QCOMPARE(failed.size(), 0);
        QVERIFY(balloons.isEmpty());
        QVERIFY(filesIn(dir.path()).isEmpty());
    }

    // Deletes the window while downloads are in every state: one transferring to a target that
    // already holds a file, one broken off and waiting to retry, and others transferring or
    // queued. Afterwards only the earlier file remains, unchanged, no retry request is sent and no
    // balloon appears.
    void programEndsDuringADownload()
    {
        http.serveFile("/slow.mp3", bodyOf(200 * 1025), "audio/mpeg", false, 1025, std::chrono::milliseconds(50));
        const QString path = target("slow.mp3");
        writeFile(path, "earlier");
        QSignalSpy progress(&form->Downloads(), &tw::DownloadManager::progress);
        form->AddDownload(url("/slow.mp3"), path);
        // One that waits to try again, running ones and waiting ones.
        HttpFixture::FileServing cut;
        cut.cutAt = {0.5};
        http.serveFile("/cut.mp3", bodyOf(100 * 1024), cut);
        http.clearRequests();
        // Set after the first download is added, so the cut download waits 30 s to retry and is
        // still waiting when the window is deleted.
        form->Downloads().SetFirstRetryPause(std::chrono::seconds(30));
        form->AddDownload(url("/cut.mp3"), target("cut.mp3"));
        for (int i = 0; i < 4; ++i)
            form->AddDownload(url("/slow.mp3"), target(QString("more%1.mp3").arg(i)));
        // At least three notices and the cut download's first request mean transfers are under way
        // and the cut has happened.
        QTRY_VERIFY(progress.size() >= 3);
        QTRY_VERIFY(http.requestsTo("/cut.mp3").size() == 1);
        QTest::qWait(100);
        delete form;  // as at the end of the program
        form = nullptr;
        QCOMPARE(filesIn(dir.path()), QStringList{"slow.mp3"});
        QCOMPARE(http.requestsTo("/cut.mp3").size(), size_t(1));
        QCOMPARE(contentsOf(path), QByteArray("earlier"));
        // Waits again so that a late retry, file or balloon would show up.
        QTest::qWait(100);
        QVERIFY(balloons.isEmpty());
        // A new window so that cleanup() has one to delete.
        form = new TForm4;  // for cleanup()
    }
};

// The Download command on the main window's track lists.
class TestDownloadCommand : public QObject
{
    Q_OBJECT
    HttpFixture http;
    // One main window, one Downloads window and one command for the whole class. Its tests run in
    // declaration order and build on one another's state, such as the active list and the kept
    // save dialog.
    QTemporaryDir dir;
    TForm1 *form = nullptr;
    TForm4 *downloads = nullptr;
    DownloadCommand *command = nullptr;

    // Clicks the centre of the row at the given position, within the list's viewport.
    void clickRow(TrackListView *list, int position, Qt::MouseButton button)
    {
        const QPoint at = list->visualItemRect(list->topLevelItem(position)).center();
        QTest::mouseClick(list->viewport(), button, {}, at);
    }
    struct SaveSeen {
        bool seen = false;
        QString proposed;  // the file name the dialog offered
    };
    // Answers the next save dialog with a path (empty: cancels it, or with asProposed presses
    // Enter on the name it offers). The watch ends with the record.
    std::shared_ptr<SaveSeen> answerSave(const QString &path, bool asProposed = false)
    {
        // Watches for the next modal QFileDialog for up to 5000 ms and returns the shared record
        // that the handler fills in once the dialog has been seen.
        return tw::test::WatchNextModal<QFileDialog, SaveSeen>(
            [path, asProposed](QFileDialog *dialog, SaveSeen &seen) {
                // Records the name the dialog offers, taken from the first selected file.
                seen.proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                if (asProposed) {
                    // With asProposed, the name box must still hold the offered name before Enter
                    // is pressed on it.
                    QCOMPARE(name->text(), seen.proposed);
                    QTest::keyClick(name, Qt::Key_Return);
                    return;
                }
                if (path.isEmpty()) {
                    dialog->reject();
                    return;
                }
                // As a member types a path into the name box and presses Save.
                name->setText(path);
                QTest::keyClick(name, Qt::Key_Return);
            },
            5000);
    }

private slots:
    // Shows the main window with three search results and one playlist song. Only Fernando, the
    // playlist song and the .desktop entry are served; Waterloo is never downloaded.
    void initTestCase()
    {
        form = new TForm1;
        downloads = new TForm4;
        // Wires the main window's Download command to the Downloads window and keeps the command
        // so tests can reach its save dialog.
        command = ConnectDownloads(*form, *downloads);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        std::vector<tw::test::TestTrack> results{
            {"Waterloo", "Abba", "2:45", "Waterloo", "Pop", http.url("/waterloo.mp3"), "noAlbum"},
            {"Fernando", "Abba", "4:14", "Arrival", "Pop", http.url("/fernando.mp3"), "noAlbum"},
            // A member whose artist name is a path into another member's autostart folder.
            {"x", "../../.config/autostart/evil", "1:00", "A", "G", http.url("/evil.desktop"), "noAlbum"}};
        form->ShowSearchReply(tw::SplitReplyLines(QByteArray::fromStdString(tw::test::SearchReplyText("3 results", results))));
        form->AddSongs(tw::SplitReplyLines(QByteArray::fromStdString(tw::test::SongsReplyText(
                           {{"Song", "Other", "1:00", "A", "G", http.url("/other.mp3"), "noAlbum"}}))),
                       form->listPlayList);
        http.serveFile("/fernando.mp3", "FERNANDO-BYTES");
        http.serveFile("/other.mp3", "OTHER-BYTES");
        http.serveFile("/evil.desktop", "[Desktop Entry]");
    }
    void cleanupTestCase()
    {
        delete downloads;
        delete form;
    }

    // Runs before any row is clicked. save may not exist yet, so either no dialog or a hidden one
    // counts as doing nothing.
    void noActiveListDoesNothing()
    {
        QVERIFY(!form->playQueue->ActiveList());
        form->Download1->trigger();
        QTest::qWait(50);
        QVERIFY(!command->save || !command->save->isVisible());
    }

    // A left click on result 1 (Fernando) makes the results list active. A right click and a
    // context menu on the playlist must leave that unchanged, so the download takes Fernando and
    // never requests the playlist song.
    void searchResultAfterRightClickInPlaylist()
    {
        TForm1::BringToFront(form->listres);
        clickRow(form->listres, 1, Qt::LeftButton);
        QCOMPARE(form->playQueue->ActiveList(), form->listres);
        TForm1::BringToFront(form->listPlayList);
        clickRow(form->listPlayList, 0, Qt::RightButton);
        const QPoint at = form->listPlayList->visualItemRect(form->listPlayList->topLevelItem(0)).center();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, form->listPlayList->viewport()->mapToGlobal(at));
        QApplication::sendEvent(form->listPlayList->viewport(), &menu);
        QTRY_VERIFY(form->SonglistPopup->isVisible());
        form->SonglistPopup->hide();
        QCOMPARE(form->playQueue->ActiveList(), form->listres);

        const QString path = dir.path() + "/chosen.mp3";
        const auto save = answerSave(path);
        form->Download1->trigger();
        QVERIFY(save->seen);
        QCOMPARE(save->proposed, QString("Abba-Fernando.mp3"));
        // Starting a download shows the Downloads window.
        QVERIFY(downloads->isVisible());
        QTRY_COMPARE(downloads->Downloads().Running(), 0);
        QCOMPARE(contentsOf(path), QByteArray("FERNANDO-BYTES"));
        QCOMPARE(http.requestsTo("/other.mp3").size(), size_t(0));
        downloads->hide();
    }

    // Row 2 carries the artist name that is a path. Pressing Enter on the offered name writes the
    // cleaned name inside the folder the dialog shows, and nowhere else.
    void enterOnTheProposalSavesInTheFolderShown()
    {
        TForm1::BringToFront(form->listres);
        clickRow(form->listres, 2, Qt::LeftButton);
        QVERIFY(command->save);  // made by the first download, and kept
        QTemporaryDir shown;
        // The dialog kept from the previous test is pointed at a fresh folder so its single entry
        // can be checked.
        command->save->setDirectory(shown.path());
        const auto save = answerSave(QString(), true);
        form->Download1->trigger();
        QVERIFY(save->seen);
        QCOMPARE(save->proposed, QString("_.._.config_autostart_evil-x.mp3"));
        QTRY_COMPARE(downloads->Downloads().Running(), 0);
        QCOMPARE(QDir(shown.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"_.._.config_autostart_evil-x.mp3"});
        QCOMPARE(contentsOf(shown.path() + "/_.._.config_autostart_evil-x.mp3"), QByteArray("[Desktop Entry]"));
        downloads->hide();
    }

    // Runs with row 2 of the results still active from the previous test.
    void noDownloadForCancelOrShortPath_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancelled") << QString();
        QTest::newRow("4 characters") << QString("/abc");
    }
    void noDownloadForCancelOrShortPath()
    {
        QFETCH(QString, answer);
        http.clearRequests();
        const auto save = answerSave(answer);
        form->Download1->trigger();
        QVERIFY(save->seen);
        // Gives a download time to start, if any were wrongly started, before the checks.
        QTest::qWait(200);
        QCOMPARE(downloads->Downloads().Running(), 0);
        QCOMPARE(http.requestCount(), size_t(0));
        QVERIFY(!downloads->isVisible());
        QVERIFY(!QFile::exists("/abc"));
    }

    // The button only shows the window; it starts no download.
    void buttonShowsTheWindow()
    {
        QVERIFY(!downloads->isVisible());
        QTest::mouseClick(form->btn_Download, Qt::LeftButton);
        QVERIFY(downloads->isVisible());
        downloads->hide();
    }
};

// Runs both test classes under one QApplication. Each object sits in its own block, so its server,
// temporary folder and windows are destroyed before the next class runs. The results are ORed, so
// any failure gives a nonzero exit status.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int status = 0;
    {
        TestDownloads rules;
        status |= QTest::qExec(&rules, argc, argv);
    }
    {
        TestDownloadCommand command;
        status |= QTest::qExec(&command, argc, argv);
    }
    return status;
}

#include "tst_downloads.moc"
