// A member saves a track as a person does: the real tunewren under a real X server, talking to the
// real tunewren-server with its demo catalogue, driven by xdotool. A search result, chosen with a
// click and saved through the popup menu's Download and the save dialog, must arrive byte for byte
// as the service's file, with the Downloads window shown. Run under xvfb-run (see CMakeLists.txt).
#include "Desktop.h"
#include "ServerProcess.h"
#include "service/FormBody.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/TrackLists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

using namespace tw::test;

namespace {

const QByteArray DemoPassword = "demo-pass";

QByteArray contentsOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDownloadDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { RequireDesktop(); }

    void memberSavesASearchResult()
    {
        ServerProcess server({"--seed-demo"}, DemoPassword + "\n");
        QVERIFY2(server.started(), qPrintable(server.failure()));
        const RawReply reply = RawPost(server.root() + "/TWfiles/search.php", tw::EncodeFormBody({{"search", "Mira"}}));
        const QStringList found = tw::SplitReplyLines(reply.body);
        QVERIFY2(found.size() >= 10, "the demo catalogue has tracks by Mira Solace");
        const QUrl source(found[8]);  // the first result's MP3 address
        QVERIFY2(source.path().startsWith("/media/"), qPrintable(found[8]));
        const QByteArray served = contentsOf(server.dataDir() + "/data" + source.path());  // the service's own file
        QVERIFY(served.size() > 10000);

        // Where the search box and the first result are.
        QRect firstResult;
        QPoint searchBox;
        {
            const ReferenceWindow reference(found);
            firstResult = reference.firstResult();
            searchBox = reference.searchBox();
        }

        DesktopClient client(server.root());
        QVERIFY(client.started());
        const QString main = client.signIn("demo", QString::fromLatin1(DemoPassword));
        QVERIFY2(!main.isEmpty(), client.process.readAll().constData());
        QTest::qWait(500);
        const QImage emptyRow = shot(main).copy(firstResult);

        xdotool({"windowfocus", "--sync", main});
        clickAt(main, searchBox);
        type("Mira");
        xdotool({"key", "Return"});
        const QDeadlineTimer listed(15000);
        while (!listed.hasExpired() && differingShare(shot(main).copy(firstResult), emptyRow) < 0.02)
            QTest::qWait(200);
        QVERIFY2(differingShare(shot(main).copy(firstResult), emptyRow) >= 0.02, "no search results shown");

        // Click the first result, then Download from its popup menu.
        const QPoint row = firstResult.center() + QPoint(100 - firstResult.width() / 2, 0);
        clickAt(main, row);
        clickAt(main, row, 3);
        QTest::qWait(300);
        xdotool({"key", "Down"});
        xdotool({"key", "Return"});

        // The save dialog offers artist-title with the address's extension; the member types a path.
        const QString dialog = waitForOnlyWindow(QSize(), 15000, QStringLiteral("^Save As$"));
        QVERIFY2(!dialog.isEmpty(), "no save dialog");
        QTemporaryDir chosenFolder;
        const QString chosen = chosenFolder.path() + "/saved track.mp3";
        xdotool({"windowfocus", "--sync", dialog});
        xdotool({"key", "Home"});
        xdotool({"key", "shift+End"});
        type(chosen);
        xdotool({"key", "Return"});

        QVERIFY2(!waitForOnlyWindow(QSize(), 15000, QStringLiteral("^Downloads$")).isEmpty(), "no Downloads window");
        const QDeadlineTimer saved(30000);
        while (!saved.hasExpired() && !QFile::exists(chosen))
            QTest::qWait(200);
        QVERIFY2(QFile::exists(chosen), qPrintable(QDir(chosenFolder.path()).entryList().join(", ")));
        QVERIFY(contentsOf(chosen) == served);
        QCOMPARE(QDir(chosenFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"saved track.mp3"});
        QCOMPARE(client.process.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestDownloadDesktop)
#include "tst_download_desktop.moc"
