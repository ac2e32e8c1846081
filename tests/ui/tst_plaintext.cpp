// Text from the service, a member or the network is shown as it stands. Labels and boxes would
// otherwise render a text that looks like HTML as rich text, and rich text reads the files that
// <img src="..."> names: a member's track title could make another member's window read a file.
#include "FileOpenWatch.h"
#include "HttpFixture.h"
#include "ModalWatch.h"
#include "TrackReplyText.h"
#include "service/Settings.h"
#include "service/TrackReplies.h"
#include "ui/main/TForm1.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

using namespace tw::test;

namespace {

struct SeenBox {
    bool seen = false;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

} // namespace

class TestPlainText : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    HttpFixture http;
    std::unique_ptr<TForm1> form;
    QString watched;  // the local file that the markup names
    QString markup;

private slots:
    void initTestCase()
    {
        tw::SetAppFolder(folder.path());
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(http.root()));
        watched = folder.filePath(QStringLiteral("private.png"));
        QFile file(watched);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture, but a file nobody asked for");
        file.close();
        markup = QStringLiteral("<img src=\"%1\"><b>Title</b>").arg(watched);
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // The watch itself sees a read, so a zero below means something.
    void theWatchSeesAReadOfTheFile()
    {
        FileOpenWatch watch(watched);
        QVERIFY(watch.valid());
        QFile file(watched);
        QVERIFY(file.open(QIODevice::ReadOnly));
        file.readAll();
        QVERIFY(watch.touches() > 0);
    }

    // A search whose summary and track carry markup: the summary label shows it literally.
    void searchReplyShowsAsText()
    {
        const std::string m = markup.toStdString();
        http.route("/TWfiles/search.php",
                   ScriptedReply::text(SearchReplyText(m, {{m, m, "3:00", m, m, http.url("/a.mp3"), "noAlbum"}})));
        FileOpenWatch watch(watched);
        form->GetSearch({{QByteArrayLiteral("search"), QStringLiteral("rain")}});
        QCOMPARE(form->labresults->text(), markup);
        form->grab();
        QCOMPARE(form->listres->topLevelItem(0)->text(0), markup);
        QCOMPARE(watch.touches(), 0);
    }

    // Every label of the main window: whatever text it is given is shown as it stands.
    void everyLabelOfTheWindowIsPlain()
    {
        const QList<QLabel *> labels = form->findChildren<QLabel *>();
        QVERIFY(labels.size() >= 4);
        FileOpenWatch watch(watched);
        for (QLabel *label : labels) {
            if (label->objectName() == QStringLiteral("LabTryWeb"))
                continue;  // our own fixed link text
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
            const QString before = label->text();
            label->setText(markup);
            label->grab();
            label->setText(before);
        }
        QCOMPARE(watch.touches(), 0);
    }

    // A failed search quotes the reply's status line, whose reason phrase the server chose.
    void failureBoxQuotesTheReasonAsText()
    {
        ScriptedReply refused = ScriptedReply::text("", 500);
        refused.reason = markup.toStdString();
        http.route("/TWfiles/search.php", refused);
        FileOpenWatch watch(watched);
        auto seen = WatchNextModal<QMessageBox, SeenBox>(
            [](QMessageBox *box, SeenBox &s) {
                s.seen = true;
                s.text = box->text();
                s.format = box->textFormat();
                box->grab();
                box->accept();
            },
            10000);
        form->GetSearch({{QByteArrayLiteral("search"), QStringLiteral("rain")}});
        QTRY_VERIFY(seen->seen);
        QVERIFY2(seen->text.contains(markup), qPrintable(seen->text));
        QCOMPARE(seen->format, Qt::PlainText);
        QCOMPARE(watch.touches(), 0);
    }

    void cleanupTestCase() { form.reset(); }
};

QTEST_MAIN(TestPlainText)
#include "tst_plaintext.moc"
