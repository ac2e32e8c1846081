// The queue controller without a main window: two bare track lists and their controls, the
// PlayQueue and the Player, whose starts and covers go nowhere (the addresses refuse at once).
#include "TrackReplyText.h"
#include "playback/PlayerEngine.h"
#include "playback/QueueChoice.h"
#include "playback/audio/AudioEngine.h"
#include "service/FormBody.h"
#include "service/Settings.h"
#include "service/TrackReplies.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/Player.h"
#include "ui/main/QueueController.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"

#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Drives the queue controller with real playback objects and no main window. initTestCase builds
// two track lists of three numbered tracks each, a bottom bar and a left column of bare widgets,
// then a Player over the PlayQueue and engine, and finally a QueueController joining them. The
// controller must come last because it is handed the filled RightArea, BottomBar and LeftColumn.
// Each row of the data-driven test starts from a known playing row and selection, triggers one way
// of playing, and checks the queue's playing row, the Player's flag, the now-playing label and the
// status line. The last test checks that the shuffle and repeat buttons and the queue's modes
// follow each other both ways.
class TestQueue : public QObject
{
    Q_OBJECT
    QTemporaryDir folder;  // the covers' cache, and no chat peer of another test hears the starts
    QWidget window;
    tw::TrackTable results, playlist;
    PlayQueue queue;
    // Built on the shared audio engine and stopped in cleanupTestCase before the controller is
    // deleted.
    tw::PlayerEngine engine{tw::audio::AudioEngine::shared()};
    // Value-initialised here and replaced as a whole in initTestCase once the widgets exist.
    RightArea lists{};
    BottomBar bar{};
    LeftColumn left{};
    Player *player = nullptr;
    QueueController *controller = nullptr;

    // Each call makes a new ImageBox owned by window, so every box() in the BottomBar below is a
    // separate widget.
    ImageBox *box() { return new ImageBox(&window); }
    TrackListView *makeList(tw::TrackTable &table)
    {
        auto *view = new TrackListView(table, queue.PlayingRow(), QIcon(), TrackListView::Order::AsAdded,
                                       TrackListView::SelectionLook::KeptWithoutFocus, &window);
        std::vector<tw::test::TestTrack> tracks = tw::test::NumberedTracks(3);
        for (tw::test::TestTrack &t : tracks) {
            // Media and cover addresses are made from each track's title, so every row has its own
            // pair on loopback port 9.
            t.url = "http://127.0.0.1:9/" + t.title + ".mp3";
            t.art = "http://127.0.0.1:9/" + t.title + ".jpg";
        }
        // The rows enter the view through SplitReplyLines and ReadSearchReply, with "3" as the
        // reply's heading text, rather than being set on the view directly.
        const std::string reply = tw::test::SearchReplyText("3", tracks);
        view->AppendTracks(tw::ReadSearchReply(tw::SplitReplyLines(QByteArray::fromStdString(reply))));
        return view;
    }

private slots:
    void initTestCase()
    {
        // Set before any Player or controller exists, so everything built below runs with the
        // test's own runtime folder.
        qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
        tw::SetAppFolder(folder.path() + '/');
        // The first list becomes lists.listres, which waysOfPlaying drives; the second only fills
        // the playlist slot.
        lists = RightArea{makeList(results), makeList(playlist)};
        // The braces fill BottomBar's members in declaration order: three boxes, two level bars, a
        // slider, a label, a notice label, fourteen boxes and two timers.
        bar = BottomBar{box(), box(), box(), new LevelBar(&window), new LevelBar(&window), new QSlider(&window),
                        new QLabel(&window), new NoticeLabel(&window), box(), box(), box(), box(), box(), box(), box(),
                        box(), box(), box(), box(), box(), box(), box(), new QTimer(&window), new QTimer(&window)};
        left = LeftColumn{new QWidget(&window), box(), box(), new NoticeLabel(&window)};
        // The options callback returns default PlayerOptions on every call.
        player = new Player(queue, engine, [] { return tw::PlayerOptions{}; }, &window);
        // Built last because it takes the bar, left column and lists by reference, and those must
        // already hold their widgets.
        controller = new QueueController(*player, bar, left, lists, &window);
    }
    void cleanupTestCase()
    {
        // The engine is stopped first so that no playback is still running while the controller
        // goes; the other widgets are deleted with window when the test object is destroyed.
        engine.StopPlayer();
        delete controller;
    }

