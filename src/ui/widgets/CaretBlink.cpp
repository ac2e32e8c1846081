/*
 * Stops caret blinking after a stretch without input. An application-wide event filter notes the
 * time of each key, click or focus change, restores any saved flash time, and restarts the
 * single-shot timer if it is idle. When the timer runs out, expire either waits out the rest of
 * the timeout or saves the style hint's flash time in m_stopped and sets it to 0. The destructor
 * puts a saved flash time back.
 */
#include "ui/widgets/CaretBlink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

CaretBlinkTimeout::CaretBlinkTimeout(int timeoutMs, QObject *parent) : QObject(parent), m_timeoutMs(timeoutMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CaretBlinkTimeout::expire);
    m_sinceInput.start();
    m_timer.start(m_timeoutMs);
    QCoreApplication::instance()->installEventFilter(this);
}

CaretBlinkTimeout::~CaretBlinkTimeout()
{
    // Without this, the whole application would keep a flash time of 0 after this object is gone.
    if (m_stopped >= 0)
        QGuiApplication::styleHints()->setCursorFlashTime(m_stopped);
}

bool CaretBlinkTimeout::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
        // Not a timer restart per event: the timer only looks again when it runs out.
        m_sinceInput.restart();
        if (m_stopped >= 0) {
            QGuiApplication::styleHints()->setCursorFlashTime(m_stopped);
            m_stopped = -1;
        }
        if (!m_timer.isActive())
            m_timer.start(m_timeoutMs);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretBlinkTimeout::expire()
{
    // With a 10000 ms timeout and input 7000 ms ago, the timer runs again for the 3000 ms that are
    // left.
    const qint64 left = m_timeoutMs - m_sinceInput.elapsed();
    if (left > 0) {
        m_timer.start(int(left));
        return;
    }
    // The guard keeps a 0 from ever overwriting the saved flash time.
    if (m_stopped < 0) {
        m_stopped = QGuiApplication::styleHints()->cursorFlashTime();
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }
}
