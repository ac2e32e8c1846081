// The reference service with its demo catalogue, driven through the client's own service layer:
// the replies parse into the rows and names the client shows, tracks and pictures download, and
// the pages a person opens are there.
#include "GzipBytes.h"
#include "ServerProcess.h"
#include "ServiceSession.h"
#include "contribute/ID3v2.h"
#include "service/WebGet.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace tw;
using namespace tw::test;

namespace {

// The album-art finder's reading of a cover page: positions counted from 1, 0 for not found.
QString coverAddress(const QByteArray &page)
{
    // Works like a one-based Mid: a start below 1 counts as 1 and a length of zero or less gives
    // an empty result, while QByteArray::mid hands back whatever remains when the length runs past
    // the end.
    auto part = [](const QByteArray &text, qsizetype start, qsizetype length) {
        if (start < 1)
            start = 1;
        return length <= 0 ? QByteArray() : text.mid(start - 1, length);
    };
    // indexOf gives -1 when a marker is missing, so adding 1 turns each position into a one-based
    // one with 0 for not found, as the finder reads it.
    const qsizetype e = page.indexOf("<!-- RESULT ITEM END -->") + 1;
    const qsizetype s = page.indexOf("<!-- RESULT ITEM START -->") + 1;
    // The start marker is 26 bytes long, so s + 27 begins one byte past it; the end marker's
    // one-based position is taken as the length, so the item runs on from there for e bytes.
    const QByteArray item = part(page, s + 27, e);
    const qsizetype j = item.indexOf(".jpg") + 1;
    // The text `<img src="` is 10 bytes, so i + 10 is the first byte after it inside the item.
    const qsizetype i = item.indexOf("<img src=\"") + 1;
    // The length j - 27 is reckoned from the item, not from i; when no ".jpg" is found j is 0, the
    // length is -27 and the address comes out empty, which is what the rows without a picture
    // expect.
    QByteArray address = part(item, i + 10, j - 27);
    // Cutting at the first space and then at the first quote leaves only the address when the
    // length reaches past its closing quote.
    if (const qsizetype space = address.indexOf(' '); space >= 0)
        address.truncate(space);
    if (const qsizetype quote = address.indexOf('"'); quote >= 0)
        address.truncate(quote);
    return QString::fromUtf8(address);
}

// Percent-encoding keeps "Fern & Hollow" from splitting the query at its ampersand. With a root
// that already ends in /covers/, the address becomes …/covers//covers/?…, the second form the
// cover test asks for.
QString coverQuery(const QString &root, const QString &artist, const QString &album)
{
    return root + "/covers/?adv=&artist=" + QString::fromUtf8(QUrl::toPercentEncoding(artist)) + "&album="
           + QString::fromUtf8(QUrl::toPercentEncoding(album));
}

// Each call points the client's app folder at a fresh temporary folder and reads the file back
// before that folder is removed on return; an empty array stands for a failed or unreadable
// download.
QByteArray download(const QString &address)
{
    QTemporaryDir dir;
    SetAppFolder(dir.path() + "/");
    const QString path = dir.path() + "/file";
    if (!DownloadFile(address, path))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Checks the JPEG start-of-image bytes FF D8 FF at the front and the end-of-image bytes FF D9 at
// the back, not the whole file.
bool isJpeg(const QByteArray &bytes) { return bytes.startsWith("\xFF\xD8\xFF") && bytes.endsWith("\xFF\xD9"); }

// The title cell of each row, in the rows' order; an empty list for no rows.
QStringList titles(const std::vector<ReplyTrack> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.cells.value(ColTitle);
    return out;
}

// The value of a reply's header line (names compared without case); empty when absent.
QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    // Splitting on '\n' leaves the '\r' of each header line in place; trimmed() drops it along
    // with the space after the colon. The first matching line wins.
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ":"))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

} // namespace

// All slots share one service seeded with the demo catalogue, and QTest runs them in the order
// declared, so later slots see what earlier ones did: searchRepliesParseIntoRows counts only demo
// tracks because tracks are added after it, and addedTrackIsFound makes Signal Fire the first row
// of /new for the slots after it.
class TestServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> m_server;
    // A data-driven slot is called again for each row, so this flag has the ten folding tracks
    // added on the first row only; the later rows search what the first one added.
    bool m_foldingTracksAdded = false;

