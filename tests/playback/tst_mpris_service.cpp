// The media-control service's own rules, off the bus: how a seek by offset or to a position, a
// loop status and a volume from a desktop become requests, and lengths read from a track row.
#include "playback/MprisService.h"

#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using tw::MprisService;
using tw::MprisTrack;

// Each slot builds its own MprisService and drives its public calls directly, watching the request
// signals with QSignalSpy, so no bus connection is involved.
class TestMprisService : public QObject
{
    Q_OBJECT

    static constexpr qint64 S = 1000000;

    // A service playing an 8 s track at 5 s.
    static void playing(MprisService &service, bool canSeek = true)
    {
        // The 8 * S length bounds the seeks below, and the track id path is the one SetPosition
        // must match.
        service.setTrack({"/org/tunewren/track/results/0", "One", "Wren", "Album", "Folk", 8 * S, {}});
        // At 5 s there are 5 s behind and 3 s ahead, so an offset of 3 s lands exactly on the end
        // and 4 s goes past it.
        service.setPosition(5 * S);
        tw::MprisAbilities can;
        can.canSeek = canSeek;
        // Only canSeek is set; every other ability keeps the value MprisAbilities starts with.
        service.setAbilities(can);
    }

private slots:
    void lengthFromCell_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<qint64>("us");
        // 3 minutes 25 seconds is 3 * 60 + 25 = 205 s.
        QTest::newRow("m:ss") << "3:25" << 205 * S;
        // 1 * 3600 + 2 * 60 + 3 = 3723 s.
        QTest::newRow("h:mm:ss") << "1:02:03" << 3723 * S;
        QTest::newRow("blanks around") << " 0:08 " << 8 * S;
        // Every malformed or out-of-range cell from here on expects 0, never a partial length.
        QTest::newRow("empty") << "" << 0LL;
        QTest::newRow("words") << "three minutes" << 0LL;
        QTest::newRow("missing part") << "3:" << 0LL;
        QTest::newRow("negative") << "-1:20" << 0LL;
        QTest::newRow("four parts") << "1:2:3:4" << 0LL;
        // 99999 minutes is refused as a whole and gives 0.
        QTest::newRow("huge") << "99999:00" << 0LL;
    }
    void lengthFromCell()
    {
        QFETCH(QString, cell);
        QFETCH(qint64, us);
        QCOMPARE(tw::LengthFromCell(cell), us);
    }

    void seekByOffset_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("canSeek");
        QTest::addColumn<qint64>("position");  // -1: none asked
        QTest::addColumn<bool>("next");
        // 5 s plus 2 s asks for 7 s.
        QTest::newRow("forward") << 2 * S << true << 7 * S << false;
        // 5 s minus 10 s would be -5 s; the request is clamped to 0.
        QTest::newRow("back before the start") << -10 * S << true << 0LL << false;
        QTest::newRow("to the end exactly") << 3 * S << true << 8 * S << false;
        // Past the end no position is asked; the service asks for the next track instead.
        QTest::newRow("beyond the end") << 4 * S << true << -1LL << true;
        // Without the seek ability neither signal is emitted.
        QTest::newRow("cannot seek") << 1 * S << false << -1LL << false;
        // Extreme offsets from another program are clamped, not wrapped round to the start.
        QTest::newRow("2^63-1 forward") << std::numeric_limits<qint64>::max() << true << -1LL << true;
        // The most negative offset is clamped to 0 like any move before the start.
        QTest::newRow("-2^63 back") << std::numeric_limits<qint64>::min() << true << 0LL << false;
    }
    void seekByOffset()
    {
        QFETCH(qint64, offset);
        QFETCH(bool, canSeek);
        QFETCH(qint64, position);
        QFETCH(bool, next);
        MprisService service;
        playing(service, canSeek);
        QSignalSpy asked(&service, &MprisService::positionRequested);
        QSignalSpy skipped(&service, &MprisService::nextRequested);
        service.Seek(offset);
        // An empty spy becomes -1 so one column covers both outcomes; otherwise the first
        // emission's first argument is the requested position.
        QCOMPARE(asked.isEmpty() ? -1LL : asked.first().first().toLongLong(), position);
        // nextRequested fires exactly once when the seek runs past the end, and never otherwise.
        QCOMPARE(skipped.size(), next ? 1 : 0);
    }

    void setPositionOnlyInsideTheCurrentTrack()
    {
        MprisService service;
        playing(service);
        QSignalSpy asked(&service, &MprisService::positionRequested);
        // An id other than the current track's is ignored.
        service.SetPosition("/org/tunewren/track/results/1", 2 * S);
        // A negative position is ignored even for the right id.
        service.SetPosition("/org/tunewren/track/results/0", -1);
        // 9 s lies beyond the 8 s length and is ignored.
        service.SetPosition("/org/tunewren/track/results/0", 9 * S);
        QVERIFY(asked.isEmpty());
        // Only the matching id with a position inside 0 .. length gives a request.
        service.SetPosition("/org/tunewren/track/results/0", 2 * S);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toLongLong(), 2 * S);

        // No track: nothing to seek in, and the metadata says so.
        service.setTrack({});
        // With no track both SetPosition and Seek emit nothing, so the count stays at the single
        // earlier request.
        service.SetPosition({}, 0);
        service.Seek(S);
        QCOMPARE(asked.size(), 1);
        // Without a track, the metadata's track id is the NoTrack object path that the
        // media-player interface reserves for that case.
        QCOMPARE(service.Metadata().value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QString("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    }

    void loopStatusAndVolumeRequests()
    {
        MprisService service;
        QSignalSpy repeat(&service, &MprisService::repeatRequested);
        // "Sometimes" is no loop status and gives no request, so four calls yield three signals.
        for (const char *loop : {"None", "Track", "Playlist", "Sometimes"})
            service.RequestLoopStatus(loop);
        QCOMPARE(repeat.size(), 3);
        // None maps to false and both Track and Playlist to true: the request is a single on/off
        // repeat switch.
        QCOMPARE(repeat.at(0).first().toBool(), false);
        QCOMPARE(repeat.at(1).first().toBool(), true);
        QCOMPARE(repeat.at(2).first().toBool(), true);

        QSignalSpy volume(&service, &MprisService::volumeRequested);
        // Volumes outside 0 .. 1 are clamped: 1.5 becomes 1.0 and -0.2 becomes 0.0, while 0.25
        // passes unchanged.
        service.RequestVolume(1.5);
        service.RequestVolume(-0.2);
        service.RequestVolume(0.25);
        QCOMPARE(volume.at(0).first().toDouble(), 1.0);
        QCOMPARE(volume.at(1).first().toDouble(), 0.0);
        QCOMPARE(volume.at(2).first().toDouble(), 0.25);
    }
};

QTEST_GUILESS_MAIN(TestMprisService)
#include "tst_mpris_service.moc"
