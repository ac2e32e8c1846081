// The sign-in window against a loopback service: the update question, the login POST and its
// judgement, placeholders and masking, and the links.
#include "HttpFixture.h"
#include "ModalBox.h"
#include "UrlCatcher.h"
#include "app/SignIn.h"
#include "app/TForm3.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using tw::test::AnswerNextBox;
using tw::test::HttpFixture;
using tw::test::ScriptedReply;
using tw::test::UrlCatcher;

// Each slot builds its own TForm3 against a fixture installed by useService, and reads from
// browser what the window asked to open, so links and the download page are checked without a real
// browser.
class TestSignIn : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpFixture> service;
    // The catcher outlives the slots, so every slot that checks it clears opened first.
    UrlCatcher browser;

    // Must run before a TForm3 is built, because the update check happens in its constructor;
    // replacing the fixture also drops the previous one and its routes.
    void useService(const std::string &updateReply, int updateStatus = 200)
    {
        service = std::make_unique<HttpFixture>();
        service->route("/TWfiles/update.php", ScriptedReply::text(updateReply, updateStatus));
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service->root()));
    }

private slots:
    // Only the exact body "1.0.7" skips the question: a trailing line break, an empty body or a
    // 404 page all count as a different version, so the reply is compared whole and untrimmed.
    void asksAboutUpdates_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("asks");
        QTest::newRow("same version") << QByteArray("1.0.7") << 200 << false;
        QTest::newRow("with line break") << QByteArray("1.0.7\n") << 200 << true;
        QTest::newRow("older") << QByteArray("1.0.6") << 200 << true;
        QTest::newRow("newer") << QByteArray("1.1.0") << 200 << true;
        QTest::newRow("empty") << QByteArray() << 200 << true;
        QTest::newRow("error page") << QByteArray("<h1>Not Found</h1>") << 404 << true;
    }
    void asksAboutUpdates()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, asks);
        useService(reply.toStdString(), status);
        browser.opened.clear();
        // Armed before the form exists, since the question comes up while TForm3 is being
        // constructed.
        auto box = AnswerNextBox(QMessageBox::No, 3000);
        TForm3 signIn;
        QCOMPARE(box->seen, asks);
        QVERIFY(signIn.isVisible());
        if (asks) {
            QCOMPARE(box->title, QString("Update notification"));
            QVERIFY(box->text.startsWith("There is a new update available for download\n"));
            QVERIFY(box->text.endsWith("Would you like to visit the download page?"));
            QCOMPARE(box->icon, QMessageBox::NoIcon);
        }
        // Answering No must open nothing, whether or not the question was asked.
        QVERIFY(browser.opened.isEmpty());
    }

    void yesOpensTheDownloadPage()
    {
        useService("2.0");
        browser.opened.clear();
        auto box = AnswerNextBox(QMessageBox::Yes, 3000);
        TForm3 signIn;
        QVERIFY(box->seen);
        // Yes opens the service root with "?page=download" appended, exactly once.
        QCOMPARE(browser.openedTexts(), QStringList{QString::fromStdString(service->root()) + "?page=download"});
        QVERIFY(signIn.isVisible());
    }

    // Unlike an empty reply, which does ask, no connection at all means no question.
    void noConnectionMeansNoQuestion()
    {
        {
            // Destroyed at the end of this block, so the root it leaves in the environment points
            // at a service that no longer answers.
            HttpFixture gone;
            qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(gone.root()));
        }
        auto box = AnswerNextBox(QMessageBox::No, 1000);
        TForm3 signIn;
        QVERIFY(!box->seen);
        QVERIFY(signIn.isVisible());
    }

    // Only a 200 reply beginning with exactly "Login ok" signs in: later lines are ignored, but
    // case, spaces and a 500 status all fail.
    void judgesTheLoginReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");
        QTest::newRow("ok") << QByteArray("Login ok\r\n") << 200 << true;
        QTest::newRow("ok with more lines") << QByteArray("Login ok\r\nwelcome\r\n") << 200 << true;
        QTest::newRow("other case") << QByteArray("login ok") << 200 << false;
        QTest::newRow("space before") << QByteArray(" Login ok") << 200 << false;
        QTest::newRow("space after") << QByteArray("Login ok ") << 200 << false;
        QTest::newRow("empty") << QByteArray() << 200 << false;
        QTest::newRow("service error") << QByteArray("Login ok") << 500 << false;
        QTest::newRow("wrong password") << QByteArray("Wrong password") << 200 << false;
    }
    void judgesTheLoginReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, ok);
        useService("1.0.7");
        service->route("/TWfiles/login.php", ScriptedReply::text(reply.toStdString(), status));
        TForm3 signIn;
        QVERIFY(QTest::qWaitForWindowActive(&signIn));
        QSignalSpy signedIn(&signIn, &TForm3::signedIn);
        signIn.User->setFocus();
        QTest::keyClicks(signIn.User, "alice");
        signIn.PAss->setFocus();
        // The '&' and '=' check the form encoding: the service must decode the same password and
        // see exactly two fields, not a third split off from it.
        QTest::keyClicks(signIn.PAss, "s3cret&x=1");
        auto box = AnswerNextBox(QMessageBox::Ok, 3000);
        // Return in the password box submits just as the button does.
        QTest::keyClick(signIn.PAss, Qt::Key_Return);

        const auto posts = service->requestsTo("/TWfiles/login.php");
        QCOMPARE(posts.size(), size_t(1));
        QCOMPARE(posts[0].formFields().size(), size_t(2));
        QCOMPARE(QString::fromStdString(posts[0].formField("username")), QString("alice"));
        QCOMPARE(QString::fromStdString(posts[0].formField("password")), QString("s3cret&x=1"));
        QCOMPARE(signedIn.size(), ok ? 1 : 0);
        QCOMPARE(box->seen, !ok);
        if (ok) {
            QCOMPARE(signedIn.at(0).at(0).toString(), QString("alice"));
            QVERIFY(!signIn.isVisible());
            // Never shown again, it lets its native window and the copy of its contents go.
            QTRY_VERIFY(!signIn.testAttribute(Qt::WA_WState_Created));
            QVERIFY(!signIn.windowHandle());
        } else {
            QCOMPARE(box->title, QString("Warning"));
            QCOMPARE(box->text, QString("Failed to login, wrong password or username.\n"));
            QCOMPARE(box->icon, QMessageBox::Critical);
            // On failure the window stays with both entries and the masking as typed, so the
            // member can correct them.
            QVERIFY(signIn.isVisible());
            QCOMPARE(signIn.User->text(), QString("alice"));
            QCOMPARE(signIn.PAss->text(), QString("s3cret&x=1"));
            QCOMPARE(signIn.PAss->echoMode(), QLineEdit::Password);
        }
    }

    // Pressing the button without touching either box sends the placeholder texts themselves, in
    // the order username then password.
    void untouchedBoxesSendTheirPlaceholders()
    {
        useService("1.0.7");
        service->route("/TWfiles/login.php", ScriptedReply::text("FAIL"));
        TForm3 signIn;
        auto box = AnswerNextBox(QMessageBox::Ok, 3000);
        QTest::mouseClick(signIn.Button1, Qt::LeftButton);
        QVERIFY(box->seen);
        const auto post = service->requestsTo("/TWfiles/login.php").at(0);
        // "FAIL" is not a success reply, so the warning box appears; the check here is only on the
        // request body.
        QCOMPARE(QString::fromStdString(post.body), QString("username=Username&password=Password"));
    }

    void placeholdersAndMasking()
    {
        useService("1.0.7");
        TForm3 signIn;
        QVERIFY(QTest::qWaitForWindowActive(&signIn));
        QLineEdit *other = new QLineEdit(&signIn);  // somewhere for the focus to go
        other->show();
        // Unfocused and holding its placeholder, the password box is unmasked so "Password" reads
        // as a hint.
        QCOMPARE(signIn.PAss->echoMode(), QLineEdit::Normal);
        signIn.PAss->setFocus();
        QCOMPARE(signIn.PAss->text(), QString());
        QCOMPARE(signIn.PAss->echoMode(), QLineEdit::Password);
        other->setFocus();
        QCOMPARE(signIn.PAss->text(), QString("Password"));
        QCOMPARE(signIn.PAss->echoMode(), QLineEdit::Normal);
        // A typed password equal to the placeholder is emptied again on focus.
        signIn.PAss->setFocus();
        QTest::keyClicks(signIn.PAss, "Password");
        // Typed text is masked, one star per character.
        QCOMPARE(signIn.PAss->displayText(), QString("********"));
        other->setFocus();
        QCOMPARE(signIn.PAss->text(), QString("Password"));
        // Leaving the box keeps the typed text masked, unlike the placeholder it equals.
        QCOMPARE(signIn.PAss->echoMode(), QLineEdit::Password);
        signIn.PAss->setFocus();
        // Focus clears it anyway, since the check compares only the text.
        QCOMPARE(signIn.PAss->text(), QString());
        // The user box: emptied only when it holds the placeholder exactly.
        signIn.User->setFocus();
        QCOMPARE(signIn.User->text(), QString());
        QTest::keyClicks(signIn.User, "bob");
        other->setFocus();
        signIn.User->setFocus();
        // Any other text survives focus changes untouched.
        QCOMPARE(signIn.User->text(), QString("bob"));
    }

    void linksOpenTheServicePages()
    {
        useService("1.0.7");
        browser.opened.clear();
        TForm3 signIn;
        // Clicked in this order so the opened list lines up: Label1 the root, Label3 the
        // disclaimer, Label2 the recovery page.
        for (QLabel *label : {signIn.Label1, signIn.Label3, signIn.Label2})
            QTest::mouseClick(label, Qt::LeftButton);
        const QString root = QString::fromStdString(service->root());
        QCOMPARE(browser.openedTexts(), (QStringList{root, root + "?page=disclaimer", root + "?page=recovery"}));
        QCOMPARE(signIn.Label2->text(), QString("Forgot Password?"));
    }
};

QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