private slots:
    // UseService points the client's service layer at this server, so Search, Post, SignIn and the
    // other helpers below all reach it; the sign-in rows rely on the seeded member demo with the
    // password demo.
    void initTestCase()
    {
        m_server = std::make_unique<ServerProcess>(QStringList{"--seed-demo"}, "demo\n");
        QVERIFY2(m_server->started(), qPrintable(m_server->failure()));
        UseService(m_server->root());
    }

    void updateCheckAnswersTheClientVersion()
    {
        // value_or turns a failed fetch into a visible "<failed>" rather than an empty array that
        // could be mistaken for an empty reply.
        QCOMPARE(FetchText(ScriptUrl("update.php")).value_or("<failed>"), QByteArray("1.0.7"));
        // A second service with its own version is reached through its own root, since ScriptUrl
        // goes to the one chosen in initTestCase.
        ServerProcess newer({"--client-version", "1.0.8"});
        QVERIFY2(newer.started(), qPrintable(newer.failure()));
        QCOMPARE(FetchText(newer.root() + "/TWfiles/update.php").value_or("<failed>"), QByteArray("1.0.8"));
    }

    // Names match without regard to case but passwords do not; the box captions Username and
    // Password, and the seeded artist account with an empty password, must all be refused.
    void signIn_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::newRow("demo member") << "demo" << "demo" << true;
        QTest::newRow("name in other case") << "DEMO" << "demo" << true;
        QTest::newRow("wrong password") << "demo" << "demo1" << false;
        QTest::newRow("password in other case") << "demo" << "DEMO" << false;
        QTest::newRow("untouched boxes") << "Username" << "Password" << false;
        QTest::newRow("artist account has no known password") << "Mira Solace" << "" << false;
    }
    void signIn()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QCOMPARE(SignIn(user, password), ok);
    }

    void searchRepliesParseIntoRows_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("titles");
        // Summaries say "track" for one hit, "tracks" for more and "No tracks found" for none;
        // titles are listed in the reply's order.
        QTest::newRow("title and album words") << "rain" << "Found 4 tracks for \"rain\""
                                               << QStringList{"Window Seat", "Tape Hiss", "Sunday Study", "Rain on Bleecker"};
        QTest::newRow("genre, any case") << "LO-FI" << "Found 3 tracks for \"LO-FI\""
                                         << QStringList{"Window Seat", "Tape Hiss", "Sunday Study"};
        QTest::newRow("every word must match") << "kites runway" << "Found 1 track for \"kites runway\""
                                               << QStringList{"Runway Lights"};
        QTest::newRow("artist with ampersand") << "Fern & Hollow" << "Found 4 tracks for \"Fern & Hollow\""
                                               << QStringList{"Old Roads", "Kettle Song", "Ferryman", "Blackthorn"};
        QTest::newRow("nothing") << "zzzz" << "No tracks found for \"zzzz\"" << QStringList{};
    }
    void searchRepliesParseIntoRows()
    {
        QFETCH(QString, query);
        QFETCH(QString, summary);
        QFETCH(QStringList, titles);
        QString line0;
        const auto rows = Search(query, &line0);
        QCOMPARE(line0, summary);
        QStringList got;
        for (const auto &row : rows) {
            got << row.cells.value(ColTitle);
            // Every row must fill all TrackColumns cells, point at a track under /media/ ending in
            // .mp3 and at a cover under /images/cover-, which holds for the demo tracks only.
            QCOMPARE(row.cells.size(), int(TrackColumns));
            QVERIFY(row.track.Url.startsWith(m_server->root() + "/media/"));
            QVERIFY(row.track.Url.endsWith(".mp3"));
            QVERIFY(row.track.AlbumArt.startsWith(m_server->root() + "/images/cover-"));
        }
        QCOMPARE(got, titles);
        if (titles.isEmpty())  // one line only: the client offers the web search
            QCOMPARE(Post("search.php", {{"search", query}}).lines().size(), 1);
    }

    void aRowCarriesItsTrack()
    {
        // These words match a single demo track.
        const auto rows = Search("Grid Runner");
        QCOMPARE(rows.size(), size_t(1));
        const ReplyTrack &row = rows.front();
        // The row's own length cell goes into the expected list, so only artist, title, album and
        // genre are pinned here; the regex on the next line holds the length to between 10 and 29
        // seconds.
        QCOMPARE(row.cells, (QStringList{"Pulse Cartel", "Grid Runner", row.cells.value(ColLength), "Neon Grid", "Electronic"}));
        QVERIFY(QRegularExpression("^00:00:[12][0-9]$").match(row.cells.value(ColLength)).hasMatch());

        // The file plays from any byte on and carries its tag where the intake reads it.
        QTemporaryDir dir;
        // Only the head of the track is fetched; it must already hold an ID3v2.3 tag carrying the
        // four fields the intake reads.
        QVERIFY(DownloadFileHead(row.track.Url, dir.path() + "/head.mp3"));
        TID3v2 tag;
        QVERIFY(tag.LoadFromFile((dir.path() + "/head.mp3").toStdString()));
        QVERIFY(tag.exists);
        QCOMPARE(int(tag.version), 3);
        QCOMPARE(QString::fromStdString(tag.title), QString("Grid Runner"));
        QCOMPARE(QString::fromStdString(tag.artist), QString("Pulse Cartel"));
        QCOMPARE(QString::fromStdString(tag.album), QString("Neon Grid"));
        QCOMPARE(QString::fromStdString(tag.genre), QString("Electronic"));

        const QByteArray whole = download(row.track.Url);
        QVERIFY(whole.size() > 50000);
        // The range 1000-1999 is inclusive at both ends, so it gives 1000 bytes from offset 1000
        // with status 206, and Content-Range names the whole file's size after the slash.
        const RawReply slice = RawGet(row.track.Url, "1000-1999");
        QCOMPARE(slice.status, 206L);
        QCOMPARE(slice.body, whole.mid(1000, 1000));
        QVERIFY(slice.headers.contains("Content-Range: bytes 1000-1999/" + QByteArray::number(whole.size())));
        // An open range from size - 10 gives the last 10 bytes; a start 5 bytes past the end
        // cannot be met and gives 416.
        const RawReply tail = RawGet(row.track.Url, QByteArray::number(whole.size() - 10) + "-");
        QCOMPARE(tail.body, whole.right(10));
        QCOMPARE(RawGet(row.track.Url, QByteArray::number(whole.size() + 5) + "-").status, 416L);
    }

    void newestAndSingleTrack()
    {
        QString summary;
        const auto newest = Search("/new", &summary);
        // "/new" is a command, not search words; it lists exactly 25 rows.
        QCOMPARE(summary, QString("The 25 newest tracks"));
        QCOMPARE(newest.size(), size_t(25));

        const QString id = Post("search.php", {{"search", "/new"}}).lines().value(4);  // the id line of group 0
        QVERIFY(id.toInt() > 0);
        const QStringList single = Post("search.php", {{"search", "/single"}, {"id", id}}).lines();
        const auto rows = ReadSearchReply(single);
        QCOMPARE(rows.size(), size_t(1));
        // /single with the id of the first newest row must give back that same track and nothing
        // else.
        QCOMPARE(rows.front().track.Url, newest.front().track.Url);
        // An unknown id, letters, an empty value and SQL text each get the one-line "No track with
        // the id" reply rather than a row.
        for (const QString bad : {"99999", "abc", "", "1 OR 1=1"}) {
            const QStringList lines = Post("search.php", {{"search", "/single"}, {"id", bad}}).lines();
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines.first().startsWith("No track with the id"));
        }
    }

    void demoMemberHasTwoPlaylists()
    {
        // Names come sorted by name: Road Trip is listed last below, and Highway first after the
        // rename.
        QCOMPARE(PlaylistNames("demo"), (QStringList{"Late Night", "Morning Mix"}));
        // Songs come newest first, so the client's last-to-first reading lists them as added.
        const auto morning = PlaylistSongs("demo", "morning mix");
        QCOMPARE(morning.size(), size_t(8));
        QCOMPARE(morning.front().cells.value(ColTitle), QString("First Light"));
        QCOMPARE(morning.front().cells.value(ColArtist), QString("Nova Harbor"));
        QCOMPARE(PlaylistSongs("demo", "Late Night").size(), size_t(7));
        // An unknown list or an unknown member gives an empty result, not an error.
        QCOMPARE(PlaylistSongs("demo", "No Such List").size(), size_t(0));
        QCOMPARE(PlaylistNames("nobody here"), QStringList());
    }

    void artistOfTheWeek()
    {
        // The reply is three lines: the artist, the featured playlist and a picture address, which
        // must download as a JPEG.
        const QStringList lines = Post("ArtistofTheWeek.php", {}).lines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QString("Mira Solace"));
        QCOMPARE(lines.at(1), QString("Blue Hours Live"));
        QVERIFY(lines.at(2).endsWith(".jpg"));
        QVERIFY(isJpeg(download(lines.at(2))));
        // Mode 2: the featured playlist, asked for in the artist's name.
        QCOMPARE(titles(PlaylistSongs(lines.at(0), lines.at(1))),
                 (QStringList{"Blue Hour", "Rain on Bleecker", "Late Set", "Smoke Rings"}));
    }

    void playlistLifecycle()
    {
        // Playlist changes need a signed-in session, so this slot signs in itself rather than
        // relying on an earlier slot.
        QVERIFY(SignIn("demo", "demo"));
        QVERIFY(PlaylistChange("demo", "createplaylist", "Road Trip").ok);
        QCOMPARE(PlaylistNames("demo"), (QStringList{"Late Night", "Morning Mix", "Road Trip"}));
        // A name that differs only in letter case is the same playlist.
        QCOMPARE(PlaylistChange("demo", "createplaylist", "road trip").lines().value(0),
                 QString("You have a playlist named road trip already"));

        const auto rows = Search("Copper");
        QCOMPARE(rows.size(), size_t(4));
        // Adding rows 2, 0 and 3 in that order and reading them back in the same order shows the
        // list keeps the order of adding, not the search order.
        for (const auto &row : {rows[2], rows[0], rows[3]})
            QVERIFY(AddToPlaylist("demo", "Road Trip", row).ok);
        const auto songs = PlaylistSongs("demo", "Road Trip");
        QCOMPARE(titles(songs), (QStringList{rows[2].cells[ColTitle], rows[0].cells[ColTitle], rows[3].cells[ColTitle]}));
        // The song read back carries the same cells, track address and cover as the search row it
        // came from.
        QCOMPARE(songs[1].cells, rows[0].cells);
        QCOMPARE(songs[1].track.Url, rows[0].track.Url);
        QCOMPARE(songs[1].track.AlbumArt, rows[0].track.AlbumArt);

        // After the rename Highway sorts first and its three songs go with it; renaming onto "late
        // night" is refused because Late Night exists in another case.
        QVERIFY(PlaylistChange("demo", "renameplaylist", "Road Trip", "Highway").ok);
        QCOMPARE(PlaylistNames("demo"), (QStringList{"Highway", "Late Night", "Morning Mix"}));
        QCOMPARE(PlaylistSongs("demo", "Highway").size(), size_t(3));
        QCOMPARE(PlaylistChange("demo", "renameplaylist", "Highway", "late night").lines().value(0),
                 QString("You have a playlist named late night already"));
        // Once removed, the list has no songs, and adding to it is refused.
        QVERIFY(PlaylistChange("demo", "removeplaylist", "Highway").ok);
        QCOMPARE(PlaylistNames("demo"), (QStringList{"Late Night", "Morning Mix"}));
        QCOMPARE(PlaylistSongs("demo", "Highway").size(), size_t(0));
        QVERIFY(AddToPlaylist("demo", "Highway", rows[0]).lines().value(0).startsWith("You have no playlist named"));
    }

    void addedTrackIsFound()
    {
        QVERIFY(SignIn("demo", "demo"));
        // An empty cover address is stored as the service's own /images/noalbum.jpg, while a given
        // one comes back as it was sent (Ember below). The new track also becomes the first row of
        // /new.
        const NewTrack track{"Harbour Lights", "Signal Fire", "Beacons", "Post-Rock", "00:03:12",
                             "http://music.example/signal-fire.mp3", ""};
        QVERIFY(AddNewSong(track, "demo").ok);
        const auto rows = Search("signal fire");
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows.front().cells, (QStringList{"Harbour Lights", "Signal Fire", "00:03:12", "Beacons", "Post-Rock"}));
        QCOMPARE(rows.front().track.Url, track.url);
        QCOMPARE(rows.front().track.AlbumArt, m_server->root() + "/images/noalbum.jpg");
        QCOMPARE(Search("/new").front().track.Url, track.url);
        QVERIFY(isJpeg(download(rows.front().track.AlbumArt)));

        const NewTrack withCover{"Harbour Lights", "Ember", "Beacons", "Post-Rock", "00:02:00",
                                 "https://music.example/ember.mp3", "https://pictures.example/beacons.jpg"};
        QVERIFY(AddNewSong(withCover, "demo").ok);
        QCOMPARE(Search("ember").front().track.AlbumArt, withCover.albumart);
    }

    void coverSearchPage_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("picture");  // under /images/, empty for none
        // Album words match in any case; an ampersand artist alone gives that artist's Old Roads
        // cover; an unknown or empty query gives no picture, so coverAddress must yield an empty
        // string.
        QTest::newRow("artist and album") << "Mira Solace" << "Blue Hours" << "cover-mira-solace-blue-hours.jpg";
        QTest::newRow("album only, any case") << "" << "neon grid" << "cover-pulse-cartel-neon-grid.jpg";
        QTest::newRow("ampersand") << "Fern & Hollow" << "" << "cover-fern-hollow-old-roads.jpg";
        QTest::newRow("unknown") << "Abba" << "Gold" << "";
        QTest::newRow("nothing asked") << "" << "" << "";
    }
    void coverSearchPage()
    {
        QFETCH(QString, artist);
        QFETCH(QString, album);
        QFETCH(QString, picture);
        const QString expected = picture.isEmpty() ? QString() : m_server->root() + "/images/" + picture;
        // Both as a root of scheme and host, and as the default root that already ends in /covers/.
        for (const QString &root : {m_server->root(), m_server->root() + "/covers/"}) {
            const auto page = FetchText(coverQuery(root, artist, album));
            QVERIFY(page.has_value());
            QCOMPARE(coverAddress(*page), expected);
        }
        if (!expected.isEmpty())
            QVERIFY(isJpeg(download(expected)));
    }

    void coversAreDistinctPictures()
    {
        QSet<QByteArray> digests;
        QSet<QString> albums;
        for (const auto &row : Search("/new")) {
            // Albums already seen are skipped, and so are rows whose cover is not a demo picture
            // (noalbum.jpg or an outside address from added tracks), so each demo album is
            // downloaded once.
            if (albums.contains(row.cells[ColAlbum]) || !row.track.AlbumArt.contains("/images/cover-"))
                continue;
            albums << row.cells[ColAlbum];
            const QByteArray picture = download(row.track.AlbumArt);
            QVERIFY2(isJpeg(picture), qPrintable(row.track.AlbumArt));
            digests << QCryptographicHash::hash(picture, QCryptographicHash::Sha256);
        }
        QVERIFY(albums.size() >= 6);
        // As many different SHA-256 digests as albums means no two albums share the same picture
        // bytes.
        QCOMPARE(digests.size(), albums.size());
        QVERIFY(isJpeg(download(PictureUrl("noalbum.jpg"))));
        // An unknown picture name gives 404, not the noalbum picture.
        QCOMPARE(RawGet(PictureUrl("nothing.jpg")).status, 404L);
    }

    void webPages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("mentions");
        // The download page names the client version 1.0.7 that update.php reports, and the
        // recovery page names the --set-password command.
        QTest::newRow("download") << "download" << QByteArray("1.0.7");
        QTest::newRow("recovery") << "recovery" << QByteArray("--set-password");
        QTest::newRow("disclaimer") << "disclaimer" << QByteArray("Disclaimer");
        QTest::newRow("help") << "help" << QByteArray("search box");
        QTest::newRow("reportbug") << "reportbug" << QByteArray("Report a bug");
    }
    void webPages()
    {
        QFETCH(QString, page);
        QFETCH(QByteArray, mentions);
        const RawReply reply = RawGet(WebPageUrl(page));
        QCOMPARE(reply.status, 200L);
        QVERIFY(reply.body.contains(mentions));
        // Checked again on each row: an unknown page name gives 404.
        QCOMPARE(RawGet(WebPageUrl("nosuchpage")).status, 404L);
    }

    // Links a browser hands to the client: the id of a search page's play link is the one the
    // client's hand-off asks search.php for; page text from members is escaped.
    void pagesLinkToTheClient()
    {
        const QByteArray home = FetchText(ServiceRoot()).value_or("");
        // The home page carries a Play in Tunewren link, a form that posts to /add and twrn: links
        // for the client.
        QVERIFY(home.contains("Play in Tunewren") && home.contains("action=\"/add\"") && home.contains("twrn:"));

        // "+" stands for a space in the query string.
        const QByteArray page = FetchText(ServiceRoot() + "/tracks?q=mira+solace").value_or("");
        const QRegularExpression play(R"re(<a class="play" href="twrn:song:(\d+)">Play in Tunewren</a>)re");
        const auto links = play.globalMatch(QString::fromUtf8(page));
        QStringList ids;
        // globalMatch returns its iterator by value, and the loop advances this copy.
        for (auto it = links; it.hasNext();)
            ids << it.next().captured(1);
        // The page has one play link for each row the client's own search finds for the same
        // words; the casts bring the list's size and the vector's size_t to one type.
        QCOMPARE(qsizetype(ids.size()), qsizetype(Search("mira solace").size()));
        QVERIFY(!ids.isEmpty());
        // The first id, sent to /single as the client's hand-off would send it, must give exactly
        // one row, whose title the /track page shows beside a link with the same id.
        const auto single = ReadSearchReply(Post("search.php", {{"search", "/single"}, {"id", ids.first()}}).lines());
        QCOMPARE(single.size(), size_t(1));
        const QByteArray track = FetchText(ServiceRoot() + "/track?id=" + ids.first()).value_or("");
        QVERIFY(track.contains(single.front().cells[ColTitle].toUtf8()));
        QVERIFY(track.contains("href=\"twrn:song:" + ids.first().toUtf8() + "\""));
        // Unknown, non-numeric, empty, negative and out-of-range ids each give 404;
        // 12345678901234567890 is past the largest signed 64-bit integer.
        for (const QString bad : {"99999", "abc", "", "-1", "12345678901234567890"})
            QVERIFY2(RawGet(ServiceRoot() + "/track?id=" + bad).status == 404L, qPrintable(bad));

        // Markup and quotes in a member's text must show as entities on the /tracks page, never as
        // live tags.
        const NewTrack odd{"<b>Bold</b> \"Quote\"", "Ampers & Co", "A<l>bum", "Rock", "00:01:00",
                           "https://music.example/odd.mp3", "noAlbum"};
        QVERIFY(AddNewSong(odd, "demo").ok);
        const QByteArray found = FetchText(ServiceRoot() + "/tracks?q=ampers").value_or("");
        QVERIFY(found.contains("&lt;b&gt;Bold&lt;/b&gt; &quot;Quote&quot;") && !found.contains("<b>Bold"));

        // The address is echoed into an href, so its quote and angle brackets must come back as
        // &quot;, &gt; and &lt;.
        const QString address = "https://music.example/a.mp3?x=\"><script>";
        const RawReply add = RawGet(ServiceRoot() + "/add?address=" + QUrl::toPercentEncoding(address));
        QCOMPARE(add.status, 200L);
        QVERIFY(add.body.contains("href=\"twrn:URL:https://music.example/a.mp3?x=&quot;&gt;&lt;script&gt;\""));
        QVERIFY(!add.body.contains("<script>"));
        // file: and javascript: addresses, and one holding a space, each get 400 and no client
        // link.
        for (const QString refused : {"file:///etc/passwd", "javascript:alert(1)", "http://host/a b.mp3"}) {
            const RawReply reply = RawGet(ServiceRoot() + "/add?address=" + QUrl::toPercentEncoding(refused));
            QCOMPARE(reply.status, 400L);
            QVERIFY2(!reply.body.contains("twrn:URL:"), qPrintable(refused));
        }
    }

    void homePageCreatesAccounts()
    {
        const QByteArray home = FetchText(ServiceRoot()).value_or("");
        // The home page posts to /register with a name, a password and its repetition.
        QVERIFY(home.contains("<form method=\"post\" action=\"/register\">"));
        for (const char *field : {"name=\"username\"", "name=\"password\"", "name=\"password2\""})
            QVERIFY(home.contains(field));

        // The new name can sign in as soon as it is registered; each refusal after it breaks a
        // single rule.
        QVERIFY(Register("newcomer", "s3cret pass"));
        QVERIFY(SignIn("newcomer", "s3cret pass"));
        QVERIFY(!Register("NEWCOMER", "other pass"));  // taken, whatever the case
        QVERIFY(!Register("x", "long enough"));        // name too short
        QVERIFY(!Register("shorty", "7 chars"));       // password too short
        QVERIFY(!Register("a<b>", "long enough"));     // characters a name cannot hold
        // A raw post lets the two password fields differ; abcd1 is shorter even than the refused
        // "7 chars", yet the reply names the mismatch, and no account is made.
        const RawReply mismatch = RawPost(ServiceRoot() + "/register", "username=second&password=abcd1&password2=abcd2");
        QCOMPARE(mismatch.status, 400L);
        QVERIFY(mismatch.body.contains("The two passwords differ"));
        QVERIFY(!SignIn("second", "abcd1"));
        // What a person typed comes back escaped.
        const RawReply echoed = RawPost(ServiceRoot() + "/register", "username=%3Cscript%3E&password=a&password2=a");
        QVERIFY(echoed.body.contains("&lt;script&gt;"));
        QVERIFY(!echoed.body.contains("<script>"));
    }

    void membersFromTheCommandLine()
    {
        // The password arrives on standard input; exit status 0 means done and 1 means refused,
        // whether for a taken name, a password the length rule turns down, or no password at all.
        QCOMPARE(m_server->runCommand({"--add-member", "cli member"}, "from stdin\n"), 0);
        QVERIFY(SignIn("cli member", "from stdin"));
        QCOMPARE(m_server->runCommand({"--add-member", "cli member"}, "again\n"), 1);  // taken
        QCOMPARE(m_server->runCommand({"--set-password", "cli member"}, "7 chars\n"), 1);  // too short
        // The new password replaces the old one: the old one stops working and the new one signs
        // in.
        QCOMPARE(m_server->runCommand({"--set-password", "cli member"}, "changed it\n"), 0);
        QVERIFY(!SignIn("cli member", "from stdin"));
        QVERIFY(SignIn("cli member", "changed it"));
        QCOMPARE(m_server->runCommand({"--add-member", "nopassword"}, ""), 1);
    }

    // A repeated search is answered from memory; a track added must still show in the next one.
    void repeatedSearchSeesAddedTrack_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        // lanternfish finds nothing before the add, so the kept reply is the one-line no-result
        // text; mira solace keeps a page of rows.
        QTest::newRow("none found before") << "lanternfish" << "Lanternfish Choir" << "Deep Water";
        QTest::newRow("a page found before") << "mira solace" << "Mira Solace" << "Late Encore";
    }

    void repeatedSearchSeesAddedTrack()
    {
        QFETCH(QString, query);
        QFETCH(QString, artist);
        QFETCH(QString, title);
        // The second identical post must bring the same bytes; after a track is added the next
        // search must include it, so a kept reply must not outlive an added track.
        const QByteArray first = Post("search.php", {{"search", query}}).body;
        QVERIFY(!first.isEmpty());
        QCOMPARE(Post("search.php", {{"search", query}}).body, first);
        const QStringList before = titles(ReadSearchReply(SplitReplyLines(first)));

        QVERIFY(SignIn("demo", "demo"));
        // The title is percent-encoded into the track address, so "Deep Water" and "Late Encore"
        // give addresses without spaces.
        QVERIFY(AddNewSong({artist, title, "Repeats", "Test", "00:01:00",
                            "http://music.example/" + QUrl::toPercentEncoding(title) + ".mp3", ""},
                           "demo")
                    .ok);
        const QStringList after = titles(Search(query));
        QCOMPARE(after.size(), before.size() + 1);
        QVERIFY(after.contains(title));
    }

    // Replies kept in memory go out gzip-coded to a client that takes gzip and as they are to
    // one that does not: the same reply either way, whether it was kept already or not.
    void searchRepliesInEitherCoding_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("gzipFirst");
        QTest::addColumn<QByteArray>("plainAsk");  // the Accept-Encoding line of the other client
        // Single letters match many demo tracks and so give a page of rows; "gzip;q=0" marks gzip
        // as unacceptable under HTTP's quality values, "identity" asks for no coding, and an empty
        // plainAsk sends no Accept-Encoding line at all.
        QTest::newRow("a page, kept from a gzip ask") << "o" << true << QByteArray();
        QTest::newRow("a page, kept from a plain ask") << "e" << false << QByteArray();
        QTest::newRow("gzip refused") << "r" << true << QByteArray("Accept-Encoding: gzip;q=0, *");
        QTest::newRow("none found") << "no such words" << false << QByteArray("Accept-Encoding: identity");
    }

    void searchRepliesInEitherCoding()
    {
        QFETCH(QString, query);
        QFETCH(bool, gzipFirst);
        QFETCH(QByteArray, plainAsk);
        const bool kept = !TestsOnPostgres();  // nothing is kept on PostgreSQL
        const QByteArray form = "search=" + QUrl::toPercentEncoding(query);
        const QString script = ServiceRoot() + "/TWfiles/search.php";
        const QByteArray gzipAsk = "Accept-Encoding: gzip, deflate, br, zstd";
        QList<RawReply> gzipped, plain;
        // Asks alternate three times; with gzipFirst true the order is gzip, plain, gzip, so when
        // replies are kept the first ask fills the store and the second and third are hits.
        for (bool gzip : {gzipFirst, !gzipFirst, gzipFirst}) {
            const QByteArray ask = gzip ? gzipAsk : plainAsk;
            const RawReply r = RawPost(script, form, {}, ask.isEmpty() ? QList<QByteArray>() : QList{ask});
            QCOMPARE(r.status, 200L);
            // X-Cache says hit from the second ask on; Vary and the gzip coding appear only where
            // replies are kept.
            QCOMPARE(headerValue(r.headers, "X-Cache"), QByteArray(kept && gzipped.size() + plain.size() > 0 ? "hit" : ""));
            QCOMPARE(headerValue(r.headers, "Vary"), QByteArray(kept ? "Accept-Encoding" : ""));
            QCOMPARE(headerValue(r.headers, "Content-Encoding"), QByteArray(gzip && kept ? "gzip" : ""));
            (gzip ? gzipped : plain) << r;
        }
        const QByteArray text = plain.first().body;
        QVERIFY2(text.startsWith(query == "no such words" ? "No tracks found" : "Found "), text.constData());
        for (const RawReply &r : plain)
            QCOMPARE(r.body, text);
        for (const RawReply &r : gzipped) {
            // When nothing is kept, gzip asks get plain bodies, so the raw body is compared as it
            // came.
            const auto inflated = kept ? tw::test::Gunzipped(r.body.toStdString()) : r.body.toStdString();
            QVERIFY(inflated);
            QCOMPARE(QByteArray::fromStdString(*inflated), text);
        }
        // The client's own requests take it gzip-coded and read the same reply.
        QCOMPARE(Post("search.php", {{"search", query}}).body, text);
    }

    // Last: its tracks are the newest. Either store answers the same: each word a substring of the four fields with only ASCII
    // letters' case ignored, LIKE's own characters taken as they are, sorted by artist with ASCII
    // case ignored and then byte by byte.
    void searchFoldsAsciiCaseOnly_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        // Sorting folds only A to Z: "CAFÉ QUARTET" comes before "Café Quartet" because É is the
        // bytes C3 89 and é is C3 A9; "STRASSE" comes before "Straße" because 's' (0x73) is below
        // C3; among the Zx artists, space, backslash and underscore sort as 0x20, 0x5C and 0x5F;
        // the two É artists fold to the same text, and École Band is listed first.
        QTest::newRow("all, in order") << "fold"
                                       << QStringList{"Fold Seven", "Fold Two", "Fold One", "Fold Six", "Fold Five",
                                                      "Fold Ten", "Fold Nine", "Fold Eight", "Fold Three", "Fold Four"};
        QTest::newRow("é is not É") << "café" << QStringList{"Fold One"};
        QTest::newRow("É is not é") << "CAFÉ" << QStringList{"Fold Two"};
        QTest::newRow("ASCII folds beside É") << "ÉCOLE" << QStringList{"Fold Three", "Fold Four"};
        QTest::newRow("é finds no É") << "école" << QStringList{};
        QTest::newRow("ß is no ss") << "ß" << QStringList{"Fold Five"};
        QTest::newRow("ss is no ß") << "STRASSE" << QStringList{"Fold Six"};
        // "%", "_" and "\" match only themselves, so each finds just the one artist that holds it;
        // "zx FOLD" needs both words and finds the four Zx artists in artist order.
        QTest::newRow("percent") << "fold %" << QStringList{"Fold Seven"};
        QTest::newRow("underscore") << "fold _" << QStringList{"Fold Eight"};
        QTest::newRow("backslash") << "fold \\" << QStringList{"Fold Nine"};
        QTest::newRow("two words") << "zx FOLD" << QStringList{"Fold Seven", "Fold Ten", "Fold Nine", "Fold Eight"};
    }

    void searchFoldsAsciiCaseOnly()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        if (!m_foldingTracksAdded) {
            QVERIFY(SignIn("demo", "demo"));
            // Each artist goes with the number at the same index, so "Fold Three" is by École Band
            // and "Fold Seven" by 100% Zx.
            const QStringList artists = {"Café Quartet", "CAFÉ QUARTET", "École Band",  "ÉCOLE BAND", "Straße Kings",
                                         "STRASSE KINGS", "100% Zx",     "Zx_Under",    "Zx\\Back",  "Zx Plain"};
            const QStringList numbers = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten"};
            for (int i = 0; i < artists.size(); ++i)
                QVERIFY(AddNewSong({artists[i], "Fold " + numbers[i], "Folded", "Test", "00:01:00",
                                    QString("http://music.example/fold-%1.mp3").arg(i), ""},
                                   "demo")
                            .ok);
            m_foldingTracksAdded = true;
        }
        QCOMPARE(titles(Search(query)), found);
    }
};

// QTEST_GUILESS_MAIN builds main around a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
