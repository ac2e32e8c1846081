// The player's plain rules: notice texts and values, the buffering share, the end mark, the choice
// of the next and previous row, the seek and volume bars, the running text, and the album-art
// cache against the loopback server.
#include "playback/AlbumArtCache.h"
#include "playback/PlayerNotices.h"
#include "playback/QueueChoice.h"
#include "playback/TransportRules.h"
#include "service/Settings.h"

#include "HttpFixture.h"
#include "JpegFile.h"
#include "PlayerMedia.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using tw::test::HttpFixture;
using tw::test::ScriptedReply;

// Registers QueueChoice with the meta-type system so it can be a data column in chooseNext_data.
Q_DECLARE_METATYPE(tw::QueueChoice)

namespace {

// A generator that hands out 0, 1, 2, ... scaled into 0 .. 99 as given, and counts its draws.
struct ScriptedDraws {
    // Handed out in order; once the list runs out, QList::value gives 0 for every further draw.
    QList<int> values;
    // Counts draws, including any made past the end of values.
    int taken = 0;
    QueueDraw draw()
    {
        // The lambda captures this, so the ScriptedDraws must outlive the QueueDraw it returns.
        return [this] { return values.value(taken++, 0); };
    }
};

QString q(const std::string &s) { return QString::fromStdString(s); }

} // namespace

