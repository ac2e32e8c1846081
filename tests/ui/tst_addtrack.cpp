// The add-track window with its intake, against a loopback server that serves MP3 files made
// here (sox + lame), a cover-search page and a picture; sound through the private PulseAudio.
#include "PlayerMedia.h"
#include "HttpFixture.h"
#include "InputBox.h"
#include "ModalBox.h"
#include "app/Windows.h"
#include "contribute/AddTrackRules.h"
#include "service/Settings.h"
#include "playback/audio/AudioEngine.h"
#include "ui/main/TForm1.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/TForm2.h"
#include "ui/windows/TForm7.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using tw::test::HttpFixture;
using tw::test::ScriptedReply;

namespace {

const QString About = tw::addtrack::AboutAddingTitle();

// The panel seen: the one in front at the window's corner.
QWidget *frontPanel(TForm2 &form)
{
    QWidget *w = form.childAt(2, 2);
    while (w && w != form.Panel1 && w != form.Panel2)
        w = w->parentWidget();
    return w;
}

QStringList titles(const QSignalSpy &balloons)
{
    QStringList out;
    for (const auto &call : balloons)
        out << call.at(0).toString();
    return out;
}

QStringList genreItems(const QComboBox *genre)
{
    QStringList out;
    for (int i = 0; i < genre->count(); ++i)
        out << genre->itemText(i);
    return out;
}

// An MP3 with the tag cut off.
std::string withoutTag(std::string mp3)
{
    if (mp3.compare(0, 3, "ID3") != 0)
        return mp3;
    const auto b = [&](int i) { return size_t(static_cast<unsigned char>(mp3[size_t(i)])); };
    return mp3.substr(10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)));
}

// A version-3 tag of text frames (encoding byte 0) in front of an MP3 without one.
std::string withTag(const std::vector<std::pair<std::string, std::string>> &frames, const std::string &mp3)
{
    std::string body;
    for (const auto &[id, text] : frames) {
        const std::string data = std::string(1, '\0') + text;
        const auto n = uint32_t(data.size());
        body += id + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + std::string(2, '\0') + data;
    }
    const auto n = uint32_t(body.size());
    return std::string("ID3\x03\0\0", 6) + std::string{char(n >> 21 & 127), char(n >> 14 & 127), char(n >> 7 & 127), char(n & 127)}
           + body + mp3;
}

std::string noiseJpeg(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes.toStdString();
}

// With no padding the picture tag stands at position 21 of the item, as the service writes it.
QString coverPage(const QString &picture, const QString &padding)
{
    return "<html><body><h2>Covers</h2>\n<!-- RESULT ITEM START -->\n<div class=\"cover\">" + padding + " <img src=\"" + picture
           + "\" alt=\"cover\" width=\"300\"></div>\n<!-- RESULT ITEM END -->\n</body></html>";
}

} // namespace

class TestAddTrack : public QObject
{
    Q_OBJECT

    HttpFixture http;
    QTemporaryDir media, work;
    std::string tagged, noGenre, v24, untagged, bigTag;
    std::string cover = tw::test::JpegBytes(120, 60, Qt::red);
    QString coverSearch;  // what the cover route answers
    QString coverPadding;

    QString address(const char *name) const { return QString::fromStdString(http.url(std::string("/m/") + name)); }

    void runIntake(TForm2 &form, const QString &url)
    {
        form.AddRemote(url);
        QTRY_VERIFY_WITH_TIMEOUT(!form.IntakeRunning(), 30000);
    }

