#include "service/RequestWait.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>

#include <thread>

namespace tw {
namespace {

thread_local int waiting = 0;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Once a request has waited a while, the member may end it: Esc, or closing a window, stops the
// transfer, and the request fails the way it fails anyway. Everything else the member does is
// ignored until the reply is in, so nothing overtakes the reply's own effects.
class WaitCancel : public QObject
{
public:
    explicit WaitCancel(StopFlag &stop) : m_stop(stop) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!event->spontaneous())
            return false;  // the program's own events go on
        const QEvent::Type type = event->type();
        if (type == QEvent::Close) {
            m_stop = true;
            event->ignore();  // the window stays; the request ends
            return true;
        }
        if (!isUserInput(type))
            return false;
        if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride)
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            m_stop = true;
        // An accepted override keeps a shortcut from firing; the key itself is then dropped here.
        if (type == QEvent::ShortcutOverride)
            event->accept();
        return true;
    }

private:
    StopFlag &m_stop;
};

// An override cursor for as long as it lives, where there is a screen to show it.
struct BusyCursor {
    const bool shown = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    BusyCursor()
    {
        if (shown)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~BusyCursor()
    {
        if (shown)
            QGuiApplication::restoreOverrideCursor();
    }
};

} // namespace

void RunRequest(const std::function<void(const StopFlag &stop)> &transfer)
{
    StopFlag stop{false};
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        transfer(stop);
        return;
    }

    ++waiting;
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread helper([&] {
        transfer(stop);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // A quick reply: user input stays queued, so the caller acts on the reply before anything
    // the member does next; paints, timers, sockets and posted calls go on.
    bool graceOver = false;
    QTimer grace;
    grace.setSingleShot(true);
    QObject::connect(&grace, &QTimer::timeout, &loop, [&] {
        graceOver = true;
        loop.quit();
    });
    grace.start(RequestCancelGrace);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done && graceOver) {
        // A slow one: the member may give up on it.
        WaitCancel cancel(stop);
        app->installEventFilter(&cancel);
        const BusyCursor busy;
        loop.exec();
        app->removeEventFilter(&cancel);
    }
    if (!done)
        stop = true;  // the program is quitting: every event loop of this thread was told to end
    helper.join();
    --waiting;
}

bool RequestWaiting() { return waiting > 0; }

} // namespace tw
