// The window thread's cost of one step of the running text: the main window shown on a real X
// server, the now-playing line stepped by the running-text timer's handler and drawn, CPU time of
// the whole process per step. Also the step's cost with the line's size left free, as it was
// before labels got a fixed size, to show what a layout pass per step costs.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_running_text [steps]
#include "service/Settings.h"
#include "ui/main/TForm1.h"
#include "ui/main/TransportController.h"
#include "ui/widgets/DrawnControls.h"

#include <QApplication>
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
            // What one tick of the event loop does after it: layout, paint, flush to the X server.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
        rounds.push_back((cpuMs() - start) * 1000 / steps);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int steps = argc > 1 ? std::max(1, atoi(argv[1])) : 400;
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
    return 0;
}