    // Head files go to the client's private temporary folder, never the working folder.
    QStringList headFiles() const
    {
        return QDir(tw::PrivateTempFolder()).entryList({"*.~temp"}, QDir::Files | QDir::Hidden)
               + QDir(work.path()).entryList({"*.~temp"}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    }
    QString victim() const { return media.filePath("victim.txt"); }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run with scripts/test-env (private PulseAudio)");
        QVERIFY(tw::audio::AudioEngine::shared().init(-1, 44100, 0));
        QVERIFY(QDir::setCurrent(work.path()));
        const QString d = media.path();
        const QStringList tone{"5", "sine", "440"};
        const QStringList tag{"-b", "128", "--id3v2-only", "--id3v2-latin1", "--tt", "Harbour Lights", "--ta", "Test Wren", "--tl",
                              "Night Light"};
        tagged = tw::test::MakeMp3(d, "tagged", 2, tone, tag + QStringList{"--tg", "Trip-Hop"});
        noGenre = tw::test::MakeMp3(d, "nogenre", 2, tone, tag);
        QVERIFY(!tagged.empty() && !noGenre.empty());
        QCOMPARE(tagged.substr(0, 4), std::string("ID3\x03"));
        v24 = noGenre;  // its frames are small, so their sizes read alike plain and synchsafe
        v24[3] = 4;
        untagged = withoutTag(tagged);
        QFile art(d + "/big.jpg");
        QVERIFY(art.open(QIODevice::WriteOnly));
        art.write(QByteArray::fromStdString(noiseJpeg(160)));
        art.close();
        QVERIFY(art.size() > 20000);
        bigTag = tw::test::MakeMp3(d, "bigtag", 2, tone, tag + QStringList{"--ti", art.fileName()});
        QVERIFY(bigTag.size() > tagged.size() + 20000);

        for (const auto &[name, bytes] : {std::pair{"tagged.mp3", &tagged}, {"nogenre.mp3", &noGenre},
                                          {"v24.mp3", &v24}, {"untagged.mp3", &untagged}, {"bigtag.mp3", &bigTag}})
            http.serveFile(std::string("/m/") + name, *bytes);
        http.serveFile("/m/tiny.mp3", "ID3\x03\x00");
        http.serveFile("/m/spaced.mp3", withTag({{"TPE1", "  Spaced Artist "}, {"TCON", "(17) Rock"}}, untagged));
        http.serveFile("/m/denied.mp3", tagged);
        QVERIFY(QDir(tw::PrivateTempFolder()).mkdir("denied.mp3.~temp"));  // a folder where the head file would go
        // A link planted in the working folder at the head file's name: it must not be followed.
        http.serveFile("/m/linked.mp3", noGenre);
        QFile precious(victim());
        QVERIFY(precious.open(QIODevice::WriteOnly) && precious.write("precious") == 8);
        precious.close();
        QVERIFY(QFile::link(victim(), work.filePath("linked.mp3.~temp")));
        // Slow enough that the head fetch lasts some seconds.
        http.serveFile("/m/slow.mp3", tagged, "audio/mpeg", true, 300, std::chrono::milliseconds(100));
        http.serveFile("/art/cover.jpg", cover, "image/jpeg");
        http.serveFile("/art/other.jpg", tw::test::JpegBytes(40, 80, Qt::blue), "image/jpeg");
        http.serveFile("/art/broken.jpg", "not a picture", "image/jpeg");
        http.route("/covers/", [this](const tw::test::RecordedRequest &) {
            return ScriptedReply::text(coverPage(coverSearch, coverPadding).toStdString());
        });
        qputenv("TUNEWREN_COVER_SEARCH_ROOT", QByteArray::fromStdString(http.root()));
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(http.root()));
        AppWindows().Form7 = new TForm7;
    }

    void cleanupTestCase() { delete AppWindows().Form7; }

    void init()
    {
        coverSearch = QString::fromStdString(http.url("/art/cover.jpg"));
        coverPadding.clear();
        http.clearRequests();
    }

    void startsHiddenWithTheFixedGenres()
    {
        TForm2 form;
        QVERIFY(!form.isVisible());
        QCOMPARE(form.windowTitle(), QString("Add a new track"));
        QCOMPARE(form.size(), QSize(316, 205));
        QCOMPARE(genreItems(form.genre), tw::GenreNames());
        QCOMPARE(form.genre->currentIndex(), -1);
        QCOMPARE(form.Timer1->interval(), 7);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(form.Image2->size(), QSize(72, 68));
        QCOMPARE(form.Image1->size(), QSize(318, 34));
        QVERIFY(form.tracklength->isHidden() && form.url->isHidden());
    }

    // Each tick turns the banner 4 columns to the right; the rightmost columns come round.
    void bannerTurnsRight()
    {
        TForm2 form;
        const QImage before = form.Image1->pixmap().toImage();
        QVERIFY(!before.isNull());
        form.Timer1Timer();
        const QImage after = form.Image1->pixmap().toImage();
        const int w = before.width();
        QVERIFY(before != after);
        for (int y = 0; y < before.height(); y += 5) {
            for (int x = 0; x < w; x += 7)
                QCOMPARE(after.pixel((x + 4) % w, y), before.pixel(x, y));
        }
    }

    // A tagged MP3: the boxes, the genre on top, the duration, the cover found and shown.
    void intakeFillsTheWindow()
    {
        TForm2 form;
        QSignalSpy balloons(&Balloons::instance(), &Balloons::popped);
        form.AddRemote(address("tagged.mp3"));
        QVERIFY(form.isVisible());
        QCOMPARE(frontPanel(form), form.Panel2);
        QTRY_VERIFY(form.Timer1->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!form.IntakeRunning(), 30000);

        QCOMPARE(frontPanel(form), form.Panel1);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(form.artist->text(), QString("Test Wren"));
        QCOMPARE(form.title->text(), QString("Harbour Lights"));
        QCOMPARE(form.album->text(), QString("Night Light"));
        QCOMPARE(form.genre->count(), 126);
        QCOMPARE(form.genre->itemText(0), QString("Trip-Hop"));
        QCOMPARE(form.genre->currentIndex(), 0);
        QCOMPARE(form.tracklength->text(), QString("00:00:05"));
        QCOMPARE(form.url->text(), address("tagged.mp3"));
        QCOMPARE(form.albumart->text(), coverSearch);
        QVERIFY(!form.Button3->isEnabled());
        QCOMPARE(form.Image2->pixmap().size(), QSize(72, 36));  // 120 x 60 kept in proportion
        QCOMPARE(form.AlbumPicture().size(), QSize(120, 60));

        QCOMPARE(balloons.size(), 1);
        QCOMPARE(balloons[0].at(0).toString(), About);
        QCOMPARE(balloons[0].at(1).toString(), tw::addtrack::AboutAddingText());
        const auto searches = http.requestsTo("/covers/");
        QCOMPARE(searches.size(), size_t(1));
        QCOMPARE(QString::fromStdString(searches[0].query), QString("adv=&artist=Test+Wren&album=Night+Light"));
        QVERIFY(headFiles().isEmpty());
        bool headFetched = false;
        for (const auto &r : http.requestsTo("/m/tagged.mp3"))
            headFetched |= r.header("User-Agent") == "Tunewren" && !r.hasHeader("Range");
        QVERIFY(headFetched);

        // The thumbnail opens the whole picture in Album Preview.
        QTest::mouseClick(form.Image2, Qt::LeftButton);
        QVERIFY(AppWindows().Form7->isVisible());
        QCOMPARE(AppWindows().Form7->Image1->pixmap().size(), QSize(120, 60));
        AppWindows().Form7->hide();
    }

    // What the intake makes of other files and addresses; the genre selection made beforehand
    // shows what each case does to it.
    void intakeOutcomes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("balloons");
        QTest::addColumn<QString>("box");  // the text of the one box, or empty
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("genreAfter");  // selected text after, "" for none
        const QString rock = "Rock";
        QTest::newRow("no genre frame clears the selection")
            << "nogenre.mp3" << QStringList{About} << "" << "Test Wren" << "00:00:05" << "";
        QTest::newRow("version 2.4 is read")
            << "v24.mp3" << QStringList{About} << "" << "Test Wren" << "00:00:05" << "";
        QTest::newRow("tag bigger than the head")
            << "bigtag.mp3" << QStringList{About} << "" << "" << "00:00:05" << "";
        QTest::newRow("no tag keeps the selection")
            << "untagged.mp3" << QStringList{About, "ID3V2 Tags Not Found"} << "" << "" << "00:00:05" << rock;
        QTest::newRow("address that cannot be opened")
            << "http://127.0.0.1:1/gone.mp3" << QStringList{About} << tw::addtrack::MissingTagText() << ""
            << "00:00:00" << rock;
        QTest::newRow("http inside the text")
            << "see http://127.0.0.1:1/gone.mp3" << QStringList{About} << tw::addtrack::MissingTagText() << ""
            << "00:00:00" << rock;
        QTest::newRow("head shorter than a tag header")
            << "tiny.mp3" << QStringList{About, "ID3V2 Tags Not readable"} << "" << "" << "00:00:00" << rock;
        QTest::newRow("head file cannot be made")
            << "denied.mp3" << QStringList{About, "Error: Access denied"} << "" << "" << "00:00:05" << rock;
        QTest::newRow("not found page")
            << "missing.mp3" << QStringList{About, "ID3V2 Tags Not Found"} << "" << "" << "00:00:00" << rock;
        QTest::newRow("link planted at the head file's name")
            << "linked.mp3" << QStringList{About} << "" << "Test Wren" << "00:00:05" << "";
    }
    void intakeOutcomes()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, balloons);
        QFETCH(QString, box);
        QFETCH(QString, artist);
        QFETCH(QString, length);
        QFETCH(QString, genreAfter);
        TForm2 form;
        form.genre->setCurrentIndex(form.genre->findText("Rock"));
        QSignalSpy popped(&Balloons::instance(), &Balloons::popped);
        auto seen = tw::test::AnswerNextBox(QMessageBox::Ok, 30000);
        runIntake(form, file.contains("://") ? file : address(file.toLatin1().constData()));

        QCOMPARE(titles(popped), balloons);
        QCOMPARE(seen->seen, !box.isEmpty());
        if (!box.isEmpty()) {
            QCOMPARE(seen->text, box);
            QCOMPARE(seen->title, QString("Warning"));
            QCOMPARE(seen->icon, QMessageBox::NoIcon);
        }
        QCOMPARE(frontPanel(form), form.Panel1);
        QCOMPARE(form.artist->text(), artist);
        QCOMPARE(form.tracklength->text(), length);
        QCOMPARE(form.genre->currentIndex() >= 0 ? form.genre->currentText() : QString(), genreAfter);
        QCOMPARE(form.genre->count(), 125);
        // With no artist and no album there is nothing to search for.
        QCOMPARE(http.requestsTo("/covers/").size(), size_t(artist.isEmpty() ? 0 : 1));
        QCOMPARE(form.Button3->isEnabled(), artist.isEmpty());
        QVERIFY(headFiles().isEmpty());
        QCOMPARE(tw::test::ReadFileBytes(victim().toStdString()), std::string("precious"));
    }

    // The genre is trimmed by the intake (the reader keeps what follows the ")" as it stands).
    void tagTextsAreTrimmed()
    {
        TForm2 form;
        runIntake(form, address("spaced.mp3"));
        QCOMPARE(form.artist->text(), QString("Spaced Artist"));
        QCOMPARE(form.genre->itemText(0), QString("Rock"));
        QCOMPARE(form.genre->currentIndex(), 0);
        QCOMPARE(form.genre->count(), 126);
    }

    void notAnMp3Address_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("mixed case") << "http://127.0.0.1:1/song.Mp3";
        QTest::newRow("query") << "http://127.0.0.1:1/song.mp3?x=1";
    }
    void notAnMp3Address()
    {
        QFETCH(QString, url);
        TForm2 form;
        QSignalSpy popped(&Balloons::instance(), &Balloons::popped);
        auto seen = tw::test::AnswerNextBox(QMessageBox::Ok, 10000);
        runIntake(form, url);
        QVERIFY(seen->seen);
        QCOMPARE(seen->text, QString("This is not a valid MP3 URL, Please try a diffrent URL"));
        QCOMPARE(seen->title, QString("Warning"));
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QVERIFY(popped.isEmpty());
        QCOMPARE(http.requestCount(), size_t(0));
        // It waits on its panel, banner moving, until Cancel.
        QVERIFY(form.isVisible());
        QCOMPARE(frontPanel(form), form.Panel2);
        QVERIFY(form.Timer1->isActive());
        form.Button4->click();
        QVERIFY(!form.isVisible());
        QVERIFY(!form.Timer1->isActive());
    }

    void cancelDuringTheHeadFetch()
    {
        TForm2 form;
        QSignalSpy popped(&Balloons::instance(), &Balloons::popped);
        form.AddRemote(address("slow.mp3"));
        // The head fetch is the plain GET of the file (the engine's stream asks for ranges later).
        QTRY_VERIFY_WITH_TIMEOUT(!headFiles().isEmpty(), 30000);
        auto seen = tw::test::AnswerNextBox(QMessageBox::Ok, 3000);
        form.Button4->click();
        QVERIFY(!form.isVisible());
        QCOMPARE(frontPanel(form), form.Panel1);
        QTRY_VERIFY_WITH_TIMEOUT(!form.IntakeRunning(), 10000);
        QTRY_VERIFY(headFiles().isEmpty());
        QTest::qWait(3500);
        QVERIFY(!seen->seen);
        QCOMPARE(titles(popped), QStringList{About});
        QVERIFY(form.url->text().isEmpty() && form.tracklength->text().isEmpty());
        QVERIFY(!form.isVisible());
    }

    // A new start ends the running intake: only the second one's results arrive.
    void secondStartEndsTheFirst()
    {
        TForm2 form;
        QSignalSpy popped(&Balloons::instance(), &Balloons::popped);
        auto seen = tw::test::AnswerNextBox(QMessageBox::Ok, 20000);
        form.AddRemote(address("slow.mp3"));
        QTRY_VERIFY_WITH_TIMEOUT(!headFiles().isEmpty(), 30000);
        runIntake(form, address("nogenre.mp3"));
        QCOMPARE(form.url->text(), address("nogenre.mp3"));
        QCOMPARE(form.artist->text(), QString("Test Wren"));
        QTest::qWait(2000);
        QVERIFY(!seen->seen);
        QCOMPARE(titles(popped), (QStringList{About, About}));
        QCOMPARE(form.url->text(), address("nogenre.mp3"));
        QTRY_VERIFY(headFiles().isEmpty());

        // A hand-off that arrives while the input box is open gives way to the answer (its intake,
        // for an address that is no MP3 address, would show a box at once).
        auto box = tw::test::AnswerNextBox(QMessageBox::Ok, 15000);
        auto answered = tw::test::WatchNextModal<QInputDialog, tw::test::SeenInput>(
            [&](QInputDialog *input, tw::test::SeenInput &) {
                form.AddRemote("http://127.0.0.1:1/song.Mp3");
                input->setTextValue(address("tagged.mp3"));
                input->accept();
            },
            10000);
        form.StartAdding();
        QVERIFY(answered->seen);
        QTRY_VERIFY_WITH_TIMEOUT(!form.IntakeRunning(), 30000);
        QCOMPARE(form.url->text(), address("tagged.mp3"));
        QCOMPARE(form.title->text(), QString("Harbour Lights"));
        QTest::qWait(500);
        QVERIFY(!box->seen);
    }

    // The picture that is not a JPEG picture leaves the thumbnail as it was; Find albumart runs on
    // a Tab release in albumart even while disabled, checks the extension, and waits for the
    // cover site off the window thread.
    void findAlbumArt()
    {
        TForm2 form;
        runIntake(form, address("tagged.mp3"));
        QCOMPARE(form.AlbumPicture().size(), QSize(120, 60));
        QVERIFY(!form.Button3->isEnabled());

        coverSearch = QString::fromStdString(http.url("/art/broken.jpg"));
        QTest::keyRelease(form.albumart, Qt::Key_Tab);
        QVERIFY(form.FindingAlbumArt());
        QTRY_VERIFY(!form.FindingAlbumArt());
        QCOMPARE(http.requestsTo("/covers/").size(), size_t(2));
        QCOMPARE(form.albumart->text(), coverSearch);
        QCOMPARE(form.AlbumPicture().size(), QSize(120, 60));

        coverSearch = QString::fromStdString(http.url("/art/other.jpg"));
        form.album->setText("Other");
        QVERIFY(form.Button3->isEnabled());
        form.Button3->click();
        QVERIFY(!form.Button3->isEnabled());
        QTRY_VERIFY(!form.FindingAlbumArt());
        QCOMPARE(QString::fromStdString(http.requestsTo("/covers/").back().query),
                 QString("adv=&artist=Test+Wren&album=Other"));
        QCOMPARE(form.AlbumPicture().size(), QSize(40, 80));
        QCOMPARE(form.Image2->pixmap().size(), QSize(34, 68));

        const auto find = [&form] {
            form.Button3Click();
            QTRY_VERIFY(!form.FindingAlbumArt());
        };
        // A page without a picture address clears the box; one that cannot be fetched keeps it.
        coverSearch = "http://h/a.png";
        find();
        QCOMPARE(form.albumart->text(), QString());
        QCOMPARE(form.AlbumPicture().size(), QSize(40, 80));
        form.albumart->setText(QString::fromStdString(http.url("/art/cover.jpg")));
        qputenv("TUNEWREN_COVER_SEARCH_ROOT", "http://127.0.0.1:1");
        form.artist->clear();
        form.album->clear();
        find();
        qputenv("TUNEWREN_COVER_SEARCH_ROOT", QByteArray::fromStdString(http.root()));
        QCOMPARE(form.albumart->text(), QString::fromStdString(http.url("/art/cover.jpg")));
        QCOMPARE(form.AlbumPicture().size(), QSize(120, 60));
        // An address that runs on past ".jpg" fails the extension check and is cleared.
        coverSearch = QString::fromStdString(http.url("/art/cover.jpg?size=2"));
        coverPadding = "    ";
        find();
        QCOMPARE(form.albumart->text(), QString());
        // Both boxes empty: the page is still asked for.
        const size_t before = http.requestsTo("/covers/").size();
        find();
        QCOMPARE(http.requestsTo("/covers/").size(), before + 1);
        QCOMPARE(QString::fromStdString(http.requestsTo("/covers/").back().query), QString("adv=&artist=&album="));

        // A search that comes back after the window was closed changes nothing.
        coverSearch = QString::fromStdString(http.url("/art/cover.jpg"));
        coverPadding.clear();
        form.Button3Click();
        form.Button2->click();
        QTest::qWait(500);
        QCOMPARE(form.albumart->text(), QString());
        QVERIFY(form.AlbumPicture().isNull());
    }

    void submit()
    {
        TForm1 main;
        main.setUsername("demo member");
        http.route("/TWfiles/addnewsong.php", ScriptedReply::text("Track added\r\n17\r\n"));
        TForm2 form([&main] { return main.getUsername(); }, &main);
        runIntake(form, address("tagged.mp3"));
        form.albumart->setText("cover.png");

        // A check that fails: the box, nothing sent, the window stays as it was.
        auto seen = tw::test::AnswerNextBox(QMessageBox::Ok, 5000);
        QTest::keyClick(form.title, Qt::Key_Return);
        QVERIFY(seen->seen);
        QCOMPARE(seen->text, tw::addtrack::BadAlbumArtText());
        QCOMPARE(seen->title, QString("Warning"));
        QCOMPARE(seen->icon, QMessageBox::Information);
        QVERIFY(http.requestsTo("/TWfiles/addnewsong.php").empty());
        QVERIFY(form.isVisible());
        QCOMPARE(form.artist->text(), QString("Test Wren"));

        // It passes: the eight fields in order; the service adds it and the window closes.
        form.albumart->setText("http://c/x.jpeg");
        form.artist->setText("Fern & Hollow");
        auto none = tw::test::AnswerNextBox(QMessageBox::Ok, 1000);
        form.Button1->click();
        const auto posts = http.requestsTo("/TWfiles/addnewsong.php");
        QCOMPARE(posts.size(), size_t(1));
        QCOMPARE(QString::fromStdString(posts[0].body),
                 QString("artist=Fern+%26+Hollow&title=Harbour+Lights&album=Night+Light&genre=Trip-Hop"
                         "&time=00%3A00%3A05&URL=") + QString::fromLatin1(tw::EncodeFormValue(address("tagged.mp3")))
                     + "&albumart=http%3A%2F%2Fc%2Fx.jpeg&author=demo+member");
        QTest::qWait(1200);
        QVERIFY(!none->seen);
        QVERIFY(!form.isVisible());
        for (QLineEdit *box : {form.artist, form.title, form.album, form.albumart, form.url, form.tracklength})
            QVERIFY(box->text().isEmpty());
        QVERIFY(form.Image2->pixmap().isNull());
        QCOMPARE(form.genre->currentText(), QString("Trip-Hop"));
        QCOMPARE(form.genre->count(), 126);
    }

    // A reply that does not say the track was added: a "Warning" box with the service's reason (or
    // the client's, when the service said nothing), and the window stays with everything in it, so
    // the same entry meets each reply in turn.
    void submitNotAdded()
    {
        TForm1 main;
        main.setUsername("demo");
        auto done = qScopeGuard([this] { qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(http.root())); });
        TForm2 form([&main] { return main.getUsername(); }, &main);
        runIntake(form, address("tagged.mp3"));
        const QString title = QString::fromUtf8("Café ß 日本");
        form.title->setText(title);

        const struct {
            const char *name;
            int status;  // 0: no service at all
            QString reply, reason;
        } cases[] = {
            {"refusal line", 200, "Artist, title, album and genre are needed\r\n", "Artist, title, album and genre are needed"},
            {"HTTP error with a reason", 403, "\r\nPlease sign in as demo first\r\n", "Please sign in as demo first"},
            {"HTTP error without a body", 500, "", "500 Internal Server Error"},
            {"empty reply", 200, "", "The service gave no answer."},
            {"markup stays text", 200, "<b>no</b> <img src=\"/etc/x.png\">", "<b>no</b> <img src=\"/etc/x.png\">"},
            {"no connection", 0, "", "Failed to connect"},
        };
        for (const auto &c : cases) {
            http.clearRequests();
            http.route("/TWfiles/addnewsong.php", ScriptedReply::text(c.reply.toStdString(), c.status));
            if (c.status == 0)
                qputenv("TUNEWREN_SERVICE_ROOT", "http://127.0.0.1:1");
            auto seen = tw::test::AnswerNextBox(QMessageBox::Ok, 20000);
            form.Button1->click();
            QTRY_VERIFY2_WITH_TIMEOUT(seen->seen, c.name, 20000);
            QCOMPARE(seen->title, QString("Warning"));
            QVERIFY2(seen->text.startsWith(tw::addtrack::NotAddedText() + "\r\n"), qPrintable(seen->text));
            QVERIFY2(seen->text.contains(c.reason), qPrintable(seen->text));
            QCOMPARE(seen->textFormat, Qt::PlainText);
            const auto posts = http.requestsTo("/TWfiles/addnewsong.php");
            QCOMPARE(posts.size(), size_t(c.status == 0 ? 0 : 1));
            if (!posts.empty())
                QCOMPARE(QString::fromStdString(posts[0].formField("title")), title);
            QVERIFY2(form.isVisible(), c.name);
            QCOMPARE(frontPanel(form), form.Panel1);
            QCOMPARE(form.title->text(), title);
            QCOMPARE(form.artist->text(), QString("Test Wren"));
            QCOMPARE(form.album->text(), QString("Night Light"));
            QCOMPARE(form.genre->currentText(), QString("Trip-Hop"));
            QCOMPARE(form.url->text(), address("tagged.mp3"));
            QCOMPARE(form.tracklength->text(), QString("00:00:05"));
            QCOMPARE(form.albumart->text(), coverSearch);
        }
    }

    // Esc closes from a box and clears it; an added genre stays on top, unselected, across closes;
    // a new start clears the boxes before the input box; a cancelled one shows nothing.
    void keysGenresAndStarts()
    {
        TForm2 form;
        form.show();
        form.Panel1->raise();
        form.artist->setText("A");
        form.genre->setCurrentIndex(3);
        const QString selected = form.genre->currentText();
        auto input = tw::test::AnswerNextInput(QString("Chiptune"));
        form.Button5->click();
        QVERIFY(input->seen);
        QCOMPARE(input->title, QString("Add Genre"));
        QCOMPARE(input->prompt, QString("Please type the genre you want to insert into the list of genres"));
        QCOMPARE(form.genre->itemText(0), QString("Chiptune"));
        QCOMPARE(form.genre->currentText(), selected);

        QTest::keyClick(form.artist, Qt::Key_Escape);
        QVERIFY(!form.isVisible());
        QVERIFY(form.artist->text().isEmpty());
        QCOMPARE(form.genre->currentText(), selected);

        form.show();
        form.title->setText("T");
        QTest::keyClick(form.genre, Qt::Key_Escape);
        QVERIFY(!form.isVisible());
        QVERIFY(form.title->text().isEmpty());

        form.show();
        form.album->setText("B");
        auto cancelled = tw::test::AnswerNextInput(std::nullopt);
        form.StartAdding();
        QVERIFY(cancelled->seen);
        QCOMPARE(cancelled->title, QString("Add new track"));
        QCOMPARE(cancelled->prompt, QString("Please type in or paste your mp3 link here"));
        QVERIFY(form.album->text().isEmpty());
        QVERIFY(!form.isVisible());
        QVERIFY(!form.IntakeRunning());
        QCOMPARE(form.genre->itemText(0), QString("Chiptune"));

        auto answered = tw::test::AnswerNextInput(address("nogenre.mp3"));
        form.StartAdding();
        QVERIFY(form.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!form.IntakeRunning(), 30000);
        QCOMPARE(form.artist->text(), QString("Test Wren"));
        QCOMPARE(form.genre->itemText(0), QString("Chiptune"));
    }
};

QTEST_MAIN(TestAddTrack)
#include "tst_addtrack.moc"
