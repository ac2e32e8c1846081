// The play/pause action of the transport without a main window: two bare track lists, the
// PlayQueue and the transport's signals. The row starts it asks for are recorded, not played.
#include "TrackReplyText.h"
#include "playback/PlayerEngine.h"
#include "playback/audio/AudioEngine.h"
#include "service/FormBody.h"
#include "service/TrackReplies.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/TransportController.h"
#include "ui/widgets/DrawnControls.h"

#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

namespace {

struct StartRequest {
    QTreeWidgetItem *row;
    RowStart options;
};

} // namespace

class TestTransport : public QObject
{
    Q_OBJECT
    QWidget window;
    tw::TrackTable table;
    PlayQueue queue;
    tw::PlayerEngine engine{tw::audio::AudioEngine::shared()};
    TrackListView *list = nullptr;
    BottomBar bar{};
    LeftColumn left{};
    TransportController *transport = nullptr;
    QList<StartRequest> starts;

    ImageBox *box() { return new ImageBox(&window); }

private slots:
    void init()
    {
        list = new TrackListView(table, queue.PlayingRow(), QIcon(), TrackListView::Order::AsAdded,
                                 TrackListView::SelectionLook::KeptWithoutFocus, &window);
        const std::string reply = tw::test::SearchReplyText("3", tw::test::NumberedTracks(3));
        QCOMPARE(list->AppendTracks(tw::ReadSearchReply(tw::SplitReplyLines(QByteArray::fromStdString(reply)))), 3);
        bar = BottomBar{box(), box(), box(), new LevelBar(&window), new LevelBar(&window), new QSlider(&window),
                        new QLabel(&window), new NoticeLabel(&window), box(), box(), box(), box(), box(), box(), box(),
                        box(), box(), box(), box(), box(), box(), box(), new QTimer(&window), new QTimer(&window)};
        bar.Timer1->setInterval(180);
        left = LeftColumn{new QWidget(&window), box(), box(), new NoticeLabel(&window)};
        transport = new TransportController(queue, engine, bar, left, &window, &window);
        starts.clear();
        connect(transport, &TransportController::startRowRequested, this,
                [this](QTreeWidgetItem *row, const RowStart &options) { starts.append({row, options}); });
    }
    void cleanup()
    {
        delete transport;
        delete list;
        queue.SetActiveList(nullptr);
    }

    void nothingWithoutAnActiveList()
    {
        list->topLevelItem(1)->setSelected(true);
        transport->PlayPauseClick(bar.PlayPause);
        transport->PlayPauseClick(nullptr);
        QVERIFY(starts.isEmpty());
        QVERIFY(!transport->Playing());
    }

    void buttonStartsThenHaltsThenResumes()
    {
        queue.SetActiveList(list);
        QSignalSpy playing(transport, &TransportController::playingChanged);
        list->topLevelItem(1)->setSelected(true);

        // Nothing plays and no PlayingRow: the selected row is asked for; Playing comes with its
        // first redraw, and the button then shows the stop picture.
        transport->PlayPauseClick(bar.PlayPause);
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0].row, list->topLevelItem(1));
        QVERIFY(starts[0].options.reportArtFailure);
        QVERIFY(!transport->Playing());
        queue.SetPlayingRow(starts[0].row);
        starts[0].options.afterFirstRedraw();
        QVERIFY(transport->Playing());
        QCOMPARE(playing.size(), 1);

        // Playing: the button halts. Halted with a PlayingRow: it resumes, asking for no start.
        transport->PlayPauseClick(bar.PlayPause);
        QVERIFY(!transport->Playing());
        transport->PlayPauseClick(bar.PlayPause);
        QVERIFY(transport->Playing());
        QCOMPARE(starts.size(), 1);
        QCOMPARE(playing.size(), 3);
    }

    void withoutTheButton_data()
    {
        QTest::addColumn<int>("playingRow");  // -1: none
        QTest::addColumn<int>("selected");    // -1: none
        QTest::addColumn<int>("started");     // -1: halted instead
        QTest::newRow("the playing row halts") << 1 << 1 << -1;
        QTest::newRow("another row starts") << 0 << 2 << 2;
        QTest::newRow("a row while none plays") << -1 << 2 << 2;
        QTest::newRow("no row and no PlayingRow halt") << -1 << -1 << -1;
    }
    void withoutTheButton()
    {
        QFETCH(int, playingRow);
        QFETCH(int, selected);
        QFETCH(int, started);
        queue.SetActiveList(list);
        if (playingRow >= 0)
            queue.SetPlayingRow(list->topLevelItem(playingRow));
        if (selected >= 0)
            list->topLevelItem(selected)->setSelected(true);
        transport->PlayPauseClick(nullptr);
        if (started < 0) {
            QVERIFY(starts.isEmpty());
            QVERIFY(!transport->Playing());
            return;
        }
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0].row, list->topLevelItem(started));
        QVERIFY(queue.PlayingRow().IsNone());  // forgotten until the queue starts the row
    }

    // The running text's timer steps the now-playing line and clears the status line; with both
    // empty it rests, and text in either brings it back.
    void runningTextTimerRestsWithoutText()
    {
        QVERIFY(bar.Timer1->isActive());
        QTRY_VERIFY(!bar.Timer1->isActive());

        left.nowplay->setText("abc");
        QVERIFY(bar.Timer1->isActive());
        QTRY_COMPARE(left.nowplay->text(), QString("bca"));
        QTRY_COMPARE(left.nowplay->text(), QString("cab"));

        left.nowplay->clear();
        bar.Status->setText("Could not load albumart..");
        QTRY_COMPARE(bar.Status->text(), QString());
        QTRY_VERIFY(!bar.Timer1->isActive());
        bar.Status->setText("Could not load albumart..");
        QVERIFY(bar.Timer1->isActive());
        QTRY_COMPARE(bar.Status->text(), QString());

        // A timer someone else stopped stays stopped: the text stands.
        left.nowplay->setText("xy");
        bar.Timer1->stop();
        bar.Status->setText("held");
        left.nowplay->setText("xy");
        QTest::qWait(3 * bar.Timer1->interval());
        QVERIFY(!bar.Timer1->isActive());
        QCOMPARE(bar.Status->text(), QString("held"));
        QCOMPARE(left.nowplay->text(), QString("xy"));
    }
};

QTEST_MAIN(TestTransport)
#include "tst_transport.moc"