// Each slot checks one pure rule against data rows, except artCache, which uses the loopback
// server and the temporary app folder.
class TestPlayerParts : public QObject
{
    Q_OBJECT
    QTemporaryDir appFolder;
    // The loopback server whose root becomes the service root in initTestCase.
    HttpFixture http;

private slots:
    void initTestCase()
    {
        QVERIFY(appFolder.isValid());
        // Album art goes into this folder's Images subfolder, as artCachePath checks.
        tw::SetAppFolder(appFolder.path() + "/");
        // The service root decides which noalbum address counts as the no-cover image.
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(http.root()));
    }

    void formatClock_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "00:00:00";
        QTest::newRow("59") << qint64(59) << "00:00:59";
        QTest::newRow("60") << qint64(60) << "00:01:00";
        QTest::newRow("3600") << qint64(3600) << "01:00:00";
        // 3725 s is 3600 + 2 * 60 + 5, so 01:02:05.
        QTest::newRow("3725") << qint64(3725) << "01:02:05";
        QTest::newRow("ten hours") << qint64(36000) << "10:00:00";
        // 360061 s is 100 * 3600 + 60 + 1; the hours widen past two digits and never wrap.
        QTest::newRow("a hundred hours") << qint64(360061) << "100:01:01";
        // A negative count shows as all zeros.
        QTest::newRow("no position yet") << qint64(-1) << "00:00:00";
    }
    void formatClock()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(FormatClock(seconds), text);
    }

    void bufferedAhead_data()
    {
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<qint64>("decoding");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("share");
        QTest::addColumn<bool>("available");
        // (60000 - 0) * 100 / 1000000 = 6.
        QTest::newRow("6 percent") << qint64(60000) << qint64(0) << qint64(1000000) << qint64(6) << true;
        // (149999 - 100000) * 100 / 1000000 = 4.9999, cut to 4: still waiting.
        QTest::newRow("4 keeps waiting") << qint64(149999) << qint64(100000) << qint64(1000000) << qint64(4) << true;
        // Exactly 50000 ahead gives 5, the first share of 5.
        QTest::newRow("5 starts") << qint64(150000) << qint64(100000) << qint64(1000000) << qint64(5) << true;
        QTest::newRow("all of it") << qint64(1000000) << qint64(0) << qint64(1000000) << qint64(100) << true;
        // Not available: the largest 32-bit length, so the share stays near 0.
        QTest::newRow("length -1") << qint64(3000000) << qint64(0) << qint64(-1) << qint64(0) << false;
        // A zero length is also unavailable and gives share 0.
        QTest::newRow("length 0") << qint64(3000000) << qint64(0) << qint64(0) << qint64(0) << false;
        // Read as 32 bits, -1 is 4294967295; 50000000 * 100 / 4294967295 is about 1.16, so 1,
        // while 3000000 in the row above gives 0.
        QTest::newRow("length -1, 50 MB") << qint64(50000000) << qint64(0) << qint64(-1) << qint64(1) << false;
        // The length is read as 32 bits: 4 GiB + 100 counts as 100.
        QTest::newRow("32-bit length") << qint64(60) << qint64(10) << (qint64(1) << 32) + 100 << qint64(50) << true;
        // 64-bit products: 30 MB ahead of 40 MB would overflow 32 bits.
        QTest::newRow("no overflow") << qint64(40000000) << qint64(10000000) << qint64(40000000) << qint64(75) << true;
        // (0 - 15000) * 100 / 1000000 = -1.5, cut toward zero to -1.
        QTest::newRow("behind truncates") << qint64(0) << qint64(15000) << qint64(1000000) << qint64(-1) << true;
    }
    void bufferedAhead()
    {
        QFETCH(qint64, downloaded);
        QFETCH(qint64, decoding);
        QFETCH(qint64, length);
        QFETCH(qint64, share);
        QFETCH(bool, available);
        // Both functions get the same length, so each row checks the share and whether the length
        // counts as known.
        QCOMPARE(BufferedAhead(downloaded, decoding, length), share);
        QCOMPARE(FileLengthAvailable(length), available);
    }

    void endMark_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<qint64>("mark");
        // Every row equals the length rounded half to even, minus 2: 3.4 rounds to 3, giving 1.
        QTest::newRow("3.4 s") << 3.4 << qint64(1);
        // 185.5 rounds to the even 186, giving 184.
        QTest::newRow("185.5 s, half to even") << 185.5 << qint64(184);
        // 184.5 rounds to the even 184, giving 182.
        QTest::newRow("184.5 s, half to even") << 184.5 << qint64(182);
        QTest::newRow("2.5 s") << 2.5 << qint64(0);
        QTest::newRow("2.51 s") << 2.51 << qint64(1);
        // -1.0 rounds to -1, minus 2 gives -3.
        QTest::newRow("no length") << -1.0 << qint64(-3);
    }
    void endMark()
    {
        QFETCH(double, length);
        QFETCH(qint64, mark);
        QCOMPARE(EndMark(length), mark);
    }

    void noticeTexts()
    {
        QCOMPARE(BufferingCaption(4), QString("Tunewren - Buffering please wait, 4 %"));
        QCOMPARE(FileUnavailableTitle(), QString("File unavaiable"));
        QCOMPARE(FileUnavailableText(2), QString("Sorry for the inconvenient,\r\nBut it seems that this file is not "
                                                 "avaiable anymore.\r\nErrorcode: 2"));
        // Ties go to the even neighbour on the negative side too: -0.5 to 0, -1.5 to -2.
        QCOMPARE(RoundHalfEven(-0.5), qint64(0));
        QCOMPARE(RoundHalfEven(-1.5), qint64(-2));
        QCOMPARE(RoundHalfEven(0.49), qint64(0));
    }

    // Rows of the ActiveList, the PlayingRow's position (-1: none) and whether it lies in the
    // ActiveList, the switches, the draws (scaled over 0..99), and the choice.
    void chooseNext_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("playing");
        QTest::addColumn<bool>("inActive");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<int>("drawValue");
        QTest::addColumn<QueueChoice>("choice");
        QTest::addColumn<int>("draws");
        const QueueChoice nothing;
        // Replay the playing row; its position is -1 because no row index is chosen.
        const QueueChoice self{QueueChoice::PlayingRow, -1};
        auto at = [](int p) { return QueueChoice{QueueChoice::RowAt, p}; };
        QTest::newRow("no active list") << false << 0 << -1 << false << false << false << 0 << nothing << 0;
        // The row after the playing one: 2 gives 3.
        QTest::newRow("next row") << true << 5 << 2 << true << false << false << 0 << at(3) << 0;
        // There is no wrap from the last row.
        QTest::newRow("last row: nothing") << true << 5 << 4 << true << false << false << 0 << nothing << 0;
        QTest::newRow("no playing row: first") << true << 5 << -1 << false << false << false << 0 << at(0) << 0;
        QTest::newRow("empty list") << true << 0 << -1 << false << false << false << 0 << nothing << 0;
        // The playing row lies in the other list; its position still counts, so 5 gives 6.
        QTest::newRow("playing in the other list") << true << 9 << 5 << false << false << false << 0 << at(6) << 0;
        // 5 + 1 = 6 lies beyond a 3-row list.
        QTest::newRow("other list shorter") << true << 3 << 5 << false << false << false << 0 << nothing << 0;
        // Repeat wins over shuffle and takes no draws.
        QTest::newRow("repeat") << true << 5 << 2 << true << true << false << 0 << self << 0;
        QTest::newRow("repeat before shuffle") << true << 5 << 2 << true << true << true << 0 << self << 0;
        QTest::newRow("repeat, none playing") << true << 5 << -1 << false << true << false << 0 << nothing << 0;
        // Repeat replays the playing row even when it lies outside a shorter active list.
        QTest::newRow("repeat, other list") << true << 2 << 7 << false << true << false << 0 << self << 0;
        QTest::newRow("shuffle draws 0") << true << 4 << 2 << true << false << true << 0 << at(0) << 12;
        // Draws fit value * rows / (maximum + 1) rounded down: 99 * 4 / 100 = 3.96 gives row 3, 49
        // * 4 / 100 = 1.96 gives row 1.
        QTest::newRow("shuffle draws 99") << true << 4 << 2 << true << false << true << 99 << at(3) << 12;
        QTest::newRow("shuffle draws 49") << true << 4 << 0 << true << false << true << 49 << at(1) << 12;
        // 50 * 4 / 100 = 2 is the playing row, and the choice is nothing rather than another draw.
        QTest::newRow("shuffle lands on the playing row") << true << 4 << 2 << true << false << true << 50 << nothing
                                                          << 12;
        QTest::newRow("shuffle, single playing row") << true << 1 << 0 << true << false << true << 99 << nothing << 12;
        // Position 2 in the other list is not the playing row here, so row 2 is chosen.
        QTest::newRow("shuffle, same position other list") << true << 4 << 2 << false << false << true << 50 << at(2)
                                                           << 12;
        // An empty list still takes all 12 draws.
        QTest::newRow("shuffle, empty list") << true << 0 << -1 << false << false << true << 50 << nothing << 12;
    }
    void chooseNext()
    {
        QFETCH(bool, active);
        QFETCH(int, rows);
        QFETCH(int, playing);
        QFETCH(bool, inActive);
        QFETCH(bool, repeat);
        QFETCH(bool, shuffle);
        QFETCH(int, drawValue);
        QFETCH(QueueChoice, choice);
        QFETCH(int, draws);
        // Eleven values that would all pick another row, then the index draw.
        ScriptedDraws generator{QList<int>(ShuffleThrowAwayDraws, 77) << drawValue << 5};
        // 99 is the generator's maximum, the top of the draws' range.
        const QueueChoice got = ChooseNext({active, rows, playing, inActive, repeat, shuffle}, generator.draw(), 99);
        QCOMPARE(got.kind, choice.kind);
        QCOMPARE(got.position, choice.position);
        // Shuffle rows take 12 draws whatever they choose, and other rows none.
        QCOMPARE(generator.taken, draws);
    }

    void choosePrevious_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("playing");
        QTest::addColumn<bool>("inActive");
        QTest::addColumn<int>("position");
        QTest::newRow("no active list") << false << 0 << 3 << false << -1;
        QTest::newRow("row above") << true << 5 << 3 << true << 2;
        QTest::newRow("first row: nothing") << true << 5 << 0 << true << -1;
        QTest::newRow("no playing row: nothing") << true << 5 << -1 << false << -1;
        // The row above position 3 in the other list is 2.
        QTest::newRow("playing in the other list") << true << 5 << 3 << false << 2;
        // 5 - 1 = 4 does not exist in a 2-row list.
        QTest::newRow("other list shorter") << true << 2 << 5 << false << -1;
    }
    void choosePrevious()
    {
        QFETCH(bool, active);
        QFETCH(int, rows);
        QFETCH(int, playing);
        QFETCH(bool, inActive);
        QFETCH(int, position);
        // Repeat and shuffle must not change the previous choice, so each row runs under all four
        // combinations.
        for (bool repeat : {false, true}) {
            for (bool shuffle : {false, true}) {
                const QueueChoice got = ChoosePrevious({active, rows, playing, inActive, repeat, shuffle});
                QCOMPARE(got.kind, position < 0 ? QueueChoice::Nothing : QueueChoice::RowAt);
                QCOMPARE(got.position, position);
            }
        }
    }

    void shuffleUsesTheWholeGeneratorRange()
    {
        // The index draw scales the generator's range onto the rows, as evenly as it divides.
        QList<int> counts(3, 0);
        // 300 values with maximum 299 over 3 rows: 0 .. 99 give row 0, 100 .. 199 row 1, 200 ..
        // 299 row 2.
        for (int value = 0; value <= 299; ++value) {
            // The throwaway draws are zeros; only the last value is the index draw.
            ScriptedDraws g{QList<int>(ShuffleThrowAwayDraws, 0) << value};
            ++counts[ShuffleIndex(3, g.draw(), 299)];
        }
        QCOMPARE(counts, QList<int>({100, 100, 100}));
    }

    void barPosition_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("position");
        // 325 * 184 / 651 = 91.86, rounded to 92.
        QTest::newRow("middle of 651 px, M 184") << 325 << 184 << 651 << 92;
        QTest::newRow("right edge") << 651 << 184 << 651 << 184;
        QTest::newRow("left edge") << 0 << 184 << 651 << 0;
        // x is clamped to 0 .. width before scaling.
        QTest::newRow("beyond the right") << 700 << 184 << 651 << 184;
        QTest::newRow("beyond the left") << -20 << 184 << 651 << 0;
        // 1 * 3 / 2 = 1.5 and 1 * 5 / 2 = 2.5 both give 2: ties round to even.
        QTest::newRow("1.5 rounds to 2") << 1 << 3 << 2 << 2;
        QTest::newRow("2.5 rounds to 2") << 1 << 5 << 2 << 2;
        // The full 75 px width maps to the full 100.
        QTest::newRow("volume right end") << 75 << 100 << 75 << 100;
        // A zero maximum gives 0 wherever the click is.
        QTest::newRow("nothing played yet") << 300 << 0 << 651 << 0;
        // A zero width gives 0.
        QTest::newRow("no width") << 5 << 100 << 0 << 0;
    }
    void barPosition()
    {
        QFETCH(int, x);
        QFETCH(int, maximum);
        QFETCH(int, width);
        QFETCH(int, position);
        QCOMPARE(BarPosition(x, maximum, width), position);
    }

    void runningTextComesBack()
    {
        const QString line = NowPlayingLine("Basalt", "Magma");
        // The title is padded with 51 spaces, leaving a gap before the text comes round again.
        QCOMPARE(line, QString("Now Playing: Basalt-Magma") + QString(51, ' '));
        QString text = line;
        // One step moves the first character to the end.
        text = RunningTextStep(text);
        QCOMPARE(text, QString("ow Playing: Basalt-Magma") + QString(51, ' ') + "N");
        // Only after line.size() steps in all does the text equal the original again.
        for (int i = 1; i < line.size(); ++i) {
            QVERIFY(text != line);
            text = RunningTextStep(text);
        }
        QCOMPARE(text, line);
        QCOMPARE(RunningTextStep(QString()), QString());
        // 100 * VolumeStep = 65000, so VolumeStep is 650.
        QCOMPARE(100 * VolumeStep, 65000);
    }

    void artCachePath_data()
    {
        QTest::addColumn<QString>("genre");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("file");
        // The slash in the artist becomes "_", and genre and artist are joined by "_".
        QTest::newRow("AC/DC") << "Rock" << "AC/DC" << "Rock_AC_DC.jpg";
        QTest::newRow("genre, not album") << "Jazz" << "Miles" << "Jazz_Miles.jpg";
        QTest::newRow("every forbidden character") << "a\\b/c:d" << "*?\"<>|\t\x01" << "a_b_c_d_________.jpg";
        // ".." + "_" + ".." + ".jpg": dots are kept, not stripped.
        QTest::newRow("dots stay") << ".." << ".." << ".._...jpg";
        QTest::newRow("accents stay") << "Chanson" << "Édith Piaf" << "Chanson_Édith Piaf.jpg";
    }
    void artCachePath()
    {
        QFETCH(QString, genre);
        QFETCH(QString, artist);
        QFETCH(QString, file);
        const QString path = ArtCachePath(genre, artist);
        QCOMPARE(path, ImagesFolder() + file);
        // Whatever the names hold, the file sits directly in the Images folder.
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(appFolder.path() + "/Images").absolutePath());
    }

    void noAlbumArt()
    {
        QVERIFY(IsNoAlbumArt("noAlbum"));
        // The two no-cover forms: the literal "noAlbum" and the service root's
        // /images/noalbum.jpg.
        QVERIFY(IsNoAlbumArt(q(http.root()) + "/images/noalbum.jpg"));
        // The match is case-sensitive.
        QVERIFY(!IsNoAlbumArt("noalbum"));
        // A query string stops the match, and so does another host below.
        QVERIFY(!IsNoAlbumArt(q(http.root()) + "/images/noalbum.jpg?x"));
        QVERIFY(!IsNoAlbumArt("http://elsewhere.example/images/noalbum.jpg"));
    }

    void artCache()
    {
        // A 40 x 30 picture, the size checked after loading.
        const std::string jpeg = tw::test::JpegBytes(40, 30, Qt::red);
        http.route("/art/good.jpg", ScriptedReply::text(jpeg));
        http.route("/art/notjpeg.jpg", ScriptedReply::text("<html>moved</html>"));
        http.route("/art/missing.jpg", ScriptedReply::text("not here", 404));
        // A small picture whose header claims 16384 x 16384 pixels, for the size refusal.
        http.route("/art/claims-huge.jpg",
                   ScriptedReply::text(tw::test::ClaimSize(tw::test::EncodeJpeg(8, 8, Qt::red, JCS_RGB, true), 16384, 16384)
                                           .toStdString()));
        const QString good = q(http.url("/art/good.jpg"));

        // Fetched once into the cache, then taken from it without a request, for any row of
        // that genre and artist whatever its address.
        TrackArt art = LoadTrackArt("Rock", "AC/DC", good);
        // Loaded from the answer, written to the cache and fetched with a single request.
        QCOMPARE(art.kind, TrackArt::Picture);
        QCOMPARE(art.picture.size(), QSize(40, 30));
        QVERIFY(QFile::exists(appFolder.path() + "/Images/Rock_AC_DC.jpg"));
        QCOMPARE(http.requestsTo("/art/good.jpg").size(), size_t(1));
        // The cache is keyed by genre and artist, so a different address, even one that answers
        // 404, is served from the file.
        art = LoadTrackArt("Rock", "AC/DC", q(http.url("/art/missing.jpg")));
        QCOMPARE(art.kind, TrackArt::Picture);
        // Once a file is cached, even "noAlbum" gives the cached picture.
        art = LoadTrackArt("Rock", "AC/DC", "noAlbum");
        QCOMPARE(art.kind, TrackArt::Picture);
        // Still one request in all.
        QCOMPARE(http.requestCount(), size_t(1));

        // No cover: no file, no request.
        http.clearRequests();
        // Neither no-cover form fetches or writes a file.
        for (const QString &none : {QString("noAlbum"), q(http.root()) + "/images/noalbum.jpg"}) {
            art = LoadTrackArt("Pop", "Nobody", none);
            QCOMPARE(art.kind, TrackArt::NoAlbum);
        }
        QVERIFY(!QFile::exists(ImagesFolder() + "Pop_Nobody.jpg"));
        QCOMPARE(http.requestCount(), size_t(0));

        // An answer that is not a JPEG picture is a failure and leaves no file, so the next start
        // asks again; so does an error page, and a picture refused for the size it claims.
        for (const char *path : {"/art/notjpeg.jpg", "/art/missing.jpg", "/art/claims-huge.jpg"}) {
            http.clearRequests();
            // Each failure leaves no file, so the second attempt requests again: two requests per
            // path.
            for (int attempt = 0; attempt < 2; ++attempt) {
                art = LoadTrackArt("Folk", "Nobody", q(http.url(path)));
                QCOMPARE(art.kind, TrackArt::Failed);
                QVERIFY(!QFile::exists(ImagesFolder() + "Folk_Nobody.jpg"));
            }
            QCOMPARE(http.requestsTo(path).size(), size_t(2));
        }

        // A cache file that does not decode is removed and fetched anew the next time.
        QFile broken(ImagesFolder() + "Blues_Broken.jpg");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // A GIF header, which does not decode as a JPEG.
        broken.write("GIF89a");
        broken.close();
        http.clearRequests();
        // The broken cache file fails, is deleted, and no request is made on this call.
        QCOMPARE(LoadTrackArt("Blues", "Broken", good).kind, TrackArt::Failed);
        QVERIFY(!broken.exists());
        QCOMPARE(http.requestCount(), size_t(0));
        // With the file gone, the next call fetches once and caches again.
        QCOMPARE(LoadTrackArt("Blues", "Broken", good).kind, TrackArt::Picture);
        QCOMPARE(http.requestCount(), size_t(1));

        // An address that cannot be opened writes no file.
        QCOMPARE(LoadTrackArt("Soul", "Gone", "http://127.0.0.1:1/x.jpg").kind, TrackArt::Failed);
        // Port 1 refuses the connection, and no file is written.
        QVERIFY(!QFile::exists(ImagesFolder() + "Soul_Gone.jpg"));

        // Names with "/" and ":" stay directly in Images.
        QCOMPARE(LoadTrackArt("Rock/Pop: live", "AC/DC: Live", good).kind, TrackArt::Picture);
        // "/" and ":" become "_", while spaces stay.
        QVERIFY(QFile::exists(ImagesFolder() + "Rock_Pop_ live_AC_DC_ Live.jpg"));
        // A name with slashes never creates a subfolder.
        QCOMPARE(QDir(ImagesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }
};

// A core application suffices, since nothing here opens a window.
QTEST_GUILESS_MAIN(TestPlayerParts)
#include "tst_player_parts.moc"
