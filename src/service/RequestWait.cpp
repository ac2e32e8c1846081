#include "service/RequestWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <thread>

namespace tw {
namespace {

thread_local int waiting = 0;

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
    // User input stays queued; paints, timers, sockets and posted calls go on.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done)
        stop = true;  // the program is quitting: every event loop of this thread was told to end
    helper.join();
    --waiting;
}

bool RequestWaiting() { return waiting > 0; }

} // namespace tw
