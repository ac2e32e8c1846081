// A successful sign-in hands over to the main window: the member's name, the playlist names, the
// artist of the week, the window and the tray icon, in that order, against a loopback service.
#include "JpegFile.h"
#include "app/SignInSuccess.h"
#include "app/TForm3.h"
#include "HttpFixture.h"
#include "ModalBox.h"
#include "service/JpegDecoder.h"
#include "service/Settings.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace tw::test;

namespace {

const std::string Password = "s3cret pass";

// Notes how many requests the service had seen when the main window was shown.
class ShowWatcher : public QObject
{
public:
    ShowWatcher(QWidget *window, const HttpFixture &service) : m_service(service) { window->installEventFilter(this); }
    long requestsAtShow = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show && requestsAtShow < 0)
            requestsAtShow = long(m_service.requestCount());
        return false;
    }

private:
    const HttpFixture &m_service;
};

} // namespace

class TestSignedIn : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpFixture> service;
    std::unique_ptr<QTemporaryDir> folder;

    void signIn(TForm3 &form)
    {
        form.User->setFocus();
        QTest::keyClicks(form.User, "demo");
        form.PAss->setFocus();
        QTest::keyClicks(form.PAss, QString::fromStdString(Password));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        tw::SetAppFolder(folder->path() + u'/');
        service = std::make_unique<HttpFixture>();
        service->route("/TWfiles/update.php", ScriptedReply::text("1.0.7"));
        service->route("/TWfiles/myPlaylist.php", ScriptedReply::text("Morning Mix\r\nLate Night\r\n"));
        service->route("/TWfiles/ArtistofTheWeek.php",
                       ScriptedReply::text("Mira\r\nBlue Hours\r\n" + service->url("/images/mira.jpg") + "\r\n"));
        service->route("/images/mira.jpg", ScriptedReply::text(EncodeJpeg(20, 20, Qt::blue).toStdString()));
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service->root()));
    }

    void successEntersTheMainWindowInOrder()
    {
        service->route("/TWfiles/login.php", ScriptedReply::text("Login ok\r\ndemo\r\n"));
        TForm1 main;
        TForm3 form;
        ConnectSignIn(form, main);
        ShowWatcher watcher(&main, *service);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!main.isVisible());
        service->clearRequests();

        signIn(form);

        const auto sent = service->requests();
        std::vector<std::string> paths;
        for (const RecordedRequest &r : sent)
            paths.push_back(r.path);
        QCOMPARE(paths, std::vector<std::string>({"/TWfiles/login.php", "/TWfiles/myPlaylist.php",
                                                  "/TWfiles/ArtistofTheWeek.php", "/images/mira.jpg"}));
        // The name is set before the playlists are asked for, under the member's name.
        QCOMPARE(sent[1].body, std::string("username=demo&mode=getplaylists&playlist=none"));
        QCOMPARE(main.getUsername(), QString("demo"));
        // Shown once playlists and artist are in; then the tray icon, and the sign-in goes.
        QCOMPARE(watcher.requestsAtShow, long(sent.size()));
        QVERIFY(main.isVisible());
        QVERIFY(main.TRay->isVisible());
        QVERIFY(!form.isVisible());
        QCOMPARE(main.Playlist->count(), 2);
        QCOMPARE(main.Playlist->item(0)->text(), QString("Late Night"));
        QCOMPARE(main.ArtistOfTheWeek.ArtistName, QString("Mira"));
        QCOMPARE(main.AOWImage->pixmap().size(), QSize(20, 20));
        QCOMPARE(main.childAt(main.listres->mapTo(&main, QPoint(40, 40))), main.listPlayList->viewport());

        // The password went out once, in the login request, and was written nowhere.
        QCOMPARE(sent[0].formField("password"), Password);
        for (size_t i = 1; i < sent.size(); ++i)
            QVERIFY(sent[i].raw.find("s3cret") == std::string::npos);
        QDirIterator files(folder->path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("s3cret"), qPrintable(file.fileName()));
        }
    }

    // A picture as large as its box is let go between repaints and decoded again from the bytes
    // kept: the box shows the same pixels.
    void artistPictureIsDrawnAgainFromItsBytes()
    {
        const QByteArray jpeg = EncodeJpeg(212, 190, QColor(0x30, 0x60, 0xC0));
        service->route("/images/mira.jpg", ScriptedReply::text(jpeg.toStdString()));
        service->route("/TWfiles/login.php", ScriptedReply::text("Login ok\r\ndemo\r\n"));
        TForm1 main;
        TForm3 form;
        ConnectSignIn(form, main);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        signIn(form);
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        ImageBox *box = main.AOWImage;
        const QImage before = box->grab().toImage();
        QCOMPARE(before.pixelColor(106, 95), tw::DecodeJpegBytes(jpeg).pixelColor(106, 95));
        QVERIFY(box->holdsPicture());
        box->letPictureGo();
        QVERIFY(!box->holdsPicture());
        QCOMPARE(box->pixmap().size(), QSize(212, 190));  // for the preview, without holding it
        QVERIFY(!box->holdsPicture());
        QCOMPARE(box->grab().toImage(), before);
        QVERIFY(box->holdsPicture());
    }

    void failureLeavesTheMainWindowAlone()
    {
        service->route("/TWfiles/login.php", ScriptedReply::text("Login failed\r\n"));
        TForm1 main;
        TForm3 form;
        ConnectSignIn(form, main);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        service->clearRequests();
        auto box = AnswerNextBox(QMessageBox::Ok);
        signIn(form);
        QVERIFY(box->seen);
        QCOMPARE(service->requestCount(), size_t(1));
        QVERIFY(!main.isVisible());
        QVERIFY(!main.TRay->isVisible());
        QVERIFY(form.isVisible());
        QCOMPARE(main.getUsername(), QString());
    }
};

QTEST_MAIN(TestSignedIn)
#include "tst_signedin.moc"
