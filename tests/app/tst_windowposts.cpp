// The failure policies of the windows' own POST clients: the main window says "Error encountered
// during query" and goes on; the add-track window passes over everything.
#include "HttpFixture.h"
#include "ModalBox.h"
#include "ui/windows/TForm2.h"
#include "ui/TForm1.h"

#include <QTest>

using tw::test::AnswerNextBox;
using tw::test::HttpFixture;
using tw::test::ScriptedReply;

class TestWindowPosts : public QObject
{
    Q_OBJECT

private slots:
    // A 200 gives the playlist lines and no box; a 500 and a refused connection each show the
    // error box and give no lines.
    void mainWindowSaysSoAndGoesOn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("ok") << 200 << false << QStringList{"Morning Mix", "Late Night"};
        QTest::newRow("server error") << 500 << true << QStringList{};
        QTest::newRow("refused") << 0 << true << QStringList{};
    }
    void mainWindowSaysSoAndGoesOn()
    {
        QFETCH(int, status);
        QFETCH(bool, boxShown);
        QFETCH(QStringList, lines);
        std::string root;
        {
            // This fixture is destroyed at the end of the block, so the refused row points at a
            // port where nothing listens.
            HttpFixture gone;  // its port refuses once it is gone
            root = gone.root();
        }
        HttpFixture service;
        // Only a nonzero status routes the page and points at the live fixture; the body is the
        // same for 200 and 500, so the status alone decides the outcome.
        if (status) {
            service.route("/TWfiles/myPlaylist.php", ScriptedReply::text("Morning Mix\r\nLate Night\r\n", status));
            root = service.root();
        }
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(root));
        TForm1 form;
        // The next box is answered with Ok within 3000 ms, so a box shown in a failure row does
        // not hold the test.
        auto box = AnswerNextBox(QMessageBox::Ok, 3000);
        const QStringList got = form.SendPostData("myPlaylist.php", {{"username", "demo"}, {"mode", "getplaylists"}});
        // The expected lines are the CRLF body split with no trailing empty entry.
        QCOMPARE(got, lines);
        QCOMPARE(box->seen, boxShown);
        if (boxShown)
            QCOMPARE(box->text, QString("Error encountered during query"));
    }

    void addTrackPostIsSilent()
    {
        HttpFixture service;
        service.route("/TWfiles/addnewsong.php", ScriptedReply::text("refused", 403));
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service.root()));
        TForm2 adder;
        auto box = AnswerNextBox(QMessageBox::Ok, 500);
        adder.SendPostData({{"artist", "A&B"}, {"title", "T"}, {"author", "demo"}});
        // Waiting 600 ms outlasts the 500 ms box watch, so a box shown for the 403 would have been
        // seen by then.
        QTest::qWait(600);
        QVERIFY(!box->seen);
        const auto posts = service.requestsTo("/TWfiles/addnewsong.php");
        QCOMPARE(posts.size(), size_t(1));
        // The ampersand arrives inside one form field, so the value is encoded in the body rather
        // than splitting it.
        QCOMPARE(QString::fromStdString(posts[0].formField("artist")), QString("A&B"));
        QCOMPARE(QString::fromStdString(posts[0].header("User-Agent")), QString("Mozilla/3.0 (compatible; Indy Library)"));
    }
};

QTEST_MAIN(TestWindowPosts)
#include "tst_windowposts.moc"
