// The member's playlists in the main window against a loopback service: the requests of every
// mode and action with their exact bodies, name lists, songs lists, the input boxes, drops, the
// User Playlist window and the artist of the week.
#include "TrackReplyText.h"
#include "app/Windows.h"
#include "catalogue/Playlists.h"
#include "HttpFixture.h"
#include "InputBox.h"
#include "JpegFile.h"
#include "service/Settings.h"
#include "ui/main/PlaylistController.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/TForm5.h"
#include "ui/windows/Tray.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <map>
#include <mutex>
#include <set>

using namespace tw::test;

namespace {

// Requests to each path are recorded by the fixture and read back with requestsTo.
const char *PlaylistPath = "/TWfiles/myPlaylist.php";
const char *ArtistPath = "/TWfiles/ArtistofTheWeek.php";

// Closes every modal message box as it appears and remembers what it said.
class MessageBoxes : public QObject
{
public:
    // Texts in the order the boxes appeared.
    QStringList texts;

    MessageBoxes()
    {
        // A modal box runs its own event loop, which still fires this timer, so each box is found
        // and closed while the code under test waits on it.
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                // Ending the box returns control to the code that opened it.
                box->done(QMessageBox::Ok);
            }
        });
        // Polls every 10 ms from construction, so the object must exist before the action that
        // shows a box; polling stops when it goes out of scope.
        m_poll.start(10);
    }

private:
    QTimer m_poll;
};

// What the loopback service answers to myPlaylist.php and ArtistofTheWeek.php.
struct ServiceReplies {
    // The route handlers read these replies and the test writes them; every access in this file
    // takes this lock.
    std::mutex mutex;
    std::string names;                           // getplaylists, any member
    std::map<std::string, std::string> songs;    // getsongs, by playlist name
    std::set<std::string> failing;               // modes answered with an HTTP error
    std::string artist;                          // ArtistofTheWeek.php
    int artistStatus = 200;

    // A failing mode is checked first, so it answers 500 even where names or songs are set; any
    // mode other than getplaylists or getsongs gets "OK\r\n".
    ScriptedReply playlistReply(const RecordedRequest &request)
    {
        std::lock_guard lock(mutex);
        const std::string mode = request.formField("mode");
        if (failing.count(mode))
            return ScriptedReply::text("Internal error", 500);
        if (mode == "getplaylists")
            return ScriptedReply::text(names);
        if (mode == "getsongs")
            return ScriptedReply::text(songs[request.formField("playlist")]);
        return ScriptedReply::text("OK\r\n");
    }
};

TestTrack track(const std::string &artist, const std::string &title)
{
    return {title, artist, "3:30", "Album of " + artist, "Folk", "http://music.example/" + title + ".mp3",
            "http://music.example/" + title + ".jpg"};
}