    // Each way of playing a row reaches the Player: the row plays, the now-playing line shows it,
    // and only a row the member chose has a cover that fails to load reported.
    void waysOfPlaying_data()
    {
        // way names the action; playingBefore is the row started beforehand; started is the row
        // expected to play afterwards; playing is the expected Player::Playing().
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("playingBefore");  // -1: none
        QTest::addColumn<int>("started");
        QTest::addColumn<bool>("playing");
        // Only double-click and space start the selected row 2 and expect the Player to be
        // playing. Next from row 0 expects row 1, previous from row 2 expects row 1, and the timer
        // from row 1 expects row 2, so these follow the list order and not the selection.
        QTest::newRow("double-click") << "double-click" << 0 << 2 << true;
        QTest::newRow("space") << "space" << 0 << 2 << true;
        QTest::newRow("next") << "next" << 0 << 1 << false;
        QTest::newRow("previous") << "previous" << 2 << 1 << false;
        QTest::newRow("next-track timer") << "timer" << 1 << 2 << false;
    }
    void waysOfPlaying()
    {
        QFETCH(QString, way);
        QFETCH(int, playingBefore);
        QFETCH(int, started);
        QFETCH(bool, playing);
        TrackListView *list = lists.listres;
        // Halted so each row begins from a stopped player before its starting row is set.
        player->Halt();
        queue.SetActiveList(list);
        player->StartRow(list->topLevelItem(playingBefore));
        list->clearSelection();
        // Row 2 is selected in every case, which is how the next, previous and timer rows show
        // that they ignore the selection.
        list->topLevelItem(2)->setSelected(true);
        // Cleared so that the status checks below see only text produced by this row's action.
        bar.Status->clear();

        if (way == "double-click")
            emit list->itemDoubleClicked(list->topLevelItem(2), 0);
        else if (way == "space")
            QTest::keyClick(list, Qt::Key_Space);
        else if (way == "next")
            QTest::mouseClick(bar.Next, Qt::LeftButton);
        else if (way == "previous")
            QTest::mouseClick(bar.Previous, Qt::LeftButton);
        else {
            bar.timernext->start(1);
            // QTRY_VERIFY spins the event loop, which lets the one-millisecond timer fire and its
            // handler run before the checks.
            QTRY_VERIFY(!bar.timernext->isActive());  // once: it stops itself
        }

        QTreeWidgetItem *row = list->topLevelItem(started);
        QVERIFY(queue.PlayingRow().Is(row));
        QCOMPARE(player->Playing(), playing);
        // The expected text is built from the started row's artist and title columns through
        // NowPlayingLine.
        QCOMPARE(left.nowplay->text(), tw::NowPlayingLine(row->text(tw::ColArtist), row->text(tw::ColTitle)));
        if (playing) {
            // The cover load can take a while to fail, so the status line is polled for up to
            // three seconds.
            QTRY_COMPARE_WITH_TIMEOUT(bar.Status->text(), QString("Could not load albumart.."), 3000);
        } else {
            // Waiting 300 ms gives a late notice time to arrive, so the empty status really means
            // none came.
            QTest::qWait(300);
            QCOMPARE(bar.Status->text(), QString());
        }
    }

    // The switches follow the queue's state, whoever changes it (the buttons or the media keys).
    void switchesShowTheQueue()
    {
        // Clicking the shuffle button has to turn the queue's mode on and leave the button
        // checked.
        QTest::mouseClick(bar.shuffle, Qt::LeftButton);
        QVERIFY(queue.ShuffleMode());
        QVERIFY(bar.shuffle->isChecked());
        // Changing the mode on the queue directly must uncheck the button without any click.
        queue.SetShuffleMode(false);
        QVERIFY(!bar.shuffle->isChecked());
        queue.SetRepeatMode(true);
        QVERIFY(bar.repet->isChecked());
        // With repeat already on from the line above, one click turns it off in both the queue and
        // the button.
        QTest::mouseClick(bar.repet, Qt::LeftButton);
        QVERIFY(!queue.RepeatMode());
        QVERIFY(!bar.repet->isChecked());
    }
};

QTEST_MAIN(TestQueue)
#include "tst_queue.moc"
