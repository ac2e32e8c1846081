// The media controls on the private session bus, through the real main window playing into the
// null sink: the name taken only after sign-in, what playerctl shows of a playing track, every
// control from the bus acting on the window and the window's own controls seen on the bus,
// PropertiesChanged and Seeked, bursts of calls from another program, Raise and Quit.
#include "PlayerMedia.h"
#include "TrackReplyText.h"
#include "HttpFixture.h"

#include "app/MainWindowLifecycle.h"
#include "app/MediaControls.h"
#include "app/TForm3.h"
#include "app/Windows.h"
#include "playback/AlbumArtCache.h"
#include "playback/MprisService.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/Player.h"
#include "ui/main/TransportController.h"
#include "playback/audio/AudioEngine.h"
#include "playback/audio/WaveVolume.h"
#include "service/TrackReplies.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/TrackLists.h"
#include "ui/windows/Tray.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>

using tw::MprisService;
using tw::audio::AudioEngine;
using tw::test::HttpFixture;
using tw::test::ScriptedReply;
using tw::test::TestTrack;

namespace {

const QString Service = QString::fromLatin1(MprisService::ServiceName);
const QString Path = QString::fromLatin1(MprisService::ObjectPath);
const QString PlayerApi = QString::fromLatin1(MprisService::PlayerInterface);
const QString Root = QString::fromLatin1(MprisService::RootInterface);

// Runs playerctl for our player while this thread keeps serving the bus; its trimmed output.
QString playerctl(const QStringList &args)
{
    QProcess p;
    p.start("playerctl", QStringList{"--player=tunewren"} + args);
    if (!p.waitForStarted(5000))
        return "<no playerctl>";
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 10000)
        QTest::qWait(10);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool samePicture(const ImageBox *a, const ImageBox *b) { return a->pixmap().cacheKey() == b->pixmap().cacheKey(); }

// Whatever standard error receives while `action` runs.
template <typename F>
QByteArray standardErrorOf(F action)
{
    QTemporaryFile file;
    if (!file.open())
        return "<no file>";
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file.handle(), 2);
    action();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    file.seek(0);
    return file.readAll();
}

// A signal catcher on the client's own connection.
class ChangeCatcher : public QObject
{
    Q_OBJECT
public:
    struct Change {
        QString interface;
        QVariantMap properties;
    };
    QList<Change> changes;
    QList<qlonglong> seeks;

public slots:
    void propertiesChanged(const QString &interface, const QVariantMap &properties, const QStringList &)
    {
        changes.append({interface, properties});
    }
    void seeked(qlonglong position) { seeks.append(position); }
};

