// Adding a track end to end: this process runs the program's windows as the running instance,
// signed in to the real tunewren-server (demo catalogue); the real tunewren binary is the second
// start that hands over 'xxxxxURL:' and the address of an MP3 the service serves. The window
// fills itself (tag, duration, a cover found through the service's /covers/ page), Submit adds
// the track, and a search lists it.
#include "PlayerMedia.h"
#include "ServerProcess.h"
#include "ServiceSession.h"
#include "app/SingleInstance.h"
#include "app/TForm3.h"
#include "app/Windows.h"
#include "contribute/AlbumArtFinder.h"
#include "service/Settings.h"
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
    QTemporaryDir work, runtime, media;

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

        // The program as the binary starts it, signed in as the demo member.
        SingleInstance instance;
        QVERIFY(instance.TryBecomeFirst());
        QVERIFY(CreateAppWindows([&instance] {
            instance.Listen([](const QByteArray &d, quint32 n) { return AppWindows().Form1->ReceiveHandOff(d, n); });
        }));
        TForm3 &signIn = *AppWindows().Form3;
        signIn.User->setText("demo");
        signIn.PAss->setText(QString::fromLatin1(DemoPassword));
        signIn.Button1->click();
        QTRY_COMPARE_WITH_TIMEOUT(AppWindows().Form1->getUsername(), QString("demo"), 20000);

        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("TW_BINARY_DIR") + "/tunewren", {"xxxxxURL:" + address});
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
        QCOMPARE(second.exitCode(), 0);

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
};

QTEST_MAIN(TestAddTrackService)
#include "tst_addtrack_service.moc"
