// The Player, the one owner of the play commands, on bare parts: two track lists, the PlayQueue
// and an engine whose starts go nowhere (the addresses refuse at once). Its signals are recorded.
#include "TrackReplyText.h"
#include "playback/PlayerEngine.h"
#include "playback/audio/AudioEngine.h"
#include "service/FormBody.h"
#include "service/TrackReplies.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/Player.h"
#include "ui/widgets/TrackLists.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Each track k keeps the fields NumberedTracks gives it, and only its url is replaced, so a count
// of 3 yields urls ending 0.mp3, 1.mp3 and 2.mp3 on port 9 of the local host.
std::vector<tw::test::TestTrack> refusedTracks(int count)
{
    std::vector<tw::test::TestTrack> tracks = tw::test::NumberedTracks(count);
    for (size_t k = 0; k < tracks.size(); ++k)
        tracks[k].url = "http://127.0.0.1:9/" + std::to_string(k) + ".mp3";
    return tracks;
}

} // namespace

class TestPlayer : public QObject
{
    Q_OBJECT
    QTemporaryDir runtime;  // no chat peer of another test hears the starts
    // Parent of both lists and the player. Each of those is still deleted by hand in cleanup, so
    // every test function starts from fresh widgets.
    QWidget window;
    tw::TrackTable tableA, tableB;
    PlayQueue queue;
    // The engine and the queue outlive the test functions, unlike the lists and the player, so
    // cleanup must put their state back.
    tw::PlayerEngine engine{tw::audio::AudioEngine::shared()};
    TrackListView *list = nullptr;
    TrackListView *other = nullptr;
    Player *player = nullptr;
    // These spies are remade in init against each new player, so their counts start at zero for
    // every test function and every data row.
    std::unique_ptr<QSignalSpy> playing, starts, failed;

