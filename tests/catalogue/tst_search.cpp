// The search box, suggestions, NEWS button, web link and recent searches of the main window,
// driven by real key and mouse events against a loopback service.
#include "TrackReplyText.h"
#include "catalogue/RecentSearches.h"
#include "HttpFixture.h"
#include "service/Settings.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/SearchController.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"
#include "UrlCatcher.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

using namespace tw::test;

namespace {

// Path of the search script on the loopback service; reply() routes answers to it and searches()
// reads back only the requests sent there.
const char *SearchScript = "/TWfiles/search.php";

// Closes every modal message box as it appears and remembers what it said.
class MessageBoxes : public QObject
{
public:
    // One record per box the poller closes, holding what the test compares.
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon;
    };
    // Boxes in the order they appeared, so seen[0] is the first one raised.
    QList<Seen> seen;

    // Polling starts at construction, so each test creates the object before the action that
    // raises a box. A modal box runs its own event loop, which keeps delivering these timeouts
    // while the box is open.
    MessageBoxes()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            // The active modal widget can be any dialog; only message boxes are recorded and
            // closed.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen << Seen{box->windowTitle(), box->text(), box->icon()};
                // Ending the box returns control to the code that opened it, so the key or mouse
                // event that triggered it can finish and the test goes on.
                box->done(QMessageBox::Ok);
            }
        });
        m_poll.start(10);
    }

private:
    QTimer m_poll;
};

// First-column text of each top-level row in list order; an empty list gives an empty QStringList.
QStringList texts(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

std::string lines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}

} // namespace

