// The transport's controls without a main window: a bare track list, the PlayQueue and the
// Player, whose starts go nowhere.
#include "NowPlayingLook.h"
#include "TrackReplyText.h"
#include "playback/PlayerEngine.h"
#include "playback/TransportRules.h"
#include "playback/audio/AudioEngine.h"
#include "service/FormBody.h"
#include "service/TrackReplies.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/Player.h"
#include "ui/main/TransportController.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/Skin.h"

#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
    Player *player = nullptr;
    TransportController *transport = nullptr;
    QTemporaryDir runtime;  // no chat peer of another test hears the starts

    ImageBox *box() { return new ImageBox(&window); }

private slots:
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8()); }

    void init()
    {
        list = new TrackListView(table, queue.PlayingRow(), QIcon(), TrackListView::Order::AsAdded,
                                 TrackListView::SelectionLook::KeptWithoutFocus, &window);
        std::vector<tw::test::TestTrack> tracks = tw::test::NumberedTracks(3);
        for (tw::test::TestTrack &t : tracks)
            t.url = "http://127.0.0.1:9/" + t.title + ".mp3";  // refused at once
        const std::string reply = tw::test::SearchReplyText("3", tracks);
        QCOMPARE(list->AppendTracks(tw::ReadSearchReply(tw::SplitReplyLines(QByteArray::fromStdString(reply)))), 3);
        bar = BottomBar{box(), box(), box(), new LevelBar(&window), new LevelBar(&window), new QSlider(&window),
                        new QLabel(&window), new NoticeLabel(&window), box(), box(), box(), box(), box(), box(), box(),
                        box(), box(), box(), box(), box(), box(), box(), new QTimer(&window), new QTimer(&window)};
        bar.Timer1->setInterval(180);
        left = LeftColumn{new QWidget(&window), box(), box(), new NoticeLabel(&window)};
        player = new Player(queue, engine, [] { return tw::PlayerOptions{}; }, &window);
        transport = new TransportController(*player, bar, left, &window, &window);
    }
    void cleanup()
    {
        delete transport;
        delete player;
        delete list;
        queue.SetActiveList(nullptr);
    }

    // The button shows what the Player did: the stop picture with the pointer over it when asked
    // as the button asks, at rest when asked from elsewhere, the play picture when halted; screen
    // readers hear what a press does now.
    void buttonShowsPlaying_data()
    {
        QTest::addColumn<bool>("fromButton");
        QTest::addColumn<int>("selected");  // -1: none, so the row playing halts
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("name");
        QTest::newRow("started by the button") << true << 1 << "Stop_Over" << "Pause";
        QTest::newRow("started from elsewhere") << false << 1 << "Stop_Off" << "Pause";
        QTest::newRow("halted") << false << -1 << "PlayOver" << "Play";
    }
    void buttonShowsPlaying()
    {
        QFETCH(bool, fromButton);
        QFETCH(int, selected);
        QFETCH(QString, picture);
        QFETCH(QString, name);
        const QMap<QString, ImageBox *> pictures{{"Stop_Over", bar.Stop_Over}, {"Stop_Off", bar.Stop_Off},
                                                 {"PlayOver", bar.PlayOver}};
        for (auto [shown, holder] : pictures.asKeyValueRange())
            holder->setPixmap(QPixmap(2 + int(shown.size()), 2));
        queue.SetActiveList(list);
        if (selected >= 0)
            list->topLevelItem(selected)->setSelected(true);
        player->PlayPause(fromButton ? Player::From::Button : Player::From::Elsewhere);
        QCOMPARE(bar.PlayPause->pixmap().cacheKey(), pictures[picture]->pixmap().cacheKey());
        QCOMPARE(bar.PlayPause->accessibleName(), name);
        engine.StopPlayer();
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

    // A step reaches the window's contents before the event loop runs again (it is painted and sent
    // at once, not asked for), looking as the turned text drawn anew, whether drawn anew or from the
    // text's layout; a later text is shown as before, and updates their owner turned off stay off.
    void runningStepIsOnScreenAtOnce()
    {
        QWidget top;
        NoticeLabel shown(&top);
        QLabel anew;
        tw::test::NowPlayingLook(&shown);
        tw::test::NowPlayingLook(&anew);
        top.setFixedSize(shown.size());
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        auto onScreen = [&] {
            return top.screen()->grabWindow(top.winId(), 0, 0, top.width(), top.height()).toImage().convertToFormat(
                QImage::Format_RGB32);
        };
        auto drawnAnew = [&](const QString &text) {
            anew.setText(text);
            return anew.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };

        if (onScreen().isNull())
            QSKIP("this platform gives no window contents back (Wayland)");

        QString turned = "Now Playing: Signal & Noise-Glasshouse" + QString(51, u' ');
        shown.setText(turned);
        QTRY_COMPARE(onScreen(), drawnAnew(turned));
        // Two turns: the first drawn anew, most of the second from the text's layout.
        for (qsizetype step = 0; step < 2 * turned.size(); ++step) {
            turned = tw::RunningTextStep(turned);
            shown.setRunningStep(turned);
            QCOMPARE(onScreen(), drawnAnew(turned));
        }
        QVERIFY(shown.stepsFromLayout() > turned.size() / 2);
        shown.setUpdatesEnabled(false);
        shown.setRunningStep(tw::RunningTextStep(turned));
        QVERIFY(!shown.updatesEnabled());
        shown.setUpdatesEnabled(true);
        shown.setText("Now Playing: Other-Track");
        QTRY_COMPARE(onScreen(), drawnAnew("Now Playing: Other-Track"));
    }

    // The now-playing line drawn from the picture of its text looks, step by step over two turns,
    // as the turned text drawn anew by a plain label; then with a new font and a new text. Where a
    // cut falls inside what is shaped as one (a ligature, right-to-left text) the step is drawn
    // anew, so the look holds for every text; a plain Latin one comes from the picture.
    void runningTextLooksAsDrawnAnew_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fromPicture");  // most steps of the second turn
        const QString pad(51, u' ');
        QTest::newRow("kerning pairs") << "Now Playing: AVATAR Wave-To Yours LT Ty" + pad << true;
        QTest::newRow("accented") << "Now Playing: Bj\u00F6rk Gu\u00F0mundsd\u00F3ttir-J\u00F3ga" + pad << true;
        QTest::newRow("combining accent") << "Now Playing: Cafe\u0301-Ame\u0301lie" + pad << true;
        QTest::newRow("ligatures") << "Now Playing: office affinity-ffi fl" + pad << true;
        QTest::newRow("arabic") << "Now Playing: \u0641\u064A\u0631\u0648\u0632-\u0646\u0633\u0645" + pad << false;
        QTest::newRow("hebrew") << "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD-abc" + pad << false;
        QTest::newRow("narrower than the line") << "Now Playing: A-B" << false;
        QTest::newRow("one character") << "A" << false;
        QTest::newRow("empty") << QString() << false;
    }
    void runningTextLooksAsDrawnAnew()
    {
        QFETCH(QString, text);
        QFETCH(bool, fromPicture);
        NoticeLabel shown;
        QLabel anew;
        tw::test::NowPlayingLook(&shown);
        tw::test::NowPlayingLook(&anew);
        auto sameLook = [&](const QString &turned) {
            anew.setText(turned);
            QCOMPARE(shown.text(), turned);
            QCOMPARE(shown.grab().toImage(), anew.grab().toImage());
        };

        shown.setText(text);
        sameLook(text);
        QString turned = text;
        const qsizetype n = text.size();
        for (qsizetype step = 0; step < 2 * n; ++step) {
            if (step == n - 1)
                QCOMPARE(shown.stepsFromLayout(), 0);  // the first turn is drawn anew, and compared
            turned = tw::RunningTextStep(turned);
            shown.setRunningStep(turned);
            sameLook(turned);
        }
        if (fromPicture)
            QVERIFY2(shown.stepsFromLayout() > n / 2, qPrintable(QString::number(shown.stepsFromLayout())));
        else if (n < 2)
            QCOMPARE(shown.stepsFromLayout(), 0);

        // A new look or a new text: its own picture, never the old one.
        for (QLabel *label : {static_cast<QLabel *>(&shown), &anew})
            label->setFont(skin::Tahoma(11, false));
        for (int step = 0; step < 3; ++step) {
            turned = tw::RunningTextStep(turned);
            shown.setRunningStep(turned);
            sameLook(turned);
        }
        turned = "Now Playing: Other-Track" + QString(51, u' ');
        shown.setText(turned);
        sameLook(turned);
        for (int step = 0; step < 3; ++step) {
            turned = tw::RunningTextStep(turned);
            shown.setRunningStep(turned);
            sameLook(turned);
        }
    }
};

QTEST_MAIN(TestTransport)
#include "tst_transport.moc"
