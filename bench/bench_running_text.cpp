// The window thread's cost of one step of the running text: the main window shown on a real X
// server, the now-playing line stepped by the running-text timer's handler and drawn, CPU time of
// the whole process per step. Also the step's cost with the line's size left free, as it was
// before labels got a fixed size, to show what a layout pass per step costs. Then the timer runs as
// in the client for a while: CPU of the process and wakeups of each thread, which is what a halted
// client costs, waking from sleep for each step, once a whole turn has passed (drawn anew and
// compared with its drawing from the text's layout, see RunningTextStrip). QT_XCB_NO_MITSHM=1 has
// Qt send window contents to the X server as image requests rather than through shared memory.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_running_text [steps] [seconds]
#include "service/Settings.h"
#include "ui/main/TForm1.h"
#include "ui/main/TransportController.h"
#include "ui/widgets/DrawnControls.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Microseconds of CPU per step, median of five rounds of `steps` steps.
double perStep(TForm1 &form, int steps)
{
    std::vector<double> rounds;
    for (int r = 0; r < 5; ++r) {
        const double start = cpuMs();
        for (int i = 0; i < steps; ++i) {
            form.transport->Timer1Timer();
            // A step paints and flushes itself; what the event loop does after it, if anything.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
        rounds.push_back((cpuMs() - start) * 1000 / steps);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[2];
}

// Run time (ns) and run count (wakeups) of each thread of this process, by thread name.
std::vector<std::pair<QString, std::pair<double, double>>> threadTimes()
{
    std::vector<std::pair<QString, std::pair<double, double>>> out;
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> f = stat.readAll().simplified().split(' ');
        if (f.size() >= 3)
            out.push_back({tid + QLatin1Char(' ') + QString::fromUtf8(comm.readAll().trimmed()),
                           {f[0].toDouble(), f[2].toDouble()}});
    }
    return out;
}

// The running-text timer at its own pace for `seconds`, the event loop sleeping in between.
void live(TForm1 &form, int seconds)
{
    const auto before = threadTimes();
    const double start = cpuMs();
    form.Timer1->start();
    QEventLoop loop;  // not QTest::qWait, which wakes every few milliseconds
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    form.Timer1->stop();
    const double cpu = cpuMs() - start;
    const auto after = threadTimes();
    std::printf("the timer running for %d s: %.3f %% of a core\n", seconds, cpu / (seconds * 10.0));
    for (const auto &[name, end] : after) {
        for (const auto &[n, begin] : before) {
            if (n == name && end.second > begin.second)
                std::printf("  %-24s %.3f %%  %5.1f wakeups/s\n", qPrintable(name),
                            (end.first - begin.first) / (seconds * 1e7), (end.second - begin.second) / seconds);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int steps = argc > 1 ? std::max(1, atoi(argv[1])) : 400;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    QTemporaryDir folder;
    tw::SetAppFolder(folder.path());

    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "bench_running_text: the window was not shown\n");
        return 1;
    }
    form.Timer1->stop();  // the bench steps it
    form.nowplay->setText(QStringLiteral("Now Playing: Signal & Noise-Glasshouse") + QString(51, QLatin1Char(' ')));
    QTest::qWait(200);

    const double fixed = perStep(form, steps);
    const QSize size = form.nowplay->size();
    form.nowplay->setMinimumSize(0, 0);
    form.nowplay->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QTest::qWait(100);
    const double free = perStep(form, steps);
    form.nowplay->setFixedSize(size);

    std::printf("CPU per running-text step, median of 5 x %d steps (platform %s):\n", steps,
                qPrintable(QGuiApplication::platformName()));
    std::printf("  the line at a fixed size: %.0f us\n", fixed);
    std::printf("  the line's size free:     %.0f us\n", free);
    std::printf("  at 180 ms a step, fixed:  %.3f %% of a core\n", fixed / 1800);
    // The line's size changed and back: one turn drawn anew, as in the client long before a pause.
    const qsizetype turn = form.nowplay->text().size();
    for (qsizetype i = 0; i < turn; ++i) {
        form.transport->Timer1Timer();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    const int fromLayout = form.nowplay->stepsFromLayout();
    live(form, seconds);
    std::printf("  steps drawn from the text's layout: %d of %d\n", form.nowplay->stepsFromLayout() - fromLayout,
                int(seconds * 1000 / form.Timer1->interval()));
    return 0;
}