// The loopback service lives for the whole run and only its recorded requests are cleared between
// tests. Each test gets a fresh temporary folder and a fresh main window, driven by QTest events
// and checked through its widgets.
class TestSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpFixture> service;
    // Renewed in init() and made the app folder, so each test starts with no recent-searches file.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<TForm1> form;

    // Assigning the new form destroys the previous one. Waiting for activation makes the key and
    // mouse events that follow reach this window.
    void newForm()
    {
        form = std::make_unique<TForm1>();
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    // Replaces the route's answer; every later search until the next call gets this body.
    void reply(const std::string &body) { service->route(SearchScript, ScriptedReply::text(body)); }
    // Only requests recorded since init() cleared them, so counts belong to the current test.
    std::vector<RecordedRequest> searches() const { return service->requestsTo(SearchScript); }
    // Clearing first stops typed text from landing after the placeholder or an earlier query.
    // keyClicks sends real key events, so the box's own key handling runs.
    void typeAndEnter(const QString &text)
    {
        form->search->clear();
        QTest::keyClicks(form->search, text);
        QTest::keyClick(form->search, Qt::Key_Return);
    }

private slots:
    // Set once before any form exists, so each form sends its requests to the loopback service.
    void initTestCase()
    {
        service = std::make_unique<HttpFixture>();
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service->root()));
    }

    // The folder is set before the form is made, so the form loads recent searches from an empty
    // folder. The default reply gives three result rows.
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        tw::SetAppFolder(folder->path());
        service->clearRequests();
        reply(SearchReplyText("3 found", NumberedTracks(3)));
        newForm();
    }

    void cleanup() { form.reset(); }

    void enterSearchesForTheText()
    {
        // Counts returnPressed to show the box handles Enter before QLineEdit would emit it.
        QSignalSpy returnPressed(form->search, &QLineEdit::returnPressed);
        QTest::mouseClick(form->search, Qt::LeftButton);
        QCOMPARE(form->search->text(), QString());  // the placeholder goes on a click
        typeAndEnter("ab");
        // Exactly one POST was made, and its body holds only the typed text.
        QCOMPARE(searches().size(), size_t(1));
        QCOMPARE(searches()[0].body, std::string("search=ab"));
        QCOMPARE(returnPressed.count(), 0);  // Enter is consumed
        QCOMPARE(form->labresults->text(), QString("3 found"));
        QCOMPARE(form->listres->topLevelItemCount(), 3);
        // A successful search records the query in recent searches and then empties the box.
        QCOMPARE(form->RecentSearches.Entries(), QStringList{"ab"});
        QCOMPARE(form->searchController->LastQuery(), QString("ab"));
        QCOMPARE(form->search->text(), QString());
    }

    // Both rows are shorter than two characters.
    void shortQueriesWarnAndSendNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("one letter") << "a";
        QTest::newRow("empty") << "";
    }
    // setText skips the click, so the placeholder plays no part here.
    void shortQueriesWarnAndSendNothing()
    {
        QFETCH(QString, text);
        MessageBoxes boxes;
        form->search->setText(text);
        QTest::keyClick(form->search, Qt::Key_Return);
        // Exactly one warning is raised, no request is sent, nothing is recorded, and unlike a
        // search the box keeps its text.
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].title, QString("Warning"));
        QCOMPARE(boxes.seen[0].text, QString("Search query too short"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(searches().size(), size_t(0));
        QVERIFY(form->RecentSearches.Entries().isEmpty());
        QCOMPARE(form->search->text(), text);
    }

    // Focus reached without a click: the placeholder is searched as it stands.
    void enterOnThePlaceholderSearchesIt()
    {
        // Focus given by Tab keeps the placeholder, and the keypad Enter key searches too.
        form->search->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->search, Qt::Key_Enter);
        QCOMPARE(searches().size(), size_t(1));
        QCOMPARE(searches()[0].formField("search"), std::string("Search"));
    }

    // Expected raw bodies: spaces become '+', while '&', '=' and '+' are percent-encoded. Accented
    // letters are sent as percent-encoded UTF-8 bytes, so é is %C3%A9.
    void queriesAreOneEncodedValue_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("ampersand and equals") << "a&id=1" << QByteArray("search=a%26id%3D1");
        QTest::newRow("plus and spaces") << "c++ and b" << QByteArray("search=c%2B%2B+and+b");
        QTest::newRow("accent") << QString("caf\u00e9 \u00b4") << QByteArray("search=caf%C3%A9+%C2%B4");
    }
    void queriesAreOneEncodedValue()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        form->search->setText(query);
        QTest::keyClick(form->search, Qt::Key_Return);
        QCOMPARE(searches().size(), size_t(1));
        const RecordedRequest sent = searches()[0];
        QCOMPARE(QByteArray::fromStdString(sent.body), body);
        // A single form field proves that '&' and '=' in the query did not split it into more
        // fields, and decoding gives back the exact query.
        QCOMPARE(sent.formFields().size(), size_t(1));
        QCOMPARE(QString::fromStdString(sent.formField("search")), query);
        QCOMPARE(sent.header("Content-Type"), std::string("application/x-www-form-urlencoded"));
    }

    // Previous rows: 3. A reply of N lines shows line 0 and rebuilds the list from N >= 2.
    void replyLengths_data()
    {
        // From the rows below, N ≥ 2 lines give (N − 1) / 9 rows rounded down: 19 → 18 / 9 = 2, 18
        // → 17 / 9 = 1, 9 → 0.
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<int>("rows");
        // In these rows the web link is shown only when the reply has fewer than two lines.
        QTest::addColumn<bool>("tryWeb");
        QTest::newRow("empty reply") << 0 << 3 << true;
        QTest::newRow("1 line keeps the rows") << 1 << 3 << true;
        QTest::newRow("2 lines empty the list") << 2 << 0 << false;
        QTest::newRow("9 lines: no complete group") << 9 << 0 << false;
        QTest::newRow("10 lines: one row") << 10 << 1 << false;
        QTest::newRow("18 lines: one row") << 18 << 1 << false;
        QTest::newRow("19 lines: two rows") << 19 << 2 << false;
    }
    void replyLengths()
    {
        QFETCH(int, lineCount);
        QFETCH(int, rows);
        QFETCH(bool, tryWeb);
        // The first search fills three rows from the default reply, so the short-reply rows can
        // show that those rows are kept.
        typeAndEnter("first");
        QCOMPARE(form->listres->topLevelItemCount(), 3);
        reply(lines(lineCount));
        typeAndEnter("second");
        // The label takes the reply's first line, or stays empty when the reply has none.
        QCOMPARE(form->labresults->text(), lineCount ? QString("line 0") : QString());
        QCOMPARE(form->listres->topLevelItemCount(), rows);
        QCOMPARE(form->LabTryWeb->isVisible(), tryWeb);
        // With three rows the old rows may still be shown, so the caption is checked only for a
        // rebuilt list.
        if (rows > 0 && rows != 3)
            QCOMPARE(form->listres->RowAt(0)->text(0), QString("line 2"));  // caption: the artist line
    }

    // One row gets an HTTP error status and the other a refused connection.
    void failedPostShowsTheClientsError_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("HTTP 500") << false;
        QTest::newRow("connection refused") << true;
    }
    void failedPostShowsTheClientsError()
    {
        QFETCH(bool, refused);
        typeAndEnter("before");
        // The variable is changed after the form exists, so this case works only if the root is
        // read at search time.
        if (refused)
            qputenv("TUNEWREN_SERVICE_ROOT", "http://127.0.0.1:1");
        else
            service->route(SearchScript, ScriptedReply::text("boom", 500));
        MessageBoxes boxes;
        typeAndEnter("broken");
        // Restored before any compare, because a failing QCOMPARE returns at once and would leave
        // later tests pointed at the dead port.
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service->root()));
        QCOMPARE(boxes.seen.size(), 1);
        // Only the prefix is fixed; the rest is the HTTP client's own reason, which must not be
        // empty.
        QVERIFY2(boxes.seen[0].text.startsWith("Error encountered during POST: "), qPrintable(boxes.seen[0].text));
        QVERIFY(boxes.seen[0].text.size() > int(strlen("Error encountered during POST: ")));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Information);
        // On failure the label is cleared, the web link appears and the old rows stay. The query
        // is still recorded in recent searches and as LastQuery, and the box is emptied.
        QCOMPARE(form->labresults->text(), QString());
        QVERIFY(form->LabTryWeb->isVisible());
        QCOMPARE(form->listres->topLevelItemCount(), 3);
        QCOMPARE(form->RecentSearches.Entries(), (QStringList{"before", "broken"}));
        QCOMPARE(form->searchController->LastQuery(), QString("broken"));
        QCOMPARE(form->search->text(), QString());
    }

    void typingOffersMatchingRecentSearches()
    {
        // "Abcd" differs from "abc" only in case, and "ab" is shorter than the filter, so neither
        // appears below.
        for (const char *entry : {"Abcd", "abce", "xyz", "abcz", "ab"})
            form->RecentSearches.Append(entry);
        // The click removes the placeholder, so the typed keys start from an empty box.
        QTest::mouseClick(form->search, Qt::LeftButton);
        QTest::keyClicks(form->search, "ab");
        QVERIFY(!form->ScrollSuggestions->isVisible());  // under 3 characters nothing happens
        QTest::keyClicks(form->search, "c");            // the box held "ab" when the key came
        QVERIFY(!form->ScrollSuggestions->isVisible());
        QTest::keyClicks(form->search, "e");            // filters with "abc", case counting
        QVERIFY(form->ScrollSuggestions->isVisible());
        QCOMPARE(texts(form->ListSug), (QStringList{"abce", "abcz"}));
        QTest::keyClick(form->search, Qt::Key_Backspace);  // with "abce": one match
        QCOMPARE(texts(form->ListSug), QStringList{"abce"});
        QTest::keyClicks(form->search, "q");            // "abc": two again
        QCOMPARE(texts(form->ListSug), (QStringList{"abce", "abcz"}));
        QTest::keyClicks(form->search, "w");            // "abcq": none; the box stays shown
        QCOMPARE(texts(form->ListSug), QStringList{});
        QVERIFY(form->ScrollSuggestions->isVisible());
    }

    // Repeated queries are kept as separate entries, in the order they were entered.
    void doubleClickListsEverySearchSorted()
    {
        typeAndEnter("rock");
        typeAndEnter("jazz");
        typeAndEnter("rock");
        QCOMPARE(form->RecentSearches.Entries(), (QStringList{"rock", "jazz", "rock"}));
        QVERIFY(!form->ScrollSuggestions->isVisible());
        // A double click shows every entry sorted, duplicates included.
        QTest::mouseDClick(form->search, Qt::LeftButton);
        QVERIFY(form->ScrollSuggestions->isVisible());
        QCOMPARE(texts(form->ListSug), (QStringList{"jazz", "rock", "rock"}));
    }

    void clickingASuggestionSearchesIt()
    {
        for (const char *entry : {"blues", "bluegrass"})
            form->RecentSearches.Append(entry);
        QTest::mouseDClick(form->search, Qt::LeftButton);
        // "bluegrass" comes first although it was appended second, because the list is sorted.
        QTreeWidgetItem *row = form->ListSug->topLevelItem(0);
        QCOMPARE(row->text(0), QString("bluegrass"));
        // The click lands in the middle of the row, in viewport coordinates.
        QTest::mouseClick(form->ListSug->viewport(), Qt::LeftButton, {}, form->ListSug->visualItemRect(row).center());
        // QTRY_COMPARE keeps polling, in case the search is sent after the click event returns.
        QTRY_COMPARE(searches().size(), size_t(1));
        QCOMPARE(searches()[0].formField("search"), std::string("bluegrass"));
        // The chosen suggestion is appended again. The list then closes and empties, the box
        // clears and the results fill.
        QCOMPARE(form->RecentSearches.Entries(), (QStringList{"blues", "bluegrass", "bluegrass"}));
        QVERIFY(!form->ScrollSuggestions->isVisible());
        QCOMPARE(form->ListSug->topLevelItemCount(), 0);
        QCOMPARE(form->search->text(), QString());
        QCOMPARE(form->listres->topLevelItemCount(), 3);
    }

    void clickOnNoSuggestionDoesNothing()
    {
        form->RecentSearches.Append("blues");
        QTest::mouseDClick(form->search, Qt::LeftButton);
        // With a single row, a point 90 pixels down the viewport hits no item.
        QTest::mouseClick(form->ListSug->viewport(), Qt::LeftButton, {}, QPoint(100, 90));  // below the rows
        // Gives any queued search time to be sent before checking that none was.
        QTest::qWait(50);
        QCOMPARE(searches().size(), size_t(0));
        QVERIFY(form->ScrollSuggestions->isVisible());
    }

    void leavingTheBoxRestoresThePlaceholder()
    {
        form->RecentSearches.Append("rock");
        // The click removes the placeholder and the double click opens the suggestions, so both
        // can be seen undone below.
        QTest::mouseClick(form->search, Qt::LeftButton);
        QTest::mouseDClick(form->search, Qt::LeftButton);
        QVERIFY(form->search->hasFocus());
        QVERIFY(form->ScrollSuggestions->isVisible());
        // Clicking the results viewport takes focus away from the box.
        QTest::mouseClick(form->listres->viewport(), Qt::LeftButton, {}, QPoint(300, 200));
        QVERIFY(!form->search->hasFocus());
        // Leaving an empty box puts the placeholder back and hides the suggestions.
        QCOMPARE(form->search->text(), QString("Search"));
        QVERIFY(!form->ScrollSuggestions->isVisible());
        QCOMPARE(form->playQueue->ActiveList(), form->listres);  // the click on the list made it the active one

        // A box that holds text keeps it when focus leaves.
        form->search->setFocus(Qt::MouseFocusReason);
        form->search->setText("kept");
        form->listres->setFocus(Qt::TabFocusReason);
        QCOMPARE(form->search->text(), QString("kept"));
    }

    void clickInTheBoxBringsTheResultsToTheFront()
    {
        // Puts the playlist in front first, so the click's effect on the stacking can be seen.
        TForm1::BringToFront(form->listPlayList);
        QTest::mouseClick(form->search, Qt::LeftButton);
        QCOMPARE(form->search->text(), QString());
        // The widget at a point inside the results list is its viewport, so nothing covers that
        // list.
        QCOMPARE(form->childAt(form->listres->mapTo(form.get(), QPoint(50, 50))), form->listres->viewport());
        // The text starts with the placeholder but is not equal to it.
        form->search->setText("Searching");
        QTest::mouseClick(form->search, Qt::LeftButton);
        QCOMPARE(form->search->text(), QString("Searching"));  // only the exact placeholder goes
    }

    void newsButtonListsTheNewestTracks()
    {
        TForm1::BringToFront(form->listPlayList);
        // Five tracks tell this reply apart from the default three.
        reply(SearchReplyText("Newest tracks", NumberedTracks(5)));
        QTest::mouseClick(form->Image5, Qt::LeftButton);
        QCOMPARE(searches().size(), size_t(1));
        // The button sends the query "/new", percent-encoded, and does not add it to recent
        // searches.
        QCOMPARE(searches()[0].body, std::string("search=%2Fnew"));
        QCOMPARE(form->labresults->text(), QString("Newest tracks"));
        QCOMPARE(form->listres->topLevelItemCount(), 5);
        QCOMPARE(form->childAt(form->listres->mapTo(form.get(), QPoint(50, 50))), form->listres->viewport());
        QVERIFY(form->RecentSearches.Entries().isEmpty());
    }

    void webLinkSearchesTheWebForTheLastQuery()
    {
        tw::test::UrlCatcher catcher({"https"});
        // Only the scheme, host and port of this root show up in the expected URL below. The path
        // and query come from the form, which appends " mp3" to the encoded query.
        qputenv("TUNEWREN_WEB_SEARCH_ROOT", "https://search.example:8443/anything?q=");
        QVERIFY(!form->LabTryWeb->isVisible());
        // A one-line reply brings up the web link, as in replyLengths.
        reply("Nothing found\r\n");
        typeAndEnter("rock & roll");
        QVERIFY(form->LabTryWeb->isVisible());
        // A later successful search leaves the link up until it is clicked.
        reply(SearchReplyText("1 found", NumberedTracks(1)));
        typeAndEnter("rock & roll");
        QVERIFY(form->LabTryWeb->isVisible());
        // One click opens exactly one URL and hides the link.
        QTest::mouseClick(form->LabTryWeb, Qt::LeftButton);
        QCOMPARE(catcher.opened.size(), 1);
        QCOMPARE(catcher.opened[0].toString(QUrl::FullyEncoded),
                 QString("https://search.example:8443/search?hl=en&site=&q=rock+%26+roll+mp3&btnG=Search"));
        QVERIFY(!form->LabTryWeb->isVisible());
    }

    void songHandOffShowsThatTrack()
    {
        // Tracks numbered from 42, so the row checked below comes from this reply and not the
        // default.
        reply(SearchReplyText("1 track", NumberedTracks(1, 42)));
        TForm1::BringToFront(form->listPlayList);
        // The id sent below is everything after "song:", with '&' and '=' kept inside one value;
        // the leading digits are not sent.
        const QByteArray text = "12345song:4&x=2";
        // The length counts the trailing NUL that is passed along with the text.
        QCOMPARE(form->ReceiveHandOff(text + '\0', quint32(text.size() + 1)), 2006);
        QCOMPARE(searches().size(), size_t(1));
        const auto fields = searches()[0].formFields();
        QCOMPARE(fields.size(), size_t(2));
        // The hand-off sends the query "/single" together with the id, as two separate fields.
        QCOMPARE(fields[0], (std::pair<std::string, std::string>{"search", "/single"}));
        QCOMPARE(fields[1], (std::pair<std::string, std::string>{"id", "4&x=2"}));
        QCOMPARE(form->listres->topLevelItemCount(), 1);
        QCOMPARE(form->listres->RowAt(0)->text(0), QString("Artist 42"));
        QCOMPARE(form->childAt(form->listres->mapTo(form.get(), QPoint(50, 50))), form->listres->viewport());
    }

    // More groups than the table holds: no row without its own entry, nothing in the other table.
    void resultsStopAt1025()
    {
        // 1030 groups arrive, more than the 1025 the list takes.
        reply(SearchReplyText("1030 found", NumberedTracks(1030)));
        typeAndEnter("everything");
        QCOMPARE(form->listres->topLevelItemCount(), 1025);
        // The count matches the list, and the playlist gets no rows from the overflow.
        QCOMPARE(form->ResultCount(), 1025);
        QCOMPARE(form->PlaylistCount(), 0);
        // The first, middle and last kept rows each carry their own title, track URL and art URL,
        // so rows and entries stay aligned.
        for (int i : {0, 512, 1024}) {
            const TrackRow *row = form->listres->RowAt(i);
            QCOMPARE(row->text(1), QString("Title %1").arg(i));
            QCOMPARE(form->listres->TrackOf(row).Url, QString("http://music.example/%1.mp3").arg(i));
            QCOMPARE(form->listres->TrackOf(row).AlbumArt, QString("http://music.example/%1.jpg").arg(i));
        }
        // The playlist's first entry is still empty after the overflow.
        QVERIFY(form->PlaylistTracks.Entry(0).Url.isEmpty());
    }

    void searchClearsThePlayingRowInEitherList()
    {
        // The first 16 lines of a two-track reply are added to the playlist, giving the two rows
        // checked below.
        form->AddSongs(QString::fromStdString(SongsReplyText(NumberedTracks(2))).split("\r\n").mid(0, 16),
                       form->listPlayList);
        // The playing row is in the playlist, not the results list, yet the search still clears
        // it.
        form->playQueue->SetPlayingRow(form->listPlayList->RowAt(1));
        QVERIFY(!form->playQueue->PlayingRow().IsNone());
        typeAndEnter("anything");
        QVERIFY(form->playQueue->PlayingRow().IsNone());
        QCOMPARE(form->listPlayList->topLevelItemCount(), 2);  // the other list keeps its rows
        QCOMPARE(form->PlaylistCount(), 2);
    }

    void recentSearchesSurviveSaveAndLoad()
    {
        QFile file(folder->filePath("recentSearchs.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Lines end in CRLF, lone CR, lone LF and nothing at all. Each ending splits an entry, and
        // the empty line between CRLFs stays an entry of its own.
        file.write("metal\r\n\r\nfolk\rpop\nsoul");
        file.close();
        newForm();
        QCOMPARE(form->RecentSearches.Entries(), (QStringList{"metal", "", "folk", "pop", "soul"}));

        typeAndEnter("rock");
        typeAndEnter("rock");
        QString error;
        // Saving writes every entry followed by CRLF, the last included, with the duplicate query
        // kept.
        QVERIFY(form->SaveRecentSearches(&error));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("metal\r\n\r\nfolk\r\npop\r\nsoul\r\nrock\r\nrock\r\n"));
        file.close();

        // A new form reloads all seven entries, and the double click lists each of them, the empty
        // one included.
        newForm();
        QCOMPARE(form->RecentSearches.Entries(), (QStringList{"metal", "", "folk", "pop", "soul", "rock", "rock"}));
        QTest::mouseDClick(form->search, Qt::LeftButton);
        QCOMPARE(form->ListSug->topLevelItemCount(), 7);
    }

    void missingOrUnwritableFile()
    {
        // Without a file the list starts empty.
        QCOMPARE(form->RecentSearches.Entries(), QStringList{});  // no file at creation
        // A folder in the file's place: the save fails with the system's reason, nothing written.
        QVERIFY(QDir(folder->path()).mkdir("recentSearchs.txt"));
        form->RecentSearches.Append("x");
        QString error;
        // The save reports failure with a non-empty reason and leaves the directory in place.
        QVERIFY(!form->SaveRecentSearches(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(folder->filePath("recentSearchs.txt")).isDir());
    }
};

// Creates the application, then runs each test slot between init() and cleanup(), once per row of
// its _data function.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