QStringList captions(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList captions(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// Field names in the order the request carried them, for checking the order of a body.
std::vector<std::string> fieldNames(const RecordedRequest &request)
{
    std::vector<std::string> names;
    for (const auto &field : request.formFields())
        names.push_back(field.first);
    return names;
}

} // namespace

class TestPlaylists : public QObject
{
    Q_OBJECT

    std::shared_ptr<ServiceReplies> replies = std::make_shared<ServiceReplies>();
    // Created once in initTestCase and kept for all tests; the form and the app folder are made
    // anew for each test.
    std::unique_ptr<HttpFixture> service;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm5> userWindow;

    std::vector<RecordedRequest> playlistRequests() const { return service->requestsTo(PlaylistPath); }
    std::vector<std::string> modesSent() const
    {
        std::vector<std::string> modes;
        for (const RecordedRequest &r : playlistRequests())
            modes.push_back(r.formField("mode"));
        return modes;
    }
    void setNames(const std::string &names)
    {
        std::lock_guard lock(replies->mutex);
        replies->names = names;
    }
    void setSongs(const std::string &playlist, const std::vector<TestTrack> &tracks)
    {
        std::lock_guard lock(replies->mutex);
        replies->songs[playlist] = SongsReplyText(tracks);
    }
    void setFailing(const std::set<std::string> &modes)
    {
        std::lock_guard lock(replies->mutex);
        replies->failing = modes;
    }
    void setArtist(const std::string &reply, int status = 200)
    {
        std::lock_guard lock(replies->mutex);
        replies->artist = reply;
        replies->artistStatus = status;
    }
    // Lists names in Playlist as a reload from the service would.
    void listNames(const std::string &names)
    {
        setNames(names);
        form->GetMyPlayList(tw::MyPlaylistNames);
        // Clears the record so later checks count only the requests of the action under test; the
        // names stay set, so a later reload returns them again unless setNames changes them.
        service->clearRequests();
    }
    QListWidgetItem *nameRow(const QString &name) const
    {
        // Exact and case-sensitive, so "alpha" and "ALPHA" are different rows.
        const auto found = form->Playlist->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    void clickName(const QString &name)
    {
        QListWidgetItem *row = nameRow(name);
        QVERIFY(row);
        // Clicks the row's centre in viewport coordinates, going through the list's own mouse
        // handling as a person's click would.
        QTest::mouseClick(form->Playlist->viewport(), Qt::LeftButton, {},
                          form->Playlist->visualItemRect(row).center());
    }
    // Which of the two track lists a person sees.
    QWidget *listSeen() const
    {
        // Both track lists occupy this spot; whichever viewport is the topmost child there is the
        // one seen, and any other widget is returned as is so a failed compare shows what was hit.
        QWidget *at = form->childAt(form->listres->mapTo(form.get(), QPoint(60, 60)));
        return at == form->listres->viewport() ? static_cast<QWidget *>(form->listres)
             : at == form->listPlayList->viewport() ? static_cast<QWidget *>(form->listPlayList)
                                                      : at;
    }
    void search(int count)
    {
        // Fills listres with count numbered tracks, passing through the same line splitting as a
        // service reply.
        form->ShowSearchReply(tw::SplitReplyLines(QByteArray::fromStdString(SearchReplyText("found", NumberedTracks(count)))));
    }

private slots:
    void initTestCase()
    {
        service = std::make_unique<HttpFixture>();
        // Each handler holds its own copy of the shared pointer to the replies.
        service->route(PlaylistPath, [r = replies](const RecordedRequest &q) { return r->playlistReply(q); });
        service->route(ArtistPath, [r = replies](const RecordedRequest &) {
            std::lock_guard lock(r->mutex);
            return ScriptedReply::text(r->artist, r->artistStatus);
        });
        // A 40 x 30 red JPEG, and an HTML page with status 404 for the picture that is no picture.
        service->route("/images/alice.jpg", ScriptedReply::text(EncodeJpeg(40, 30, QColor(230, 20, 20)).toStdString()));
        service->route("/images/page.jpg", ScriptedReply::text("<html>Not Found</html>", 404));
        // Set before any form is created, so the forms' requests reach this loopback service.
        qputenv("TUNEWREN_SERVICE_ROOT", QByteArray::fromStdString(service->root()));
        userWindow = std::make_unique<TForm5>();
        // The user window is registered for the whole run and cleared in cleanupTestCase before it
        // is destroyed.
        AppWindows().Form5 = userWindow.get();
    }

    void cleanupTestCase()
    {
        AppWindows().Form5 = nullptr;
        userWindow.reset();
    }

    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        // A fresh app folder per test; the artist's picture is stored under it in Images/.
        tw::SetAppFolder(folder->path() + u'/');
        {
            std::lock_guard lock(replies->mutex);
            replies->names.clear();
            replies->songs.clear();
            replies->failing.clear();
            replies->artist.clear();
            replies->artistStatus = 200;
        }
        form = std::make_unique<TForm1>();
        // A space and an ampersand show the body's encoding: "me & you" is sent as me+%26+you.
        form->setUsername("me & you");
        form->show();
        // Clicks and childAt need the window to be on screen.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        userWindow->hide();
        userWindow->List->clear();
        // The user window outlives each test, so it is hidden, emptied and its requests forgotten
        // here.
        service->clearRequests();
    }

    void cleanup() { form.reset(); }

    void everyModeSendsItsFieldsInOrder_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QByteArray>("body");
        // Every body carries username, mode and playlist in that order; the names mode sends the
        // playlist "none".
        QTest::newRow("0 names") << 0 << "" << QByteArray("username=me+%26+you&mode=getplaylists&playlist=none");
        QTest::newRow("1 songs") << 1 << "Rock & Roll"
                                 << QByteArray("username=me+%26+you&mode=getsongs&playlist=Rock+%26+Roll");
        // Mode 2 ignores the playlist argument and sends the artist of the week's name and
        // playlist.
        QTest::newRow("2 artist of the week") << 2 << "ignored"
                                              << QByteArray("username=Alice+B&mode=getsongs&playlist=Summer+Hits");
        // Modes 3 and 4 send OtherUser; "/" becomes %2F and "'" becomes %27.
        QTest::newRow("3 other names") << 3 << "ignored" << QByteArray("username=bob%2Fo&mode=getplaylists&playlist=none");
        QTest::newRow("4 other songs") << 4 << "Bob's" << QByteArray("username=bob%2Fo&mode=getsongs&playlist=Bob%27s");
    }
    void everyModeSendsItsFieldsInOrder()
    {
        QFETCH(int, mode);
        QFETCH(QString, playlist);
        QFETCH(QByteArray, body);
        // The aggregate's order is picture URL, playlist name, artist name, as the body of mode 2
        // shows.
        form->ArtistOfTheWeek = {"http://x.example/a.jpg", "Summer Hits", "Alice B"};
        form->OtherUser = "bob/o";
        form->GetMyPlayList(mode, playlist);
        const auto sent = service->requests();
        // Counts requests to every path, so the mode sends nothing else.
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].method, std::string("POST"));
        QCOMPARE(sent[0].path, std::string(PlaylistPath));
        QCOMPARE(QByteArray::fromStdString(sent[0].body), body);
    }

    void namesMergeWithoutRegardToCaseAndStay()
    {
        listNames("rock\r\n");
        // Against the listed "rock" the reply adds Ambient and Jazz: names equal apart from case
        // are dropped, the first spelling kept, and the list sorted without regard to case.
        setNames("Rock\r\nJazz\r\njazz\r\nAmbient\r\n");
        form->GetMyPlayList(tw::MyPlaylistNames);
        QCOMPARE(captions(form->Playlist), QStringList({"Ambient", "Jazz", "rock"}));
        for (int i = 0; i < form->Playlist->count(); ++i)
            QCOMPARE(form->Playlist->item(i)->icon().cacheKey(), form->ImageList1[1].cacheKey());

        // Deleted on another computer: still listed after a reload.
        setNames("Jazz\r\n");
        form->GetMyPlayList(tw::MyPlaylistNames);
        QCOMPARE(captions(form->Playlist), QStringList({"Ambient", "Jazz", "rock"}));

        // A failed reload says so and adds nothing.
        MessageBoxes boxes;
        setNames("Blues\r\n");
        setFailing({"getplaylists"});
        form->GetMyPlayList(tw::MyPlaylistNames);
        QCOMPARE(boxes.texts, QStringList{"Error encountered during query"});
        QCOMPARE(captions(form->Playlist), QStringList({"Ambient", "Jazz", "rock"}));
        // Names and songs replies leave the track tables alone.
        QCOMPARE(form->PlaylistCount(), 0);
        QCOMPARE(form->ResultCount(), 0);
    }

    void clickOnANameOpensItsSongs()
    {
        listNames("Party\r\nQuiet\r\n");
        setSongs("Party", {track("Cleo", "c"), track("Abel", "a"), track("Bram", "b")});
        // Before any click the results list is the one seen.
        QCOMPARE(listSeen(), form->listres);
        clickName("Party");
        QCOMPARE(modesSent(), std::vector<std::string>{"getsongs"});
        QCOMPARE(playlistRequests()[0].formField("playlist"), std::string("Party"));
        QCOMPARE(listSeen(), form->listPlayList);
        // The reply order Cleo, Abel, Bram is sorted to Abel, Bram, Cleo; the loop below checks
        // each row kept its own track after sorting.
        QCOMPARE(captions(form->listPlayList), QStringList({"Abel", "Bram", "Cleo"}));
        for (int i = 0; i < 3; ++i) {
            const QTreeWidgetItem *row = form->listPlayList->topLevelItem(i);
            QCOMPARE(form->listPlayList->TrackOf(row).Url,
                     QString("http://music.example/%1.mp3").arg(row->text(0).at(0).toLower()));
        }
        QCOMPARE(form->playlistController->OpenPlaylist(), QString("Party"));

        // Another name replaces the songs; a click on no name does nothing.
        clickName("Quiet");
        // Quiet has no songs set, so its empty reply empties the songs list.
        QCOMPARE(form->listPlayList->topLevelItemCount(), 0);
        service->clearRequests();
        // A point below the two rows hits no name.
        QTest::mouseClick(form->Playlist->viewport(), Qt::LeftButton, {}, QPoint(150, 400));
        QCOMPARE(service->requestCount(), size_t(0));
    }

    void createAsksForAName_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("answer");
        // Each of the three ways to create a playlist with a name, a cancel and an empty answer.
        for (const char *trigger : {"Image4", "New1", "tray"}) {
            QTest::addRow("%s with a name", trigger) << trigger << true << "Party";
            QTest::addRow("%s cancelled", trigger) << trigger << false << "Typed";
            QTest::addRow("%s empty", trigger) << trigger << true << "";
        }
    }
    void createAsksForAName()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, answered);
        QFETCH(QString, answer);
        listNames("rock\r\n");
        setNames("Party\r\nrock\r\n");
        // Answers the next input box with the text, or cancels it with nullopt, and records what
        // the box showed.
        auto box = AnswerNextInput(answered ? std::optional<QString>(answer) : std::nullopt);
        if (trigger == "Image4")
            QTest::mouseClick(form->Image4, Qt::LeftButton);
        else if (trigger == "New1")
            form->New1->trigger();
        else
            form->trayMenu->Playlist1->trigger();
        QVERIFY(box->seen);
        QCOMPARE(box->title, QString("New Playlist"));
        QCOMPARE(box->prompt, QString("Please assign a new name for your playlist"));
        QCOMPARE(box->startText, QString());
        // A cancel and an empty name both send nothing and leave the list alone.
        if (!answered || answer.isEmpty()) {
            QCOMPARE(service->requestCount(), size_t(0));
            QCOMPARE(captions(form->Playlist), QStringList{"rock"});
            return;
        }
        const auto sent = playlistRequests();
        // The create is followed by a names reload, whose reply merges to Party and rock.
        QCOMPARE(modesSent(), std::vector<std::string>({"createplaylist", "getplaylists"}));
        QCOMPARE(sent[0].body, std::string("username=me+%26+you&mode=createplaylist&playlist=Party"));
        QCOMPARE(captions(form->Playlist), QStringList({"Party", "rock"}));
    }

    void renameAndDeleteNeedASelectedName()
    {
        listNames("alpha\r\nbeta\r\n");
        QVERIFY(form->Playlist->selectedItems().isEmpty());
        // The input box would be answered with "never" if it appeared.
        auto box = AnswerNextInput(QString("never"), 300);
        form->Rename1->trigger();
        form->Delete1->trigger();
        form->Play1->trigger();
        // Gives any box time to appear before checking that none did.
        QTest::qWait(400);
        QVERIFY(!box->seen);
        QCOMPARE(service->requestCount(), size_t(0));
        QCOMPARE(captions(form->Playlist), QStringList({"alpha", "beta"}));
    }

    void renameChangesTheName_data()
    {
        QTest::addColumn<bool>("serviceFails");
        QTest::newRow("accepted") << false;
        QTest::newRow("request fails") << true;
    }
    void renameChangesTheName()
    {
        QFETCH(bool, serviceFails);
        listNames("alpha\r\nbeta\r\n");
        nameRow("alpha")->setSelected(true);
        if (serviceFails)
            setFailing({"renameplaylist"});
        MessageBoxes boxes;
        auto box = AnswerNextInput(QString("zeta"));
        form->Rename1->trigger();
        QCOMPARE(box->title, QString("Rename playlist"));
        // The old name appears in parentheses in the prompt.
        QCOMPARE(box->prompt, QString("Please choose a new name for the playlist(alpha)"));
        QCOMPARE(box->startText, QString());
        const auto sent = playlistRequests();
        QCOMPARE(sent.size(), size_t(1));
        // The new name follows the old one as the newname field.
        QCOMPARE(sent[0].body, std::string("username=me+%26+you&mode=renameplaylist&playlist=alpha&newname=zeta"));
        QCOMPARE(boxes.texts, serviceFails ? QStringList{"Error encountered during query"} : QStringList{});
        // Whether or not the service took it, the row is renamed and the list sorted again: beta,
        // zeta.
        QCOMPARE(captions(form->Playlist), QStringList({"beta", "zeta"}));

        // Cancel leaves everything as it is.
        service->clearRequests();
        nameRow("beta")->setSelected(true);
        // A cancel: the box appears but nothing is sent.
        auto cancelled = AnswerNextInput(std::nullopt);
        form->Rename1->trigger();
        QVERIFY(cancelled->seen);
        QCOMPARE(service->requestCount(), size_t(0));
        QCOMPARE(captions(form->Playlist), QStringList({"beta", "zeta"}));
    }

    void deleteRemovesTheNameAndKeepsTheSongs_data()
    {
        QTest::addColumn<bool>("serviceFails");
        QTest::newRow("accepted") << false;
        QTest::newRow("request fails") << true;
    }
    void deleteRemovesTheNameAndKeepsTheSongs()
    {
        QFETCH(bool, serviceFails);
        listNames("alpha\r\nbeta\r\n");
        setSongs("alpha", {track("Abel", "a"), track("Bram", "b")});
        // Opening alpha first shows its songs, which must stay after the delete.
        clickName("alpha");
        QCOMPARE(form->listPlayList->topLevelItemCount(), 2);
        service->clearRequests();
        if (serviceFails)
            setFailing({"removeplaylist"});
        MessageBoxes boxes;
        nameRow("alpha")->setSelected(true);
        form->Delete1->trigger();
        // The remove is followed by a names reload.
        QCOMPARE(modesSent(), std::vector<std::string>({"removeplaylist", "getplaylists"}));
        QCOMPARE(playlistRequests()[0].body, std::string("username=me+%26+you&mode=removeplaylist&playlist=alpha"));
        QCOMPARE(boxes.texts, serviceFails ? QStringList{"Error encountered during query"} : QStringList{});
        // The reload still names it, yet the row goes.
        QCOMPARE(captions(form->Playlist), QStringList{"beta"});
        // The deleted playlist's songs stay in the songs list.
        QCOMPARE(captions(form->listPlayList), QStringList({"Abel", "Bram"}));
    }

    void droppedRowsAreAddedTopRowFirst()
    {
        listNames("Party\r\n");
        search(4);
        // Selected bottom first: the requests still go top to bottom.
        for (int i : {3, 0, 1})
            form->listres->topLevelItem(i)->setSelected(true);
        form->playlistController->DropOnPlaylist(form->listres, nameRow("Party"));
        const auto sent = playlistRequests();
        QCOMPARE(sent.size(), size_t(3));
        // Every add request carries these eleven fields in this order.
        const std::vector<std::string> order{"username", "mode", "playlist", "artist", "title", "length",
                                             "size", "album", "genre", "albumart", "URL"};
        const int expected[] = {0, 1, 3};
        for (size_t i = 0; i < 3; ++i) {
            const TestTrack t = NumberedTrack(expected[i]);
            QCOMPARE(fieldNames(sent[i]), order);
            QCOMPARE(sent[i].formField("username"), std::string("me & you"));
            QCOMPARE(sent[i].formField("mode"), std::string("addtoplaylist"));
            QCOMPARE(sent[i].formField("playlist"), std::string("Party"));
            QCOMPARE(sent[i].formField("artist"), t.artist);
            QCOMPARE(sent[i].formField("title"), t.title);
            QCOMPARE(sent[i].formField("length"), t.length);
            // The size field is always "0".
            QCOMPARE(sent[i].formField("size"), std::string("0"));
            QCOMPARE(sent[i].formField("album"), t.album);
            QCOMPARE(sent[i].formField("genre"), t.genre);
            QCOMPARE(sent[i].formField("albumart"), t.art);
            QCOMPARE(sent[i].formField("URL"), t.url);
        }
        // Nothing is reloaded.
        QCOMPARE(service->requestCount(), size_t(3));
        // Party was listed but never opened, so nothing appears in the songs list.
        QCOMPARE(form->listPlayList->topLevelItemCount(), 0);
    }

    void dropsThatAddNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::newRow("names onto names") << "Playlist" << "Party";
        QTest::newRow("results onto no name") << "listres" << "";
        QTest::newRow("from another program") << "" << "Party";
        // The songs list dropped onto itself, and results dropped onto the artist's songs, both
        // add nothing.
        QTest::newRow("songs onto themselves") << "listPlayList" << "songs";
        QTest::newRow("results onto the artist's songs") << "listres" << "songs";
    }
    void dropsThatAddNothing()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        listNames("Party\r\n");
        setSongs("Party", {track("Abel", "a")});
        clickName("Party");
        if (target == "songs" && source == "listres")
            QTest::mouseClick(form->AOWImage, Qt::LeftButton);  // the artist's playlist is no member's own
        search(2);
        form->listres->selectAll();
        form->listPlayList->selectAll();
        nameRow("Party")->setSelected(true);
        service->clearRequests();
        // An empty source gives nullptr, like a drop from another program.
        const QObject *from = source == "listres"        ? static_cast<QObject *>(form->listres)
                            : source == "listPlayList" ? static_cast<QObject *>(form->listPlayList)
                            : source == "Playlist"     ? static_cast<QObject *>(form->Playlist)
                                                         : nullptr;
        if (target == "songs")
            form->playlistController->DropOnSongs(from);
        else
            form->playlistController->DropOnPlaylist(from, target.isEmpty() ? nullptr : nameRow(target));
        // No row of this table may send any request.
        QCOMPARE(service->requestCount(), size_t(0));
    }

    void dropsOnTheOpenPlaylistShowInItsSongs_data()
    {
        QTest::addColumn<bool>("ontoSongs");
        QTest::newRow("onto the songs list") << true;
        QTest::newRow("onto its name") << false;
    }
    void dropsOnTheOpenPlaylistShowInItsSongs()
    {
        QFETCH(bool, ontoSongs);
        listNames("Other\r\nParty\r\n");
        setSongs("Party", {track("Zed", "z"), track("Bram", "b")});
        clickName("Party");
        search(3);
        // Results 0 and 2 of three are selected.
        for (int i : {0, 2})
            form->listres->topLevelItem(i)->setSelected(true);
        service->clearRequests();
        if (ontoSongs)
            form->playlistController->DropOnSongs(form->listres);
        else
            form->playlistController->DropOnPlaylist(form->listres, nameRow("Party"));
        const auto sent = playlistRequests();
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(sent[0].formField("playlist"), std::string("Party"));
        QCOMPARE(sent[0].formField("artist"), std::string("Artist 0"));
        QCOMPARE(sent[1].formField("artist"), std::string("Artist 2"));
        // The two added tracks join the open songs and the list sorts again: Artist 0, Artist 2,
        // Bram, Zed.
        QCOMPARE(captions(form->listPlayList), QStringList({"Artist 0", "Artist 2", "Bram", "Zed"}));
        QCOMPARE(form->PlaylistCount(), 4);
        for (int i = 0; i < 4; ++i) {
            const QTreeWidgetItem *row = form->listPlayList->topLevelItem(i);
            // Every row, old or added, keeps a picture URL.
            QCOMPARE(form->listPlayList->TrackOf(row).AlbumArt.isEmpty(), false);
        }
        // Row 1 is Artist 2 and carries NumberedTrack(2)'s URL.
        QCOMPARE(form->listPlayList->TrackOf(form->listPlayList->topLevelItem(1)).Url,
                 QString::fromStdString(NumberedTrack(2).url));

        // Onto another name: the open songs stay as they are.
        service->clearRequests();
        form->playlistController->DropOnPlaylist(form->listres, nameRow("Other"));
        QCOMPARE(service->requestCount(), size_t(2));
        // A drop onto a playlist that is not open still sends its adds but leaves the four open
        // songs as they are.
        QCOMPARE(form->listPlayList->topLevelItemCount(), 4);
    }

    void failedAddRequestsGoOnWithTheNextRow()
    {
        listNames("Party\r\n");
        setSongs("Party", {});
        clickName("Party");
        search(3);
        form->listres->selectAll();
        setFailing({"addtoplaylist"});
        service->clearRequests();
        MessageBoxes boxes;
        form->playlistController->DropOnSongs(form->listres);
        QCOMPARE(service->requestCount(), size_t(3));
        QCOMPARE(boxes.texts.size(), 3);
        // All three adds are still sent and each failure shows its own box.
        QCOMPARE(form->listPlayList->topLevelItemCount(), 0);  // nothing the service did not take
    }

    void aRowWithoutItsEntryStopsTheDropWithABalloon()
    {
        listNames("Party\r\n");
        search(2);
        // A row made directly, with no track entry behind it, between the two search results.
        form->listres->insertTopLevelItem(1, new QTreeWidgetItem(QStringList{"No", "entry", "1:00", "x", "y"}));
        form->listres->selectAll();
        QSignalSpy balloons(&Balloons::instance(), &Balloons::popped);
        form->playlistController->DropOnPlaylist(form->listres, nameRow("Party"));
        const auto sent = playlistRequests();
        // Only the row above it is sent; the drop stops there, so the last result is never sent.
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].formField("artist"), std::string("Artist 0"));
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons[0][0].toString(), QString("Playlist Error"));
        QCOMPARE(balloons[0][1].toString(),
                 QString("Something went wrong during adding new songs to playlist..\r\n"
                         "If this keep happening, please send a bugreport at ")
                     + QString::fromStdString(service->root()));
    }

    void artistOfTheWeekAndItsPlaylist()
    {
        // The reply's lines are the artist's name, the playlist's name and the picture's URL.
        setArtist("Alice\r\nSummer\r\n" + service->url("/images/alice.jpg") + "\r\n");
        setSongs("Summer", {track("Cleo", "c"), track("Abel", "a")});
        // Compared by pixels: a large picture such as the disc is drawn anew for each use.
        const QImage disc = form->AOWImage->pixmap().toImage();
        form->GetArtistOfTheMonth();

        const auto asked = service->requestsTo(ArtistPath);
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].method, std::string("POST"));
        // A POST with an empty body.
        QCOMPARE(asked[0].body, std::string());
        QCOMPARE(form->ArtistOfTheWeek.ArtistName, QString("Alice"));
        QCOMPARE(form->ArtistOfTheWeek.PlaylistName, QString("Summer"));
        QCOMPARE(form->ArtistOfTheWeek.PictureUrl, QString::fromStdString(service->url("/images/alice.jpg")));
        QCOMPARE(listSeen(), form->listPlayList);
        // The downloaded picture is stored in the app folder.
        QVERIFY(QFile::exists(folder->filePath("Images/artistoftheweek.jpg")));
        QVERIFY(form->AOWImage->pixmap().toImage() != disc);
        const QImage shown = form->AOWImage->pixmap().toImage();
        QCOMPARE(shown.size(), QSize(40, 30));
        // The shown picture is the served 40 x 30 red JPEG: its centre is strongly red.
        QVERIFY(shown.pixelColor(20, 15).red() > 200 && shown.pixelColor(20, 15).green() < 60);

        service->clearRequests();
        QTest::mouseClick(form->AOWImage, Qt::LeftButton);
        QCOMPARE(playlistRequests().size(), size_t(1));
        // The artist's playlist is asked for with the artist's name as the username.
        QCOMPARE(playlistRequests()[0].body, std::string("username=Alice&mode=getsongs&playlist=Summer"));
        QCOMPARE(form->labresults->text(), QString("Our artist of the week is Alice with the playlist Summer enjoy."));
        // The artist's songs are sorted as a member's own are.
        QCOMPARE(captions(form->listPlayList), QStringList({"Abel", "Cleo"}));
        QCOMPARE(listSeen(), form->listPlayList);
    }

    void artistOfTheWeekKeepsWhatItHad_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<bool>("errorBox");
        // An empty reply keeps the old name and playlist without a box; a status 500 keeps them
        // too but shows one box.
        QTest::newRow("empty reply") << "" << 200 << "Old" << "Older" << false;
        QTest::newRow("service error") << "oops" << 500 << "Old" << "Older" << true;
        // A name alone replaces the name and empties the playlist.
        QTest::newRow("only a name") << "Bob\r\n" << 200 << "Bob" << "" << false;
        // In this row and the next two the name and playlist are replaced, but the picture stays
        // as it was and no box shows.
        QTest::newRow("picture is a page") << "Bob\r\nHits\r\n{root}/images/page.jpg" << 200 << "Bob" << "Hits" << false;
        QTest::newRow("picture unreachable") << "Bob\r\nHits\r\nhttp://127.0.0.1:1/a.jpg" << 200 << "Bob" << "Hits"
                                             << false;
        QTest::newRow("picture not on the web") << "Bob\r\nHits\r\nfile:///etc/passwd" << 200 << "Bob" << "Hits"
                                                << false;
    }
    void artistOfTheWeekKeepsWhatItHad()
    {
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(QString, artist);
        QFETCH(QString, playlist);
        QFETCH(bool, errorBox);
        // Points the {root} row at the fixture's 404 page.
        reply.replace("{root}", QString::fromStdString(service->root()));
        setArtist(reply.toStdString(), status);
        // Old values, so each row can show what was kept.
        form->ArtistOfTheWeek = {"http://old.example/p.jpg", "Older", "Old"};
        const QImage picture = form->AOWImage->pixmap().toImage();
        MessageBoxes boxes;
        form->GetArtistOfTheMonth();
        QCOMPARE(form->ArtistOfTheWeek.ArtistName, artist);
        QCOMPARE(form->ArtistOfTheWeek.PlaylistName, playlist);
        QCOMPARE(form->AOWImage->pixmap().toImage(), picture);
        QCOMPARE(boxes.texts.size(), errorBox ? 1 : 0);
        // In every row, even after an error, the songs list is the one seen.
        QCOMPARE(listSeen(), form->listPlayList);
    }

    // A picture that cannot be stored: the error box with the system's reason, the old picture stays.
    void artistOfTheWeekPictureWriteError()
    {
        setArtist("Alice\r\nSummer\r\n" + service->url("/images/alice.jpg") + "\r\n");
        // A folder in the file's place makes writing the picture fail with EISDIR.
        QVERIFY(QDir(folder->path()).mkpath("Images/artistoftheweek.jpg"));  // a folder where the file goes
        // Removes that folder at scope exit, even when a check fails.
        auto removeFolder = qScopeGuard([this] { QDir(folder->filePath("Images/artistoftheweek.jpg")).removeRecursively(); });
        const QImage picture = form->AOWImage->pixmap().toImage();
        MessageBoxes boxes;
        form->GetArtistOfTheMonth();
        // The name is taken even though the picture could not be stored.
        QCOMPARE(form->ArtistOfTheWeek.ArtistName, QString("Alice"));
        QCOMPARE(boxes.texts.size(), 1);
        // The message names the file and carries the system's text for EISDIR.
        QVERIFY2(boxes.texts[0].contains("artistoftheweek.jpg") && boxes.texts[0].contains(QString::fromLocal8Bit(strerror(EISDIR))),
                 qPrintable(boxes.texts[0]));
        QCOMPARE(form->AOWImage->pixmap().toImage(), picture);
    }

    void anotherMembersPlaylists()
    {
        // A left-over row in a shown window, to prove a cancel hides and empties it.
        userWindow->List->addTopLevelItem(new QTreeWidgetItem(QStringList{"left over"}));
        userWindow->show();
        search(2);

        // Cancel: the window stays hidden and empty, nothing is asked.
        auto cancelled = AnswerNextInput(std::nullopt);
        QTest::mouseClick(form->Image6, Qt::LeftButton);
        QCOMPARE(cancelled->title, QString("Get User Playlist"));
        QCOMPARE(cancelled->prompt, QString("Please type the username of which to get playlist from"));
        QCOMPARE(cancelled->startText, QString());
        QVERIFY(!userWindow->isVisible());
        QCOMPARE(userWindow->List->topLevelItemCount(), 0);
        QCOMPARE(service->requestCount(), size_t(0));

        // The names for bob: "ALPHA" duplicates "alpha" apart from case and is dropped, but,
        // unlike the member's own list, the rest keeps the reply's order.
        setNames("Zed\r\nalpha\r\nALPHA\r\nMid\r\n");
        setSongs("Mid", {track("First", "1"), track("Second", "2"), track("Third", "3")});
        auto answered = AnswerNextInput(QString("bob"));
        QTest::mouseClick(form->Image6, Qt::LeftButton);
        QVERIFY(answered->seen);
        QCOMPARE(form->OtherUser, QString("bob"));
        QCOMPARE(playlistRequests()[0].body, std::string("username=bob&mode=getplaylists&playlist=none"));
        QVERIFY(userWindow->isVisible());
        QCOMPARE(userWindow->windowTitle(), QString("User Playlist"));
        QCOMPARE(captions(userWindow->List), QStringList({"Zed", "alpha", "Mid"}));
        // Another member's names never reach the member's own list.
        QVERIFY(captions(form->Playlist).isEmpty());  // the member's own list is not touched

        service->clearRequests();
        // The songs list is put on top first, so the check below shows the click switches to the
        // results list.
        TForm1::BringToFront(form->listPlayList);
        QTreeWidgetItem *mid = userWindow->List->topLevelItem(2);
        // The click below needs the user window on screen.
        QVERIFY(QTest::qWaitForWindowExposed(userWindow.get()));
        QTest::mouseClick(userWindow->List->viewport(), Qt::LeftButton, {},
                          userWindow->List->visualItemRect(mid).center());
        QCOMPARE(playlistRequests().size(), size_t(1));
        QCOMPARE(playlistRequests()[0].body, std::string("username=bob&mode=getsongs&playlist=Mid"));
        QCOMPARE(listSeen(), form->listres);
        // Another member's songs go to the results list, in reverse of the reply's First, Second,
        // Third.
        QCOMPARE(captions(form->listres), QStringList({"Third", "Second", "First"}));
        // The three songs replace the two search results.
        QCOMPARE(form->ResultCount(), 3);
        // Row 0 is the track titled "3", with its own URL.
        QCOMPARE(form->listres->TrackOf(form->listres->topLevelItem(0)).Url, QString("http://music.example/3.mp3"));
    }

    void playLoadsThePlaylistAndAsksToPlayItsFirstRow()
    {
        listNames("Empty\r\nParty\r\n");
        setSongs("Party", {track("Cleo", "c"), track("Abel", "a")});
        QSignalSpy play(form->playlistController, &PlaylistController::playRequested);

        nameRow("Empty")->setSelected(true);
        form->Play1->trigger();
        QCOMPARE(playlistRequests().size(), size_t(1));
        // Empty's reply has no songs: it is asked for, but nothing is played.
        QCOMPARE(play.count(), 0);

        nameRow("Party")->setSelected(true);
        form->Play1->trigger();
        QCOMPARE(playlistRequests()[1].body, std::string("username=me+%26+you&mode=getsongs&playlist=Party"));
        QCOMPARE(listSeen(), form->listPlayList);
        QCOMPARE(play.count(), 1);
        const QList<QTreeWidgetItem *> selected = form->listPlayList->selectedItems();
        QCOMPARE(selected.size(), 1);
        // After sorting Abel is first, and it is the one row selected for playing.
        QCOMPARE(selected[0]->text(0), QString("Abel"));
    }
};

// A full QApplication, since the test drives widgets, windows and modal boxes.
QTEST_MAIN(TestPlaylists)
#include "tst_playlists.moc"
