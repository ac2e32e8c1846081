// The main window for the keyboard and for screen readers, in-process: the order Tab walks, the
// focus mark of a drawn control (and nothing else changing), Enter and Space on a drawn button,
// the arrows on a bar, the accessible roles, names, states and actions Qt hands to AT-SPI, and the
// accessibility events of the running text (a new text is told, a step of it is not).
#include "TrackReplyText.h"
#include "service/Settings.h"
#include "playback/PlayerEngine.h"
#include "ui/main/PlayQueue.h"
#include "ui/main/TForm1.h"
#include "ui/main/Player.h"
#include "ui/main/TransportController.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tw::test;

namespace {

// The accessibility events sent while it lives, as the platform's bridge would get them.
struct EventLog {
    static inline QList<std::pair<QObject *, QAccessible::Event>> events;
    static void record(QAccessibleEvent *event) { events.append({event->object(), event->type()}); }

    EventLog()
    {
        events.clear();
        QAccessible::installUpdateHandler(&EventLog::record);
        QAccessible::setActive(true);
    }
    ~EventLog()
    {
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::setActive(false);
    }
    static int count(QObject *object, QAccessible::Event type)
    {
        int n = 0;
        for (const auto &[o, t] : events)
            n += o == object && t == type;
        return n;
    }
};

QAccessibleInterface *accessible(QObject *o) { return QAccessible::queryAccessibleInterface(o); }

} // namespace

class TestKeyboardAccess : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<TForm1> form;

