// Adding a track end to end: this process runs the program's windows as the running instance,
// signed in to the real tunewren-server (demo catalogue); the real tunewren binary is the second
// start that hands over 'xxxxxURL:' (or a 'twrn:URL:' link) and the address of an MP3. The window
// fills itself (tag, duration, a cover found through the service's /covers/ page), Submit adds
// the track, and a search lists it. The second MP3 is one from today's web: tagged by lame's
// defaults (UTF-16 text) and served over https by a loopback server with a certificate of its own.
#include "HttpFixture.h"
#include "ModalBox.h"
#include "PlayerMedia.h"
#include "ServerProcess.h"
#include "ServiceSession.h"
#include "TlsFront.h"
#include "app/SingleInstance.h"
#include "app/TForm3.h"
#include "app/Windows.h"
#include "contribute/AlbumArtFinder.h"
#include "service/Settings.h"
#include "service/WebGet.h"
#include "ui/main/TForm1.h"
#include "ui/windows/TForm2.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace tw::test;

namespace {

const QByteArray DemoPassword = "demo-pass";

struct DemoAlbum {
    const char *artist, *album, *coverName;
};
// The demo catalogue's albums and the names of their covers under /images/.
const DemoAlbum DemoAlbums[] = {
    {"Nova Harbor", "Tidal Lights", "cover-nova-harbor-tidal-lights.jpg"},
    {"The Copper Kites", "Paper Engines", "cover-the-copper-kites-paper-engines.jpg"},
    {"Mira Solace", "Blue Hours", "cover-mira-solace-blue-hours.jpg"},
    {"Pulse Cartel", "Neon Grid", "cover-pulse-cartel-neon-grid.jpg"},
    {"Fern & Hollow", "Old Roads", "cover-fern-hollow-old-roads.jpg"},
    {"Quartet Lumen", "Winter Sketches", "cover-quartet-lumen-winter-sketches.jpg"},
    {"Dusty Switchback", "Long Mile", "cover-dusty-switchback-long-mile.jpg"},
    {"Lo Tide", "Rainy Tapes", "cover-lo-tide-rainy-tapes.jpg"},
};

} // namespace

