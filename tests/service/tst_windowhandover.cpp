// The worker -> window-thread hand-over on bare parts: a real worker thread, a receiver on this
// (the window) thread, and the order in which things happen recorded.
#include "service/WindowHandOver.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

using tw::WindowHandOver;
using namespace std::chrono_literals;

namespace {

// What happened, in order, from either thread.
class Log
{
public:
    void Add(const QString &entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries << entry;
    }
    QStringList Entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_entries;
};

// A worker that sends one call and records what Send returned.
class Worker
{
public:
    Worker(WindowHandOver handOver, Log &log, std::function<void()> call)
    {
        m_thread = std::thread([this, handOver, &log, call] {
            const bool live = handOver.Send(call);
            log.Add(live ? QStringLiteral("returned live") : QStringLiteral("returned ended"));
            m_done = true;
        });
    }
    ~Worker() { m_thread.join(); }
    bool Done() const { return m_done; }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
};

// Waits for the worker to be back while this thread handles no event.
bool backWithoutEvents(const Worker &worker)
{
    QElapsedTimer waited;
    waited.start();
    while (!worker.Done() && waited.elapsed() < 2000)
        QThread::msleep(1);
    return worker.Done();
}

} // namespace

class TestWindowHandOver : public QObject
{
    Q_OBJECT
private slots:
    // The call runs on the receiver's thread, and the worker goes on only after it has run.
    void deliveredAndWaitedFor()
    {
        QObject window;
        WindowHandOver handOver(&window);
        Log log;
        QThread *callThread = nullptr;
        Worker worker(handOver, log, [&] {
            callThread = QThread::currentThread();
            log.Add(QStringLiteral("call"));
        });
        // The window thread has not handled it yet: the worker is still waiting.
        QThread::msleep(50);
        QVERIFY(!worker.Done());
        QVERIFY(log.Entries().isEmpty());
        QTRY_VERIFY(worker.Done());
        QCOMPARE(log.Entries(), QStringList({"call", "returned live"}));
        QCOMPARE(callThread, QThread::currentThread());
    }

    // However the hand-over ends, the ended worker delivers nothing more and nobody waits for
    // anybody: the window thread handles no event before the worker is back.
    void endedDeliversNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ended before the send") << "before" << QStringList{"returned ended"};
        QTest::newRow("ended from the window thread while the worker waits")
            << "while waiting" << QStringList{"returned ended"};
        QTest::newRow("receiver destroyed while the worker waits") << "destroyed" << QStringList{"returned ended"};
        // A slot that stops the work: it has run, and the worker learns it must stop.
        QTest::newRow("ended by the call itself") << "by the call" << QStringList{"call", "returned ended"};
    }
    void endedDeliversNothing()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, expected);
        auto window = std::make_unique<QObject>();
        WindowHandOver handOver(window.get());
        Log log;
        if (how == u"before")
            handOver.End();
        {
            Worker worker(handOver, log, [&] {
                log.Add(QStringLiteral("call"));
                if (how == u"by the call")
                    handOver.End();
            });
            if (how == u"by the call") {
                QTRY_VERIFY(worker.Done());
            } else {
                if (how != u"before") {
                    // Let the call be queued, then end it without handling events.
                    QThread::msleep(50);
                    QVERIFY(!worker.Done());
                    if (how == u"destroyed")
                        window.reset();
                    else
                        handOver.End();
                }
                QVERIFY(backWithoutEvents(worker));
            }
        }
        QCoreApplication::processEvents();  // a call still queued would run now
        QCoreApplication::sendPostedEvents();
        QCOMPARE(log.Entries(), expected);
        QVERIFY(handOver.Ended());
        // A later send neither delivers nor waits.
        QVERIFY(!handOver.Send([&] { log.Add(QStringLiteral("late")); }));
        handOver.Post([&] { log.Add(QStringLiteral("late post")); });
        QCoreApplication::processEvents();
        QCOMPARE(log.Entries(), expected);
    }

    // A post does not wait, and one still queued when the hand-over ends is dropped.
    void postRunsUnlessEnded()
    {
        QObject window;
        WindowHandOver handOver(&window);
        Log log;
        std::thread([&] {
            handOver.Post([&] { log.Add(QStringLiteral("first")); });
        }).join();
        QTRY_COMPARE(log.Entries(), QStringList{"first"});
        std::thread([&] { handOver.Post([&] { log.Add(QStringLiteral("second")); }); }).join();
        handOver.End();
        QCoreApplication::processEvents();
        QCOMPARE(log.Entries(), QStringList{"first"});
    }

    // Sleep runs its time out on a live hand-over and wakes at once when it is ended; IfLive
    // writes nothing once ended.
    void sleepAndIfLive()
    {
        QObject window;
        WindowHandOver handOver(&window);
        QElapsedTimer slept;
        slept.start();
        QVERIFY(handOver.Sleep(30ms));
        QVERIFY(slept.elapsed() >= 30);

        std::atomic<bool> woke{false};
        std::atomic<bool> sleepResult{true};
        std::thread sleeper([&] {
            sleepResult = handOver.Sleep(10s);
            woke = true;
        });
        QThread::msleep(20);
        int written = 0;
        QVERIFY(handOver.IfLive([&] { written = 1; }));
        handOver.End();
        sleeper.join();
        QVERIFY(woke);
        QVERIFY(!sleepResult);
        QVERIFY(!handOver.IfLive([&] { written = 2; }));
        QCOMPARE(written, 1);
    }
};

QTEST_GUILESS_MAIN(TestWindowHandOver)
#include "tst_windowhandover.moc"
