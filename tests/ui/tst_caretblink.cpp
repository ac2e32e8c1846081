// The caret stops blinking after a while without input and starts again with the next key.
#include "ui/widgets/CaretBlink.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

namespace {

class CountingEdit : public QLineEdit
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        QLineEdit::paintEvent(event);
    }
};

// Paints of the edit over that many milliseconds, after what is pending has been drawn.
int paintsOver(CountingEdit &edit, int ms)
{
    QTest::qWait(50);
    edit.paints = 0;
    QTest::qWait(ms);
    return edit.paints;
}

} // namespace

class TestCaretBlink : public QObject
{
    Q_OBJECT
private slots:
    void stopsAfterTheTimeoutAndResumesOnInput()
    {
        const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        QVERIFY(flashTime >= 2);  // the platform blinks at all
        {
            CaretBlinkTimeout limit(600);
            CountingEdit edit;
            edit.show();
            QApplication::setActiveWindow(&edit);
            edit.setFocus();
            QVERIFY(QTest::qWaitForWindowActive(&edit));

            // Blinking: the caret is drawn on and off every half flash.
            QVERIFY(limit.Blinking());
            QVERIFY(paintsOver(edit, flashTime) >= 2);

            // No input for the timeout: the caret stands, nothing is drawn.
            QTRY_VERIFY_WITH_TIMEOUT(!limit.Blinking(), 5000);
            QCOMPARE(paintsOver(edit, 2 * flashTime), 0);

            // A key brings the blink back, and the time runs again from that key.
            QTest::keyClick(&edit, Qt::Key_A);
            QVERIFY(limit.Blinking());
            QCOMPARE(edit.text(), QString("a"));
            QVERIFY(paintsOver(edit, flashTime) >= 2);
            QTRY_VERIFY_WITH_TIMEOUT(!limit.Blinking(), 5000);

            // So does a click.
            QTest::mouseClick(&edit, Qt::LeftButton);
            QVERIFY(limit.Blinking());
        }
        // Ending it leaves the desktop's flash time as it found it.
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), flashTime);
    }
};

QTEST_MAIN(TestCaretBlink)
#include "tst_caretblink.moc"