class TestAddTrackService : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<SingleInstance> instance;
    QTemporaryDir work, runtime, media;

    // The program as the binary starts it, signed in as the demo member (once for the run).
    bool signedIn()
    {
        if (instance)
            return true;
        instance = std::make_unique<SingleInstance>();
        if (!instance->TryBecomeFirst())
            return false;
        if (!CreateAppWindows([this] {
                instance->Listen([](const QByteArray &d, quint32 n) { return AppWindows().Form1->ReceiveHandOff(d, n); });
            }))
            return false;
        TForm3 &signIn = *AppWindows().Form3;
        signIn.User->setText("demo");
        signIn.PAss->setText(QString::fromLatin1(DemoPassword));
        signIn.Button1->click();
        return QTest::qWaitFor([] { return AppWindows().Form1->getUsername() == "demo"; }, 20000);
    }

    // A second start of the real binary hands `argument` over; true when it ended well.
    static bool handOver(const QString &argument)
    {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("TW_BINARY_DIR") + "/tunewren", {argument});
        // This process is the running instance: it takes the hand-off in its event loop meanwhile.
        return QTest::qWaitFor([&second] { return second.state() == QProcess::NotRunning; }, 20000)
               && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run with scripts/test-env (private PulseAudio)");
        server = std::make_unique<ServerProcess>(QStringList{"--seed-demo"}, DemoPassword + "\n");
        QVERIFY2(server->started(), qPrintable(server->failure()));
        UseService(server->root());
        qputenv("TUNEWREN_COVER_SEARCH_ROOT", server->root().toUtf8());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QVERIFY(QDir::setCurrent(work.path()));
    }

    void cleanupTestCase()
    {
        DestroyAppWindows();
        server.reset();
    }

    // Every album of the demo catalogue has its cover found, and it decodes.
    void demoCoversAreFound()
    {
        for (const DemoAlbum &demo : DemoAlbums) {
            const auto found = tw::GetAlbumArt(tw::CoverQueryUrl(tw::CoverSearchRoot(), demo.artist, demo.album));
            QVERIFY2(found, demo.album);
            QCOMPARE(*found, server->root() + "/images/" + demo.coverName);
            const auto picture = tw::FetchAlbumArt(*found);
            QVERIFY2(picture && !picture->isNull(), demo.coverName);
        }
        // Only the artist, as the intake asks when the tag has no album.
        const auto byArtist = tw::GetAlbumArt(tw::CoverQueryUrl(tw::CoverSearchRoot(), "Lo Tide", ""));
        QCOMPARE(*byArtist, server->root() + "/images/cover-lo-tide-rainy-tapes.jpg");
    }

    void memberAddsATrackFromItsAddress()
    {
        // An MP3 that the service serves but its catalogue does not list yet.
        const std::string mp3 = MakeMp3(media.path(), "wren", 2, {"4", "sine", "523"},
                                        {"-b", "128", "--id3v2-only", "--id3v2-latin1", "--tt", "Wren at Dusk", "--ta",
                                         "Mira Solace", "--tl", "Blue Hours", "--tg", "Jazz"});
        QVERIFY(!mp3.empty());
        QFile file(server->dataDir() + "/data/media/wren-at-dusk.mp3");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(mp3));
        file.close();
        const QString address = server->root() + "/media/wren-at-dusk.mp3";
        QVERIFY(Search("Wren at Dusk").empty());

        QVERIFY(signedIn());
        QVERIFY(handOver("xxxxxURL:" + address));

        TForm2 &form = *AppWindows().Form2;
        QVERIFY(form.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!form.IntakeRunning(), 30000);
        QCOMPARE(form.artist->text(), QString("Mira Solace"));
        QCOMPARE(form.title->text(), QString("Wren at Dusk"));
        QCOMPARE(form.album->text(), QString("Blue Hours"));
        QCOMPARE(form.genre->currentText(), QString("Jazz"));
        QCOMPARE(form.tracklength->text(), QString("00:00:04"));
        QCOMPARE(form.url->text(), address);
        const QString cover = server->root() + "/images/cover-mira-solace-blue-hours.jpg";
        QCOMPARE(form.albumart->text(), cover);
        QVERIFY(!form.AlbumPicture().isNull());
        QVERIFY(!form.Image2->pixmap().isNull());

        form.Button1->click();
        QVERIFY(!form.isVisible());
        const auto found = Search("Wren at Dusk");
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found[0].cells[tw::ColArtist], QString("Mira Solace"));
        QCOMPARE(found[0].cells[tw::ColLength], QString("00:00:04"));
        QCOMPARE(found[0].cells[tw::ColAlbum], QString("Blue Hours"));
        QCOMPARE(found[0].cells[tw::ColGenre], QString("Jazz"));
        QCOMPARE(found[0].track.Url, address);
        QCOMPARE(found[0].track.AlbumArt, cover);
    }

    void memberAddsAnHttpsTrackTaggedByLame()
    {
        const QString title = QString::fromUtf8("Café ß 日本"), artist = QString::fromUtf8("Beyoncé Wren"),
                      album = QString::fromUtf8("Straße der Lieder");
        // lame's defaults: an ID3v2.3 tag whose text is UTF-16 with a byte-order mark.
        const std::string mp3 = MakeMp3(media.path(), "cafe", 2, {"3", "sine", "660"},
                                        {"-b", "128", "--tt", title, "--ta", artist, "--tl", album, "--tg", "Chanson"});
        QVERIFY(!mp3.empty());
        QCOMPARE(QByteArray::fromStdString(mp3.substr(0, 4)), QByteArray("ID3\x03"));
        QVERIFY(mp3.find("\x01\xFF\xFE") != std::string::npos);
        HttpFixture web;
        web.serveFile("/m/cafe.mp3", mp3);
        TlsFront tls(web.port(), media.path());
        QVERIFY2(tls.started(), qPrintable(tls.failure()));
        const QString address = tls.root() + "/m/cafe.mp3";

        // The certificate is checked: unknown to the system, it is refused until the client is told to trust it.
        qunsetenv("TUNEWREN_CA_FILE");
        QVERIFY(!tw::FetchText(address));
        qputenv("TUNEWREN_CA_FILE", QFile::encodeName(tls.certificate()));
        auto untrust = qScopeGuard([] { qunsetenv("TUNEWREN_CA_FILE"); });
        QVERIFY(tw::FetchText(address));

        QVERIFY(signedIn());
        QVERIFY(handOver("twrn:URL:" + address));
        TForm2 &form = *AppWindows().Form2;
        QVERIFY(form.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!form.IntakeRunning(), 30000);
        QCOMPARE(form.title->text(), title);
        QCOMPARE(form.artist->text(), artist);
        QCOMPARE(form.album->text(), album);
        QCOMPARE(form.genre->currentText(), QString("Chanson"));
        QCOMPARE(form.tracklength->text(), QString("00:00:03"));
        QCOMPARE(form.url->text(), address);
        QCOMPARE(form.albumart->text(), QString());  // the cover site knows no such album

        // Refused: the service's reason in a "Warning" box, the window stays with what was typed.
        form.title->setText("-");
        auto refused = AnswerNextBox(QMessageBox::Ok, 20000);
        form.Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(refused->seen, 20000);
        QCOMPARE(refused->title, QString("Warning"));
        QVERIFY2(refused->text.contains("A title cannot be a single hyphen"), qPrintable(refused->text));
        QVERIFY(form.isVisible());
        QCOMPARE(form.title->text(), QString("-"));
        QCOMPARE(form.artist->text(), artist);
        QCOMPARE(form.url->text(), address);
        QVERIFY(Search(artist).empty());

        // Mended and sent again: added with the tag's text, and the window closes.
        form.title->setText(title);
        auto none = AnswerNextBox(QMessageBox::Ok, 1000);
        form.Button1->click();
        QVERIFY(!form.isVisible());
        QTest::qWait(1100);
        QVERIFY(!none->seen);
        const auto found = Search(artist);
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found[0].cells[tw::ColTitle], title);
        QCOMPARE(found[0].cells[tw::ColArtist], artist);
        QCOMPARE(found[0].cells[tw::ColAlbum], album);
        QCOMPARE(found[0].cells[tw::ColGenre], QString("Chanson"));
        QCOMPARE(found[0].cells[tw::ColLength], QString("00:00:03"));
        QCOMPARE(found[0].track.Url, address);
    }
};

QTEST_MAIN(TestAddTrackService)
#include "tst_addtrack_service.moc"
