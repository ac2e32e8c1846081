// The rules of adding a track that need no window: addresses, head-file names, durations, the
// genre order, the cover page reading and what Submit checks and sends.
#include "contribute/AddTrackRules.h"
#include "contribute/AlbumArtFinder.h"

#include <QTest>

using namespace tw;

class TestAddTrackRules : public QObject
{
    Q_OBJECT

private slots:
    void lastUrlSegment_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("segment");
        QTest::newRow("address") << "http://h/music/a.mp3" << "a.mp3";
        QTest::newRow("no slash") << "a.mp3" << "a.mp3";
        QTest::newRow("trailing slash") << "http://h/dir/" << "";
        QTest::newRow("query with slash") << "http://h/a.mp3?x=/b.mp3" << "b.mp3";
        QTest::newRow("empty") << "" << "";
    }
    void lastUrlSegment()
    {
        QFETCH(QString, text);
        QFETCH(QString, segment);
        QCOMPARE(LastUrlSegment(text), segment);
    }

    // The extension runs from the last dot of the last segment to the end, query and all, so
    // "song.mp3?x=1" gives ".mp3?x=1" and fails. The scheme must appear in lower case, but it may
    // sit anywhere in the text, as "http inside" and "http later" show. Only ".mp3" or ".MP3"
    // passes, so ".Mp3" fails. A colon or backslash after the dot empties the extension. With
    // "a.mp3.wav" the last dot decides.
    void addressCheck_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("mp3");
        QTest::newRow("plain") << "http://h/song.mp3" << ".mp3" << true;
        QTest::newRow("upper case") << "http://h/SONG.MP3" << ".MP3" << true;
        QTest::newRow("mixed case") << "http://h/song.Mp3" << ".Mp3" << false;
        QTest::newRow("https") << "https://h/song.mp3" << ".mp3" << true;
        QTest::newRow("https inside") << "see https://h/song.MP3" << ".MP3" << true;
        QTest::newRow("upper https scheme") << "HTTPS://h/song.mp3" << ".mp3" << false;
        QTest::newRow("query after") << "http://h/song.mp3?x=1" << ".mp3?x=1" << false;
        QTest::newRow("http inside") << "see http://h/song.mp3" << ".mp3" << true;
        QTest::newRow("http later") << "ftp://x/http://h/song.mp3" << ".mp3" << true;
        QTest::newRow("upper scheme") << "HTTP://h/song.mp3" << ".mp3" << false;
        QTest::newRow("no dot in segment") << "http://h.mp3/song" << "" << false;
        QTest::newRow("colon after dot") << "http://h/a.mp3:80" << "" << false;
        QTest::newRow("backslash after dot") << "http://h/a.mp3\\x" << "" << false;
        QTest::newRow("last dot counts") << "http://h/a.mp3.wav" << ".wav" << false;
    }
    void addressCheck()
    {
        QFETCH(QString, address);
        QFETCH(QString, extension);
        QFETCH(bool, mp3);
        QCOMPARE(UrlExtension(address), extension);
        QCOMPARE(IsMp3Address(address), mp3);
    }

    // Only the exact endings .jpg, .JPG, .jpeg and .JPEG pass. The end of the whole text decides,
    // so ".png" in an earlier path part is harmless, while a trailing slash, a query or mixed case
    // ".Jpg" fails. Row names are the addresses themselves, so one row is named by the empty
    // string.
    void jpegCheck_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("jpeg");
        for (const char *ok : {"c.jpg", "c.JPG", "c.jpeg", "c.JPEG", "http://h/x.png/c.jpg"})
            QTest::newRow(ok) << QString(ok) << true;
        for (const char *bad : {"cover.png", "c.Jpg", "c.jpg?x", "c", "", "http://h/c.jpg/"})
            QTest::newRow(bad) << QString(bad) << false;
    }
    void jpegCheck()
    {
        QFETCH(QString, address);
        QFETCH(bool, jpeg);
        QCOMPARE(IsJpegAddress(address), jpeg);
    }

    // Whatever the address holds, the head file lies directly in the working folder.
    void headFileNames_data()
    {
        // Backslashes and control characters, 0x7F included, each become "_". Spaces stay, and
        // ".~temp" is always appended. An empty last segment or ".." falls back to "track". The
        // long rows fit a cut at 200 UTF-8 bytes made before the suffix: 300 'a' plus ".mp3" keep
        // 200 'a' and lose ".mp3", and 150 'é' at two bytes each keep 100.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "http://h/music/song.mp3" << "song.mp3.~temp";
        QTest::newRow("space kept") << "http://h/my song.mp3" << "my song.mp3.~temp";
        QTest::newRow("backslashes") << "http://h/..\\..\\x.mp3" << ".._.._x.mp3.~temp";
        QTest::newRow("control characters") << QString("http://h/a\nb\tc\x7f.mp3") << "a_b_c_.mp3.~temp";
        QTest::newRow("empty segment") << "http://h/" << "track.~temp";
        QTest::newRow("dot dot") << "http://h/.." << "track.~temp";
        QTest::newRow("long") << "http://h/" + QString(300, u'a') + ".mp3" << QString(200, u'a') + ".~temp";
        QTest::newRow("long multibyte") << "http://h/" + QString(150, QChar(0xE9)) << QString(100, QChar(0xE9)) + ".~temp";
    }
    void headFileNames()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QCOMPARE(HeadFileName(address), name);
        // The returned name already equals this expectation, so a "/" here would mean a row
        // placing the head file outside the working folder.
        QVERIFY(!name.contains(u'/'));
    }

    // Hours are neither wrapped at 24 nor limited to two digits. For example, 3725 s is 1 h 2 min
    // 5 s, which gives "01:02:05". INT32_MAX, 2147483647 s, is 596523 h (2147482800 s) plus 847 s,
    // which is 14 min 7 s.
    void formatDuration_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00:00:00";
        QTest::newRow("59") << 59 << "00:00:59";
        QTest::newRow("60") << 60 << "00:01:00";
        QTest::newRow("3725") << 3725 << "01:02:05";
        QTest::newRow("100 hours") << 360000 << "100:00:00";
        QTest::newRow("largest") << INT32_MAX << "596523:14:07";
    }
    void formatDuration()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(FormatDuration(seconds), text);
    }

    // The order the list shows: case and hyphens ignored (the names as listed for the window).
    void genreOrder()
    {
        // The follows pairs show that case and hyphens are ignored: "Euro-House" sorts as
        // "eurohouse" after "eurodance", and "Hip-Hop" as "hiphop" between "Hard Rock" and
        // "House". Spaces and "/" still count, so "Classic Rock" precedes "Classical" and
        // "Pop/Funk" precedes "Pop-Folk", because ' ' and '/' sort before letters. A name that is
        // absent gives index -1, so the check can only pass if b is first.
        const QStringList names = GenreNames();
        QCOMPARE(names.size(), 125);
        QCOMPARE(names.first(), QString("Acapella"));
        QCOMPARE(names.last(), QString("Vocal"));
        const auto follows = [&](const char *a, const char *b) {
            return names.indexOf(QString(a)) + 1 == names.indexOf(QString(b));
        };
        QVERIFY(follows("Eurodance", "Euro-House"));
        QVERIFY(follows("Euro-House", "Euro-Techno"));
        QVERIFY(follows("Folklore", "Folk-Rock"));
        QVERIFY(follows("Hard Rock", "Hip-Hop"));
        QVERIFY(follows("Hip-Hop", "House"));
        QVERIFY(follows("Pop/Funk", "Pop-Folk"));
        QVERIFY(follows("Alternative", "AlternRock"));
        QVERIFY(follows("Classic Rock", "Classical"));
        QVERIFY(follows("Latin", "Lo-Fi"));
        QVERIFY(follows("Tribal", "Trip-Hop"));
        // GenreLessThan compares its raw arguments with the same rule: a shorter prefix comes
        // first, whatever the case of either side.
        QVERIFY(GenreLessThan("acid", "Acid Jazz"));
        QVERIFY(GenreLessThan("Folk", "folk-rock"));
    }

    void coverQuery()
    {
        // Values are form-encoded: a space becomes "+" and "&" becomes "%26". Empty artist and
        // album still produce their keys, and "/covers/?adv=" is appended directly to the base
        // given.
        QCOMPARE(CoverQueryUrl("http://c", "Abba", "Gold"), QString("http://c/covers/?adv=&artist=Abba&album=Gold"));
        QCOMPARE(CoverQueryUrl("http://c", "Fern & Hollow", "Old Roads"),
                 QString("http://c/covers/?adv=&artist=Fern+%26+Hollow&album=Old+Roads"));
        QCOMPARE(CoverQueryUrl("http://c", "", ""), QString("http://c/covers/?adv=&artist=&album="));
    }

    // The finder's position arithmetic on result pages.
    void coverAddressInPage_data()
    {
        // Each page wraps one result item in the start and end markers. The rows move the picture
        // tag relative to the item's start, which shows that the finder reads from fixed offsets
        // instead of searching for "src". A tag placed earlier therefore cuts the address short,
        // and a tag placed later lets it run on until a double quote or space ends it.
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("address");
        const QByteArray start = "<!-- RESULT ITEM START -->\n";
        const QByteArray end = "\n<!-- RESULT ITEM END -->";
        // The picture tag at position 21 of the item: the address ends just after ".jpg".
        const QByteArray at21 = "<div class=\"cover\"> <img src=\"http://c/a.jpg\" alt=\"x\">";
        QTest::newRow("at 21") << "<html>" + start + at21 + end << QByteArray("http://c/a.jpg");
        QTest::newRow("service shape")
            << start + "<div class=\"cover\"> <img src=\"http://127.0.0.1:8642/images/blue.jpg\" alt=\"Mira\" "
                       "width=\"300\"></div>" + end
            << QByteArray("http://127.0.0.1:8642/images/blue.jpg");
        // Earlier: the address is cut short.
        QTest::newRow("tag earlier") << start + "<p> <img src=\"http://c/abcdefghijklmnopqrst.jpg\">" + end
                                     << QByteArray("http://c/abcdefgh");
        // Later: the address runs on past ".jpg"; the double quote (and a space before it) ends it.
        QTest::newRow("tag later") << start + "<div class=\"cover\">   <img src=\"http://c/a.jpg\">" + end
                                   << QByteArray("http://c/a.jpg");
        QTest::newRow("tag later, space") << start + "<div class=\"cover\">   <img src=\"http://c/a.jpg\" alt=\"\">" + end
                                          << QByteArray("http://c/a.jpg");
        QTest::newRow("space cuts") << start + "<div class=\"cover\"> <img src=\"http://c/a b.jpg\" alt=\"x\">" + end
                                    << QByteArray("http://c/a");
        // Without a start marker the item is taken from a fixed position near the page's start, so
        // a tag there is still found.
        QTest::newRow("no start marker: item from 27")
            << QByteArray(26, 'x') + "<div class=\"cover\"> <img src=\"http://c/a.jpg\">" + end
            << QByteArray("http://c/a.jpg");
        // Each of these rows yields nothing: no end marker, no ".jpg" after the item's start, an
        // end marker before the start marker, or an empty page.
        QTest::newRow("no end marker") << start + at21 << QByteArray();
        QTest::newRow("no jpg") << start + "<div class=\"cover\"> <img src=\"http://c/a.png\" alt=\"x\">" + end
                                << QByteArray();
        // A ".jpg" lying within the item's first 27 bytes is not seen, so this item yields
        // nothing.
        QTest::newRow("jpg within 27") << start + "<img src=\"a.jpg\">" + end << QByteArray();
        // With no picture tag the offsets are applied as usual and land inside the run of 'z', so
        // 15 of its 32 letters come out.
        QTest::newRow("no picture tag: from the item's start")
            << start + "http://c/" + QByteArray(32, 'z') + ".jpg" + end << QByteArray(15, 'z');
        QTest::newRow("empty page") << QByteArray() << QByteArray();
        QTest::newRow("end marker first")
            << "<!-- RESULT ITEM END -->" + start + at21 + end << QByteArray();
    }
    void coverAddressInPage()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, address);
        QCOMPARE(CoverAddressInPage(page), address);
    }

    // Problems are checked in the order length, album art, then genre and artist. The "no length"
    // row also has a PNG and blank fields, yet it expects only the connection text. An empty album
    // art passes, and "00:00:00" counts as a length.
    void submitChecks_data()
    {
        QTest::addColumn<QString>("trackLength");
        QTest::addColumn<QString>("albumArt");
        QTest::addColumn<QString>("genre");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("problem");
        const QString noLength = addtrack::NoConnectionText();
        const QString badArt = addtrack::BadAlbumArtText();
        const QString missing = addtrack::MissingInfoText();
        QTest::newRow("all there") << "00:03:10" << "http://c/a.jpg" << "Rock" << "A" << "";
        QTest::newRow("zero length is a length") << "00:00:00" << "" << "Rock" << "A" << "";
        QTest::newRow("jpeg") << "00:03:10" << "http://c/a.jpeg" << "Rock" << "A" << "";
        QTest::newRow("no length") << "" << "cover.png" << "" << "" << noLength;
        QTest::newRow("png") << "00:03:10" << "cover.png" << "" << "" << badArt;
        QTest::newRow("no genre") << "00:03:10" << "" << "" << "A" << missing;
        QTest::newRow("no artist") << "00:03:10" << "" << "Rock" << "" << missing;
    }
    void submitChecks()
    {
        QFETCH(QString, trackLength);
        QFETCH(QString, albumArt);
        QFETCH(QString, genre);
        QFETCH(QString, artist);
        QFETCH(QString, problem);
        // Field order, confirmed by the keys submitBody encodes: artist, title, album, genre,
        // length, track address, album art. Title, album and address stay nonempty here, so only
        // the row's columns decide the problem.
        const NewTrackEntry entry{artist, "T", "Al", genre, trackLength, "http://h/a.mp3", albumArt};
        QCOMPARE(SubmitProblem(entry), problem);
    }

    // The texts are compared exactly, including "\r\n" and U+00B4 used as the apostrophe, so any
    // change to the wording must be made here too.
    void submitTexts()
    {
        QCOMPARE(addtrack::NoConnectionText(),
                 QString("Tunewren wasn\u00B4t able to connect to URL\r\nPlease make sure that the URL is working"));
        QCOMPARE(addtrack::BadAlbumArtText(),
                 QString("This is not a valid alubmart\r\nPlease make sure that the image is in jpg format(usually "
                         "ends with .jpg or .jpeg)"));
        QCOMPARE(addtrack::MissingInfoText(),
                 QString("Could not add new track, some or all info is missing.\r\nPlease make sure everything has "
                         "been filled, except for albumart which is optional"));
    }

    // Every value is form-encoded: a space becomes "+", reserved characters are percent-encoded,
    // and non-ASCII goes out as UTF-8 bytes, so "é" becomes %C3%A9. Keys follow in a fixed order,
    // author last and taken from the second argument. An empty album art is still sent as
    // "albumart=".
    void submitBody()
    {
        const NewTrackEntry entry{"Fern & Hollow", "Old Roads?", "A=B", "Rock & Roll", "00:00:00",
                                  "http://h/a b.mp3?x=1&y=2", ""};
        QCOMPARE(EncodeFormBody(SubmitFields(entry, QString("m\u00E9mber"))),
                 QByteArray("artist=Fern+%26+Hollow&title=Old+Roads%3F&album=A%3DB&genre=Rock+%26+Roll"
                            "&time=00%3A00%3A00&URL=http%3A%2F%2Fh%2Fa+b.mp3%3Fx%3D1%26y%3D2&albumart=&author=m%C3%A9mber"));
    }
};

// None of these rules needs a window, so the test runs with a core application only.
QTEST_GUILESS_MAIN(TestAddTrackRules)
#include "tst_addtrack_rules.moc"