private slots:
    void initTestCase()
    {
        // The platform turns accessibility on once it has reached the AT-SPI bus.
        QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(),
                                  "accessibility is off: run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on the session "
                                  "bus of scripts/test-env, which has the AT-SPI bus",
                                  5000);
    }

    void init()
    {
        tw::SetAppFolder(folder.path());
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QApplication::setActiveWindow(form.get());
    }
    void cleanup() { form.reset(); }

    void tabWalksTheWindowInReadingOrder()
    {
        form->search->setFocus(Qt::TabFocusReason);
        QStringList walked;
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
            if (QApplication::focusWidget() == form->search)
                break;
        }
        // The covered list and the hidden album art are not reached; the search box follows the end.
        // The menu button is there only while the desktop has no tray.
        QStringList expected{"Btn_Add", "btn_Download", "Image5", "Image6", "AOWImage", "Image4", "Playlist",
                             "listres", "Previous", "PlayPause", "Next", "vol", "postime", "shuffle", "repet",
                             "search"};
        if (form->btn_Menu->isVisible())
            expected.insert(4, "btn_Menu");
        QCOMPARE(walked, expected);
        // The other list in front: it is the one reached, and the album art once playback shows it.
        TForm1::BringToFront(form->listPlayList);
        TForm1::BringToFront(form->panAlbum);
        QVERIFY(!form->listres->isVisible());
        QVERIFY(!form->AOWImage->isVisible());
        QWidget *endOfBar = form->btn_Menu->isVisible() ? static_cast<QWidget *>(form->btn_Menu) : form->Image6;
        endOfBar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(endOfBar, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->albumart);
        QTest::keyClick(form->albumart, Qt::Key_Tab);
        QTest::keyClick(form->Image4, Qt::Key_Tab);
        QTest::keyClick(form->Playlist, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->listPlayList);
    }

    void focusMarkIsTheOnlyChange()
    {
        // A click does not take the focus: nothing changes on screen but what the click does.
        QTest::mouseClick(form->Next, Qt::LeftButton);
        QVERIFY(!form->Next->hasFocus());
        const QImage before = form->grab().toImage();
        form->Next->setFocus(Qt::TabFocusReason);
        const QImage focused = form->grab().toImage();
        // (The search box's caret goes with the focus.)
        const QRect search(form->search->mapTo(form.get(), QPoint(0, 0)), form->search->size());
        QRect changed;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (before.pixel(x, y) != focused.pixel(x, y) && !search.contains(x, y))
                    changed |= QRect(x, y, 1, 1);
        QVERIFY(!changed.isEmpty());
        const QRect next(form->Next->mapTo(form.get(), QPoint(0, 0)), form->Next->size());
        QVERIFY2(next.contains(changed), qPrintable(QStringLiteral("changed %1,%2 %3x%4").arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())));
        form->search->setFocus(Qt::TabFocusReason);
        form->search->setText("Search");
        form->search->deselect();
        QTRY_COMPARE(form->grab().toImage().copy(next), before.copy(next));

        // A bar shows it too.
        const QRect vol(form->vol->mapTo(form.get(), QPoint(0, 0)), form->vol->size());
        form->vol->setFocus(Qt::TabFocusReason);
        QVERIFY(form->grab().toImage().copy(vol) != before.copy(vol));
    }

    void enterAndSpacePressAFocusedButton()
    {
        QSignalSpy pressed(form->Next, &ImageBox::clicked);
        form->Next->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->Next, Qt::Key_Return);
        QTest::keyClick(form->Next, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(form->Next, Qt::Key_Space);
        QCOMPARE(pressed.size(), 3);
        // Keys with Ctrl stay the window's shortcuts; other keys do nothing here.
        QTest::keyClick(form->Next, Qt::Key_Space, Qt::ControlModifier);
        QTest::keyClick(form->Next, Qt::Key_N);
        QCOMPARE(pressed.size(), 3);

        // A toggle: Space switches shuffle, as a click does.
        form->shuffle->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->shuffle, Qt::Key_Space);
        QVERIFY(form->playQueue->ShuffleMode());
        QVERIFY(form->shuffle->isChecked());
    }

    void arrowsMoveAFocusedBar()
    {
        struct Case {
            Qt::Key key;
            int volume;
        };
        form->player->SetVolume(50);
        form->vol->setFocus(Qt::TabFocusReason);
        for (const Case &c : {Case{Qt::Key_Right, 55}, {Qt::Key_Up, 60}, {Qt::Key_Left, 55}, {Qt::Key_Down, 50},
                              {Qt::Key_PageUp, 70}, {Qt::Key_End, 100}, {Qt::Key_Right, 100}, {Qt::Key_PageDown, 80},
                              {Qt::Key_Home, 0}, {Qt::Key_Left, 0}}) {
            QTest::keyClick(form->vol, c.key);
            QCOMPARE(form->vol->value(), c.volume);
        }

        // The position bar seeks by seconds within the track's range.
        emit form->player->Engine().rangeChanged(184);
        form->postime->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->postime, Qt::Key_Right);
        QCOMPARE(form->postime->value(), 5);
        QCOMPARE(form->transport->SeekTarget(), 5);
        QTest::keyClick(form->postime, Qt::Key_End);
        QCOMPARE(form->transport->SeekTarget(), 184);
    }

    void screenReadersSeeRolesNamesStatesAndActions()
    {
        EventLog log;
        struct Case {
            QWidget *control;
            QAccessible::Role role;
            QString name;
        };
        for (const Case &c : {Case{form->search, QAccessible::EditableText, "Search"},
                              {form->Btn_Add, QAccessible::Button, "Add a track"},
                              {form->btn_Download, QAccessible::Button, "Downloads"},
                              {form->PlayPause, QAccessible::Button, "Play"},
                              {form->Next, QAccessible::Button, "Next track"},
                              {form->Previous, QAccessible::Button, "Previous track"},
                              {form->shuffle, QAccessible::CheckBox, "Shuffle"},
                              {form->repet, QAccessible::CheckBox, "Repeat"},
                              {form->vol, QAccessible::Slider, "Volume"},
                              {form->postime, QAccessible::Slider, "Position"},
                              {form->LabTryWeb, QAccessible::Link, "Didn't found search? try the web"},
                              {form->searchP, QAccessible::Graphic, ""}}) {
            QAccessibleInterface *a = accessible(c.control);
            QVERIFY2(a, qPrintable(c.name));
            QCOMPARE(a->role(), c.role);
            QCOMPARE(a->text(QAccessible::Name), c.name);
        }

        // Pressing through the screen reader is a click.
        QSignalSpy next(form->Next, &ImageBox::clicked);
        accessible(form->Next)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(next.size(), 1);

        // A toggle tells its state, and that it changed.
        QAccessibleInterface *repeat = accessible(form->repet);
        QVERIFY(repeat->state().checkable);
        QVERIFY(!repeat->state().checked);
        repeat->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QTRY_VERIFY(form->playQueue->RepeatMode());
        QVERIFY(repeat->state().checked);
        QCOMPARE(EventLog::count(form->repet, QAccessible::StateChanged), 1);

        // A bar: its value, range and step, set or stepped through the screen reader.
        QAccessibleValueInterface *volume = accessible(form->vol)->valueInterface();
        QVERIFY(volume);
        QCOMPARE(volume->maximumValue().toInt(), 100);
        QCOMPARE(volume->minimumStepSize().toInt(), 5);
        volume->setCurrentValue(30);
        QCOMPARE(form->vol->value(), 30);
        volume->setCurrentValue(250);
        QCOMPARE(form->vol->value(), 100);
        accessible(form->vol)->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
        QCOMPARE(volume->currentValue().toInt(), 95);
    }

    void runningTextIsToldOncePerText()
    {
        EventLog log;
        const QString line = "Now Playing: Alto-First" + QString(51, u' ');
        form->nowplay->setText(line);
        QCOMPARE(EventLog::count(form->nowplay, QAccessible::NameChanged), 1);
        QCOMPARE(accessible(form->nowplay)->text(QAccessible::Name), QString("Now Playing: Alto-First"));
        // Ten steps of the running text: the look changes, what is told does not.
        for (int i = 0; i < 10; ++i)
            form->transport->Timer1Timer();
        QVERIFY(form->nowplay->text() != line);
        QCOMPARE(accessible(form->nowplay)->text(QAccessible::Name), QString("Now Playing: Alto-First"));
        QCOMPARE(EventLog::count(form->nowplay, QAccessible::NameChanged), 1);

        // The status line: told when set, and once more when the next tick clears it.
        form->Status->setText("Could not load albumart..");
        QCOMPARE(EventLog::count(form->Status, QAccessible::NameChanged), 1);
        form->transport->Timer1Timer();
        QCOMPARE(accessible(form->Status)->text(QAccessible::Name), QString());
        QCOMPARE(EventLog::count(form->Status, QAccessible::NameChanged), 2);

        // The search summary is told when it changes.
        form->ShowSearchReply(tw::SplitReplyLines(QByteArray::fromStdString(
            SearchReplyText("2 results", {{"First", "Alto", "3:04", "Album", "Rock", "http://127.0.0.1:9/1.mp3", "http://127.0.0.1:9/1.jpg"}}))));
        QVERIFY(EventLog::count(form->labresults, QAccessible::NameChanged) >= 1);
        QCOMPARE(accessible(form->labresults)->text(QAccessible::Name), form->labresults->text());

        // The play button's name follows play and pause.
        QVERIFY(!form->player->Playing());
        QCOMPARE(accessible(form->PlayPause)->text(QAccessible::Name), QString("Play"));
    }

    void keyboardInAListMakesItTheActiveList()
    {
        form->ShowSearchReply(tw::SplitReplyLines(QByteArray::fromStdString(SearchReplyText(
            "2 results", {{"First", "Alto", "3:04", "Album", "Rock", "http://127.0.0.1:9/1.mp3", "http://127.0.0.1:9/1.jpg"},
                          {"Second", "Bass", "2:00", "Album", "Rock", "http://127.0.0.1:9/2.mp3", "http://127.0.0.1:9/2.jpg"}}))));
        QCOMPARE(form->playQueue->ActiveList(), nullptr);
        form->listres->setFocus(Qt::OtherFocusReason);
        QCOMPARE(form->playQueue->ActiveList(), nullptr);
        QTest::keyClick(form->listres, Qt::Key_Down);
        QCOMPARE(form->playQueue->ActiveList(), form->listres);
        QVERIFY(form->listres->currentItem());
        QVERIFY(form->listres->currentItem()->isSelected());

        // Tab into a list chooses the row it lands on, as a click does.
        form->listres->clearSelection();
        form->playQueue->SetActiveList(nullptr);
        form->Playlist->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->Playlist, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->listres);
        QCOMPARE(form->playQueue->ActiveList(), form->listres);
        QCOMPARE(form->listres->selectedItems(), QList<QTreeWidgetItem *>{form->listres->currentItem()});
    }
};

QTEST_MAIN(TestKeyboardAccess)
#include "tst_keyboard_access.moc"