    TrackListView *makeList(tw::TrackTable &table)
    {
        // Both lists are built on the same queue's PlayingRow, which is how a start in one list is
        // seen as the PlayingRow by the other.
        auto *view = new TrackListView(table, queue.PlayingRow(), QIcon(), TrackListView::Order::AsAdded,
                                       TrackListView::SelectionLook::KeptWithoutFocus, &window);
        // The reply text goes through the same line split and search reading as a real reply, so
        // each list ends up holding three rows; init checks this for the first list.
        const std::string reply = tw::test::SearchReplyText("3", refusedTracks(3));
        view->AppendTracks(tw::ReadSearchReply(tw::SplitReplyLines(QByteArray::fromStdString(reply))));
        return view;
    }
    // A position of -1 maps to nullptr, matching the "-1: none" columns of the data tables.
    // Without a second argument it reads from the first list.
    QTreeWidgetItem *row(int position, TrackListView *in = nullptr) const
    {
        return position < 0 ? nullptr : (in ? in : list)->topLevelItem(position);
    }
    // The first argument of the k-th rowStarted emission is the row. The second, read elsewhere as
    // a bool, tells whether the member chose that row.
    QTreeWidgetItem *startedRow(int k) const { return starts->at(k).at(0).value<QTreeWidgetItem *>(); }

private slots:
    // Set once, before init builds any Player or engine start, so every start in this run uses the
    // temporary runtime folder.
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8()); }

    void init()
    {
        list = makeList(tableA);
        other = makeList(tableB);
        QCOMPARE(list->topLevelItemCount(), 3);
        player = new Player(queue, engine, [] { return tw::PlayerOptions{}; }, &window);
        playing = std::make_unique<QSignalSpy>(player, &Player::playingChanged);
        starts = std::make_unique<QSignalSpy>(player, &Player::rowStarted);
        failed = std::make_unique<QSignalSpy>(player, &Player::startFailed);
    }
    void cleanup()
    {
        // The engine is stopped before the player is deleted. The queue's active list, repeat and
        // shuffle are then cleared, because the queue is shared by all test functions.
        engine.StopPlayer();
        delete player;
        delete list;
        delete other;
        queue.SetActiveList(nullptr);
        queue.SetRepeatMode(false);
        queue.SetShuffleMode(false);
    }

    void nothingWithoutAnActiveList()
    {
        // A row is selected, yet with no ActiveList neither caller starts it, and no
        // playingChanged is sent.
        list->topLevelItem(1)->setSelected(true);
        player->PlayPause(Player::From::Button);
        player->PlayPause(Player::From::Elsewhere);
        QVERIFY(starts->isEmpty());
        QVERIFY(!player->Playing());
        QVERIFY(playing->isEmpty());
    }

    void buttonStartsThenHaltsThenResumes()
    {
        queue.SetActiveList(list);
        list->topLevelItem(1)->setSelected(true);

        // Nothing plays and no PlayingRow: the selected row starts, Playing, as the member chose it.
        player->PlayPause(Player::From::Button);
        QCOMPARE(starts->size(), 1);
        QCOMPARE(startedRow(0), row(1));
        QVERIFY(starts->at(0).at(1).toBool());
        QVERIFY(queue.PlayingRow().Is(row(1)));
        QVERIFY(player->Playing());
        QCOMPARE(playing->size(), 1);

        // Playing: the button halts. Halted with a PlayingRow: it resumes, starting nothing.
        player->PlayPause(Player::From::Button);
        QVERIFY(!player->Playing());
        player->PlayPause(Player::From::Button);
        QVERIFY(player->Playing());
        QCOMPARE(starts->size(), 1);
        // One playingChanged each for the start, the halt and the resume.
        QCOMPARE(playing->size(), 3);
        QVERIFY(queue.PlayingRow().Is(row(1)));
        // The button's own picture follows each: asked from the button.
        QCOMPARE(playing->at(2).at(1).value<Player::From>(), Player::From::Button);
    }

    void withoutTheButton_data()
    {
        QTest::addColumn<int>("playingRow");  // -1: none
        QTest::addColumn<int>("selected");    // -1: none
        QTest::addColumn<int>("started");     // -1: none
        QTest::addColumn<bool>("halted");
        QTest::newRow("the playing row halts") << 1 << 1 << -1 << true;
        QTest::newRow("another row starts") << 0 << 2 << 2 << false;
        QTest::newRow("a row while none plays") << -1 << 2 << 2 << false;
        QTest::newRow("no row and no PlayingRow halt") << -1 << -1 << -1 << true;
        // Only this row expects startFailed: a PlayingRow exists but nothing is selected to
        // replace it.
        QTest::newRow("no row while one plays fails") << 1 << -1 << -1 << false;
    }
    void withoutTheButton()
    {
        QFETCH(int, playingRow);
        QFETCH(int, selected);
        QFETCH(int, started);
        QFETCH(bool, halted);
        queue.SetActiveList(list);
        if (playingRow >= 0)
            player->StartRow(row(playingRow));
        if (selected >= 0)
            row(selected)->setSelected(true);
        // The start made by StartRow above is dropped here. The playing spy needs no clearing,
        // because StartRow sends no playingChanged, as nextAndPrevious asserts.
        starts->clear();
        QSignalSpy rowWrites(&queue, &PlayQueue::playingRowChanged);

        player->PlayPause(Player::From::Elsewhere);
        if (halted) {
            QVERIFY(starts->isEmpty());
            // Halting sends playingChanged even when nothing was Playing before, as in the row
            // with no PlayingRow.
            QCOMPARE(playing->size(), 1);
            QVERIFY(!player->Playing());
            QCOMPARE(rowWrites.size(), 0);
        } else if (started < 0) {
            // Nothing to play: the PlayingRow is forgotten, the note asked for, Playing untouched.
            QCOMPARE(failed->size(), 1);
            QVERIFY(queue.PlayingRow().IsNone());
            QVERIFY(playing->isEmpty());
        } else {
            QCOMPARE(starts->size(), 1);
            QCOMPARE(startedRow(0), row(started));
            QVERIFY(queue.PlayingRow().Is(row(started)));
            QCOMPARE(rowWrites.size(), 1);
            QVERIFY(player->Playing());
            QCOMPARE(playing->at(0).at(1).value<Player::From>(), Player::From::Elsewhere);
        }
        // Every case except the failing one must leave startFailed unsent.
        if (!(started < 0 && !halted))
            QVERIFY(failed->isEmpty());
    }

    // A double-click: the list becomes the ActiveList and its selected row plays; the PlayingRow
    // is written once.
    void doubleClickStartsTheSelectedRowOnce()
    {
        queue.SetActiveList(list);
        player->StartRow(row(0));
        row(2, other)->setSelected(true);
        QSignalSpy rowWrites(&queue, &PlayQueue::playingRowChanged);
        starts->clear();

        // The row that was playing, row 0 of the first list, is replaced. Moving the ActiveList
        // and starting row 2 of the other list together write the PlayingRow only once.
        player->PlayRow(other);
        QCOMPARE(queue.ActiveList(), other);
        QCOMPARE(rowWrites.size(), 1);
        QVERIFY(queue.PlayingRow().Is(row(2, other)));
        QCOMPARE(starts->size(), 1);
        QVERIFY(starts->at(0).at(1).toBool());
        QVERIFY(player->Playing());

        // No row selected: nothing changes.
        other->clearSelection();
        // The first list has no selected row in this test either, so the call changes neither the
        // ActiveList nor the PlayingRow.
        player->PlayRow(list);
        QCOMPARE(queue.ActiveList(), other);
        QCOMPARE(rowWrites.size(), 1);
    }

    // Next and previous start a row, not chosen, and leave Playing as it is.
    void nextAndPrevious_data()
    {
        QTest::addColumn<bool>("next");
        QTest::addColumn<int>("playingRow");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<int>("started");  // -1: none
        QTest::newRow("next after the first") << true << 0 << false << 1;
        // Without repeat, Next past the last row does not wrap, while under repeat it restarts the
        // same row, as the row below shows.
        QTest::newRow("next after the last") << true << 2 << false << -1;
        QTest::newRow("next with nothing played") << true << -1 << false << 0;
        QTest::newRow("next under repeat") << true << 1 << true << 1;
        QTest::newRow("previous before the second") << false << 1 << false << 0;
        QTest::newRow("previous before the first") << false << 0 << false << -1;
    }
    void nextAndPrevious()
    {
        QFETCH(bool, next);
        QFETCH(int, playingRow);
        QFETCH(bool, repeat);
        QFETCH(int, started);
        queue.SetActiveList(list);
        queue.SetRepeatMode(repeat);
        if (playingRow >= 0)
            player->StartRow(row(playingRow));
        starts->clear();

        // Next and Previous start a row with the chosen flag false, and since StartRow never set
        // Playing, Playing stays false.
        next ? player->Next() : player->Previous();
        if (started < 0) {
            QVERIFY(starts->isEmpty());
        } else {
            QCOMPARE(starts->size(), 1);
            QCOMPARE(startedRow(0), row(started));
            QVERIFY(!starts->at(0).at(1).toBool());
            QVERIFY(queue.PlayingRow().Is(row(started)));
        }
        QVERIFY(playing->isEmpty());
        QVERIFY(!player->Playing());
    }

    // A seek reaches a whole second within the track's range, which the engine gives.
    void seekStaysWithinTheRange_data()
    {
        QTest::addColumn<int>("endMark");  // none given: INT_MIN
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("reached");
        // No range has been given to this fresh player, so any seek reaches 0.
        QTest::newRow("before any track") << INT_MIN << 5 << 0;
        QTest::newRow("within") << 10 << 7 << 7;
        QTest::newRow("beyond the end") << 10 << 15 << 10;
        // The seek is clamped to the range from 0 to the end mark: 15 with an end of 10 reaches
        // 10, and -3 reaches 0. An end of -1 (length not known) leaves only 0.
        QTest::newRow("before the start") << 10 << -3 << 0;
        QTest::newRow("length not known") << -1 << 4 << 0;
    }
    void seekStaysWithinTheRange()
    {
        QFETCH(int, endMark);
        QFETCH(int, asked);
        QFETCH(int, reached);
        // The signal is sent straight from the test, so the player sees an end of endMark seconds
        // without any track playing.
        if (endMark != INT_MIN)
            emit engine.rangeChanged(endMark);
        QSignalSpy seeked(player, &Player::seeked);
        QCOMPARE(player->SeekTo(asked), reached);
        QCOMPARE(seeked.size(), 1);
        QCOMPARE(seeked.at(0).at(0).toInt(), reached);
    }

    void volumeStaysWithin0To100()
    {
        QSignalSpy volumes(player, &Player::volumeChanged);
        // 30 is kept, -5 becomes 0 and 250 becomes 100. Each call sends one volumeChanged carrying
        // the clamped value, and takeFirst consumes it so the next pass reads its own.
        for (const auto &[asked, set] : {std::pair{30, 30}, {-5, 0}, {250, 100}}) {
            player->SetVolume(asked);
            QCOMPARE(player->Volume(), set);
            QCOMPARE(volumes.takeFirst().at(0).toInt(), set);
        }
    }
};

// QTEST_MAIN creates the application object that the widgets need, then runs the slots in their
// declared order.
QTEST_MAIN(TestPlayer)
#include "tst_player.moc"