QVariantMap asMap(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

class TestMpris : public QObject
{
    Q_OBJECT
    QTemporaryDir appFolder;
    QTemporaryDir mediaDir;
    HttpFixture http;
    TForm1 *form = nullptr;
    TForm3 *signIn = nullptr;
    MainWindowLifecycle *life = nullptr;
    int exits = 0;  // Quit's calls of "Exit TW"
    QDBusConnection client{QString()};

    QTreeWidgetItem *row(int position) const { return form->listres->topLevelItem(position); }
    bool playing(int position) const { return form->playQueue->PlayingRow().Is(row(position)); }
    TestTrack track(const std::string &title, const std::string &path, const std::string &art) const
    {
        return {title, "Wren " + title, "0:08", "Songs of " + title, "Folk", http.url(path), art};
    }
    void play(int position)
    {
        form->listres->clearSelection();
        row(position)->setSelected(true);
        const tw::audio::StreamHandle before = form->player->PlayerStream();
        form->player->PlayRow(form->listres);
        QVERIFY(playing(position));
        // Once its own stream sounds (a halt while buffering would be overtaken by the start).
        AudioEngine &engine = AudioEngine::shared();
        QTRY_VERIFY_WITH_TIMEOUT(form->player->PlayerStream() != before
                                     && engine.position(form->player->PlayerStream(), tw::audio::PosByte) > 0,
                                 5000);
    }
    // A method call from another bus client, waited for while this thread serves the bus.
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &args = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, interface, method);
        message.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(message, 5000);
        QElapsedTimer t;
        t.start();
        while (!pending.isFinished() && t.elapsed() < 6000)
            QTest::qWait(10);
        return pending.reply();
    }
    QVariant property(const QString &interface, const QString &name)
    {
        const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Get", {interface, name});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run with scripts/test-env (private PulseAudio, bus)");
        client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "mpris-test-client");
        QVERIFY(client.isConnected());
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(http.root()));
        QVERIFY(QDir::setCurrent(appFolder.path()));
        const QString d = mediaDir.path();
        for (const auto &[name, hertz] : {std::pair{"a", 440}, {"b", 660}, {"c", 880}}) {
            const std::string bytes = tw::test::MakeMp3(d, name, 1, {"8", "sine", QString::number(hertz)},
                                                        {"-b", "32", "-m", "m"});
            QVERIFY(bytes.size() > 10000);
            http.serveFile(std::string("/") + name + ".mp3", bytes);
        }
        http.route("/art/a.jpg", ScriptedReply::text(tw::test::JpegBytes(40, 40, Qt::darkGreen)));
        http.route("/TWfiles/update.php", ScriptedReply::text("1.0.7"));

        form = new TForm1;
        AppWindows().Form1 = form;
        life = MainWindowLifecycle::Start(*form);
        QVERIFY2(life, "the engine needs the test's sound server");
        signIn = new TForm3;
        AppWindows().Form3 = signIn;
        ConnectMediaControls(*signIn, *form->player, form, [this] {
            ++exits;
            life->Exit();
        });
        form->ShowSearchReply(tw::SplitReplyLines(QByteArray::fromStdString(tw::test::SearchReplyText(
            "3 results", {track("One", "/a.mp3", http.url("/art/a.jpg")), track("Two", "/b.mp3", "noAlbum"),
                          track("Three", "/c.mp3", "noAlbum")}))));
        QCOMPARE(form->listres->topLevelItemCount(), 3);
        form->show();
    }

    void cleanupTestCase() { DestroyAppWindows(); }

    void nameTakenOnlyAfterSignIn()
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QVERIFY(!bus->isServiceRegistered(Service));

        // Another program holding the name: one line on standard error, and the window goes on.
        QVERIFY(client.registerService(Service));
        auto *spare = new MediaControls(*form->player, form->player->Engine(), form, [] {});
        bool published = true;
        const QByteArray said = standardErrorOf([&] { published = spare->Publish(); });
        QVERIFY(!published);
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.contains("org.mpris.MediaPlayer2.tunewren"), said.constData());
        delete spare;
        QVERIFY(client.unregisterService(Service));
        QVERIFY(!bus->isServiceRegistered(Service));

        emit signIn->signedIn(QStringLiteral("demo"));
        QVERIFY(bus->isServiceRegistered(Service));
        QCOMPARE(bus->serviceOwner(Service).value(), QDBusConnection::sessionBus().baseService());
        QCOMPARE(property(Root, "Identity").toString(), QString("Tunewren"));
        QCOMPARE(property(Root, "DesktopEntry").toString(), QString("tunewren"));
        QVERIFY(property(Root, "CanRaise").toBool());
        QVERIFY(property(Root, "CanQuit").toBool());
        QVERIFY(!property(Root, "HasTrackList").toBool());
        QCOMPARE(playerctl({"status"}), QString("Stopped"));
    }

    void metadataOfAPlayingTrack()
    {
        play(0);
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QString("Playing"), 5000);
        // The cover was fetched into the cache; its file is what the desktop shows.
        const QString cover = QFileInfo(tw::ArtCachePath("Folk", "Wren One")).absoluteFilePath();
        QVERIFY(QFile::exists(cover));
        const QString format = "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{xesam:genre}}|{{mpris:artUrl}}";
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({"metadata", "--format", format}),
                                  "One|Wren One|Songs of One|Folk|" + QUrl::fromLocalFile(cover).toString(), 3000);
        // The length is the stream's own once it plays (8 s and the encoder's padding).
        QTRY_VERIFY_WITH_TIMEOUT(property(PlayerApi, "CanSeek").toBool(), 5000);
        const qint64 length = playerctl({"metadata", "mpris:length"}).toLongLong();
        QVERIFY2(length >= 7900000 && length <= 8300000, qPrintable(QString::number(length)));
        QVERIFY2(playerctl({"metadata", "mpris:trackid"}).contains("/org/tunewren/track/results/0"),
                 qPrintable(playerctl({"metadata", "mpris:trackid"})));
        // The position moves with the sound. An idle null sink has rendered silence up to two
        // seconds ahead: a stream started on it is taken in one gulp and then waits for that to
        // pass, so the position is followed once the sink plays it.
        QTRY_VERIFY_WITH_TIMEOUT(playerctl({"position"}).toDouble() > 0.5, 5000);
        const double first = playerctl({"position"}).toDouble();
        QTest::qWait(700);
        QVERIFY(playerctl({"position"}).toDouble() > first + 0.3);
        // OpenUri is refused.
        QCOMPARE(call(PlayerApi, "OpenUri", {"http://example.org/x.mp3"}).type(), QDBusMessage::ErrorMessage);
    }

    void controlsFromTheBusActOnTheWindow()
    {
        play(0);
        QTRY_VERIFY(property(PlayerApi, "CanSeek").toBool());
        AudioEngine &engine = AudioEngine::shared();

        // Play-pause as the button: halted, the button on its play picture, the bus says Paused.
        playerctl({"play-pause"});
        QTRY_VERIFY(!form->player->Playing());
        QVERIFY(samePicture(form->PlayPause, form->PlayOver));
        QTRY_COMPARE(playerctl({"status"}), QString("Paused"));
        const qint64 halted = engine.position(form->player->PlayerStream(), tw::audio::PosByte);
        QTest::qWait(400);
        QCOMPARE(engine.position(form->player->PlayerStream(), tw::audio::PosByte), halted);
        playerctl({"play"});
        QTRY_VERIFY(form->player->Playing());
        QVERIFY(samePicture(form->PlayPause, form->Stop_Over));
        QTRY_COMPARE(playerctl({"status"}), QString("Playing"));

        // Next and previous as the buttons.
        playerctl({"next"});
        QTRY_VERIFY(playing(1));
        QTRY_COMPARE(playerctl({"metadata", "xesam:title"}), QString("Two"));
        playerctl({"previous"});
        QTRY_VERIFY(playing(0));

        // Seek, once the track sounds: the stream moves there and the seek bar shows it.
        QTRY_VERIFY_WITH_TIMEOUT(property(PlayerApi, "Position").toLongLong() > 0, 5000);
        playerctl({"position", "5"});
        QTRY_COMPARE(form->postime->value(), 5);
        const auto at = [&] {
            const auto stream = form->player->PlayerStream();
            return engine.bytesToSeconds(stream, engine.position(stream, tw::audio::PosByte));
        };
        QTRY_VERIFY2(at() >= 4.9 && at() < 6, qPrintable(QString::number(at())));

        // Volume as the volume bar: the bar and the output stream's volume.
        playerctl({"volume", "0.3"});
        QTRY_COMPARE(form->vol->value(), 30);
        QCOMPARE(tw::audio::GetWaveVolume(), 30);
        QCOMPARE(playerctl({"volume"}).toDouble(), 0.3);

        // Shuffle and loop as their buttons, pictures and all.
        playerctl({"shuffle", "On"});
        QTRY_VERIFY(form->playQueue->ShuffleMode());
        QVERIFY(samePicture(form->shuffle, form->shuffON));
        playerctl({"loop", "Track"});
        QTRY_VERIFY(form->playQueue->RepeatMode());
        QVERIFY(samePicture(form->repet, form->repeatOn));
        QTRY_COMPARE(playerctl({"loop"}), QString("Track"));
        playerctl({"loop", "None"});
        QTRY_VERIFY(!form->playQueue->RepeatMode());
        QVERIFY(samePicture(form->repet, form->repeatOff));
        playerctl({"shuffle", "Off"});
        QTRY_VERIFY(!form->playQueue->ShuffleMode());
        tw::audio::SetWaveVolume(65000, 65000);
    }

    void windowControlsSeenOnTheBus()
    {
        ChangeCatcher catcher;
        QVERIFY(client.connect(Service, Path, "org.freedesktop.DBus.Properties", "PropertiesChanged", &catcher,
                               SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        QVERIFY(client.connect(Service, Path, PlayerApi, "Seeked", &catcher, SLOT(seeked(qlonglong))));
        play(0);
        QTRY_VERIFY_WITH_TIMEOUT(property(PlayerApi, "CanSeek").toBool(), 5000);

        // A track change: one PropertiesChanged carries the new track's metadata.
        catcher.changes.clear();
        QTest::mouseClick(form->Next, Qt::LeftButton);
        QVERIFY(playing(1));
        const auto titleChanged = [&] {
            for (const auto &c : catcher.changes)
                if (c.interface == PlayerApi && c.properties.contains("Metadata")
                    && asMap(c.properties.value("Metadata")).value("xesam:title").toString() == "Two")
                    return true;
            return false;
        };
        QTRY_VERIFY(titleChanged());

        // The window's shuffle and repeat buttons.
        catcher.changes.clear();
        QTest::mouseClick(form->shuffle, Qt::LeftButton);
        QTest::mouseClick(form->repet, Qt::LeftButton);
        QTRY_COMPARE(playerctl({"shuffle"}), QString("On"));
        QCOMPARE(playerctl({"loop"}), QString("Track"));
        QTRY_VERIFY(std::any_of(catcher.changes.begin(), catcher.changes.end(), [](const auto &c) {
            return c.properties.value("Shuffle").toBool() && c.properties.value("LoopStatus").toString() == "Track";
        }));
        QTest::mouseClick(form->shuffle, Qt::LeftButton);
        QTest::mouseClick(form->repet, Qt::LeftButton);

        // Seeked after a seek from the bus (SetPosition for this track only), and after one with
        // the seek bar.
        QTRY_VERIFY_WITH_TIMEOUT(property(PlayerApi, "CanSeek").toBool(), 5000);
        const QString id = asMap(property(PlayerApi, "Metadata")).value("mpris:trackid").value<QDBusObjectPath>().path();
        QVERIFY(!id.isEmpty());
        catcher.seeks.clear();
        call(PlayerApi, "SetPosition", {QVariant::fromValue(QDBusObjectPath("/org/tunewren/track/other/9")), 4000000LL});
        QTest::qWait(300);
        QVERIFY(catcher.seeks.isEmpty());
        call(PlayerApi, "SetPosition", {QVariant::fromValue(QDBusObjectPath(id)), 4000000LL});
        QTRY_COMPARE(catcher.seeks, QList<qlonglong>{4000000});
        QCOMPARE(form->postime->value(), 4);
        catcher.seeks.clear();
        form->transport->postimeMouseDown(0);
        form->transport->postimeMouseUp();
        QTRY_VERIFY(!catcher.seeks.isEmpty());
        QVERIFY2(catcher.seeks.last() < 1000000, qPrintable(QString::number(catcher.seeks.last())));
        // Steady play is no seek.
        catcher.seeks.clear();
        QTest::qWait(1500);
        QVERIFY(form->player->Playing());
        QCOMPARE(catcher.seeks, QList<qlonglong>{});
    }

    // Another program calling in bursts: the calls are taken in order, the last seek or volume
    // wins, and they make a few seeks and volume changes (at most one per 100 ms), not one each.
    // Extreme offsets are clamped: forward by 2^63-1 is beyond the end, so the next track.
    void burstsFromAnotherProgram_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("last");
        QTest::newRow("3000 positions") << "position" << 3000 << "3000000";
        QTest::newRow("3000 volumes") << "volume" << 3000 << "0.42";
        QTest::newRow("seek by 2^63-1") << "seek" << 1 << "9223372036854775807";
    }
    void burstsFromAnotherProgram()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(QString, last);
        ChangeCatcher catcher;
        QVERIFY(client.connect(Service, Path, PlayerApi, "Seeked", &catcher, SLOT(seeked(qlonglong))));
        play(0);
        QTRY_VERIFY_WITH_TIMEOUT(property(PlayerApi, "CanSeek").toBool(), 5000);
        const QString id = asMap(property(PlayerApi, "Metadata")).value("mpris:trackid").value<QDBusObjectPath>().path();
        QSignalSpy volumes(form->vol, &QProgressBar::valueChanged);
        catcher.seeks.clear();

        QProcess burst;
        burst.start(TW_MPRIS_BURST, kind == "position" ? QStringList{kind, QString::number(count), id, last}
                                                       : QStringList{kind, QString::number(count), last});
        QVERIFY(burst.waitForStarted(5000));
        QElapsedTimer took;
        took.start();
        while (burst.state() != QProcess::NotRunning && took.elapsed() < 60000)
            QTest::qWait(10);
        QCOMPARE(burst.state(), QProcess::NotRunning);
        QCOMPARE(burst.exitCode(), 0);
        QTest::qWait(300);  // the last one applied
        const qint64 spacings = took.elapsed() / 100 + 3;
        qInfo("%d calls in %lld ms: %d seeks, %d volume changes", count, took.elapsed(), int(catcher.seeks.size()),
              int(volumes.size()));

        if (kind == "position") {
            QTRY_COMPARE(form->postime->value(), 3);
            QTRY_VERIFY(!catcher.seeks.isEmpty() && catcher.seeks.last() == 3000000LL);
            QVERIFY2(catcher.seeks.size() <= spacings,
                     qPrintable(QString("%1 seeks in %2 ms").arg(catcher.seeks.size()).arg(took.elapsed())));
            QVERIFY(playing(0));
        } else if (kind == "volume") {
            QTRY_COMPARE(form->vol->value(), 42);
            QTRY_COMPARE(property(PlayerApi, "Volume").toDouble(), 0.42);
            QVERIFY2(volumes.size() <= spacings,
                     qPrintable(QString("%1 volume changes in %2 ms").arg(volumes.size()).arg(took.elapsed())));
            tw::audio::SetWaveVolume(65000, 65000);
        } else {
            QTRY_VERIFY(playing(1));
            QVERIFY(catcher.seeks.isEmpty());
        }
    }

    void raiseAndQuit()
    {
        form->hide();
        call(Root, "Raise");
        QTRY_VERIFY(form->isVisible());

        form->RecentSearches.Append(QStringLiteral("wren song"));
        QCOMPARE(call(Root, "Quit").type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(exits, 1);
        // What "Exit TW" does: the recent searches are saved and the engine is gone.
        QFile saved(TForm1::RecentSearchesPath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("wren song"));
        QVERIFY(!AudioEngine::shared().play(form->player->PlayerStream(), false));
    }
};

QTEST_MAIN(TestMpris)
#include "tst_mpris.moc"
